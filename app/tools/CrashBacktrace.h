#pragma once

#include <filesystem>

namespace Tools {

// Turns SIGSEGV, SIGABRT, SIGBUS and SIGILL into a short report in `reportFile` (first line the
// signal's name, e.g. "SIGSEGV", then the frames), prints the report's path on standard error and
// lets the process die by the same signal. When the file cannot be opened or does not take the
// whole report (a full disk), the report goes to standard error instead of the path. Only the first
// crashing thread reports. Call once, from the main thread.
void installCrashBacktrace(const std::filesystem::path& reportFile);

// The report itself; async-signal-safe. Stops at the first write that fails and returns whether the
// whole report went in.
bool writeCrashReport(int signal, int fd);

}  // namespace Tools
