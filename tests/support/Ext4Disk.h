#pragma once

#include "support/TempDir.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace TestSupport {

// An ext4 file system of a given size in an image file, loop-mounted over a fresh temporary folder:
// a card that truly runs full and keeps what a failed write reserved, as tmpfs does not. Made with
// no blocks reserved for root, so that what statvfs calls available is what a root writer gets.
// Making and mounting it needs mkfs.ext4 and the right to mount (root, as in CI); without them
// `mounted` is false and `whyNot` says why, for a skip. Unmounted, and the image removed, at
// destruction.
class Ext4Disk {
public:
    explicit Ext4Disk(std::size_t bytes);
    ~Ext4Disk();
    Ext4Disk(const Ext4Disk&) = delete;
    Ext4Disk& operator=(const Ext4Disk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& whyNot() const { return m_whyNot; }
    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return m_dir / child; }

    // What statvfs reports as available to a writer there, in bytes.
    std::size_t available() const;

private:
    TempDir m_image;
    TempDir m_dir;
    bool m_mounted = false;
    std::string m_whyNot;
};

}  // namespace TestSupport
