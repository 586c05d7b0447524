#pragma once

#include "support/TempDir.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace TestSupport {

// A tmpfs of a given size over a fresh temporary folder: a disk that truly runs full, which no limit
// set on a process imitates (a file-size limit ends the writer with SIGXFSZ instead). Mounting needs
// the right to (root, as in CI); without it `mounted` is false and `whyNot` says why, for a skip.
// Unmounted at destruction, even while a file on it is still open.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& whyNot() const { return m_whyNot; }
    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return m_dir / child; }

    // Writes a file until the disk takes no more.
    void fill() const;

private:
    TempDir m_dir;
    bool m_mounted = false;
    std::string m_whyNot;
};

}  // namespace TestSupport
