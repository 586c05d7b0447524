#pragma once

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

// Sets ORC_CODE to `safeOrcFlags` of its value. ORC reads it once, when GStreamer first starts it,
// and setenv is not safe beside other threads: call this first in main, before any thread starts.
// Writes a Warning line when it changes a value that was set.
void keepMediaCodeOffTheDisk();

}  // namespace Tools
