/*
 * Collects names from an inotify descriptor without a thread: events queue in the kernel until
 * made() drains them into a list that grows as long as the object lives.
 */
#include "support/FolderWatch.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace TestSupport {

FolderWatch::FolderWatch(const std::filesystem::path& folder)
    : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(m_fd, 0) << std::strerror(errno);
    if (m_fd >= 0) {
        EXPECT_GE(inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0)
            << folder << ": " << std::strerror(errno);
    }
}

FolderWatch::~FolderWatch() {
    if (m_fd >= 0)
        close(m_fd);
}

const std::vector<std::string>& FolderWatch::made() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = m_fd < 0 ? -1 : read(m_fd, buffer, sizeof buffer);
        // The descriptor does not block, so an empty queue makes read fail, which ends the loop.
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0)
                m_made.emplace_back(event->name);
            // Events vary in length: a 16-byte header, then `len` bytes of padded name. With `len`
            // 16 the next event starts 32 bytes on.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return m_made;
}

}  // namespace TestSupport
