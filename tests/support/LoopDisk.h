#pragma once

#include "support/TempDir.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace TestSupport {

// An ext4 file system of a given size in an image file, mounted through a loop device over a fresh
// temporary folder: a disk that runs full as the device's does. tmpfs gives back a reservation
// that failed, which ext4 keeps, so a full disk is tried here. Needs mkfs.ext4, mount(8) and the
// right to mount (root, as in CI); without them `mounted` is false and `whyNot` says why, for a
// skip. Unmounted at destruction (lazily, should a file on it still be open), which frees the loop
// device.
class LoopDisk {
public:
    explicit LoopDisk(std::size_t bytes);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& whyNot() const { return m_whyNot; }
    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return m_dir / child; }

    // Writes a file until not one more byte fits: ext4 holds back blocks for data not yet on disk,
    // so it writes and syncs until a round after a sync takes nothing.
    void fill() const;

private:
    TempDir m_image;
    TempDir m_dir;
    bool m_mounted = false;
    std::string m_whyNot;
};

}  // namespace TestSupport
