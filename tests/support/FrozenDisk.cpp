/*
 * Freezes a file system through an open descriptor of its folder and thaws it through the same
 * one. A non-negative m_fd means frozen; the test, the watchdog and the destructor may all call
 * thaw(), and m_mutex lets just the first one act.
 */
#include "support/FrozenDisk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace TestSupport {

FrozenDisk::FrozenDisk(const SmallDisk& disk) {
    if (!disk.mounted()) {
        m_whyNot = disk.whyNot();
        return;
    }
    const int fd = ::open(disk.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_whyNot = "cannot open " + disk.path().string() + ": " + std::strerror(errno);
        return;
    }
    // Syncs what the disk holds, then holds every new write back.
    if (::ioctl(fd, FIFREEZE, 0) != 0) {
        m_whyNot = "cannot freeze " + disk.path().string() + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    m_fd = fd;
}

FrozenDisk::FrozenDisk(const SmallDisk& disk, std::chrono::milliseconds longest) : FrozenDisk(disk) {
    if (!frozen()) {
        return;
    }
    m_watchdog = std::thread([this, longest] {
        std::unique_lock lock(m_mutex);
        // Waiting on m_fd ignores spurious wake-ups and returns at once if the thaw came before
        // the wait began.
        if (!m_thawed.wait_for(lock, longest, [this] { return m_fd < 0; })) {
            m_hadToThaw = true;
            // thaw() takes the same mutex, which is not recursive.
            lock.unlock();
            thaw();
        }
    });
}

FrozenDisk::~FrozenDisk() {
    // Thawing first wakes the watchdog, so the join need not sit out the rest of `longest`.
    thaw();
    if (m_watchdog.joinable()) {
        m_watchdog.join();
    }
}

bool FrozenDisk::frozen() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

void FrozenDisk::thaw() {
    {
        std::lock_guard lock(m_mutex);
        if (m_fd < 0) {
            return;
        }
        (void)::ioctl(m_fd, FITHAW, 0);
        ::close(m_fd);
        m_fd = -1;
    }
    m_thawed.notify_all();
}

}  // namespace TestSupport
