#pragma once

#include <sys/types.h>
#include <cstdint>

namespace TestSupport {
// Resident memory of a process as the kernel reports it, in bytes; 0 when it cannot be read.
// `pid` 0 means the calling process.
std::uint64_t residentBytes(pid_t pid = 0);
// The highest resident memory since the process started or since the last resetPeakResident.
std::uint64_t peakResidentBytes(pid_t pid = 0);
// Starts a new peak from the current resident memory; false when the kernel refuses.
bool resetPeakResident(pid_t pid = 0);
// What AddressSanitizer keeps of the blocks this process freed before it hands them out again (its
// quarantine, 256 MB unless ASAN_OPTIONS says otherwise), which the resident memory counts as held;
// 0 in a build without it.
std::uint64_t sanitizerQuarantineBytes();
}  // namespace TestSupport
