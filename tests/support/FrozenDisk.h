#pragma once

#include "support/SmallDisk.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport {

// The file system of a SmallDisk frozen (FIFREEZE), as an SD card stalls behind a large write:
// every write to it, and every open that creates a file, waits until the thaw. Thawed at the latest
// at destruction, so a test that fails while it holds one never leaves a frozen file system behind.
// Only ext4 freezes; on tmpfs, or without the right to, `frozen` is false and `whyNot` says why.
class FrozenDisk {
public:
    explicit FrozenDisk(const SmallDisk& disk);
    // Thawed by a watchdog of its own once `longest` has passed without a thaw: a test of code that
    // must not wait for the card then fails on `hadToThaw` where the code would have hung until the
    // thaw, and the destruction it waits for, that never comes.
    FrozenDisk(const SmallDisk& disk, std::chrono::milliseconds longest);
    ~FrozenDisk();
    FrozenDisk(const FrozenDisk&) = delete;
    FrozenDisk& operator=(const FrozenDisk&) = delete;

    bool frozen() const;
    const std::string& whyNot() const { return m_whyNot; }
    // Lets the waiting writes go on; once only, later calls do nothing. Any thread.
    void thaw();
    // Whether the watchdog had to thaw it.
    bool hadToThaw() const { return m_hadToThaw.load(); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_thawed;
    int m_fd = -1;
    std::string m_whyNot;
    std::atomic<bool> m_hadToThaw{false};
    // Last: it ends before what it uses goes.
    std::thread m_watchdog;
};

}  // namespace TestSupport
