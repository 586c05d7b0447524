#include "debug-log/Journal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DebugLog {
std::string cutNote(std::size_t limit) {
    return "-- journal output cut after " + std::to_string(limit) + " bytes --\n";
}

std::vector<std::string> journalctlArguments(const JournalQuery& query) {
    std::vector<std::string> argv{"journalctl", "--no-pager", "-o", query.output};
    for (const auto& unit : query.units) {
        argv.emplace_back("-u");
        argv.push_back(unit);
    }
    if (query.since)
        argv.push_back("--since=@" + std::to_string(*query.since));
    if (query.until)
        argv.push_back("--until=@" + std::to_string(*query.until));
    if (query.lines) {
        argv.emplace_back("-n");
        argv.push_back(std::to_string(*query.lines));
    }
    return argv;
}

std::string runJournalctl(const JournalQuery& query) {
    return runCommand(journalctlArguments(query));
}

std::optional<std::string> listJournalField(const std::string& field) {
    bool whole = false;
    auto output = runCommand({"journalctl", "--no-pager", "-F", field}, s_outputLimit, &whole);
    if (!whole)
        return std::nullopt;
    return output;
}

std::string readAll(int fd, std::size_t limit, bool* cut) {
    std::string result;
    char buffer[8192];
    if (cut)
        *cut = false;
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        auto room = limit - result.size();
        if (static_cast<std::size_t>(n) > room) {
            result.append(buffer, room);
            if (cut)
                *cut = true;
            break;
        }
        result.append(buffer, static_cast<std::size_t>(n));
    }
    return result;
}

namespace {
thread_local std::optional<std::chrono::milliseconds> t_stallBound;
}  // namespace

std::optional<std::chrono::milliseconds> stallBound() {
    return t_stallBound;
}

void setStallBound(std::optional<std::chrono::milliseconds> bound) {
    t_stallBound = bound;
}

ChildOutput::ChildOutput(const std::vector<std::string>& argv, std::size_t limit) : m_limit(limit) {
    if (argv.empty())
        return;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int fds[2];
    // Close-on-exec so that a child started for another request at the same moment cannot keep
    // this pipe's write end open and so delay our end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create pipe");

    // posix_spawn rather than fork: the child shares the parent's memory until it executes, so
    // starting it costs the same however large the service's heap has grown.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Every descriptor above standard error, whatever the limit on open files is: sockets of other
    // clients and pipes of other requests must not reach the child.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The service ignores SIGPIPE; the child, killed at the cut or left by a client that went
    // away, ends as programs do when nobody reads them any more.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int error = ::posix_spawnp(&m_pid, args[0], &actions, &attributes, args.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        m_pid = -1;
        // A program that is missing or not executable simply prints nothing.
        if (error == EAGAIN || error == ENOMEM)
            throw std::runtime_error("cannot fork");
        return;
    }
    m_fd = fds[0];
}

ChildOutput::~ChildOutput() {
    stop(true);
}

bool ChildOutput::stop(bool kill) {
    if (m_pid > 0 && kill)
        ::kill(m_pid, SIGKILL);  // it would otherwise block on a full pipe forever
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    int status = 0;
    pid_t reaped = -1;
    if (m_pid > 0)
        while ((reaped = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
    const bool endedWell = reaped > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m_pid = -1;
    return endedWell;
}

long ChildOutput::read(char* buffer, std::size_t size) {
    if (size == 0)
        return 0;
    if (m_tailGiven < m_tail.size()) {
        const std::size_t n = std::min(size, m_tail.size() - m_tailGiven);
        std::memcpy(buffer, m_tail.data() + m_tailGiven, n);
        m_tailGiven += n;
        return static_cast<long>(n);
    }
    // The bound counts from this read: time the caller spent sending what came before is not the
    // program's silence.
    const auto bound = stallBound();
    const auto giveUp = std::chrono::steady_clock::now() + bound.value_or(std::chrono::milliseconds(0));
    while (m_fd >= 0) {
        if (bound) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            pollfd entry{m_fd, POLLIN, 0};
            const int ready =
                left.count() <= 0
                    ? 0
                    : ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0 && std::chrono::steady_clock::now() < giveUp)
                continue;
            if (ready == 0) {
                stop(true);
                return -1;
            }
        }
        // One byte past the limit tells whether the output goes on beyond it.
        const std::size_t room = m_limit - m_taken;
        const auto n = ::read(m_fd, buffer, room == 0 ? 1 : std::min(size, room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The end of the pipe is the end of the answer only for a program that then ends
            // well: one killed part way, or one giving up on a journal it cannot read, has
            // printed no more than the start of it.
            const bool endedWell = stop(n < 0);
            return n == 0 && endedWell ? 0 : -1;
        }
        if (room == 0) {
            stop(true);
            m_tail = (m_endsWithNewline ? "" : "\n") + cutNote(m_limit);
            return read(buffer, size);
        }
        m_taken += static_cast<std::size_t>(n);
        m_endsWithNewline = buffer[n - 1] == '\n';
        return static_cast<long>(n);
    }
    return 0;
}

std::string runCommand(const std::vector<std::string>& argv, std::size_t limit, bool* whole) {
    ChildOutput child(argv, limit);
    std::string output;
    char buffer[8192];
    long n;
    while ((n = child.read(buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    if (whole)
        *whole = n == 0;
    return output;
}
}  // namespace DebugLog
