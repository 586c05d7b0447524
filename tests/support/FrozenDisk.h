#pragma once

#include "support/SmallDisk.h"

#include <string>

namespace TestSupport {

// The file system of a SmallDisk frozen (FIFREEZE), as an SD card stalls behind a large write:
// every write to it, and every open that creates a file, waits until the thaw. Thawed at the latest
// at destruction, so a test that fails while it holds one never leaves a frozen file system behind.
// Only ext4 freezes; on tmpfs, or without the right to, `frozen` is false and `whyNot` says why.
class FrozenDisk {
public:
    explicit FrozenDisk(const SmallDisk& disk);
    ~FrozenDisk();
    FrozenDisk(const FrozenDisk&) = delete;
    FrozenDisk& operator=(const FrozenDisk&) = delete;

    bool frozen() const { return m_fd >= 0; }
    const std::string& whyNot() const { return m_whyNot; }
    // Lets the waiting writes go on; once only, later calls do nothing.
    void thaw();

private:
    int m_fd = -1;
    std::string m_whyNot;
};

}  // namespace TestSupport
