#pragma once

#include <filesystem>
#include <string>

namespace Tools {

// GStreamer's ORC compiles the inner loops of audioconvert and audioresample into a file it maps
// from $XDG_RUNTIME_DIR, $HOME, $TMPDIR or /tmp. On a full disk the file is made, but the first
// write into its mapping ends the process with SIGBUS; on the device the recordings fill the card
// that holds those folders. Its flag "backup" runs the C code built into each program instead, and
// "emulate" interprets a program that has none, so no code is ever written into a mapped file and
// nothing depends on any disk.
//
// The flags to set in ORC_CODE, given its current value (nullptr when unset): a value that already
// holds "emulate" compiles nothing and is kept as it is; any other gets "backup" and "emulate"
// added after the flags it has.
std::string safeOrcFlags(const char* given);

// GStreamer lists its plug-ins in a registry file, which it writes whenever it finds none or an
// outdated one. On a full card that write fails, so every start scans all plug-ins anew, which
// takes seconds on the device, and the state's samples sound that much later.
//
// Where GStreamer keeps its registry unless told otherwise: `cacheHome` ($XDG_CACHE_HOME) or else
// `home`/.cache, then "gstreamer-1.0/registry.<machine>.bin". Empty when both are unset.
std::filesystem::path defaultMediaRegistry(const char* cacheHome, const char* home);
// Why no registry can be written at `registry`, empty when one can: its folder (or the nearest one
// that exists) cannot be written, or its file system has less room than a registry needs.
std::string whyNoRoomForMediaRegistry(const std::filesystem::path& registry);
// A folder in RAM for this user's registry, made with mode 0700: "tavrel-media" in `runtimeDir`
// ($XDG_RUNTIME_DIR) when given, else "tavrel-media-<uid>" in `shm`. Empty when there is no such
// folder of this user's own with room for a registry.
std::filesystem::path ramFolderForMediaRegistry(const char* runtimeDir, const std::filesystem::path& shm);

// Leaves a registry the user chose (GST_REGISTRY_1_0 or GST_REGISTRY) alone; otherwise, when the
// default place has no room, points GST_REGISTRY at the RAM folder, with the registry of the default
// place as its start when it has none yet, and says so in one Warning line. Before any thread starts.
void keepMediaRegistryWritable();

// Sets ORC_CODE to `safeOrcFlags` of its value. ORC reads it once, when GStreamer first starts it,
// and setenv is not safe beside other threads: call this first in main, before any thread starts.
// Writes a Warning line when it changes a value that was set.
void keepMediaCodeOffTheDisk();

// Both of the above: the first call in main.
void prepareMediaEnvironment();

}  // namespace Tools
