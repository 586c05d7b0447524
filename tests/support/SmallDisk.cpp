#include "support/SmallDisk.h"

#include "support/Spawn.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace TestSupport {

namespace {

// The system tools live in sbin, which a user's PATH may leave out.
std::string findTool(const std::string& name) {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
        std::string all = path;
        for (std::size_t start = 0; start <= all.size();) {
            std::size_t end = all.find(':', start);
            if (end == std::string::npos) {
                end = all.size();
            }
            folders.push_back(all.substr(start, end - start));
            start = end + 1;
        }
    }
    folders.insert(folders.end(), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// Runs a tool to its end; empty when it succeeded, else why not (with what it printed).
std::string run(std::vector<std::string> words, const std::filesystem::path& log) {
    const std::string tool = findTool(words[0]);
    if (tool.empty()) {
        return words[0] + " is not installed";
    }
    words[0] = tool;
    const pid_t pid = spawnWithLog(words, log);
    if (pid == 0) {
        return "cannot start " + tool;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    std::ifstream in(log);
    std::string said(std::istreambuf_iterator<char>(in), {});
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) {
        said.pop_back();
    }
    return tool + " failed" + (said.empty() ? std::string() : ": " + said);
}

}  // namespace

SmallDisk::SmallDisk(std::size_t bytes, FileSystem fileSystem) {
    if (fileSystem == FileSystem::Ext4) {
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
    m_image.emplace();
    const std::filesystem::path image = *m_image / "disk.ext4";
    const std::filesystem::path log = *m_image / "tool.log";
    { std::ofstream create(image); }
    if (::truncate(image.c_str(), off_t(bytes)) != 0) {
        m_whyNot = "cannot make an image of " + std::to_string(bytes) + " bytes: " + std::strerror(errno);
        return;
    }
    // No blocks kept for root: the tests run as root and would see a disk that is never full.
    m_whyNot = run({"mkfs.ext4", "-q", "-F", "-m", "0", image.string()}, log);
    if (m_whyNot.empty()) {
        m_whyNot = run(
            {"mount", "-t", "ext4", "-o", "loop,nosuid,nodev", image.string(), m_dir.path().string()}, log);
    }
    if (!m_whyNot.empty()) {
        m_whyNot = "cannot mount an ext4 image of " + std::to_string(bytes) + " bytes on " +
                   m_dir.path().string() + ": " + m_whyNot;
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk() {
    if (m_mounted) {
        // The loop device that mount set up goes with the file system, once nothing holds it open.
        ::umount2(m_dir.path().c_str(), MNT_DETACH);
    }
}

std::uint64_t SmallDisk::freeBytes() const {
    struct statvfs s {};
    if (::statvfs(m_dir.path().c_str(), &s) != 0) {
        return 0;
    }
    return std::uint64_t(s.f_bavail) * s.f_frsize;
}

// Without the small disk the folder lies on the runner's own disk, which a filler would fill for
// every test and program running beside it.
bool SmallDisk::refuseUnmounted(const char* what) const {
    if (m_mounted) {
        return false;
    }
    ADD_FAILURE() << what << " on " << m_dir.path() << ", which is no small disk of its own: " << m_whyNot;
    return true;
}

void SmallDisk::fill(std::size_t leaveFree) const {
    if (refuseUnmounted("fill")) {
        return;
    }
    const int fd = ::open((m_dir / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const std::vector<char> block(4096, 'x');
    // ext4 holds back blocks for data not yet on disk, so its first refusal is not its last: it
    // writes and syncs until a round after a sync takes nothing. The last page may take a few
    // bytes more than whole blocks do.
    for (;;) {
        std::size_t written = 0;
        while (::write(fd, block.data(), block.size()) > 0) {
            ++written;
        }
        while (::write(fd, block.data(), 1) > 0) {
            ++written;
        }
        ::fsync(fd);
        if (written == 0) {
            break;
        }
    }
    if (leaveFree > 0) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        (void)::ftruncate(fd, size > off_t(leaveFree) ? size - off_t(leaveFree) : 0);
        ::fsync(fd);
    }
    ::close(fd);
}

bool SmallDisk::fillUntilFree(std::uint64_t bytes) const {
    if (refuseUnmounted("fillUntilFree")) {
        return false;
    }
    int fd = ::open((m_dir / "filler").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // The filler's own bookkeeping takes blocks too: it grows until it has done.
    for (int round = 0; round < 16 && freeBytes() > bytes; ++round) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || ::posix_fallocate(fd, st.st_size, off_t(freeBytes() - bytes)) != 0) {
            break;
        }
    }
    ::close(fd);
    return freeBytes() <= bytes;
}

}  // namespace TestSupport
