/*
 * Prepares the process environment so that GStreamer neither compiles code into a mapped file nor
 * depends on a disk without room for its registry. One step rewrites ORC_CODE. The other probes
 * the registry's default place and, if that cannot take a file, finds a private folder in RAM,
 * copies the old registry into it and exports GST_REGISTRY. The helpers get values and paths as
 * arguments and report trouble as an empty path or a reason in words, while reading and setting
 * variables is left to the two keep functions.
 */
#include "tools/MediaEnvironment.h"

#include "tools/Log.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace Tools {

namespace {
bool hasFlag(std::string_view flags, std::string_view flag) {
    // ORC splits its value at commas and compares each part whole.
    while (!flags.empty()) {
        const auto comma = flags.find(',');
        if (flags.substr(0, comma) == flag) {
            return true;
        }
        // The last part has no comma after it; without this exit npos + 1 would wrap to 0, nothing
        // would be removed and the loop would never end.
        if (comma == std::string_view::npos) {
            break;
        }
        flags.remove_prefix(comma + 1);
    }
    return false;
}
}  // namespace

std::string safeOrcFlags(const char* given) {
    std::string flags = given ? given : "";
    if (hasFlag(flags, "emulate")) {
        return flags;
    }
    // "backup" alone still compiles a program that has no C code of its own.
    for (const char* flag : {"backup", "emulate"}) {
        // Null or "" becomes "backup,emulate", "backup" becomes "backup,emulate", and "debug"
        // becomes "debug,backup,emulate".
        if (!hasFlag(flags, flag)) {
            flags += flags.empty() ? "" : ",";
            flags += flag;
        }
    }
    return flags;
}

void keepMediaCodeOffTheDisk() {
    const char* given = std::getenv("ORC_CODE");
    const std::string flags = safeOrcFlags(given);
    // The null test comes first because a string must not be compared with a null pointer.
    // Equality means the value already held "emulate".
    if (given && flags == given) {
        return;
    }
    // Logged before setenv, since `given` points into the environment that setenv changes. An
    // empty value is replaced without a warning.
    if (given && *given) {
        Log::warning("ORC_CODE", given,
                     "would compile media code into a mapped file, which a full disk turns into"
                     " a crash: using",
                     flags);
    }
    setenv("ORC_CODE", flags.c_str(), 1);
}

namespace {
namespace fs = std::filesystem;

// A registry with the plug-ins of a full installation takes about 1 MB; written beside the one it
// replaces before it takes its name.
constexpr std::uintmax_t kRegistryRoom = 4 << 20;

std::string machine() {
    utsname name{};
    return ::uname(&name) == 0 ? name.machine : "unknown";
}

const char* setOrNull(const char* value) {
    return value && *value ? value : nullptr;
}

// The folder itself, or the nearest one above it that exists: where a new folder would be made.
fs::path nearestExisting(fs::path folder) {
    std::error_code error;
    // The root is its own parent, so has_relative_path ends the climb there. A relative path may
    // climb to empty, which the caller handles.
    while (!folder.empty() && !fs::exists(folder, error) && folder.has_relative_path()) {
        folder = folder.parent_path();
    }
    return folder;
}

// A folder of this user's only, made when missing; false for anything else standing there.
bool ownPrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat status {};
    // lstat refuses a symbolic link even if it leads to a proper folder. Mode 0755 fails too, as
    // 0755 & 077 leaves 055.
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 077) == 0;
}

// Starts the RAM registry from the one GStreamer kept before, so that it need not scan again.
void seedRegistry(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (fs::exists(to, error) || !fs::is_regular_file(from, error)) {
        return;
    }
    // Copied under another name and then renamed within the folder, so a half-written registry
    // never stands at `to`.
    const fs::path part = to.string() + ".part";
    if (fs::copy_file(from, part, fs::copy_options::overwrite_existing, error)) {
        fs::rename(part, to, error);
    }
    if (error) {
        fs::remove(part, error);
    }
}
}  // namespace

fs::path defaultMediaRegistry(const char* cacheHome, const char* home) {
    fs::path cache;
    if (setOrNull(cacheHome)) {
        cache = cacheHome;
    } else if (setOrNull(home)) {
        cache = fs::path(home) / ".cache";
    } else {
        return {};
    }
    return cache / "gstreamer-1.0" / ("registry." + machine() + ".bin");
}

std::string whyNoRoomForMediaRegistry(const fs::path& registry) {
    const fs::path folder = nearestExisting(registry.parent_path());
    if (folder.empty() || ::access(folder.c_str(), W_OK) != 0) {
        // With an empty folder access was not called, so errno would say nothing about it.
        return "cannot write into " + folder.string() + ": " + std::strerror(folder.empty() ? ENOENT : errno);
    }
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) {
        return std::string("cannot tell the room left: ") + std::strerror(errno);
    }
    std::error_code error;
    std::uintmax_t need = kRegistryRoom;
    if (const std::uintmax_t standing = fs::file_size(registry, error); !error) {
        need = std::max(need, standing);
    }
    // Widened before multiplying, so a large disk cannot overflow. 512 blocks of 4096 bytes give 2
    // MiB, below the 4 MiB minimum, and are reported as 2048 kB.
    const std::uintmax_t room = std::uintmax_t(disk.f_bavail) * disk.f_frsize;
    if (room < need) {
        return format("%ju kB free, less than a registry needs", room / 1024);
    }
    return {};
}

fs::path ramFolderForMediaRegistry(const char* runtimeDir, const fs::path& shm) {
    const fs::path folder = setOrNull(runtimeDir) ? fs::path(runtimeDir) / "tavrel-media"
                                                  : shm / format("tavrel-media-%u", unsigned(::geteuid()));
    // The order matters: a relative path is refused before mkdir could create it under the working
    // directory, and room is measured once the folder exists. Only the last level is made, so its
    // parent must exist.
    if (!folder.is_absolute() || !ownPrivateFolder(folder) ||
        !whyNoRoomForMediaRegistry(folder / "registry.bin").empty()) {
        return {};
    }
    return folder;
}

void keepMediaRegistryWritable() {
    if (setOrNull(std::getenv("GST_REGISTRY_1_0")) || setOrNull(std::getenv("GST_REGISTRY"))) {
        return;
    }
    const fs::path standing = defaultMediaRegistry(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    if (standing.empty()) {
        return;
    }
    const std::string why = whyNoRoomForMediaRegistry(standing);
    if (why.empty()) {
        return;
    }
    // Asked for only now, because the call creates the folder.
    const fs::path folder = ramFolderForMediaRegistry(std::getenv("XDG_RUNTIME_DIR"), "/dev/shm");
    if (folder.empty()) {
        Log::warning("GStreamer cannot store its registry at", standing.string(), "(" + why + "),",
                     "and no folder in RAM takes it: every start scans the plug-ins anew");
        return;
    }
    const fs::path registry = folder / standing.filename();
    // A failed copy is not reported: GST_REGISTRY still points here, and GStreamer then scans once
    // and writes its own.
    seedRegistry(standing, registry);
    Log::warning("GStreamer cannot store its registry at", standing.string(), "(" + why + "):",
                 "keeping it in", registry.string());
    setenv("GST_REGISTRY", registry.c_str(), 1);
}

void prepareMediaEnvironment() {
    keepMediaCodeOffTheDisk();
    keepMediaRegistryWritable();
}

}  // namespace Tools
