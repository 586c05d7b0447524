#include "ui/controller/ImportJob.h"

#include "tools/Files.h"
#include "tools/Log.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <exception>
#include <string>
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
    // What the stick's file system held in use at the start, and what this import has written so
    // far, both in bytes; a file or folder counts as the whole fragments it takes in the target.
    std::uintmax_t budget = 0;
    std::uintmax_t written = 0;
    std::uintmax_t fragment = 1;
    // Set once a bound would be passed: every level ends.
    bool stopped = false;

    std::uintmax_t cost(std::uintmax_t bytes) const {
        return std::max<std::uintmax_t>(1, (bytes / fragment) + (bytes % fragment != 0)) * fragment;
    }
};

void stop(Walk& walk, const fs::path& source, const std::string& reason) {
    Tools::Log::warning("Import stopped:", source, reason + "; the files copied so far are kept");
    walk.stopped = true;
}

// Whether `source`, a file of `bytes` bytes or a folder (0), may still be written within both
// bounds; otherwise the walk stops, with the line that says which bound.
bool admit(Walk& walk, const fs::path& source, std::uintmax_t bytes) {
    const std::uintmax_t cost = walk.cost(bytes);
    if (walk.written + cost > walk.budget) {
        stop(walk, source,
             "would copy more than the " + std::to_string(walk.budget) + " bytes in use on its stick");
        return false;
    }
    const auto space = measureSpace(walk.target);
    if (!space) {
        stop(walk, source, "would be copied where the free space cannot be measured");
        return false;
    }
    if (space->available < cost || space->available - cost < ImportJob::kDestinationReserveBytes) {
        stop(walk, source,
             "would leave less than the " + std::to_string(ImportJob::kDestinationReserveBytes) +
                 " bytes kept free for storing the state, the settings and the beat library");
        return false;
    }
    return true;
}

// A regular file, within the bounds.
void copyFile(const fs::path& source, const fs::path& target, Walk& walk) {
    std::error_code error;
    std::uintmax_t size = fs::file_size(source, error);
    if (error)
        size = 0;  // the copy says what is wrong
    if (!admit(walk, source, size))
        return;
    fs::copy(source, target, fs::copy_options::none);
    // What arrived counts, should the file have changed since it was measured.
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
        if (depth > 0) {
            if (!admit(walk, source, 0))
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
    }
}
}  // namespace

ImportJob::ImportJob(const fs::path& source, const fs::path& destination, const fs::path& stick)
    : m_source(source), m_thread([this, destination, stick](std::stop_token stopToken) {
          try {
              import(m_source, destination, stopToken, stick);
          } catch (const std::exception& e) {
              // Only a failure outside the filesystem (memory) gets here; the thread must not take
              // the program down with it.
              Tools::Log::error("ImportJob::import exception", e.what());
          } catch (...) {
              Tools::Log::error("ImportJob::import exception");
          }
          m_done.store(true, std::memory_order_release);
      }) {}

const char* ImportJob::refusal(const fs::path& source, const fs::path& stick) {
    std::error_code error;
    return placeOf(source, fs::symlink_status(source, error).type(), {}, stick).refusal;
}

void ImportJob::import(const fs::path& source, const fs::path& destination, const std::stop_token& stopToken,
                       const fs::path& stick) {
    if (stopToken.stop_requested())
        return;
    // Made first, also for a file or a refused source, and resolved once it exists.
    Tools::createDirectoriesDurably(destination);
    std::error_code error;
    Walk walk{.stopToken = stopToken,
              .stick = stick,
              .destination = fs::canonical(destination, error),
              .open = {},
              .target = destination};
    const Place place = placeOf(source, fs::symlink_status(source, error).type(), {}, stick);
    if (!place.refusal) {
        // Measured once: the stick's use bounds the whole import, whatever its links reach.
        const auto stickSpace = measureSpace(source);
        const auto targetSpace = measureSpace(destination);
        if (!stickSpace || !targetSpace) {
            Tools::Log::warning("Not imported:", source,
                                stickSpace ? "would be copied where the free space cannot be measured"
                                           : "lies where the space in use cannot be measured");
            return;
        }
        walk.budget = stickSpace->used;
        walk.fragment = std::max<std::uintmax_t>(1, targetSpace->fragment);
    }
    importLevel(source, place, destination, walk, 0);
}

namespace ImportDetail {
void setSpaceMeter(SpaceMeter meter) {
    s_spaceMeter.store(meter);
}
}  // namespace ImportDetail

}  // namespace Ui
