#include "ui/controller/ImportJob.h"

#include "tools/Files.h"
#include "tools/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Ui {

namespace fs = std::filesystem;

namespace {
std::atomic<ImportDetail::SpaceMeter> s_spaceMeter{nullptr};

std::optional<ImportDetail::FileSystemSpace> measureSpace(const fs::path& path) {
    if (const auto meter = s_spaceMeter.load())
        return meter(path);
    struct statvfs space {};
    if (::statvfs(path.c_str(), &space) != 0)
        return std::nullopt;
    const std::uintmax_t fragment = space.f_frsize;
    return ImportDetail::FileSystemSpace{.used = (space.f_blocks - space.f_bfree) * fragment,
                                         .available = space.f_bavail * fragment,
                                         .fragment = fragment};
}

constexpr const char* kLinksNotFollowed = "is a symbolic link, and links are not followed";
constexpr const char* kOffTheStick = "leads off its stick, and links are followed only on the stick";

// Why a file-system object of this type is left out of an import; null for what is copied.
const char* skipReason(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
        case fs::file_type::regular:
            return nullptr;
        case fs::file_type::not_found:
            return "is no longer there";
        default:
            return "is neither a file nor a folder";
    }
}

// Both paths are canonical, so a lexical comparison is exact: a sibling whose name merely begins
// with the folder's name ("sdb1" beside "sdb") is not inside.
bool liesIn(const fs::path& real, const fs::path& folder) {
    const fs::path relative = real.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// What a path stands for once the import has followed its link, as far as it may.
struct Place {
    fs::file_type type = fs::file_type::none;
    fs::path real;                  // every link resolved
    const char* refusal = nullptr;  // why it is left out; null when it is copied
};

Place refused(const char* reason) {
    Place place;
    place.refusal = reason;
    return place;
}

// `ownType` is the path's type with no link followed. `knownReal` is the real place of a plain
// entry of a folder whose real place is known; it spares resolving every file of a large stick.
Place placeOf(const fs::path& path, fs::file_type ownType, const fs::path& knownReal, const fs::path& stick) {
    const bool isLink = ownType == fs::file_type::symlink;
    if (!isLink && !knownReal.empty())
        return {.type = ownType, .real = knownReal, .refusal = skipReason(ownType)};
    if (isLink && stick.empty())
        return refused(kLinksNotFollowed);
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error)
        return refused(isLink ? "is a link that leads nowhere" : skipReason(fs::file_type::not_found));
    // A plain path can lie off the stick too, when a folder above it is such a link.
    if (!stick.empty() && !liesIn(real, stick))
        return refused(kOffTheStick);
    const fs::file_type type = isLink ? fs::status(real, error).type() : ownType;
    return {.type = type, .real = std::move(real), .refusal = skipReason(type)};
}

// Which file or folder a path stands for, links followed; nothing when it cannot be told.
using Identity = std::pair<dev_t, ino_t>;

// What the levels of one import share.
struct Walk {
    const std::stop_token& stopToken;
    fs::path stick;
    // The real place of the import's destination: a stick that holds the user library would
    // otherwise be copied into itself, level after level.
    fs::path destination;
    // The real places of the folders being copied, outermost first: a link back into one of them
    // would copy the same tree again and again.
    std::vector<fs::path> open;
    // The import's destination as given, whose free space is measured before each file and folder.
    fs::path target;
    // What stays free there for storing the documents.
    std::uintmax_t reserve = 0;
    // What the stick's file system held in use at the start, and what this import has written so
    // far, both in bytes; a file or folder counts as the whole fragments it takes in the target.
    std::uintmax_t budget = 0;
    std::uintmax_t written = 0;
    std::uintmax_t fragment = 1;
    // Every file and folder reached so far: a second reach comes through a link (or a hard link)
    // to what the stick holds once.
    std::set<Identity> reached{};
    // Set once a bound would be passed: every level ends.
    bool stopped = false;
    // What the musician is told; empty while all goes well.
    const char* outcome = nullptr;
    // For the copies, made at the first.
    std::vector<unsigned char> buffer{};

    std::uintmax_t cost(std::uintmax_t bytes) const {
        return std::max<std::uintmax_t>(1, (bytes / fragment) + (bytes % fragment != 0)) * fragment;
    }
    // Notes the reach; true when the same file or folder was reached before in this import.
    bool reachedBefore(const std::optional<Identity>& identity) {
        return identity && !reached.insert(*identity).second;
    }
};

std::optional<Identity> identityOf(const fs::path& path, struct stat* info = nullptr) {
    struct stat own {};
    struct stat& target = info ? *info : own;
    if (::stat(path.c_str(), &target) != 0)
        return std::nullopt;
    return Identity{target.st_dev, target.st_ino};
}

void stop(Walk& walk, const fs::path& source, const std::string& reason, const char* outcome) {
    Tools::Log::warning("Import stopped:", source, reason + "; the files copied so far are kept");
    walk.stopped = true;
    walk.outcome = outcome;
}

// Whether `source`, a file of `bytes` bytes or a folder (0), may still be written within both
// bounds; otherwise the walk stops, with the line that says which bound. `again`: reached before.
bool admit(Walk& walk, const fs::path& source, std::uintmax_t bytes, bool again) {
    const std::uintmax_t cost = walk.cost(bytes);
    // What is reached for the first time is what the stick holds: never more than it holds in use.
    if (again && walk.written + cost > walk.budget) {
        stop(walk, source,
             "is reached again through a link and would copy more than the " + std::to_string(walk.budget) +
                 " bytes in use on its stick",
             ImportJob::kLinksRepeatText);
        return false;
    }
    const auto space = measureSpace(walk.target);
    if (!space) {
        stop(walk, source, "would be copied where the free space cannot be measured",
             ImportJob::kSpaceUnknownText);
        return false;
    }
    if (space->available < cost || space->available - cost < walk.reserve) {
        stop(walk, source,
             "would leave less than the " + std::to_string(walk.reserve) +
                 " bytes kept free for storing the state, the settings and the beat library",
             ImportJob::kCardFullText);
        return false;
    }
    return true;
}

bool cardFull(const std::error_code& error) {
    return error == std::errc::no_space_on_device || error.value() == EDQUOT;
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The bytes of a regular file into a new file at `target`, with the source's permissions, as
// std::filesystem::copy makes it. That copy itself is not used: libstdc++ reports a copy that a full
// card cut short as done (after a short sendfile its fallback drops the write's error), and a
// sample cut in half would pass for an imported one.
void copyBytes(const fs::path& source, const fs::path& target, std::vector<unsigned char>& buffer) {
    const auto fail = [&](int error) {
        throw fs::filesystem_error("cannot copy", source, target, std::error_code(error, std::generic_category()));
    };
    // Not blocking: should a FIFO have taken the file's place, the open must not wait for a writer.
    Descriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (in.fd < 0)
        fail(errno);
    struct stat info {};
    if (::fstat(in.fd, &info) != 0)
        fail(errno);
    if (!S_ISREG(info.st_mode))
        fail(EINVAL);
    Descriptor out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        fail(errno);
    if (buffer.empty())
        buffer.resize(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(errno);
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.fd, buffer.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                fail(errno);
            done += put;
        }
    }
    if (::fchmod(out.fd, info.st_mode & 07777) != 0)
        fail(errno);
    const int fd = std::exchange(out.fd, -1);
    // Some file systems say only here that the card is full.
    if (::close(fd) != 0)
        fail(errno);
}

// A regular file, within the bounds.
void copyFile(const fs::path& source, const fs::path& target, Walk& walk) {
    struct stat info {};
    const auto identity = identityOf(source, &info);
    // Unmeasured, the copy says what is wrong.
    const std::uintmax_t size = identity && info.st_size > 0 ? std::uintmax_t(info.st_size) : 0;
    if (!admit(walk, source, size, walk.reachedBefore(identity)))
        return;
    try {
        copyBytes(source, target, walk.buffer);
    } catch (const fs::filesystem_error& failure) {
        // A part of a file is no copy of it; a file that was there already is not this import's.
        std::error_code ignored;
        if (failure.code() != std::errc::file_exists)
            fs::remove(target, ignored);
        if (!cardFull(failure.code()))
            throw;
        stop(walk, source, "did not fit on the card it is copied to", ImportJob::kCardFullText);
        return;
    }
    // What arrived counts, should the file have changed since it was measured.
    std::error_code error;
    const std::uintmax_t copied = fs::file_size(target, error);
    walk.written += walk.cost(error ? size : copied);
    Tools::syncToDisk(target);
}

void importLevel(const fs::path& source, const Place& place, const fs::path& destination, Walk& walk,
                 int depth) {
    if (walk.stopToken.stop_requested() || walk.stopped)
        return;
    if (depth > ImportJob::kMaxDepth) {
        Tools::Log::error("ImportJob::import: folders nested too deep, not copied:", source.string());
        return;
    }
    try {
        if (place.refusal) {
            Tools::Log::warning("Not imported:", source, place.refusal);
            return;
        }
        if (place.type == fs::file_type::regular) {
            copyFile(source, destination / source.filename(), walk);
            return;
        }
        if (!walk.destination.empty() && liesIn(place.real, walk.destination)) {
            Tools::Log::warning("Not imported:", source, "is the folder the import copies into");
            return;
        }
        if (std::find(walk.open.begin(), walk.open.end(), place.real) != walk.open.end()) {
            Tools::Log::warning("Not imported:", source, "leads back into a folder being copied");
            return;
        }
        // The outermost folder is the import's own, made before the copy began.
        const bool again = walk.reachedBefore(identityOf(place.real));
        if (depth > 0) {
            if (!admit(walk, source, 0, again))
                return;
            walk.written += walk.cost(0);
        }
        Tools::createDirectoriesDurably(destination);
        walk.open.push_back(place.real);
        struct Close {
            std::vector<fs::path>& open;
            ~Close() { open.pop_back(); }
        } close{walk.open};
        for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
            if (walk.stopToken.stop_requested() || walk.stopped)
                return;
            std::error_code error;
            const fs::file_type entryType = entry.symlink_status(error).type();
            if (error)
                continue;
            const fs::path name = entry.path().filename();
            const Place entryPlace = placeOf(entry.path(), entryType, place.real / name, walk.stick);
            const fs::path target = destination / name;
            if (entryPlace.refusal) {
                Tools::Log::warning("Not imported:", entry.path(), entryPlace.refusal);
            } else if (entryPlace.type == fs::file_type::directory) {
                importLevel(entry.path(), entryPlace, target, walk, depth + 1);
            } else if (entryPlace.type == fs::file_type::regular) {
                copyFile(entry.path(), target, walk);
            }
        }
    } catch (const fs::filesystem_error&) {
        Tools::Log::error("ImportJob::import exception");
        if (!walk.outcome)
            walk.outcome = ImportJob::kIncompleteText;
    }
}
}  // namespace

ImportJob::ImportJob(const fs::path& source, const fs::path& destination, const fs::path& stick,
                     std::uintmax_t reserve)
    : m_source(source), m_thread([this, destination, stick, reserve](std::stop_token stopToken) {
          try {
              m_outcome = import(m_source, destination, stopToken, stick, reserve);
          } catch (const std::exception& e) {
              // Only a failure outside the filesystem (memory) gets here; the thread must not take
              // the program down with it.
              Tools::Log::error("ImportJob::import exception", e.what());
              m_outcome = kIncompleteText;
          } catch (...) {
              Tools::Log::error("ImportJob::import exception");
              m_outcome = kIncompleteText;
          }
          m_done.store(true, std::memory_order_release);
      }) {}

std::uintmax_t ImportJob::destinationReserve(const std::vector<StoredDocument>& documents) {
    std::uintmax_t reserve = kReserveMarginBytes;
    for (const StoredDocument& document : documents) {
        if (document.path.empty())
            continue;
        std::error_code error;
        const std::uintmax_t size = fs::file_size(document.path, error);
        // Not there yet (or no file at all): the store is the first, and the margin is its room.
        if (!error)
            reserve += 2 * std::min(size, document.cap);
    }
    return reserve;
}

const char* ImportJob::refusal(const fs::path& source, const fs::path& stick) {
    std::error_code error;
    return placeOf(source, fs::symlink_status(source, error).type(), {}, stick).refusal;
}

std::string ImportJob::import(const fs::path& source, const fs::path& destination, const std::stop_token& stopToken,
                              const fs::path& stick, std::uintmax_t reserve) {
    if (stopToken.stop_requested())
        return {};
    // Made first, also for a file or a refused source, and resolved once it exists.
    Tools::createDirectoriesDurably(destination);
    std::error_code error;
    Walk walk{.stopToken = stopToken,
              .stick = stick,
              .destination = fs::canonical(destination, error),
              .open = {},
              .target = destination,
              .reserve = reserve};
    const Place place = placeOf(source, fs::symlink_status(source, error).type(), {}, stick);
    if (!place.refusal) {
        // Measured once: the stick's use bounds the whole import, whatever its links reach.
        const auto stickSpace = measureSpace(source);
        const auto targetSpace = measureSpace(destination);
        if (!stickSpace || !targetSpace) {
            Tools::Log::warning("Not imported:", source,
                                stickSpace ? "would be copied where the free space cannot be measured"
                                           : "lies where the space in use cannot be measured");
            return kSpaceUnknownText;
        }
        walk.budget = stickSpace->used;
        walk.fragment = std::max<std::uintmax_t>(1, targetSpace->fragment);
    }
    importLevel(source, place, destination, walk, 0);
    // A stop asked for by the musician needs no word.
    if (!walk.outcome || (stopToken.stop_requested() && !walk.stopped))
        return {};
    return walk.outcome;
}

namespace ImportDetail {
void setSpaceMeter(SpaceMeter meter) {
    s_spaceMeter.store(meter);
}
}  // namespace ImportDetail

}  // namespace Ui
