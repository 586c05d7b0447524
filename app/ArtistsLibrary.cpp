/*
 * Mounts an encrypted folder at start-up by running a command that each device configures.
 * `prepare` reads the configuration first, and nothing is started unless it yields both a command
 * and a pass phrase file. It then ends what an earlier run may have left, starts the mount command
 * with the pass phrase on its standard input, and polls the probe path until its status can be
 * read. The helpers throw on failure; `endStaleMounts` and `mount` catch and log, so a failure in
 * the first does not keep the second from running.
 */
#include "ArtistsLibrary.h"

#include "tools/Log.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace ArtistsLibrary {
namespace {

// A carriage return counts as blank, so CRLF line ends do no harm; `getline` has already taken the
// newline. Blank text has to return early, because `substr` throws when it is given npos.
std::string trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// A file that decides what runs as root must not be writable by anyone but its owner.
std::optional<std::string> untrustedReason(const struct stat& status, unsigned ownerUid, bool ownerReadOnly) {
    if (status.st_uid != ownerUid)
        return "is not owned by uid " + std::to_string(ownerUid);
    // The pass phrase file takes the strict branch: mode 0640 & 077 leaves 040 and is refused,
    // while 0600 passes. The configuration may be readable by others: 0644 has neither write bit
    // and passes, 0664 does not.
    if (ownerReadOnly ? (status.st_mode & 077) != 0 : (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return ownerReadOnly ? "is accessible to others than its owner"
                             : "is writable by others than its owner";
    return std::nullopt;
}

void sleepFully(std::chrono::nanoseconds duration) {
    struct timespec remaining {
        static_cast<time_t>(duration.count() / 1000000000), static_cast<long>(duration.count() % 1000000000)
    };
    // On EINTR `nanosleep` has written the unslept time back into `remaining`, so the next round
    // waits only for the rest. Any other error ends the loop.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};

// Splits a command line into words as a shell would, without running one.
std::vector<std::string> splitCommandLine(const std::string& commandLine) {
    gchar** words = nullptr;
    GError* error = nullptr;
    // Quotes are honoured, but variables and wildcards are not expanded. An empty line or an
    // unclosed quote is an error, so a result has at least one word. The exception copies the
    // message before the temporary `ErrorPtr` frees it.
    if (!g_shell_parse_argv(commandLine.c_str(), nullptr, &words, &error))
        throw std::runtime_error(ErrorPtr(error)->message);
    std::unique_ptr<gchar*, StrvFree> owner(words);
    std::vector<std::string> result;
    for (gchar** word = words; *word; ++word)
        result.emplace_back(*word);
    return result;
}

// GLib's form of an argument vector, over the words' own storage.
std::vector<char*> toArgv(const std::vector<std::string>& words) {
    // The pointers are valid only while `words` lives unchanged, so it must outlast the spawn call
    // that uses them.
    std::vector<char*> args;
    for (const auto& word : words)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    return args;
}

// Runs a command and waits for it; standard output and error are the program's own. The exit
// status is not looked at.
void runSync(const std::vector<std::string>& argv) {
    auto args = toArgv(argv);
    GError* error = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                      &status, &error))
        throw std::runtime_error(ErrorPtr(error)->message);
}

// A pipe whose ends are not standard descriptors: a program started with standard input closed
// would otherwise get fd 0 as the read end, and the child would lose it when it is set up.
std::pair<int, int> pipeAboveStandardDescriptors() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    for (int& end : ends) {
        if (end > STDERR_FILENO)
            continue;
        // Takes the lowest free descriptor from 3 up: if the pipe came as 0 and 3, the 0 moves to
        // 4 when that is free.
        const int moved = fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        close(end);
        end = moved;
        if (moved < 0) {
            // A failed move left -1 in its own slot, so this closes just the end that is still
            // open.
            for (int other : ends)
                if (other >= 0)
                    close(other);
            throw std::system_error(error, std::generic_category(), "pipe");
        }
    }
    return {ends[0], ends[1]};
}

// Runs a command with `input` on its standard input and waits for it to end.
void runSyncWithInput(const std::vector<std::string>& argv, const std::string& input) {
    auto args = toArgv(argv);
    const auto [readEnd, writeEnd] = pipeAboveStandardDescriptors();
    GError* error = nullptr;
    GPid pid = 0;
    // The flag leaves the child unreaped so that `waitpid` below can wait for it; the two -1 let
    // it inherit the program's output and error.
    const bool started = g_spawn_async_with_pipes_and_fds(
        nullptr, args.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, readEnd, -1, -1, nullptr,
        nullptr, 0, &pid, nullptr, nullptr, nullptr, &error);
    // The child has its own copy. Were this one kept, the pipe would still have a reader after the
    // child ended, and a write could block on a full pipe instead of failing.
    close(readEnd);
    if (!started) {
        close(writeEnd);
        throw std::runtime_error(ErrorPtr(error)->message);
    }
    std::string_view rest(input);
    while (!rest.empty()) {
        const ssize_t written = write(writeEnd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A command that does not read its input (EPIPE) is seen in the probe, like any other failure.
        if (written <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Gives the child its end of input. This has to come before the wait, since a command that
    // reads to the end would otherwise never finish.
    close(writeEnd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_spawn_close_pid(pid);
}

// Returns the first line without its newline, which `mount` adds again. Later lines are ignored,
// and an empty file gives an empty string, not an error.
std::string readPassphrase(const std::filesystem::path& file, unsigned ownerUid) {
    struct stat status {};
    if (stat(file.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "pass phrase file " + file.string());
    if (auto reason = untrustedReason(status, ownerUid, true))
        throw std::runtime_error("pass phrase file " + file.string() + " " + *reason);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("pass phrase file " + file.string() + " cannot be read");
    std::string passphrase;
    std::getline(in, passphrase);
    return passphrase;
}

void endStaleMounts(const DeviceConfig& config, const Settings& settings) {
    try {
        const auto mountArgv = splitCommandLine(config.mountCommand);
        const auto program = std::filesystem::path(mountArgv.at(0)).filename().string();
        // `killall` matches process names, hence the bare file name: "/opt/bin/foo -x" gives
        // "foo". Finding nothing to kill or unmount is no failure here, as `runSync` passes over
        // the exit status.
        runSync({"/bin/killall", program});
        runSync({"/bin/umount", settings.mountPoint.string()});
    } catch (const std::exception& e) {
        Tools::Log::error("Failed to kill stale mounts:", e.what());
    }
}

void mount(const DeviceConfig& config, const Settings& settings) {
    try {
        std::filesystem::create_directories(settings.mountPoint);
        auto argv = splitCommandLine(config.mountCommand);
        // The two folders follow the configured words, so the command must accept the encrypted
        // folder and then the mount point as its last arguments.
        argv.push_back(settings.encryptedFolder.string());
        argv.push_back(settings.mountPoint.string());
        std::string input = readPassphrase(config.passphraseFile, settings.ownerUid) + "\n";
        try {
            runSyncWithInput(argv, input);
        } catch (...) {
            // Wiped on this path too, before the exception leaves. Unlike a `memset` on a string
            // about to die, `explicit_bzero` is not optimised away.
            explicit_bzero(input.data(), input.size());
            throw;
        }
        explicit_bzero(input.data(), input.size());
        // A failed mount shows in the probe below.
        Tools::Log::info("Mounted Artists Library");
    } catch (const std::exception& e) {
        Tools::Log::error("Failed to create/mount:", e.what());
        return;
    }
    const auto sleep = settings.sleep ? settings.sleep : sleepFully;
    // Blocks the caller: with the defaults, 60 probes with a one-second wait after each failure
    // take about a minute before giving up.
    for (int attempt = 0; attempt < settings.probeAttempts; ++attempt) {
        std::error_code error;
        (void)std::filesystem::status(settings.probePath, error);
        if (!error)
            return;
        if (error != std::errc::no_such_file_or_directory)
            Tools::Log::error("Failed to access mount, retrying:", error.message());
        sleep(settings.probeSpacing);
    }
    Tools::Log::error("Failed to access mount, giving up.");
}

}  // namespace

std::optional<DeviceConfig> readDeviceConfig(const Settings& settings) {
    struct stat status {};
    if (stat(settings.configFile.c_str(), &status) != 0) {
        if (errno != ENOENT)
            Tools::Log::warning("Cannot read", settings.configFile, ":", std::strerror(errno));
        return std::nullopt;
    }
    if (auto reason = untrustedReason(status, settings.ownerUid, false)) {
        Tools::Log::warning("Ignoring", settings.configFile, ": it", *reason);
        return std::nullopt;
    }
    std::ifstream in(settings.configFile);
    if (!in) {
        Tools::Log::warning("Cannot read", settings.configFile);
        return std::nullopt;
    }
    DeviceConfig config;
    std::string line;
    while (std::getline(in, line)) {
        const auto text = trim(line);
        if (text.empty() || text.front() == '#')
            continue;
        // Only the first '=' splits, so "mount-command = /opt/bin/foo -o a=b" keeps "a=b" in its
        // value. Lines without '=' and unknown keys are skipped, and a repeated key overrides the
        // earlier one.
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        const auto key = trim(std::string_view(text).substr(0, equals));
        const auto value = trim(std::string_view(text).substr(equals + 1));
        if (key == "mount-command")
            config.mountCommand = value;
        else if (key == "passphrase-file")
            config.passphraseFile = value;
    }
    if (config.mountCommand.empty() || config.passphraseFile.empty()) {
        Tools::Log::warning("Ignoring", settings.configFile, ": it needs mount-command and passphrase-file");
        return std::nullopt;
    }
    return config;
}

void prepare(const Settings& settings) {
    const auto config = readDeviceConfig(settings);
    // Reached for a missing file and also for a refused one, which has already had its warning.
    if (!config) {
        Tools::Log::info("No artists' library configured in", settings.configFile, "- not mounting it");
        return;
    }
    endStaleMounts(*config, settings);
    mount(*config, settings);
}

}  // namespace ArtistsLibrary
