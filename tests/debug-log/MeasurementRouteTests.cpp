// The measurement routes over journals larger than a test of one export shows: their answers stay
// byte for byte what they were, and their memory stays bounded however long the window and however
// many clients ask at once.
#include "Fixtures.h"
#include "ServiceProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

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

// A `journalctl` that marks each measurement query it starts and prints nothing until released.
class HeldJournal {
public:
    HeldJournal() {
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
                            "/release' ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done\n"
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (journal.started() < kTurns && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The others had every chance to start by now; with a turn free each would have at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int startedBeforeRelease = journal.started();
    auto page = server.client().Get("/index.html");
    journal.release();
    for (auto& client : clients)
        client.join();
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

// 60,000 metrics entries, 240,000 samples: as a list of samples with their strings they took 35 MB,
// with a document tree of every point 70 MB, and eight such requests at once near half a gigabyte.
// As points they are 4 MB, and eight requests hold two windows at a time. The bounds leave room for
// what AddressSanitizer adds, three times as much here.
TEST(DebugLogMeasurementMemory, RequestsHoldTheirPointsAndNoDocument) {
    constexpr int kEntries = 60000;
    FakeJournal journal;
    std::string text;
    for (int i = 0; i < kEntries; ++i)
        text += jsonEntry((T - 86400) * 1000000 + std::int64_t(i) * 1000000,
                          fmt::format("tavrel-metrics cpu={}.{} temp=4{}.{} memUsed={} memTotal=3800",
                                      i % 100, i % 7, i % 10, i % 3, 1000 + i % 2000),
                          "tavrel-metrics.service");
    journal.setJson(text);
    const std::string range = "?from=" + std::to_string(T - 86400) + "&to=" + std::to_string(T);
    struct Case {
        std::string route;
        int clients;
        std::int64_t boundMB;
        std::size_t leastBytes;
    };
    const std::vector<Case> cases{
        {.route = "/api/measurements", .clients = 1, .boundMB = 24, .leastBytes = kEntries * 4 * 20},
        {.route = "/api/measurements.csv", .clients = 1, .boundMB = 24, .leastBytes = 17281 * 40},
        {.route = "/api/measurements", .clients = 8, .boundMB = 96, .leastBytes = kEntries * 4 * 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route + " by " + std::to_string(c.clients));
        const ServiceProcess service;
        const auto peak = service.fetchAtOnce(c.route + range, c.clients);
        for (const auto& answer : peak.answers) {
            EXPECT_EQ(answer.status, 200);
            EXPECT_GT(answer.bytes, c.leastBytes);
        }
        EXPECT_LT(peak.aboveIdleBytes, c.boundMB << 20) << peak.aboveIdleBytes / 1000000 << " MB above idle";
    }
}
