#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DebugLog {
// One `journalctl` request.
struct JournalQuery {
    std::optional<std::int64_t> since;  // seconds since the epoch
    std::optional<std::int64_t> until;  // seconds since the epoch
    std::vector<std::string> units;
    std::string output = "short-iso";
    std::optional<std::int32_t> lines;
};

// A journal answer beyond this is cut: eight days of a chatty device must not exhaust memory.
inline constexpr std::size_t s_outputLimit = std::size_t(256) << 20;

// What is appended, on a line of its own, to an answer that was cut at the limit.
std::string cutNote(std::size_t limit);

// The argument vector that `runJournalctl` runs for the query.
std::vector<std::string> journalctlArguments(const JournalQuery& query);

std::string runJournalctl(const JournalQuery& query);
std::string listJournalField(const std::string& field);

// Runs argv[0] (searched on PATH) with the arguments, without a shell, and returns what it printed
// on standard output. Throws std::runtime_error when the pipe or the child cannot be created.
// Output beyond `limit` bytes is dropped, the child is killed and the cut note appended.
std::string runCommand(const std::vector<std::string>& argv, std::size_t limit = s_outputLimit);

// All bytes of the descriptor up to end of file (or up to `limit` bytes; `cut` then becomes true).
std::string readAll(int fd, std::size_t limit = s_outputLimit, bool* cut = nullptr);
}  // namespace DebugLog
