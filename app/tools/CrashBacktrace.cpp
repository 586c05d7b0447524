#include "tools/CrashBacktrace.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace Tools {

namespace {

// Everything the handler touches exists before the first crash: it must not allocate.
char s_reportPath[4096];
alignas(16) char s_alternateStack[65536];
std::atomic<int> s_crashOwner{0};

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL};

// Stops at the first write that fails or takes nothing (a full disk); whether all of it went in.
bool writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool writeText(int fd, const char* text) {
    return writeAll(fd, text, std::strlen(text));
}

// backtrace_symbols_fd neither tells whether its writes went in nor finishes a short one, so each
// frame's line passes through a pipe and leaves it with checked writes.
bool writeFrames(int fd, void* const* frames, int count) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::backtrace_symbols_fd(frames, count, fd);
        return false;  // written, but nothing can vouch for it
    }
    bool whole = true;
    char chunk[4096];
    for (int i = 0; i < count && whole; ++i) {
        // One line is far below the pipe's capacity: the non-blocking write end never refuses it.
        ::backtrace_symbols_fd(frames + i, 1, pipeFds[1]);
        for (;;) {
            ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;  // the line is through
            }
            if (!writeAll(fd, chunk, static_cast<std::size_t>(got))) {
                whole = false;
                break;
            }
        }
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return whole;
}

int currentThreadId() {
    return static_cast<int>(::syscall(SYS_gettid));
}

[[noreturn]] void dieBy(int signal) {
    ::signal(signal, SIG_DFL);
    // The handler runs with its own signal blocked; unblock it so that the raise ends us right here.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // A fault re-raised from a handler that still could return: make sure the default action wins.
    ::_exit(128 + signal);
}

void onCrashSignal(int signal) {
    int self = currentThreadId();
    int expected = 0;
    if (!s_crashOwner.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            // Another thread is reporting; its re-raised signal ends the process.
            for (;;) {
                ::pause();
            }
        }
        dieBy(signal);  // a crash while reporting: no second report
    }
    int fd = ::open(s_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool whole = fd >= 0 && writeCrashReport(signal, fd);
    if (fd >= 0) {
        ::close(fd);
    }
    if (whole) {
        writeText(STDERR_FILENO, s_reportPath);
        writeText(STDERR_FILENO, "\n");
    } else {
        // A full disk leaves the file short or empty: what it lacks must not be lost.
        writeCrashReport(signal, STDERR_FILENO);
    }
    dieBy(signal);
}

}  // namespace

bool writeCrashReport(int signal, int fd) {
    void* frames[64];
    int count = ::backtrace(frames, 64);
    const char* name = ::sigabbrev_np(signal);
    return writeText(fd, "SIG") && writeText(fd, name ? name : "UNKNOWN") && writeText(fd, "\n") &&
           writeFrames(fd, frames, count);
}

void installCrashBacktrace(const std::filesystem::path& reportFile) {
    const std::string& text = reportFile.native();
    std::size_t length = text.size() < sizeof s_reportPath - 1 ? text.size() : sizeof s_reportPath - 1;
    std::memcpy(s_reportPath, text.data(), length);
    s_reportPath[length] = '\0';

    // The first backtrace loads the unwinder, which allocates; that must not happen in the handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    stack_t stack{};
    stack.ss_sp = s_alternateStack;
    stack.ss_size = sizeof s_alternateStack;
    stack.ss_flags = 0;
    ::sigaltstack(&stack, nullptr);

    for (int signal : kCrashSignals) {
        struct sigaction action {};
        action.sa_handler = &onCrashSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace Tools
