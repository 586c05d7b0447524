/*
 * Keeps two running programs from using the same state file, beat library, screen or settings
 * folder. The constructor lists the locks and takes them one by one without waiting; the first one
 * held elsewhere sets `m_heldByAnother` and ends the attempt. Any other trouble with a lock is at
 * most a warning, and the start goes on without it. The locks last as long as their descriptors
 * are open, so the object has to live while those files are in use.
 */
#include "ProgramLocks.h"

#include "MainDependencies.h"
#include "tools/Files.h"
#include "tools/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Startup {
namespace {

// The process that holds an flock on the file open at `fd`, as the kernel lists it in /proc/locks
// ("1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"); empty when it lists none.
std::string flockHolder(int fd) {
    struct stat locked {};
    if (fstat(fd, &locked) != 0)
        return {};
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, device;
        // For "1: FLOCK ADVISORY WRITE 812 08:02:1311 0 EOF" this gives pid "812" and device
        // "08:02:1311". In a waiter's line the "->" shifts the fields by one and lands in `kind`,
        // so the line is not matched.
        fields >> number >> kind >> mode >> access >> pid >> device;
        // A process waiting for a lock is listed after its holder, behind "->".
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // Device numbers are listed in hexadecimal and the inode in decimal: "fd:01:1311" is
        // device 253, 1 and inode 1311.
        if (kind == "FLOCK" && std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 &&
            major == major(locked.st_dev) && minor == minor(locked.st_dev) && inode == locked.st_ino)
            return pid;
    }
    return {};
}

}  // namespace

ProgramLocks::ProgramLocks(const boost::program_options::variables_map& options) {
    std::vector<Lock> locks;
    if (options.count("init"))
        locks.push_back(
            {.what = "state file", .path = options["init"].as<std::string>(), .held = Held::BesideIt});
    if (auto beats = MainDependencies::beatLibraryPathOf(options); !beats.empty())
        locks.push_back({.what = "beat library", .path = std::move(beats), .held = Held::BesideIt});
    locks.push_back(
        {.what = "screen file", .path = MainDependencies::screenDeviceOf(options), .held = Held::Itself});
    // Last: the only one that may make a folder.
    locks.push_back({.what = "settings folder",
                     .path = MainDependencies::settingsDirPathOf(options),
                     .held = Held::Folder});
    for (const Lock& lock : locks) {
        if (!take(lock)) {
            m_heldByAnother = true;
            return;
        }
    }
}

// Closing releases the locks. The ".lock" files stay on disk: if they were removed, two programs
// could each lock a different file of the same name.
ProgramLocks::~ProgramLocks() {
    for (const int fd : m_descriptors)
        close(fd);
}

bool ProgramLocks::take(const Lock& lock) {
    const std::filesystem::path lockFile = lock.path.string() + ".lock";
    const auto warn = [&](int error) {
        if (lock.held == Held::BesideIt)
            Tools::Log::warning("Could not lock the", lock.what, lock.path, "with", lockFile, ":",
                                std::strerror(error));
        else
            Tools::Log::warning("Could not lock the", lock.what, lock.path, ":", std::strerror(error));
    };
    int fd = -1;
    switch (lock.held) {
        case Held::BesideIt:
            // No O_TRUNC: the file is opened before the lock is won, and truncating it would erase
            // the process id of the current holder.
            fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
            break;
        case Held::Folder:
            // Made now rather than by the core, so that a second program cannot make it meanwhile.
            Tools::createDirectoriesDurably(lock.path);
            fd = open(lock.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            break;
        case Held::Itself:
            fd = open(lock.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (fd < 0 && errno == ENOENT)
                return true;
            break;
    }
    if (fd < 0) {
        warn(errno);
        return true;
    }
    // An flock belongs to the open file, not to the process, so a second `ProgramLocks` on the
    // same paths within one program is refused as well.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        // Must come before `close`, as the search identifies the file through the open descriptor;
        // `error` was saved because these calls may change errno.
        const std::string holder = error == EWOULDBLOCK ? flockHolder(fd) : std::string();
        close(fd);
        if (error != EWOULDBLOCK) {
            warn(error);
            return true;
        }
        Tools::Log::error("The " + std::string(lock.what), lock.path, "is in use by another tavrel, process",
                          holder.empty() ? std::string("unknown") : holder, "- not starting");
        return false;
    }
    m_descriptors.push_back(fd);
    if (lock.held == Held::BesideIt) {
        const std::string pid = std::to_string(getpid()) + "\n";
        // Emptied first so that no old digits remain: "99" and a newline written over "12345"
        // would leave "45" on a second line. `take` does not read the id back, so a failure here
        // costs only a warning.
        if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size()))
            Tools::Log::warning("Could not write the process id into", lockFile, ":", std::strerror(errno));
    }
    return true;
}

}  // namespace Startup
