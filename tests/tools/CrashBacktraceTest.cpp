#include "tools/CrashBacktrace.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A real fault, not a sanitizer report: the pointer is opaque to the compiler.
__attribute__((no_sanitize("undefined"), noinline)) void writeThroughNull() {
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
}

struct Crash {
    int signal = 0;  // 0: the child did not die by a signal
    std::string err;
};

// A child that installs the handler and crashes, with its standard error on a pipe: a death test
// sends it to a file, which a file-size limit of the child would cut as well.
Crash crashInAChild(const fs::path& report, rlim_t fileSizeLimit) {
    int err[2];
    if (::pipe(err) != 0) {
        return {};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], STDERR_FILENO);
        ::close(err[0]);
        ::close(err[1]);
        // A write past the limit fails with EFBIG, as one on a full disk fails with ENOSPC.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Tools::installCrashBacktrace(report);
        writeThroughNull();
        ::_exit(1);
    }
    ::close(err[1]);
    Crash crash;
    char buffer[4096];
    for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            crash.err.append(buffer, std::size_t(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(err[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status)) {
        crash.signal = WTERMSIG(status);
    }
    return crash;
}

class CrashBacktraceTest : public ::testing::Test {
protected:
    // A plain fork, so that the child writes into this fixture's folder; it only installs the
    // handler and crashes.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
    TestSupport::TempDir dir;
};

TEST_F(CrashBacktraceTest, NullWriteReportsSegvToTheFileAndDiesBySegv) {
    fs::path report = dir / "tavrel-backtrace.txt";
    EXPECT_EXIT(
        {
            Tools::installCrashBacktrace(report);
            writeThroughNull();
        },
        ::testing::KilledBySignal(SIGSEGV), report.string() + "\n");
    std::string text = readFile(report);
    EXPECT_EQ(text.rfind("SIGSEGV\n", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("SIGSEGV\n").size());  // the frames follow
}

TEST_F(CrashBacktraceTest, AbortReportsAbrt) {
    fs::path report = dir / "tavrel-backtrace.txt";
    EXPECT_EXIT(
        {
            Tools::installCrashBacktrace(report);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), report.string());
    EXPECT_EQ(readFile(report).rfind("SIGABRT\n", 0), 0u);
}

TEST_F(CrashBacktraceTest, MissingFolderSendsTheReportToStandardError) {
    fs::path report = dir / "missing" / "tavrel-backtrace.txt";
    EXPECT_EXIT(
        {
            Tools::installCrashBacktrace(report);
            writeThroughNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "^SIGSEGV\n");
    EXPECT_FALSE(fs::exists(report));
}

// The file's disk full from the first byte, or after the first line.
TEST_F(CrashBacktraceTest, AReportTheFileDoesNotTakeWholeGoesToStandardError) {
    struct Case {
        fs::path report;
        rlim_t fileSizeLimit;
        std::string inTheFile;
    } cases[] = {
        {"/dev/full", RLIM_INFINITY, ""},
        {dir / "tavrel-backtrace.txt", 12, "SIGSEGV\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report.string());
        Crash crash = crashInAChild(c.report, c.fileSizeLimit);
        EXPECT_EQ(crash.signal, SIGSEGV);
        EXPECT_EQ(crash.err.rfind("SIGSEGV\n", 0), 0u) << crash.err;
        // The frames follow, and no path points at the short file.
        EXPECT_GT(std::count(crash.err.begin(), crash.err.end(), '\n'), 2) << crash.err;
        EXPECT_EQ(crash.err.find(c.report.string()), std::string::npos) << crash.err;
        if (fs::is_regular_file(c.report)) {
            std::string text = readFile(c.report);
            EXPECT_EQ(text.size(), c.fileSizeLimit) << text;
            EXPECT_EQ(text.rfind(c.inTheFile, 0), 0u) << text;
        }
    }
}

TEST_F(CrashBacktraceTest, TwoCrashingThreadsGiveOneReport) {
    fs::path report = dir / "tavrel-backtrace.txt";
    // The path is printed once per report: a second line would mean a second report.
    std::string once = report.string() + "\n";
    EXPECT_EXIT(
        {
            Tools::installCrashBacktrace(report);
            std::atomic<int> ready{0};
            auto crash = [&] {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                writeThroughNull();
            };
            std::thread a(crash);
            std::thread b(crash);
            a.join();
            b.join();
        },
        ::testing::KilledBySignal(SIGSEGV), "^" + once + "$");
    EXPECT_EQ(readFile(report).rfind("SIGSEGV\n", 0), 0u);
}

}  // namespace
