#include "Fixtures.h"

#include "debug-log/Journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace DebugLog;
using namespace DebugLogTest;
using Args = std::vector<std::string>;

TEST(DebugLogJournalArguments, FollowTheQueryFieldByField) {
    struct Case {
        JournalQuery query;
        Args expected;
    };
    JournalQuery measurement;
    measurement.output = "json";
    measurement.units = {"tavrel-app.service", "tavrel-metrics.service"};
    measurement.since = 1700000000;
    measurement.until = 1700021600;
    JournalQuery negative;
    negative.since = -5;
    JournalQuery latest;
    latest.lines = 5000;
    JournalQuery everything;
    everything.units = {"a b", "c"};
    everything.since = 1;
    everything.until = 2;
    everything.lines = 3;
    const std::vector<Case> cases{
        {JournalQuery{}, {"journalctl", "--no-pager", "-o", "short-iso"}},
        {measurement,
         {"journalctl", "--no-pager", "-o", "json", "-u", "tavrel-app.service", "-u",
          "tavrel-metrics.service", "--since=@1700000000", "--until=@1700021600"}},
        {negative, {"journalctl", "--no-pager", "-o", "short-iso", "--since=@-5"}},
        {latest, {"journalctl", "--no-pager", "-o", "short-iso", "-n", "5000"}},
        {everything,
         {"journalctl", "--no-pager", "-o", "short-iso", "-u", "a b", "-u", "c", "--since=@1", "--until=@2",
          "-n", "3"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(journalctlArguments(c.query), c.expected);
}

TEST(DebugLogRunCommand, HandsEveryArgumentOverUnchangedWithoutAShell) {
    FakeJournal journal;
    JournalQuery query;
    query.units = {"a b; rm -rf /", "$(touch x)`id`|&>*"};
    runJournalctl(query);
    EXPECT_EQ(journal.lastArguments(),
              (Args{"--no-pager", "-o", "short-iso", "-u", "a b; rm -rf /", "-u", "$(touch x)`id`|&>*"}));

    journal.clear();
    listJournalField("_SYSTEMD_UNIT");
    EXPECT_EQ(journal.lastArguments(), (Args{"--no-pager", "-F", "_SYSTEMD_UNIT"}));

    EXPECT_EQ(runCommand({"printf", "%s|", "x y", "*", ""}), "x y|*||");
}

TEST(DebugLogRunCommand, MissingProgramGivesEmptyOutput) {
    TestSupport::TempDir empty;
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    EXPECT_EQ(runJournalctl(JournalQuery{}), "");
    EXPECT_EQ(listJournalField("_SYSTEMD_UNIT"), "");
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(runCommand({"/nonexistent/program"}), "");
    EXPECT_EQ(runCommand({}), "");
}

TEST(DebugLogRunCommand, ChildKeepsOnlyTheStandardDescriptors) {
    // A descriptor far above 1023 that is not close-on-exec, like an accepted socket could be.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int high = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 5000)) - 1;
    ASSERT_GT(high, 3);
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, high), high);
    const int low = fd;  // also not close-on-exec

    // The shell lists its own descriptors; the glob's directory handle takes the lowest free one.
    auto listed = lines(runCommand({"sh", "-c", "for f in /proc/self/fd/*; do echo \"${f##*/}\"; done"}));
    ::close(high);
    ::close(low);
    std::set<int> fds;
    for (const auto& line : listed)
        fds.insert(std::stoi(line));
    EXPECT_TRUE(fds.count(1));
    EXPECT_LE(*fds.rbegin(), 3) << "inherited descriptor leaked into the child";
}

TEST(DebugLogRunCommand, CutsAnOversizedAnswerWithANoteAndStopsTheChild) {
    const std::size_t limit = 1 << 16;
    auto output = runCommand({"yes"}, limit);
    const auto note = cutNote(limit);
    ASSERT_EQ(output.size(), limit + note.size());
    EXPECT_EQ(output.substr(0, 4), "y\ny\n");
    EXPECT_EQ(output.substr(limit), note);

    // A cut in the middle of a line still puts the note on a line of its own.
    output = runCommand({"yes", "abc"}, 5);
    EXPECT_EQ(output, "abc\na\n" + cutNote(5));
}

namespace {
std::atomic<int> s_interrupts{0};
void onSignal(int) {
    s_interrupts.fetch_add(1);
}
}  // namespace

TEST(DebugLogReadAll, RetriesAReadInterruptedBySignal) {
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked read returns EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pthread_t reader = ::pthread_self();
    s_interrupts = 0;
    std::thread writer([&] {
        ASSERT_EQ(::write(fds[1], "ab", 2), 2);
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ::pthread_kill(reader, SIGUSR1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_EQ(::write(fds[1], "cd", 2), 2);
        ::close(fds[1]);
    });
    auto text = readAll(fds[0]);
    writer.join();
    ::close(fds[0]);
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(text, "abcd");
    EXPECT_EQ(s_interrupts.load(), 3);
}

// The service ignores SIGPIPE; the programs it starts do not inherit that.
TEST(DebugLogRunCommand, ChildTakesSigpipeAsProgramsDo) {
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    const auto status = runCommand({"sh", "-c", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status"});
    std::signal(SIGPIPE, old);
    ASSERT_FALSE(status.empty());
    const auto ignored = std::stoull(status, nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << status;
}

// A program is waited for only while it is silent: output that keeps coming, however long it
// takes in all, is read to its end, and one that stops printing for the bound is given up and
// killed. runCommand ends with no more than the output read until then.
TEST(DebugLogChildOutput, GivesUpOnlyAProgramThatStaysSilentForTheBound) {
    using std::chrono::milliseconds;
    const milliseconds bound{1000};
    setStallBound(bound);
    struct Case {
        std::string script;
        std::string output;
        bool stalls;
    };
    const std::vector<Case> cases{
        // Twelve lines, each well within the bound of the one before, over more than three bounds.
        {"for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo $i; sleep 0.3; done",
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", false},
        {"echo first; exec sleep 60", "first\n", true},
        {"exec sleep 60", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto start = std::chrono::steady_clock::now();
        ChildOutput child({"sh", "-c", c.script});
        std::string output;
        char buffer[256];
        long n = 0;
        while ((n = child.read(buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(n, c.stalls ? -1 : 0);
        if (c.stalls) {
            EXPECT_GE(took, bound);
            // The bound with room for a slow machine; the program would stay silent for a minute.
            EXPECT_LT(took, bound + std::chrono::seconds(10)) << "the silent program was waited for";
        }
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runCommand({"sh", "-c", "echo first; exec sleep 60"}), "first\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, bound + std::chrono::seconds(10));
    setStallBound(std::nullopt);
}

// The end of a program's output is the end of its answer only when the program then ends well;
// one that ends by a signal or with another status has printed a part at most. A program cut at
// the limit is killed by the reader itself, and its answer with the cut note is whole.
TEST(DebugLogChildOutput, BreaksOffWhereTheProgramEndsBadly) {
    struct Case {
        Args argv;
        std::size_t limit;
        std::string output;
        long end;  // what the read after the output gives
    };
    const std::vector<Case> cases{
        {{"sh", "-c", "printf 'a\\nb\\n'"}, s_outputLimit, "a\nb\n", 0},
        {{"sh", "-c", "true"}, s_outputLimit, "", 0},
        {{"/nonexistent/program"}, s_outputLimit, "", 0},
        {{"yes", "abc"}, 5, "abc\na\n" + cutNote(5), 0},
        {{"sh", "-c", "printf 'a\\n'; exit 1"}, s_outputLimit, "a\n", -1},
        {{"sh", "-c", "printf 'a\\n'; exit 127"}, s_outputLimit, "a\n", -1},
        {{"sh", "-c", "printf 'a\\n'; kill -KILL $$"}, s_outputLimit, "a\n", -1},
        {{"sh", "-c", "printf 'a\\n'; kill -TERM $$"}, s_outputLimit, "a\n", -1},
        {{"sh", "-c", "exit 1"}, s_outputLimit, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        ChildOutput child(c.argv, c.limit);
        std::string output;
        char buffer[256];
        long n = 0;
        while ((n = child.read(buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(n, c.end);
        EXPECT_EQ(child.read(buffer, sizeof buffer), 0) << "a read after the end";
    }
}
