/*
 * Reads a process's memory use from its files in /proc, in bytes, where pid 0 means the calling
 * process. For a peak of one stretch of work, call resetPeakResident before it and
 * peakResidentBytes after.
 */
#include "support/ProcessMemory.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace TestSupport {
namespace {
std::string procFile(pid_t pid, const char* name) {
    return (pid == 0 ? std::string("/proc/self/") : "/proc/" + std::to_string(pid) + "/") + name;
}

std::uint64_t statusKilobytes(pid_t pid, const std::string& key) {
    std::ifstream in(procFile(pid, "status"));
    // A line such as "VmRSS:   5120 kB" gives 5120 * 1024 = 5242880: stoull skips the blanks and
    // stops at the unit. A missing file or key gives 0.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size())) * 1024;
    return 0;
}
}  // namespace

std::uint64_t residentBytes(pid_t pid) {
    return statusKilobytes(pid, "VmRSS:");
}

std::uint64_t peakResidentBytes(pid_t pid) {
    return statusKilobytes(pid, "VmHWM:");
}

std::uint64_t sanitizerQuarantineBytes() {
#if defined(__SANITIZE_ADDRESS__)
    std::uint64_t megabytes = 256;
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string text = options ? options : "";
    const std::string key = "quarantine_size_mb=";
    // The last mention wins when the option is given twice; without one, 256 stands.
    if (const auto at = text.rfind(key); at != std::string::npos) {
        megabytes = std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
    }
    return megabytes << 20;
#else
    return 0;
#endif
}

bool resetPeakResident(pid_t pid) {
    std::ofstream out(procFile(pid, "clear_refs"));
    // Writing 5 makes the kernel lower the peak to the present resident size.
    out << "5";
    // Forces the write now, so that a refusal shows in the stream's state.
    out.flush();
    return static_cast<bool>(out);
}
}  // namespace TestSupport
