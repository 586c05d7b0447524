#pragma once

#include <sys/types.h>
#include <chrono>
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
// The field's values, one a line; nothing when journalctl broke off, so that a part of the list
// never passes for all of it.
std::optional<std::string> listJournalField(const std::string& field);

// How long the thread's reads wait for a program that prints nothing before they give it up as
// stalled; none (wait for ever) on a thread that answers no requests. Output that keeps coming is
// read to its end however long it takes.
std::optional<std::chrono::milliseconds> stallBound();
void setStallBound(std::optional<std::chrono::milliseconds> bound);

// argv[0] (searched on PATH) started with the arguments, without a shell, its standard output read
// piece by piece as it comes, so that no answer needs to be held whole. Output beyond `limit`
// bytes is not taken: the program is killed and the cut note, on a line of its own, ends the
// output. Destroying the object kills a program that still runs and reaps it.
class ChildOutput {
public:
    // Throws std::runtime_error when the pipe or the child cannot be created; a program that
    // cannot be started gives no output.
    explicit ChildOutput(const std::vector<std::string>& argv, std::size_t limit = s_outputLimit);
    ~ChildOutput();
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;

    // Up to `size` bytes of the output into `buffer`: their count, 0 at its end, or -1 when it
    // broke off: the program printed nothing for the thread's stall bound (it is then killed), or
    // it ended by a signal or with a status other than 0. What it printed is then no whole answer.
    long read(char* buffer, std::size_t size);

private:
    // Closes the pipe and reaps the program, killing it first when `kill`: true when it ended by
    // itself with status 0.
    bool stop(bool kill);

    pid_t m_pid = -1;
    int m_fd = -1;
    std::size_t m_limit;
    std::size_t m_taken = 0;
    bool m_endsWithNewline = true;
    std::string m_tail;  // the cut note still to give
    std::size_t m_tailGiven = 0;
};

// Runs argv[0] (searched on PATH) with the arguments, without a shell, and returns what it printed
// on standard output. Throws std::runtime_error when the pipe or the child cannot be created.
// Output beyond `limit` bytes is dropped, the child is killed and the cut note appended. `whole`,
// when given, tells whether the output is all the program meant to print (ChildOutput::read).
std::string runCommand(const std::vector<std::string>& argv, std::size_t limit = s_outputLimit,
                       bool* whole = nullptr);

// All bytes of the descriptor up to end of file (or up to `limit` bytes; `cut` then becomes true).
std::string readAll(int fd, std::size_t limit = s_outputLimit, bool* cut = nullptr);
}  // namespace DebugLog
