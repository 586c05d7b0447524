#pragma once

#include <filesystem>

namespace Tools {

// Turns SIGSEGV, SIGABRT, SIGBUS and SIGILL into a short report in `reportFile` (first line the
// signal's name, e.g. "SIGSEGV", then the frames), prints the report's path on standard error and
// lets the process die by the same signal. When the file cannot be opened the report goes to
// standard error. Only the first crashing thread reports. Call once, from the main thread.
void installCrashBacktrace(const std::filesystem::path& reportFile);

// The report itself; async-signal-safe.
void writeCrashReport(int signal, int fd);

}  // namespace Tools
