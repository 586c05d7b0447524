// The measurement routes over journals larger than a test of one export shows: their answers stay
// byte for byte what they were, and their memory stays bounded however long the window and however
// many clients ask at once.
#include "Fixtures.h"
#include "ServiceProcess.h"
#include "support/Loopback.h"
#include "support/Polling.h"

#include "debug-log/Measurements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace DebugLogTest;

namespace {
constexpr std::int64_t T = 1700000000;

std::uint64_t digest(const std::string& text) {
    std::uint64_t hash = s_emptyDigest;
    addToDigest(hash, text.data(), text.size());
    return hash;
}

// Every writer's line form, unknown sensors and rails, metrics lines with any subset of their
// keys, values that take each number form of both answers (exponents, -0, a product beyond the
// double's range), lines that are no measurement, equal and unordered times, and entries before and
// after the range. Built from integers only, so that it is the same text on any machine.
std::string mixedJournal() {
    const std::vector<std::string> oddValues{
        "0.00001", "-0", "123456789012345678", "1000000000000000", "100000000000000", "0.1", "1e5", "-.5",
    };
    const std::string huge = "1" + std::string(200, '0');
    std::mt19937 random(12);
    std::string text;
    std::int64_t us = (T - 600) * 1000000;
    std::size_t odd = 0;
    for (int i = 0; i < 4000; ++i) {
        const auto a = random() % 1000;
        const auto b = random() % 1000;
        const auto c = random() % 16;
        if (i % 50 != 0)
            us += 900000 + static_cast<std::int64_t>(random() % 300000);
        const std::int64_t time = i % 97 == 0 ? us - 5000000 : us;
        std::string message;
        switch (i % 6) {
            case 0:
                message =
                    fmt::format("12:00:00.000 Info:  hw-ui temperature: sensor=  {}   celsius=  {}{}.{} ",
                                a % 9, b % 7 == 0 ? "-" : "", a % 90, b);
                break;
            case 1:
                message = fmt::format(
                    "12:00:00.000 Info:  hw-ui power: rail=  {}   busVoltage=  {}.{:03}   current=  0.{} ",
                    a % 7, a % 21, b, c);
                break;
            case 2:
                message = "tavrel-metrics";
                if (c & 1)
                    message += fmt::format(" cpu={}.{}", a % 100, b);
                if (c & 2)
                    message += fmt::format(" temp= {}.{}", 40 + a % 30, b % 10);
                if (c & 4)
                    message += fmt::format(",memUsed={}", 1000 + a);
                if (c & 8)
                    message += fmt::format(" memTotal={}", 3800 + b % 2);
                break;
            case 3:
                message = fmt::format("12:00:00.000 Info:  fan-control temp_c {}.{} speed_pct {} ",
                                      40 + a % 20, b, a % 101);
                break;
            case 4:
                message = i % 24 == 4 ? "hw-ui power: rail= 2 busVoltage= " + huge + " current= " + huge
                                      : "tavrel-metrics cpu=" + oddValues[odd++ % oddValues.size()];
                break;
            default:
                message = i % 12 == 5 ? "12:00:00.000 Info:  nothing measured here" : "not json";
                break;
        }
        text += message == "not json"
                    ? "{not json\n"
                    : jsonEntry(time, message, i % 6 == 2 ? "tavrel-metrics.service" : "tavrel-app.service");
    }
    return text;
}
}  // namespace

class DebugLogMeasurementRoutes : public ::testing::Test {
protected:
    FakeJournal journal;
    LiveServer server;
    httplib::Client client = server.client();
};

// The digests are those of the answers as the service gave them before it streamed them.
TEST_F(DebugLogMeasurementRoutes, AnswerByteForByteAsBefore) {
    journal.setJson(mixedJournal());
    const std::string range = "?from=" + std::to_string(T) + "&to=" + std::to_string(T + 3000);
    struct Case {
        std::string target;
        std::uint64_t digest;
        std::size_t bytes;
    };
    const std::vector<Case> cases{
        {"/api/measurements" + range, 0xa77d885d2f4641c5, 130313},
        {"/api/measurements.csv" + range, 0x1fe9b1b83d3ee6ba, 145712},
    };
    for (const auto& c : cases) {
        auto res = client.Get(c.target);
        ASSERT_TRUE(res) << c.target;
        EXPECT_EQ(res->status, 200) << c.target;
        EXPECT_EQ(res->body.size(), c.bytes) << c.target;
        EXPECT_EQ(digest(res->body), c.digest)
            << c.target << fmt::format(": digest 0x{:016x}", digest(res->body));
    }
}

// A `journalctl` that marks each measurement query it starts and prints nothing until released;
// with `heartbeat` it prints an empty line, which no entry is, every tenth of a second meanwhile,
// so that it never stalls.
class HeldJournal {
public:
    explicit HeldJournal(bool heartbeat = false) {
        std::filesystem::create_directories(m_dir / "bin");
        std::filesystem::create_directories(m_dir / "started");
        const auto dir = m_dir.path().string();
        writeExecutable(m_dir / "bin" / "journalctl",
                        "#!/bin/sh\n"
                        "touch '" +
                            dir +
                            "/started/'$$\n"
                            "i=0\n"
                            "while [ ! -e '" +
                            dir +
                            "/release' ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); " +
                            (heartbeat ? "[ $((i % 5)) = 0 ] && echo; " : "") +
                            "done\n"
                            "exec cat '" +
                            dir + "/json'\n");
        writeFile(m_dir / "json", jsonEntry(1700000010000000, "fan-control temp_c 50 speed_pct 40 "));
        m_path.emplace(m_dir / "bin");
    }

    int started() const {
        const auto entries = std::filesystem::directory_iterator(m_dir / "started");
        return static_cast<int>(
            std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)));
    }
    void release() { writeFile(m_dir / "release", ""); }

private:
    TestSupport::TempDir m_dir;
    std::optional<PathPrefix> m_path;
};

// Beyond the turns a measurement request waits, beyond its kind's slots it is refused at once, and
// the pages are answered beside them all.
TEST(DebugLogMeasurementTurns, RequestsBeyondTheTurnsWaitForOneAndBeyondTheSlotsAreRefused) {
    constexpr int kTurns = 2;
    constexpr int kSlots = kTurns + 2;
    constexpr int kRequests = kSlots + 1;
    HeldJournal journal;
    TestSupport::TempDir web;
    writeFile(web / "index.html", "<html>index</html>");
    DebugLog::Connections::Limits limits;
    limits.maxMeasurements = kSlots;
    // Longer than the test: the holders' journalctl prints nothing until it is released.
    limits.stallBound = std::chrono::seconds(60);
    LiveServer server(web.path().string(), limits);
    struct Answer {
        int status = -1;
        std::string body;
    };
    std::vector<Answer> answers(kRequests);
    std::vector<std::thread> clients;
    for (int i = 0; i < kRequests; ++i)
        clients.emplace_back([&, i] {
            auto client = server.client();
            client.set_read_timeout(std::chrono::seconds(60));
            auto result = client.Get(i % 2 == 0 ? "/api/measurements?from=1700000000&to=1700000020"
                                                : "/api/measurements.csv?from=1700000000&to=1700000020");
            if (result)
                answers[i] = {result->status, result->body};
        });
    // The holders run their journalctl and the others wait for a turn: with one free they would
    // have taken it instead.
    const bool settled = TestSupport::waitUntil(
        [&] { return journal.started() >= kTurns && DebugLog::MeasurementTurn::waiting() == kSlots - kTurns; },
        std::chrono::seconds(60));
    const int startedBeforeRelease = journal.started();
    auto page = server.client().Get("/index.html");
    journal.release();
    for (auto& client : clients)
        client.join();
    EXPECT_TRUE(settled) << DebugLog::MeasurementTurn::waiting() << " waiting for a turn";
    EXPECT_EQ(startedBeforeRelease, kTurns);
    ASSERT_TRUE(page) << "the page waited behind the measurements";
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(journal.started(), kSlots);
    int refused = 0;
    for (int i = 0; i < kRequests; ++i) {
        if (answers[i].status == 503) {
            ++refused;
            EXPECT_EQ(answers[i].body, "too many measurement requests at once");
            continue;
        }
        EXPECT_EQ(answers[i].status, 200) << i;
        EXPECT_THAT(answers[i].body, testing::HasSubstr(i % 2 == 0 ? "[[1700000010000,40.0]]" : ",40\r\n"))
            << i;
    }
    EXPECT_EQ(refused, kRequests - kSlots);
}

namespace {
// A client of `target` that takes its answer slowly but steadily, 100 bytes every few milliseconds,
// until `hurry` is set, and then as fast as it comes. Its own buffer is as small as can be while it
// is slow, so that what it has not read is not acknowledged for it.
class SteadyClient {
public:
    SteadyClient(int port, const std::string& target)
        : m_thread([this, port, target] { run(port, target); }) {}
    ~SteadyClient() {
        hurry();
        if (m_thread.joinable())
            m_thread.join();
    }

    std::size_t received() const { return m_received; }
    bool answerBegun() const { return m_received >= 12; }
    void hurry() { m_hurry = true; }
    // Once it has ended.
    const std::string& answer() {
        hurry();
        if (m_thread.joinable())
            m_thread.join();
        return m_answer;
    }

private:
    void run(int port, const std::string& target) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            TestSupport::sendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n")) {
            char buffer[65536];
            for (bool widened = false;;) {
                const bool slow = !m_hurry;
                if (!slow && !widened) {
                    const int wide = 4 << 20;
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wide, sizeof wide);
                    widened = true;
                }
                const ssize_t n = ::recv(fd, buffer, slow ? 100 : sizeof buffer, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                m_answer.append(buffer, static_cast<std::size_t>(n));
                m_received = m_answer.size();
                if (slow)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        ::close(fd);
    }

    std::atomic<bool> m_hurry{false};
    std::atomic<std::size_t> m_received{0};
    std::string m_answer;
    std::thread m_thread;
};
}  // namespace

// Two clients that take eight days of the table slowly but steadily keep both turns for as long as
// their answers move. A further request waits for a turn no longer than the stall bound and is then
// told why it is refused, while theirs go on to their ends.
TEST(DebugLogMeasurementTurns, ARequestWaitsForATurnNoLongerThanTheStallBound) {
    FakeJournal journal;
    // One column with a value from the first row on: a table of some 6 MB, far more than the
    // sockets between hold.
    journal.setJson(jsonEntry((T - 691200 + 1) * 1000000, "hw-ui temperature: sensor= 5 celsius= 41.5"));
    constexpr std::size_t kRows = 691200 / 5 + 1;
    DebugLog::Connections::Limits limits;
    limits.stallBound = std::chrono::milliseconds(500);
    limits.stallCheck = std::chrono::milliseconds(100);
    LiveServer server("/nonexistent-web-dir", limits);
    const std::string range = "?from=" + std::to_string(T - 691200) + "&to=" + std::to_string(T);

    std::vector<std::unique_ptr<SteadyClient>> holders;
    for (int i = 0; i < 2; ++i)
        holders.push_back(std::make_unique<SteadyClient>(server.port(), "/api/measurements.csv" + range));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return holders[0]->answerBegun() && holders[1]->answerBegun(); },
                                       std::chrono::seconds(60)));

    const std::size_t before[] = {holders[0]->received(), holders[1]->received()};
    // The holders would take minutes for their tables: far longer than this.
    auto client = server.client();
    client.set_read_timeout(std::chrono::seconds(30));
    const auto start = std::chrono::steady_clock::now();
    auto refused = client.Get("/api/measurements" + range);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::size_t after[] = {holders[0]->received(), holders[1]->received()};

    ASSERT_TRUE(refused) << "the request waited for a turn beyond the bound";
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->body, "measurements busy: no turn came free in time");
    EXPECT_GE(took, limits.stallBound);
    // The bound and one check, with room for a slow machine, where the holders also take longer to
    // write what their clients take.
    EXPECT_LT(took, limits.stallBound + limits.stallCheck + std::chrono::seconds(10));
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(after[i], before[i]) << "holder " << i << " took nothing while the request waited";
        const auto& answer = holders[i]->answer();
        EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 200 OK\r\n")) << i;
        const auto body = chunkedBody(answer);
        ASSERT_TRUE(body) << "holder " << i << " was cut off after " << answer.size() << " bytes";
        const auto rows = lines(*body);
        ASSERT_EQ(rows.size(), kRows + 1) << i;
        EXPECT_EQ(rows.back(), std::to_string(T * 1000) + ",2023-11-14T22:13:20.000Z,41.5\r") << i;
    }

    // With the turns given back, a request has one at once.
    auto answered = client.Get("/api/measurements" + range);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
}

// Loading a window is work that ends by itself, however slow the machine: requests queued behind
// holders that are still loading theirs are all answered, though the loads take longer than the
// stall bound.
TEST(DebugLogMeasurementTurns, RequestsQueuedBehindLoadingWindowsAreAllAnswered) {
    constexpr int kTurns = 2;
    constexpr int kRequests = 2 * kTurns;
    HeldJournal journal(true);
    DebugLog::Connections::Limits limits;
    limits.stallBound = std::chrono::seconds(2);
    limits.stallCheck = std::chrono::milliseconds(100);
    LiveServer server("/nonexistent-web-dir", limits);
    const std::string target = "/api/measurements?from=1700000000&to=1700000020";
    std::vector<int> statuses(kRequests, -1);
    std::vector<std::string> bodies(kRequests);
    std::vector<std::thread> clients;
    for (int i = 0; i < kRequests; ++i)
        clients.emplace_back([&, i] {
            auto client = server.client();
            client.set_read_timeout(std::chrono::seconds(120));
            if (auto result = client.Get(target)) {
                statuses[i] = result->status;
                bodies[i] = result->body;
            }
        });
    const bool settled = TestSupport::waitUntil(
        [&] { return journal.started() >= kTurns && DebugLog::MeasurementTurn::waiting() == kRequests - kTurns; },
        std::chrono::seconds(60));
    // The holders go on loading for longer than the bound after the others began to wait: this
    // is the time that passes, however long it takes the machine to pass it.
    std::this_thread::sleep_for(limits.stallBound * 3 / 2);
    journal.release();
    for (auto& client : clients)
        client.join();
    EXPECT_TRUE(settled) << DebugLog::MeasurementTurn::waiting() << " waiting for a turn";
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(statuses[i], 200) << i << ": " << bodies[i];
        EXPECT_THAT(bodies[i], testing::HasSubstr("[[1700000010000,40.0]]")) << i;
    }
    EXPECT_EQ(journal.started(), kRequests);
}


// A request whose client goes while it waits for a turn, closing or resetting its connection,
// reads nothing of the journal once a turn comes free. One whose client only closed its sending
// side is still there and answered whole. The turns come free only once the server has seen both
// goings: the kernel may hand the close, the reset and the answer to the probe over late on a busy
// machine, and a going that has not arrived yet is a client still there.
TEST(DebugLogMeasurementTurns, ARequestWhoseClientWentWhileItWaitedLoadsNothing) {
    constexpr int kTurns = 2;
    HeldJournal journal;
    DebugLog::Connections::Limits limits;
    // Longer than the test: the holders' journalctl prints nothing until it is released.
    limits.stallBound = std::chrono::seconds(60);
    limits.stallCheck = std::chrono::milliseconds(100);
    const std::string target = "/api/measurements?from=1700000000&to=1700000020";
    int lastStatus = -1;
    std::vector<int> holderStatus(kTurns, -1);
    int startedWhileWaiting = -1;
    bool settled = false;
    bool wentUnanswered = false;
    std::string halfClosedAnswer;
    {
        LiveServer server("/nonexistent-web-dir", limits);
        std::vector<std::thread> holders;
        for (int i = 0; i < kTurns; ++i)
            holders.emplace_back([&, i] {
                auto client = server.client();
                client.set_read_timeout(std::chrono::seconds(120));
                if (auto result = client.Get(target))
                    holderStatus[i] = result->status;
            });
        TestSupport::waitUntil([&] { return journal.started() >= kTurns; }, std::chrono::seconds(60));

        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
        const int closing = TestSupport::connectLoopback(server.port());
        const int resetting = TestSupport::connectLoopback(server.port());
        const int halfClosing = TestSupport::connectLoopback(server.port(), 60);
        TestSupport::sendAll(closing, request);
        TestSupport::sendAll(resetting, request);
        TestSupport::sendAll(halfClosing, request);
        settled = TestSupport::waitUntil([] { return DebugLog::MeasurementTurn::waiting() == 3; },
                                         std::chrono::seconds(60));
        startedWhileWaiting = journal.started();
        ::close(closing);
        const linger reset{1, 0};
        ::setsockopt(resetting, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(resetting);
        ::shutdown(halfClosing, SHUT_WR);
        wentUnanswered = TestSupport::waitUntil([] { return DebugLog::MeasurementTurn::waiting() == 1; },
                                                std::chrono::seconds(60));
        journal.release();
        for (auto& holder : holders)
            holder.join();
        halfClosedAnswer = receiveUntilClosed(halfClosing);
        ::close(halfClosing);

        auto client = server.client();
        if (auto result = client.Get(target))
            lastStatus = result->status;
        // Leaving the scope joins the workers: whatever a waiting request was to load, it has.
    }
    EXPECT_TRUE(settled) << "the requests did not all wait for a turn";
    EXPECT_EQ(startedWhileWaiting, kTurns);
    EXPECT_TRUE(wentUnanswered) << DebugLog::MeasurementTurn::waiting()
                                << " still waiting: the server did not see the clients go";
    EXPECT_EQ(holderStatus, std::vector<int>(kTurns, 200));
    EXPECT_EQ(lastStatus, 200);
    EXPECT_THAT(halfClosedAnswer, testing::HasSubstr("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(halfClosedAnswer, testing::HasSubstr("[[1700000010000,40.0]]"));
    EXPECT_EQ(journal.started(), kTurns + 2) << "a request whose client had gone read the journal";
}

// 60,000 metrics entries, 240,000 samples: as a list of samples with their strings they took 35 MB,
// with a document tree of every point 70 MB, and eight such requests at once near half a gigabyte.
// As points they are 4 MB, and eight requests hold two windows at a time. The bounds leave room for
// what AddressSanitizer adds, three times as much here. Eight requests over 200,000 entries queue
// behind loads that take many seconds on a slow machine, and every one is answered all the same.
TEST(DebugLogMeasurementMemory, RequestsHoldTheirPointsAndNoDocument) {
    const auto journalOf = [](int entries) {
        std::string text;
        for (int i = 0; i < entries; ++i)
            text += jsonEntry((T - 86400) * 1000000 + std::int64_t(i) * 1000000,
                              fmt::format("tavrel-metrics cpu={}.{} temp=4{}.{} memUsed={} memTotal=3800",
                                          i % 100, i % 7, i % 10, i % 3, 1000 + i % 2000),
                              "tavrel-metrics.service");
        return text;
    };
    const std::string range = "?from=" + std::to_string(T - 86400) + "&to=" + std::to_string(T);
    struct Case {
        std::string route;
        int entries;
        int clients;
        std::int64_t boundMB;
        std::size_t leastBytes;
    };
    const std::vector<Case> cases{
        {.route = "/api/measurements", .entries = 60000, .clients = 1, .boundMB = 24, .leastBytes = 60000 * 4 * 20},
        {.route = "/api/measurements.csv", .entries = 60000, .clients = 1, .boundMB = 24, .leastBytes = 17281 * 40},
        {.route = "/api/measurements", .entries = 60000, .clients = 8, .boundMB = 96, .leastBytes = 60000 * 4 * 20},
        {.route = "/api/measurements", .entries = 200000, .clients = 8, .boundMB = 128, .leastBytes = 200000 * 4 * 20},
    };
    FakeJournal journal;
    int journalEntries = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route + " by " + std::to_string(c.clients) + " over " + std::to_string(c.entries));
        if (c.entries != journalEntries) {
            journal.setJson(journalOf(c.entries));
            journalEntries = c.entries;
        }
        const ServiceProcess service;
        const auto start = std::chrono::steady_clock::now();
        const auto peak = service.fetchAtOnce(c.route + range, c.clients);
        std::cout << c.route << " by " << c.clients << " over " << c.entries << " entries: "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
                  << " ms, " << peak.aboveIdleBytes / 1000000 << " MB above idle" << std::endl;
        for (const auto& answer : peak.answers) {
            EXPECT_EQ(answer.status, 200);
            EXPECT_GT(answer.bytes, c.leastBytes);
        }
        EXPECT_LT(peak.aboveIdleBytes, c.boundMB << 20) << peak.aboveIdleBytes / 1000000 << " MB above idle";
    }
}
