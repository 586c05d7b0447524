#include "support/SmallDisk.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

extern char** environ;

namespace TestSupport {

namespace {
// Runs a command with its output dropped; empty when it ended with 0, else what went wrong.
std::string run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return words[0] + " cannot be run: " + std::strerror(spawned);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    return words[0] + " failed with status " + std::to_string(status);
}
}  // namespace

SmallDisk::SmallDisk(std::size_t bytes, Kind kind) {
    if (kind == Kind::Ext4) {
        mountExt4(bytes);
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
        m_mounted = true;
    } else {
        m_whyNot = "cannot mount a tmpfs of " + std::to_string(bytes) + " bytes on " + m_dir.path().string() +
                   ": " + std::strerror(errno);
    }
}

void SmallDisk::mountExt4(std::size_t bytes) {
    m_imageDir.emplace();
    const std::string image = (*m_imageDir / "disk.ext4").string();
    std::ofstream{image};
    std::filesystem::resize_file(image, bytes);
    // No blocks reserved for root, who runs the tests: full is full for everyone.
    std::string failure = run({"mkfs.ext4", "-q", "-F", "-m", "0", image});
    if (failure.empty())
        failure = run({"mount", "-o", "loop,nosuid,nodev", image, m_dir.path().string()});
    if (failure.empty()) {
        m_mounted = true;
        ::chmod(m_dir.path().c_str(), 0700);
    } else {
        m_whyNot = "cannot mount an ext4 image of " + std::to_string(bytes) + " bytes on " +
                   m_dir.path().string() + ": " + failure;
    }
}

SmallDisk::~SmallDisk() {
    if (m_mounted) {
        // A loop device that mount(8) set up is let go with the last unmount.
        ::umount2(m_dir.path().c_str(), MNT_DETACH);
    }
}

void SmallDisk::fill(std::size_t leaveFree) const {
    int fd = ::open((m_dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last page may take a few bytes more.
    while (::write(fd, block.data(), 1) > 0) {
    }
    if (leaveFree > 0) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        (void)::ftruncate(fd, size > off_t(leaveFree) ? size - off_t(leaveFree) : 0);
    }
    ::close(fd);
}

}  // namespace TestSupport
