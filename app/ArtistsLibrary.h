#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The encrypted artists' library the device mounts below the music folder before the program
// reads its command line. Which command mounts it and where its pass phrase lies are settings of
// each device, kept in a root-owned configuration file outside the program; a machine without
// that file (a developer's, CI) skips the whole step.
namespace ArtistsLibrary {

// The device configuration: lines "mount-command = <program>" and "passphrase-file = <path>";
// blank lines and lines starting with '#' are ignored.
inline constexpr const char* c_deviceConfigFile = "/etc/tavrel/artists-library.conf";

struct DeviceConfig {
    std::string mountCommand;
    std::filesystem::path passphraseFile;
};

// What the step works on; the defaults are the device's. Tests point the folders into a
// temporary directory and replace the wait.
struct Settings {
    std::filesystem::path configFile = c_deviceConfigFile;
    // The configuration and the pass phrase are trusted only when owned by this user (root).
    unsigned ownerUid = 0;
    std::filesystem::path mountPoint = "/home/tavrel/Music/ArtistsLib";
    std::filesystem::path probePath = "/home/tavrel/Music/ArtistsLib/.";
    std::filesystem::path encryptedFolder = "/mnt/data/artists-lib/encrypted";
    int probeAttempts = 60;
    std::chrono::seconds probeSpacing{1};
    // Waits the whole time, also when a signal interrupts it.
    std::function<void(std::chrono::nanoseconds)> sleep;
};

// Reads the device configuration. None when the file does not exist, and none after a Warning
// line when it is not owned by `ownerUid`, may be written by others, or names no mount command.
std::optional<DeviceConfig> readDeviceConfig(const Settings& settings);

// The whole step: ends stale mounts, mounts the library with the pass phrase on the command's
// standard input, and waits for the mount to show. Without a device configuration it logs one
// Info line and starts no process. Never throws; every failure is logged and the start-up goes on.
void prepare(const Settings& settings = {});

}  // namespace ArtistsLibrary
