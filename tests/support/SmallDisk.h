#pragma once

#include "support/TempDir.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace TestSupport {

// A tmpfs or an ext4 file system of a given size over a fresh temporary folder: a disk that truly
// runs full, which no limit set on a process imitates (a file-size limit ends the writer with
// SIGXFSZ instead). The two differ where a write fails: tmpfs gives back what a failed write had
// reserved, ext4 may keep it, and ext4 needs room for a new folder where tmpfs needs none. Mounting
// needs the right to (root, as in CI), and ext4 a loop device; without them `mounted` is false and
// `whyNot` says why, for a skip. Unmounted at destruction, even while a file on it is still open.
class SmallDisk {
public:
    enum class Kind { Tmpfs, Ext4 };

    explicit SmallDisk(std::size_t bytes, Kind kind = Kind::Tmpfs);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& whyNot() const { return m_whyNot; }
    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return m_dir / child; }

    // Writes a file until the disk takes no more, then gives back `leaveFree` bytes of it (a
    // multiple of the page size on tmpfs, of the block size on ext4, to leave exactly that much).
    void fill(std::size_t leaveFree = 0) const;

private:
    void mountExt4(std::size_t bytes);

    // The ext4 image, on the roomy temporary folder.
    std::optional<TempDir> m_imageDir;
    TempDir m_dir;
    bool m_mounted = false;
    std::string m_whyNot;
};

}  // namespace TestSupport
