#include "debug-log/Journal.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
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

std::string listJournalField(const std::string& field) {
    return runCommand({"journalctl", "--no-pager", "-F", field});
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

std::string runCommand(const std::vector<std::string>& argv, std::size_t limit) {
    if (argv.empty())
        return {};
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
    // starting it costs the same however large the service's heap of replies has grown.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Every descriptor above standard error, whatever the limit on open files is: sockets of other
    // clients and pipes of other requests must not reach the child.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        // A program that is missing or not executable simply prints nothing.
        if (error == EAGAIN || error == ENOMEM)
            throw std::runtime_error("cannot fork");
        return {};
    }

    ::close(fds[1]);
    bool cut = false;
    std::string output = readAll(fds[0], limit, &cut);
    if (cut)
        ::kill(pid, SIGKILL);  // it would otherwise block on a full pipe forever
    ::close(fds[0]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (cut) {
        if (!output.empty() && output.back() != '\n')
            output += '\n';
        output += cutNote(limit);
    }
    return output;
}
}  // namespace DebugLog
