#include "ui/controller/ImportJob.h"

#include "tools/Files.h"
#include "tools/Log.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace Ui {

namespace fs = std::filesystem;

namespace {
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
};

void importLevel(const fs::path& source, const Place& place, const fs::path& destination, Walk& walk,
                 int depth) {
    if (walk.stopToken.stop_requested())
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
            const fs::path target = destination / source.filename();
            fs::copy(source, target, fs::copy_options::none);
            Tools::syncToDisk(target);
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
        Tools::createDirectoriesDurably(destination);
        walk.open.push_back(place.real);
        struct Close {
            std::vector<fs::path>& open;
            ~Close() { open.pop_back(); }
        } close{walk.open};
        for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
            if (walk.stopToken.stop_requested())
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
                fs::copy(entry.path(), target, fs::copy_options::none);
                Tools::syncToDisk(target);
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
    Walk walk{
        .stopToken = stopToken, .stick = stick, .destination = fs::canonical(destination, error), .open = {}};
    const Place place = placeOf(source, fs::symlink_status(source, error).type(), {}, stick);
    importLevel(source, place, destination, walk, 0);
}

}  // namespace Ui
