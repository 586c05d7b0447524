/*
 * Builds a disk that can really run full: it makes an image file, formats it as ext4 and mounts
 * it, running the system's own commands for the last two. Each step runs only if the one before
 * succeeded, and the first failure ends up in m_whyNot. fill() then uses up the space through a
 * file on the mount.
 */
#include "support/LoopDisk.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace TestSupport {

namespace {

// Runs a command found on the PATH with its output dropped; empty when it ended with 0, else why not.
std::string run(std::vector<std::string> words) {
    // These pointers lead into `words`, which is taken by value so that the strings are writable
    // and outlive the spawn.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Must follow the open above: stderr becomes a copy of the stdout that already leads to
    // /dev/null.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return "cannot run " + words[0] + ": " + std::strerror(error);
    int status = 0;
    // A signal may interrupt the wait; without the retry `status` would be read before the child
    // had ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    // A command killed by a signal has no exit status and is reported as -1.
    return words[0] + " failed with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// Writes `size` bytes at a time until the disk refuses; how many writes it took.
std::size_t writeUntilFull(int fd, std::size_t size) {
    const std::vector<char> block(size, 'x');
    std::size_t writes = 0;
    // A short write counts as one too, so the result tells whether anything fitted, not how many
    // bytes.
    while (::write(fd, block.data(), block.size()) > 0)
        ++writes;
    return writes;
}

}  // namespace

LoopDisk::LoopDisk(std::size_t bytes) {
    const std::string image = (m_image / "disk.img").string();
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // ftruncate gives the image its length without writing data, so it takes up real space only as
    // blocks are used.
    if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0) {
        m_whyNot = "cannot make the image " + image + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    ::close(fd);
    // No blocks held back for root: the tests run as root and would write into them.
    m_whyNot = run({"mkfs.ext4", "-q", "-F", "-m", "0", image});
    if (m_whyNot.empty())
        m_whyNot = run({"mount", "-t", "ext4", "-o", "loop,nosuid,nodev", image, m_dir.path().string()});
    if (!m_whyNot.empty()) {
        m_whyNot = "cannot mount an ext4 image of " + std::to_string(bytes) + " bytes on " +
                   m_dir.path().string() + ": " + m_whyNot;
        return;
    }
    m_mounted = true;
}

LoopDisk::~LoopDisk() {
    // Done in the body, before the members m_dir and m_image are destroyed. A plain unmount fails
    // while a file there is open; the lazy one then detaches the folder at once.
    if (m_mounted && ::umount2(m_dir.path().c_str(), 0) != 0)
        ::umount2(m_dir.path().c_str(), MNT_DETACH);
}

void LoopDisk::fill() const {
    const int fd = ::open((m_dir / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    for (;;) {
        // Single bytes use what is left where a whole 4096-byte block no longer fits. The sum is 0
        // only if both sizes were refused from the start of the round.
        const std::size_t written = writeUntilFull(fd, 4096) + writeUntilFull(fd, 1);
        ::fsync(fd);
        if (written == 0)
            break;
    }
    ::close(fd);
}

}  // namespace TestSupport
