/*
 * Provides a real ext4 filesystem of a chosen size by formatting an image file and loop-mounting
 * it on a folder. The constructor runs mkfs.ext4 and then mount as child processes; a step that
 * fails leaves its reason in m_whyNot, with the command's output where there is one, and returns
 * before m_mounted is set. The destructor unmounts only if m_mounted is set.
 */
#include "support/Ext4Disk.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

extern char** environ;

namespace TestSupport {

namespace {
// Runs the command with its output in `log`; its exit status, or -1 when it could not be started.
int run(std::vector<std::string> words, const std::filesystem::path& log) {
    std::vector<char*> argv;
    // The pointers lead into words, which is taken by value and outlives the spawn.
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open of descriptor 1, so that errors land in the same log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A command killed by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

Ext4Disk::Ext4Disk(std::size_t bytes) {
    const std::filesystem::path image = m_image / "card.img";
    const std::filesystem::path log = m_image / "log";
    std::error_code error;
    { std::ofstream(image, std::ios::binary); }
    // resize_file needs an existing file, hence the empty one made just before.
    std::filesystem::resize_file(image, bytes, error);
    if (error) {
        m_whyNot = "cannot make an image of " + std::to_string(bytes) + " bytes: " + error.message();
        return;
    }
    // No lazy initialisation: nothing keeps writing to the card behind the test's back.
    if (run({"mkfs.ext4", "-q", "-F", "-m", "0", "-E", "lazy_itable_init=0,lazy_journal_init=0",
             image.string()},
            log) != 0) {
        m_whyNot = "mkfs.ext4 failed or is missing: " + contentOf(log);
        return;
    }
    if (run({"mount", "-o", "loop", image.string(), m_dir.path().string()}, log) != 0) {
        m_whyNot = "cannot loop-mount an ext4 image on " + m_dir.path().string() + ": " + contentOf(log);
        return;
    }
    m_mounted = true;
}

Ext4Disk::~Ext4Disk() {
    if (m_mounted) {
        // The loop device goes with the last reference to the mount.
        ::umount2(m_dir.path().c_str(), MNT_DETACH);
    }
}

std::size_t Ext4Disk::available() const {
    struct statvfs space {};
    if (::statvfs(m_dir.path().c_str(), &space) != 0)
        return 0;
    // f_bavail counts blocks in units of f_frsize: 1000 blocks of 4096 bytes give 4,096,000.
    return std::size_t(space.f_bavail) * space.f_frsize;
}

}  // namespace TestSupport
