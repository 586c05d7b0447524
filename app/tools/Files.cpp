#include "tools/Files.h"

#include "tools/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

namespace Tools {

namespace fs = std::filesystem;

namespace {

std::atomic<Detail::SyncObserver> s_syncObserver{nullptr};

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Syncs one path; logs and reports a failure, never throws.
bool syncPath(const fs::path& path) {
    if (auto observer = s_syncObserver.load()) {
        observer(path);
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else {
        if (::fsync(fd) != 0) {
            error = errno;
        }
        ::close(fd);
    }
    if (error != 0) {
        Log::error("Could not sync to disk:", path.string(), ":", std::strerror(error));
        return false;
    }
    return true;
}

// A bare file name lives in the working directory, whose entry is the one to sync.
fs::path parentDirectory(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

bool writeAll(int fd, std::string_view content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// What stands at a path where a file belongs, as the error's value: the type bits of its mode,
// kThroughLink when a link leads to it and kAtTheTemporary when it stands at the temporary's name
// rather than at the target. The type bits leave the low ones free.
constexpr int kThroughLink = 1;
constexpr int kAtTheTemporary = 2;

class NonFileCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "non-file"; }
    std::string message(int value) const override {
        return std::string(value & kThroughLink ? "a link to " : "") +
               fileTypeName(static_cast<mode_t>(value & ~(kThroughLink | kAtTheTemporary))) +
               " stands there, left as it is";
    }
};

const NonFileCategory s_nonFileCategory;

// A temporary that was there when it was written and gone when it was to replace the target.
constexpr int kTakenAway = 1;

class WriteCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "write"; }
    std::string message(int) const override {
        return "another program took it away before it replaced the file";
    }
};

const WriteCategory s_writeCategory;

// What stands at the temporary's name where no temporary may be written: a folder, a FIFO, a
// device or a socket itself. A link there is no reason: it is removed, whatever it names.
std::error_code nonFileItselfAt(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) {
        return {};
    }
    return {static_cast<int>(status.st_mode & S_IFMT) | kAtTheTemporary, s_nonFileCategory};
}

// Whether `bytes` more fit on the disk of the folder, as far as it tells. The blocks a file system
// keeps back (for root, for its own metadata) are not counted: ext4 gives no plain write the ones
// for its metadata, even root's, and the ones for root are left to the recordings.
bool roomFor(const fs::path& folder, std::size_t bytes) {
    struct statvfs disk {};
    if (bytes == 0 || ::statvfs(folder.c_str(), &disk) != 0 || disk.f_frsize == 0) {
        return true;  // the write itself finds out
    }
    return disk.f_bavail >= (std::uint64_t(bytes) + disk.f_frsize - 1) / disk.f_frsize;
}

// True when the path holds a regular file (or a link to one) whose content is exactly `content`: a
// write that could not be made then changes nothing. Never waits on a FIFO or a device.
bool holdsExactly(const fs::path& path, std::string_view content) {
    // Only a file is opened: opening a device may do something.
    struct stat found {};
    if (::stat(path.c_str(), &found) != 0 || !S_ISREG(found.st_mode))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat status {};
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                std::uint64_t(status.st_size) == content.size();
    char buffer[65536];
    std::size_t at = 0;
    while (same && at < content.size()) {
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, content.size() - at));
        if (got < 0 && errno == EINTR)
            continue;
        same =
            got > 0 && content.compare(at, std::size_t(got), std::string_view(buffer, std::size_t(got))) == 0;
        at += got > 0 ? std::size_t(got) : 0;
    }
    // A file that grew since fstat holds more than the content.
    same = same && ::read(fd, buffer, 1) == 0;
    ::close(fd);
    return same;
}

// Opens the temporary for writing, never through a link. The name is the program's own, so a link
// found there is removed rather than left to fail every later store of the target, in this run and
// the next; unlink() takes the link itself and never what it names. The file made after it is
// made exclusively: whatever stands at the name again was put there since, and fails the write.
int openTemporary(const fs::path& temporary, std::error_code& error) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(temporary.c_str(), kFlags | O_TRUNC, 0666);
    if (fd >= 0 || errno != ELOOP) {
        error = fd < 0 ? lastError() : std::error_code();
        return fd;
    }
    error = lastError();
    // ELOOP also stands for a loop of links on the way to the folder, where nothing is removed.
    struct stat status {};
    if (::lstat(temporary.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return -1;
    }
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        error = lastError();
        return -1;
    }
    fd = ::open(temporary.c_str(), kFlags | O_EXCL, 0666);
    error = fd < 0 ? lastError() : std::error_code();
    return fd;
}

// Writes and syncs the temporary file, and removes it again when that failed. A file whose data
// did not reach the disk must not replace the previous one, so a failed sync counts as a failed
// write. A FIFO put at the temporary's name after it was looked at is not waited for.
std::error_code writeTemporary(const fs::path& temporary, std::string_view content, FailureLine line) {
    std::error_code openError;
    int fd = openTemporary(temporary, openError);
    if (fd < 0) {
        return openError;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const std::error_code error = lastError();
        ::close(fd);
        return error;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return {static_cast<int>(status.st_mode & S_IFMT) | kAtTheTemporary, s_nonFileCategory};
    }
    std::error_code error;
    if (!writeAll(fd, content)) {
        error = lastError();
    } else if (::fsync(fd) != 0) {
        error = lastError();
        if (line == FailureLine::Written)
            Log::error("Could not sync to disk:", temporary.string(), ":", error.message());
    }
    if (::close(fd) != 0 && !error) {
        error = lastError();
    }
    if (error) {
        ::unlink(temporary.c_str());
    }
    return error;
}

}  // namespace

const char* fileTypeName(mode_t mode) {
    static constexpr struct {
        mode_t type;
        const char* name;
    } kNames[] = {
        {.type = S_IFREG, .name = "a regular file"},
        {.type = S_IFDIR, .name = "a directory"},
        {.type = S_IFIFO, .name = "a FIFO"},
        {.type = S_IFSOCK, .name = "a socket"},
        {.type = S_IFCHR, .name = "a character device"},
        {.type = S_IFBLK, .name = "a block device"},
        {.type = S_IFLNK, .name = "a symbolic link"},
    };
    for (const auto& entry : kNames) {
        if ((mode & S_IFMT) == entry.type) {
            return entry.name;
        }
    }
    return "not a plain file";
}

std::error_code nonFileAt(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return {};
    }
    int throughLink = 0;
    if (S_ISLNK(status.st_mode)) {
        // A link to nothing, or a loop, holds nothing: the store replaces the link.
        if (::stat(path.c_str(), &status) != 0) {
            return {};
        }
        throughLink = kThroughLink;
    }
    if (S_ISREG(status.st_mode)) {
        return {};
    }
    return {static_cast<int>(status.st_mode & S_IFMT) | throughLink, s_nonFileCategory};
}

bool writeFileAtomically(const fs::path& target, std::string_view content) {
    std::error_code ignored;
    return writeFileAtomically(target, content, ignored);
}

bool writeFileAtomically(const fs::path& target, std::string_view content, std::error_code& error) {
    return replaceFile(target, content, error) != WriteOutcome::Failed;
}

WriteOutcome replaceFile(const fs::path& target, std::string_view content, std::error_code& error,
                         FailureLine line) {
    const bool sayFailure = line == FailureLine::Written;
    // Without a file name the temporary would be ".tmp" of some directory, another file's name.
    if (!target.has_filename()) {
        error = std::make_error_code(std::errc::invalid_argument);
        if (sayFailure)
            Log::error("Could not write:", target.string() + ":", "the path names no file");
        return WriteOutcome::Failed;
    }
    error = nonFileAt(target);
    if (error) {
        if (sayFailure)
            Log::error("Could not write:", target.string() + ":", error.message());
        return WriteOutcome::Failed;
    }
    const fs::path temporary = fs::path(target) += ".tmp";
    error = nonFileItselfAt(temporary);
    if (!error && !roomFor(parentDirectory(target), content.size())) {
        error = std::make_error_code(std::errc::no_space_on_device);
    }
    if (!error) {
        error = writeTemporary(temporary, content, line);
    }
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) {
        // Written a moment ago, the temporary can only be gone because someone took it; what
        // stands at its name now is theirs and stays.
        if (errno == ENOENT) {
            error = std::error_code(kTakenAway, s_writeCategory);
        } else {
            error = lastError();
            ::unlink(temporary.c_str());
        }
    }
    if (!error) {
        syncPath(parentDirectory(target));
        return WriteOutcome::Written;
    }
    // Another program's file may hold the same text by chance, and change again at any moment.
    if (!tookTheTemporaryAway(error) && holdsExactly(target, content)) {
        return WriteOutcome::AlreadyHeld;
    }
    if (sayFailure) {
        // Only a file at the target is a previous one to keep; what stands at the temporary is
        // named as it is.
        struct stat previous {};
        if (error.category() != s_nonFileCategory && ::stat(target.c_str(), &previous) == 0 &&
            S_ISREG(previous.st_mode))
            Log::error("Could not write:", temporary.string(), ": keeping the previous", target.string());
        else
            Log::error("Could not write:", temporary.string() + ":", error.message());
    }
    return WriteOutcome::Failed;
}

bool tookTheTemporaryAway(const std::error_code& error) {
    return error == std::error_code(kTakenAway, s_writeCategory);
}

fs::path failedWritePath(const fs::path& target, const std::error_code& error) {
    const bool atTheTemporary = tookTheTemporaryAway(error) ||
                                (error.category() == s_nonFileCategory && (error.value() & kAtTheTemporary));
    if (!atTheTemporary)
        return target;
    fs::path temporary = target;
    temporary += ".tmp";
    return temporary;
}

void createDirectoriesDurably(const fs::path& directory) {
    // "a/b/" would otherwise count "a/b" as its own parent.
    fs::path path = directory;
    while (path.has_relative_path() && !path.has_filename()) {
        path = path.parent_path();
    }
    std::error_code error;
    if (!fs::create_directories(path, error) || error) {
        return;
    }
    fs::path ancestor = path.parent_path();
    while (!ancestor.empty() && ancestor != ancestor.root_path()) {
        syncPath(ancestor);
        ancestor = ancestor.parent_path();
    }
    // The outermost new directory's entry lives in the root, or for a relative path in the
    // working directory.
    syncPath(path.has_root_path() ? path.root_path() : fs::path("."));
}

std::error_code createDirectoriesOrSayWhy(const fs::path& directory) {
    std::error_code error;
    if (fs::is_directory(directory, error))
        return {};
    createDirectoriesDurably(directory);
    if (fs::is_directory(directory, error))
        return {};
    // The durable creation is silent about failures; this one names the reason.
    fs::create_directories(directory, error);
    if (std::error_code again; fs::is_directory(directory, again))
        return {};
    return error ? error : std::make_error_code(std::errc::not_a_directory);
}

void syncToDisk(const fs::path& path) {
    syncPath(path);
    syncPath(parentDirectory(path));
}

std::string findUniqueFilePath(const fs::path& directory, std::string_view extension) {
    return findUniqueFilePath(directory, extension, std::time(nullptr));
}

std::string findUniqueFilePath(const fs::path& directory, std::string_view extension, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[128];
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M", &local) == 0) {
        stamp[0] = '\0';
    }
    return findUniqueFilePathFor(directory, stamp, extension);
}

std::string findUniqueFilePathFor(const fs::path& directory, std::string_view name,
                                  std::string_view extension) {
    const std::string dir = directory.string();
    const std::string stem(name);
    const std::string ext(extension);

    // Names handed out but maybe not created yet: a recording and an import may ask at the same time.
    static std::mutex s_mutex;
    static std::set<std::string> s_reserved;
    std::lock_guard lock(s_mutex);

    auto taken = [&](const std::string& candidate) {
        if (fs::exists(fs::path(candidate))) {
            // The file speaks for itself from now on.
            s_reserved.erase(candidate);
            return true;
        }
        return s_reserved.count(candidate) > 0;
    };

    std::string candidate = format("%s/%s.%s", dir.c_str(), stem.c_str(), ext.c_str());
    for (int counter = 1; taken(candidate); ++counter) {
        candidate = format("%s/%s %03d.%s", dir.c_str(), stem.c_str(), counter, ext.c_str());
    }
    s_reserved.insert(candidate);
    return candidate;
}

namespace Detail {
void setSyncObserver(SyncObserver observer) {
    s_syncObserver.store(observer);
}
}  // namespace Detail

}  // namespace Tools
