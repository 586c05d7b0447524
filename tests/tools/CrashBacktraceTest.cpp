#include "tools/CrashBacktrace.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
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
