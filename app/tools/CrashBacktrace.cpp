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

void writeText(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t written = ::write(fd, text, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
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
    if (fd < 0) {
        writeCrashReport(signal, STDERR_FILENO);
    } else {
        writeCrashReport(signal, fd);
        ::close(fd);
        writeText(STDERR_FILENO, s_reportPath);
        writeText(STDERR_FILENO, "\n");
    }
    dieBy(signal);
}

}  // namespace

void writeCrashReport(int signal, int fd) {
    void* frames[64];
    int count = ::backtrace(frames, 64);
    const char* name = ::sigabbrev_np(signal);
    writeText(fd, "SIG");
    writeText(fd, name ? name : "UNKNOWN");
    writeText(fd, "\n");
    ::backtrace_symbols_fd(frames, count, fd);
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
