#include "Fixtures.h"

#include "debug-log/Exports.h"
#include "debug-log/Journal.h"
#include "debug-log/Measurements.h"
#include "support/Loopback.h"
#include "support/Polling.h"
#include "support/Spawn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace DebugLog;
using namespace DebugLogTest;
using Args = std::vector<std::string>;

namespace {
httplib::Request requestWith(std::initializer_list<std::pair<std::string, std::string>> params) {
    httplib::Request request;
    for (const auto& [name, value] : params)
        request.params.emplace(name, value);
    return request;
}
}  // namespace

TEST(DebugLogCommandLine, FirstPrefixedArgumentWins) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{}, "8080"},
        {{"--port=1", "--port=2"}, "1"},
        {{"--port", "9"}, "8080"},
        {{"--port="}, ""},
        {{"--portx=3", "--host=h", "x", "--port=4=5"}, "4=5"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> storage{"tavrel-debug-log"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& arg : storage)
            argv.push_back(arg.data());
        EXPECT_EQ(getArg(static_cast<int>(argv.size()), argv.data(), "--port", "8080"), c.expected);
    }
    EXPECT_EQ(parsePort("abc"), 0);
    EXPECT_EQ(parsePort(" 12x"), 12);
    EXPECT_EQ(parsePort("+80"), 80);
    EXPECT_EQ(parsePort("-1"), -1);
    EXPECT_EQ(parsePort("99999999999"), -1);
}

TEST(DebugLogQueryParameters, NumbersAndUnits) {
    using Kind = QueryNumber::Kind;
    const std::vector<std::pair<std::string, QueryNumber>> numbers{
        {"-7", {Kind::Whole, -7}},
        {"0012", {Kind::Whole, 12}},
        {"9223372036854775807", {Kind::Whole, INT64_MAX}},
        {"-9223372036854775808", {Kind::Whole, INT64_MIN}},
        // No number at all: as if absent.
        {"+5", {}},
        {" 5", {}},
        {"", {}},
        {"-", {}},
        {"abc", {}},
        // A number that goes on with something else.
        {"12ab", {Kind::NotWhole}},
        {"0x10", {Kind::NotWhole}},
        {"1e3", {Kind::NotWhole}},
        {"1.5", {Kind::NotWhole}},
        {"5 ", {Kind::NotWhole}},
        {"9223372036854775808", {Kind::OutOfRange}},
        {std::string(5000, '9'), {Kind::OutOfRange}},
    };
    for (const auto& [text, expected] : numbers) {
        const auto number = queryNumber(requestWith({{"from", text}}), "from");
        EXPECT_EQ(number.kind, expected.kind) << text;
        EXPECT_EQ(number.value, expected.value) << text;
    }
    EXPECT_EQ(queryNumber(requestWith({}), "from").kind, Kind::Absent);

    EXPECT_TRUE(isValidUnit("tavrel-app.service"));
    EXPECT_TRUE(isValidUnit("user@1000.service"));
    EXPECT_TRUE(isValidUnit("a:b_c"));
    EXPECT_TRUE(isValidUnit(std::string(256, 'a')));
    EXPECT_FALSE(isValidUnit(std::string(257, 'a')));
    for (const std::string& bad :
         std::vector<std::string>{"", "-u", "a b", "a/b", "a;b", "\xC3\xA4", std::string("a\0b", 3), "a\n"})
        EXPECT_FALSE(isValidUnit(bad)) << bad;
}

TEST(DebugLogQueryParameters, TimeRangeDefaultsAndLimits) {
    constexpr std::int64_t now = 1000000;
    struct Case {
        httplib::Request request;
        std::optional<std::pair<std::int64_t, std::int64_t>> expected;  // seconds
        const char* refusal = nullptr;
    };
    const std::int64_t maxSeconds = INT64_MAX / 1000;
    const std::int64_t minSeconds = INT64_MIN / 1000 + 691200;
    const std::vector<Case> cases{
        {requestWith({}), std::pair{now - 21600, now}},
        {requestWith({{"to", "500000"}}), std::pair{500000 - 21600, 500000}},
        {requestWith({{"from", "1"}, {"to", "900000"}}), std::pair{900000 - 691200, 900000}},
        {requestWith({{"from", "999999"}, {"to", "5"}}), std::pair{999999, 5}},
        {requestWith({{"from", "+1"}, {"to", "x"}}), std::pair{now - 21600, now}},
        {requestWith({{"to", std::to_string(maxSeconds)}}), std::pair{maxSeconds - 21600, maxSeconds}},
        {requestWith({{"from", std::to_string(minSeconds)}, {"to", std::to_string(minSeconds + 691200)}}),
         std::pair{minSeconds, minSeconds + 691200}},
        {requestWith({{"to", std::to_string(minSeconds)}}), std::pair{minSeconds - 21600, minSeconds}},
        // Both bounds alike: beyond what a time in milliseconds can be, or not a whole number.
        {requestWith({{"to", std::to_string(maxSeconds + 1)}}), std::nullopt, s_timeOutOfRange},
        {requestWith({{"from", std::to_string(maxSeconds + 1)}}), std::nullopt, s_timeOutOfRange},
        {requestWith({{"to", std::to_string(minSeconds - 1)}}), std::nullopt, s_timeOutOfRange},
        {requestWith({{"from", std::to_string(minSeconds - 1)}}), std::nullopt, s_timeOutOfRange},
        {requestWith({{"from", "-9223372036854775808"}}), std::nullopt, s_timeOutOfRange},
        {requestWith({{"from", std::string(5000, '1')}}), std::nullopt, s_timeOutOfRange},
        {requestWith({{"to", "1e3"}}), std::nullopt, s_timeNotWhole},
        {requestWith({{"from", "0x10"}, {"to", "5"}}), std::nullopt, s_timeNotWhole},
    };
    for (const auto& c : cases) {
        const char* refusal = nullptr;
        auto range = timeRange(c.request, now, refusal);
        ASSERT_EQ(range.has_value(), c.expected.has_value());
        EXPECT_STREQ(refusal, c.refusal);
        if (range) {
            EXPECT_EQ(range->fromMs, c.expected->first * 1000);
            EXPECT_EQ(range->toMs, c.expected->second * 1000);
        }
    }
}

class DebugLogRoutes : public ::testing::Test {
protected:
    FakeJournal journal;
    LiveServer server;
    httplib::Client client = server.client();
};

TEST_F(DebugLogRoutes, MeasurementsAnswerTheChartDocument) {
    journal.setJson(jsonEntry(1700000010000000, "hw-ui temperature: sensor= 5  celsius= 41.5 ") +
                    jsonEntry(1700000020000000, "tavrel-metrics cpu=12.5", "tavrel-metrics.service"));
    auto res = client.Get("/api/measurements?from=1700000000&to=1700000100");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->body,
              "{\"charts\":[{\"lines\":[{\"name\":\"CM5\",\"points\":[[1700000010000,41.5]]}],"
              "\"title\":\"STM Temperature\",\"unit\":\"\xC2\xB0"
              "C\"},{\"lines\":[{\"name\":\"cpu\",\"points\":[[1700000020000,12.5]]}],"
              "\"title\":\"Raspi CPU\",\"unit\":\"%\"}],\"from\":1700000000000,\"to\":1700000100000}");
    EXPECT_EQ(journal.lastArguments(),
              (Args{"--no-pager", "-o", "json", "-u", "tavrel-app.service", "-u", "tavrel-metrics.service",
                    "--since=@1700000000", "--until=@1700000100"}));

    res = client.Get("/api/measurements?to=9223372036854776");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, "time out of range");
}

TEST_F(DebugLogRoutes, MeasurementsCsvIsADownloadOnTheFiveSecondGrid) {
    journal.setJson(jsonEntry(1700000007000000, "fan-control temp_c 50 speed_pct 40 "));
    auto res = client.Get("/api/measurements.csv?from=1700000000&to=1700000020");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/csv");
    EXPECT_EQ(res->get_header_value("Content-Disposition"),
              "attachment; filename=\"tavrel-measurements-1700000000-1700000020.csv\"");
    EXPECT_EQ(res->body,
              "epoch_ms,iso_utc,Fan Control fan speed [%]\r\n"
              "1700000000000,2023-11-14T22:13:20.000Z,\r\n"
              "1700000005000,2023-11-14T22:13:25.000Z,\r\n"
              "1700000010000,2023-11-14T22:13:30.000Z,40\r\n"
              "1700000015000,2023-11-14T22:13:35.000Z,40\r\n"
              "1700000020000,2023-11-14T22:13:40.000Z,40\r\n");

    // The file name shows the start moved up to eight days before the end.
    res = client.Get("/api/measurements.csv?from=-5&to=1700000000");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Disposition"),
              "attachment; filename=\"tavrel-measurements-1699308800-1700000000.csv\"");
    EXPECT_EQ(std::count(res->body.begin(), res->body.end(), '\n'), 1 + 691200 / 5 + 1);

    auto head = client.Head("/api/measurements.csv?from=1700000000&to=1700000020");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Type"), "text/csv");
    EXPECT_EQ(head->get_header_value("Content-Disposition"),
              "attachment; filename=\"tavrel-measurements-1700000000-1700000020.csv\"");
    EXPECT_TRUE(head->body.empty());
}

TEST_F(DebugLogRoutes, UnitsAreSortedBytewise) {
    journal.setUnits("b.service\na.service\n\nB.service\nab\n");
    auto res = client.Get("/api/units");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->body, R"(["B.service","a.service","ab","b.service"])");
    EXPECT_EQ(journal.lastArguments(), (Args{"--no-pager", "-F", "_SYSTEMD_UNIT"}));

    journal.setUnits("bad\xFF.service\n");  // not UTF-8: still an answer
    res = client.Get("/api/units");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "[\"bad\xEF\xBF\xBD.service\"]");
}

TEST_F(DebugLogRoutes, LogAsksForExactlyWhatTheRequestSays) {
    journal.setText("2023-11-14T22:13:20+0000 dev tavrel[1]: hello\n");
    struct Case {
        std::string target;
        Args expected;
    };
    const std::vector<Case> cases{
        {"/api/log", {"--no-pager", "-o", "short-iso", "-n", "5000"}},
        {"/api/log?from=abc", {"--no-pager", "-o", "short-iso", "-n", "5000"}},
        {"/api/log?unit=tavrel-app.service&from=100",
         {"--no-pager", "-o", "short-iso", "-u", "tavrel-app.service", "--since=@100"}},
        {"/api/log?to=-5", {"--no-pager", "-o", "short-iso", "--until=@-5"}},
        {"/api/log.txt?from=1&to=2", {"--no-pager", "-o", "short-iso", "--since=@1", "--until=@2"}},
    };
    for (const auto& c : cases) {
        journal.clear();
        auto res = client.Get(c.target);
        ASSERT_TRUE(res) << c.target;
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(res->body, "2023-11-14T22:13:20+0000 dev tavrel[1]: hello\n");
        EXPECT_EQ(journal.lastArguments(), c.expected) << c.target;
        EXPECT_EQ(res->has_header("Content-Disposition"), c.target.rfind("/api/log.txt", 0) == 0);
    }
    auto res = client.Get("/api/log.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"tavrel-log.txt\"");
}

TEST_F(DebugLogRoutes, InvalidUnitIsRefusedWithoutRunningTheJournal) {
    for (const std::string& target : std::vector<std::string>{
             "/api/log?unit=", "/api/log?unit=-x", "/api/log.txt?unit=a%20b", "/api/log?unit=a%3Bb",
             "/api/log.txt?unit=--since%3D@0", "/api/log?unit=" + std::string(257, 'a')}) {
        journal.clear();
        auto res = client.Get(target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, 400) << target;
        EXPECT_EQ(res->body, "invalid unit");
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
        EXPECT_FALSE(res->has_header("Content-Disposition"));
        EXPECT_FALSE(journal.ran()) << target;
    }
    auto res = client.Get("/api/log?unit=" + std::string(256, 'a'));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

// A time that is not a whole decimal number is refused on every route, not read as its first
// digits; one without any number is absent, as before.
TEST_F(DebugLogRoutes, TimesThatAreNotWholeNumbersAreRefused) {
    journal.setText("line\n");
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    const std::string huge(5000, '7');
    const std::vector<Case> cases{
        {"/api/measurements?from=0x10", 400, "time not a whole number"},
        {"/api/measurements?from=1e3&to=2000", 400, "time not a whole number"},
        {"/api/measurements.csv?to=12ab", 400, "time not a whole number"},
        {"/api/measurements?from=" + huge, 400, "time out of range"},
        {"/api/measurements?to=" + huge, 400, "time out of range"},
        {"/api/log?from=1e3", 400, "time not a whole number"},
        {"/api/log.txt?to=0x10", 400, "time not a whole number"},
        {"/api/log?from=" + huge, 400, "time out of range"},
        {"/api/log?to=9223372036854776", 400, "time out of range"},
        {"/api/log?from=abc", 200, "line\n"},
        {"/api/log?from=", 200, "line\n"},
    };
    for (const auto& c : cases) {
        journal.clear();
        auto res = client.Get(c.target);
        ASSERT_TRUE(res) << c.target;
        EXPECT_EQ(res->status, c.status) << c.target;
        EXPECT_EQ(res->body, c.body) << c.target;
        EXPECT_EQ(journal.ran(), c.status == 200) << c.target;
        if (c.status == 400) {
            EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain") << c.target;
            EXPECT_FALSE(res->has_header("Content-Disposition")) << c.target;
        }
    }
}

TEST_F(DebugLogRoutes, HeadAnswersLikeGetWithoutBody) {
    journal.setText("line\n");
    journal.setUnits("a\n");
    for (const std::string target : {"/api/measurements", "/api/units", "/api/log", "/api/log.txt"}) {
        auto get = client.Get(target);
        auto head = client.Head(target);
        ASSERT_TRUE(get && head) << target;
        EXPECT_EQ(head->status, get->status) << target;
        EXPECT_EQ(head->get_header_value("Content-Type"), get->get_header_value("Content-Type"));
        // The log routes stream their answer in chunks; the others give its length.
        EXPECT_EQ(head->get_header_value("Transfer-Encoding"), get->get_header_value("Transfer-Encoding"));
        EXPECT_EQ(head->get_header_value("Content-Length"), get->get_header_value("Content-Length"));
        if (get->has_header("Content-Length")) {
            EXPECT_EQ(get->get_header_value("Content-Length"), std::to_string(get->body.size()));
        }
        EXPECT_TRUE(head->body.empty());
    }
    auto head = client.Head("/api/log?unit=-x");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 400);
}

// The log answer is the journal's output byte for byte, whatever it holds.
TEST_F(DebugLogRoutes, LogAnswerIsTheJournalsOutputExactly) {
    std::string lines;
    for (int i = 0; i < 60000; ++i)
        lines += "2023-11-14T22:13:20+0000 dev tavrel[1]: line " + std::to_string(i) + "\n";
    const std::vector<std::string> texts{"", "no line break at the end",
                                         std::string("\0\xFF\xFE bytes\r\n\0", 12), lines, lines + "cut"};
    for (const auto& text : texts) {
        journal.setText(text);
        for (const std::string target : {"/api/log", "/api/log.txt?from=1"}) {
            auto res = client.Get(target);
            ASSERT_TRUE(res) << target;
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->body.size(), text.size()) << target;
            EXPECT_TRUE(res->body == text) << target;
        }
    }
}

namespace {
// A `journalctl` of its own first on PATH: `script` is its body.
class ScriptedJournal {
public:
    explicit ScriptedJournal(const std::string& script) {
        std::filesystem::create_directories(m_dir / "bin");
        writeExecutable(m_dir / "bin" / "journalctl", "#!/bin/sh\n" + script);
        m_path.emplace(m_dir / "bin");
    }

private:
    TestSupport::TempDir m_dir;
    std::optional<PathPrefix> m_path;
};

// A GET of `target` on a fresh connection, whose reads give up after `receiveTimeoutSeconds`.
int sendGet(int port, const std::string& target, int receiveTimeoutSeconds = 10,
            const std::string& version = "HTTP/1.1") {
    const int fd = TestSupport::connectLoopback(port, receiveTimeoutSeconds);
    TestSupport::sendAll(fd, "GET " + target + " " + version + "\r\nHost: x\r\n\r\n");
    return fd;
}

// Once everything it sent has been read: whether the service reset the connection rather than
// closed it.
bool wasReset(int fd) {
    pollfd entry{fd, 0, 0};  // only the hang-up and the error, which poll always reports
    return ::poll(&entry, 1, 0) > 0;
}
}  // namespace

// An HTTP/1.0 client knows no chunks: it gets the stream's bytes as they are, and the close of the
// connection, not a reset, ends them; one that asks to keep the connection too. HTTP/1.1 clients
// get chunks.
TEST_F(DebugLogRoutes, AnHttp10ClientGetsTheStreamUnchunkedEndedByTheClose) {
    std::string json;
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        json += jsonEntry(1700000000000000 + std::int64_t(i) * 1000000,
                          "tavrel-metrics cpu=" + std::to_string(i % 100), "tavrel-metrics.service");
        text += "2023-11-14T22:13:20+0000 dev tavrel[1]: line " + std::to_string(i) + "\n";
    }
    journal.setJson(json);
    journal.setText(text);
    for (const std::string target :
         {"/api/log", "/api/log.txt?from=1", "/api/measurements?from=1700000000&to=1700020000",
          "/api/measurements.csv?from=1700000000&to=1700020000"}) {
        auto chunked = client.Get(target);
        ASSERT_TRUE(chunked) << target;
        EXPECT_EQ(chunked->get_header_value("Transfer-Encoding"), "chunked") << target;
        ASSERT_GT(chunked->body.size(), 65536u) << target << ": more than one piece";
        for (const std::string& head : {"GET " + target + " HTTP/1.0\r\n\r\n",
                                        "GET " + target + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"}) {
            SCOPED_TRACE(head);
            const int fd = TestSupport::connectLoopback(server.port(), 30);
            ASSERT_TRUE(TestSupport::sendAll(fd, head));
            const auto answer = receiveUntilClosed(fd);
            char byte;
            const bool closed = ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0 && !wasReset(fd);
            ::close(fd);
            EXPECT_TRUE(closed) << "the answer's end is not the connection's";
            const auto headEnd = answer.find("\r\n\r\n");
            ASSERT_NE(headEnd, std::string::npos) << answer.substr(0, 200);
            const auto headers = answer.substr(0, headEnd + 2);
            EXPECT_THAT(headers, testing::StartsWith("HTTP/1.1 200 OK\r\n"));
            EXPECT_THAT(headers, testing::Not(testing::HasSubstr("Transfer-Encoding")));
            EXPECT_THAT(headers, testing::Not(testing::HasSubstr("Content-Length")));
            EXPECT_THAT(headers, testing::HasSubstr("\r\nConnection: close\r\n"));
            EXPECT_EQ(answer.size() - headEnd - 4, chunked->body.size());
            EXPECT_TRUE(answer.compare(headEnd + 4, std::string::npos, chunked->body) == 0);
        }
    }
}

// What journalctl prints reaches the client while it still runs; the service holds no whole answer.
TEST(DebugLogStreaming, LogReachesTheClientAsJournalctlPrintsIt) {
    TestSupport::TempDir flags;
    const auto go = (flags / "go").string();
    ScriptedJournal journal(
        "printf 'first line\\n'\n"
        "i=0; while [ ! -e '" +
        go +
        "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
        "printf 'second line\\n'\n");
    LiveServer server;
    // journalctl waits for a minute: far longer than the first line may take.
    const int fd = sendGet(server.port(), "/api/log", 30);
    std::string received = receiveUntil(fd, "first line\n");
    const bool whileRunning =
        !std::filesystem::exists(go) && received.find("first line\n") != std::string::npos;
    writeFile(go, "");
    received += receiveUntilClosed(fd);
    ::close(fd);
    EXPECT_TRUE(whileRunning) << "the first line came only after journalctl ended";
    EXPECT_THAT(received, testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(received, testing::HasSubstr("Transfer-Encoding: chunked\r\n"));
    EXPECT_THAT(received, testing::HasSubstr("second line\n"));
    EXPECT_THAT(received, testing::EndsWith("\r\n0\r\n\r\n")) << "the chunked answer ends properly";
}

TEST(DebugLogRoutesWithoutJournal, AnswerEmptyResults) {
    TestSupport::TempDir empty;
    const char* old = std::getenv("PATH");
    std::string saved = old;
    ::setenv("PATH", empty.path().c_str(), 1);
    {
        LiveServer server;
        auto client = server.client();
        auto units = client.Get("/api/units");
        auto log = client.Get("/api/log");
        auto measurements = client.Get("/api/measurements?from=0&to=10");
        ASSERT_TRUE(units && log && measurements);
        EXPECT_EQ(units->body, "[]");
        EXPECT_EQ(log->status, 200);
        EXPECT_EQ(log->body, "");
        EXPECT_EQ(measurements->body, R"({"charts":[],"from":0,"to":10000})");
        EXPECT_EQ(client.Get("/nowhere")->status, 404);
    }
    ::setenv("PATH", saved.c_str(), 1);
}

class DebugLogStaticFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_root / "web" / "sub");
        writeFile(m_root / "web" / "index.html", "<html>index</html>");
        writeFile(m_root / "web" / "app.js", "console.log(1)");
        writeFile(m_root / "web" / "sub" / "index.html", "sub index");
        writeFile(m_root / "secret.txt", "SECRET");
        std::filesystem::create_directories(m_root / "web" / "api");
        writeFile(m_root / "web" / "api" / "units", "a file wins over a route");
        std::filesystem::create_symlink(m_root / "secret.txt", m_root / "web" / "out.txt");
        std::filesystem::create_directory_symlink(m_root.path(), m_root / "web" / "up");
        std::filesystem::create_symlink("index.html", m_root / "web" / "inner.html");
        m_server.emplace((m_root / "web").string());
    }

    TestSupport::TempDir m_root;
    std::optional<LiveServer> m_server;
};

TEST_F(DebugLogStaticFiles, ServesTheWebDirectoryAndNothingOutsideIt) {
    auto client = m_server->client();
    struct Case {
        std::string target;
        int status;
        std::string body;
        std::string type;
    };
    const std::vector<Case> cases{
        {"/", 200, "<html>index</html>", "text/html"},
        {"/app.js", 200, "console.log(1)", "text/javascript"},
        {"/sub/", 200, "sub index", "text/html"},
        {"/inner.html", 200, "<html>index</html>", "text/html"},
        {"/api/units", 200, "a file wins over a route", ""},
        {"/out.txt", 404, "", ""},
        {"/up/secret.txt", 404, "", ""},
        {"/../secret.txt", 404, "", ""},
        {"/%2e%2e/secret.txt", 404, "", ""},
        {"/sub/..%2F..%2Fsecret.txt", 404, "", ""},
        {"/sub%2F..%2F..%2Fsecret.txt", 404, "", ""},
        {"/index.html%00.js", 404, "", ""},
        {"/missing.html", 404, "", ""},
    };
    for (const auto& c : cases) {
        auto res = client.Get(c.target);
        ASSERT_TRUE(res) << c.target;
        EXPECT_EQ(res->status, c.status) << c.target;
        EXPECT_EQ(res->body.find("SECRET"), std::string::npos) << c.target;
        if (c.status == 200) {
            EXPECT_EQ(res->body, c.body) << c.target;
        }
        if (!c.type.empty()) {
            EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.target;
        }
    }
}

namespace {
struct Exit {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the installed-to-be binary with its output captured, killing it after `seconds`.
Exit runBinary(const std::vector<std::string>& args, int seconds) {
    TestSupport::TempDir dir;
    std::vector<std::string> argv{"timeout", "-s", "TERM", std::to_string(seconds), DEBUG_LOG_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string script =
        "\"$@\" >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'; echo $?";
    std::vector<std::string> shell{"sh", "-c", script, "sh"};
    shell.insert(shell.end(), argv.begin(), argv.end());
    Exit result;
    result.status = std::stoi(runCommand(shell));
    result.out = readFile(dir / "out");
    result.err = readFile(dir / "err");
    return result;
}

}  // namespace

TEST(DebugLogProgram, ReportsABindFailureAfterTheListeningLine) {
    auto result = runBinary({"--port=-1", "--web-dir=/nonexistent"}, 60);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "debug-log: listening on http://0.0.0.0:-1\n");
    EXPECT_EQ(result.err,
              "debug-log: cannot serve web directory /nonexistent\n"
              "debug-log: failed to bind 0.0.0.0:-1\n");

    result = runBinary({"--port=70000", "--host=127.0.0.1", "--web-dir=" DEBUG_LOG_WEB_DIR}, 60);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "debug-log: failed to bind 127.0.0.1:70000\n");
}

TEST(DebugLogProgram, ServesUntilStopped) {
    FakeJournal journal;
    journal.setUnits("tavrel-app.service\n");
    TestSupport::TempDir dir;
    const int port = TestSupport::freeLoopbackPort();
    const pid_t pid =
        TestSupport::spawnWithLog({DEBUG_LOG_BINARY, "--host=127.0.0.1", "--port=" + std::to_string(port),
                                   "--web-dir=" DEBUG_LOG_WEB_DIR},
                                  dir / "output");
    ASSERT_GT(pid, 0);
    std::string units;
    std::string page;
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::milliseconds(200));
    TestSupport::waitUntil(
        [&] {
            if (auto res = client.Get("/api/units"))
                units = res->body;
            return !units.empty();
        },
        std::chrono::seconds(60));
    if (auto res = client.Get("/"))
        page = res->body;
    // It serves on after both, until it is told to end.
    int status = 0;
    const bool running = ::waitpid(pid, &status, WNOHANG) == 0;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(running);
    EXPECT_EQ(units, R"(["tavrel-app.service"])");
    EXPECT_NE(page.find("<html"), std::string::npos);
    // Standard output and error together: the listening line and nothing else.
    EXPECT_EQ(readFile(dir / "output"),
              "debug-log: listening on http://127.0.0.1:" + std::to_string(port) + "\n");
    // Ended by the signal, not by a failure of its own.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

namespace {
using TestSupport::connectLoopback;
using TestSupport::sendAll;
}  // namespace

// Clients that send a header line now and then, and never end their head, take no worker.
TEST(DebugLogConnections, SixteenSlowClientsDoNotHoldUpOthers) {
    DebugLog::Connections::Limits limits;
    // They are still sending their heads when the test ends.
    limits.headDeadline = std::chrono::seconds(120);
    LiveServer server("/nonexistent-web-dir", limits);
    std::atomic<bool> done{false};
    std::atomic<int> sending{0};
    std::vector<std::thread> slow;
    for (int c = 0; c < 16; ++c)
        slow.emplace_back([&] {
            const int fd = connectLoopback(server.port());
            sendAll(fd, "GET /api/units HTTP/1.1\r\n");
            for (int line = 0; !done && sendAll(fd, "X-Slow-" + std::to_string(line) + ": 1\r\n"); ++line) {
                if (line == 1)
                    sending.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            ::close(fd);
        });
    TestSupport::waitUntil([&] { return sending == 16; }, std::chrono::seconds(60));
    // Far less than the slow clients keep sending.
    auto client = server.client();
    client.set_read_timeout(std::chrono::seconds(30));
    auto result = client.Get("/no-such-page");
    done = true;
    for (auto& t : slow)
        t.join();
    ASSERT_TRUE(result) << "the request waited behind the slow heads";
    EXPECT_EQ(result->status, 404);
}

TEST(DebugLogConnections, HeadHasOneDeadlineAndABound) {
    DebugLog::Connections::Limits limits;
    limits.headDeadline = std::chrono::milliseconds(500);
    limits.maxHeadBytes = 1024;
    LiveServer server("/nonexistent-web-dir", limits);

    // A head that trickles in line by line, for far longer than its deadline, still has to be
    // complete by then.
    const auto start = std::chrono::steady_clock::now();
    const int trickling = connectLoopback(server.port(), 60);
    std::atomic<bool> closed{false};
    std::thread sending([&] {
        sendAll(trickling, "GET / HTTP/1.1\r\n");
        for (int line = 0; !closed && line < 1200 && sendAll(trickling, "X-A: 1\r\n"); ++line)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    const std::string answer = receiveUntilClosed(trickling);
    const auto took = std::chrono::steady_clock::now() - start;
    closed = true;
    sending.join();
    ::close(trickling);
    EXPECT_GE(took, limits.headDeadline);
    // The deadline with room for a slow machine; the trickle would go on for a minute.
    EXPECT_LT(took, limits.headDeadline + std::chrono::seconds(10));
    // The answer may be lost to a reset when lines were still arriving as the server closed.
    if (!answer.empty()) {
        EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 408 "));
    }

    // One byte past the bound is refused without waiting for the rest.
    const int endless = connectLoopback(server.port());
    ASSERT_TRUE(sendAll(endless, "GET /" + std::string(1020, 'a')));
    EXPECT_THAT(receiveUntilClosed(endless), testing::StartsWith("HTTP/1.1 431 "));
    ::close(endless);

    // A head within both is answered.
    const int normal = connectLoopback(server.port());
    ASSERT_TRUE(sendAll(normal, "GET /x HTTP/1.1\r\nHost: a\r\n\r\n"));
    EXPECT_THAT(receiveUntilClosed(normal), testing::StartsWith("HTTP/1.1 404 "));
    ::close(normal);
}

// Nothing takes a body: a head that announces one is answered at once, before any worker, and
// bodies that trickle in hold nobody up.
TEST(DebugLogConnections, BodiesAreRefusedFromTheHead) {
    FakeJournal journal;
    journal.setUnits("a\n");
    DebugLog::Connections::Limits limits;
    limits.workers = 2;
    LiveServer server("/nonexistent-web-dir", limits);
    struct Case {
        std::string head;
        std::string status;
    };
    const std::vector<Case> cases{
        {"POST /api/log HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\nab", "413 "},
        {"PUT /api/units HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n", "413 "},
        {"GET /api/units HTTP/1.1\r\ncontent-length : 5\r\n\r\n", "413 "},
        {"GET /api/units HTTP/1.1\r\nContent-Length: x\r\n\r\n", "400 "},
        {"GET /api/units HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "400 "},
        {"GET /api/units HTTP/1.1\r\nContent-Length: 000\r\n\r\n", "200 "},
        {"GET /api/units HTTP/1.1\r\nX-Note: content-length: 5\r\n\r\n", "200 "},
    };
    for (const auto& c : cases) {
        const int fd = connectLoopback(server.port());
        ASSERT_TRUE(sendAll(fd, c.head));
        EXPECT_THAT(receiveUntilClosed(fd), testing::StartsWith("HTTP/1.1 " + c.status)) << c.head;
        ::close(fd);
    }

    // Eight clients that announce a megabyte and send a byte now and then.
    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    std::atomic<int> sent{0};
    std::vector<std::thread> trickling;
    for (int c = 0; c < 8; ++c)
        trickling.emplace_back([&] {
            const int fd = connectLoopback(server.port(), 5);
            sendAll(fd, "POST /api/log HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n");
            sent.fetch_add(1);
            std::string answer;
            char buffer[256];
            while (!done && answer.find("\r\n\r\n") == std::string::npos && sendAll(fd, "x")) {
                pollfd entry{fd, POLLIN, 0};
                if (::poll(&entry, 1, 100) > 0) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    answer.append(buffer, static_cast<size_t>(n));
                }
            }
            if (answer.rfind("HTTP/1.1 413 ", 0) == 0)
                refused.fetch_add(1);
            ::close(fd);
        });
    TestSupport::waitUntil([&] { return sent == 8; }, std::chrono::seconds(60));
    // The bodies would trickle on for as long as the request waited.
    auto client = server.client();
    client.set_read_timeout(std::chrono::seconds(30));
    auto result = client.Get("/api/units");
    done = true;
    for (auto& t : trickling)
        t.join();
    ASSERT_TRUE(result) << "the request waited behind the bodies";
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(refused.load(), 8);
}

namespace {
// Waits until the service has reset `fd` (or `limit` passed), without reading what it sent.
bool waitForReset(int fd, std::chrono::steady_clock::duration limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < giveUp) {
        pollfd entry{fd, 0, 0};  // only the hang-up and the error, which poll always reports
        if (::poll(&entry, 1, 10) > 0)
            return true;
    }
    return false;
}
}  // namespace

// An answer goes on for as long as its client takes bytes, however long it takes in all; a client
// that takes none is dropped once the bound has passed since its last byte. The slow client takes
// its answer at full speed but for a stretch of 10 kB/s over five bounds: too little for the
// socket to become writable in that time (a whole piece of the log must go first), so only what it
// acknowledged shows that it moves.
TEST(DebugLogConnections, AnAnswerGoesOnWhileItsClientTakesIt) {
    // Far more than the service's socket buffers on loopback, so that it is still sending when
    // the client slows down.
    const std::size_t size = 8000000;
    ScriptedJournal journal("yes '2023-11-14T22:13:20+0000 dev tavrel[1]: a line of the journal' | head -c " +
                            std::to_string(size) + "\n");
    DebugLog::Connections::Limits limits;
    limits.stallBound = std::chrono::milliseconds(500);
    limits.stallCheck = std::chrono::milliseconds(100);
    LiveServer server("/nonexistent-web-dir", limits);

    using Clock = std::chrono::steady_clock;
    std::string answer;
    Clock::duration slowStretch{};
    std::thread slow([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Its own buffer is as small as can be, so that what it has not read is not acknowledged
        // for it: loopback hands over what was sent at once as one piece, and a piece's room comes
        // back only once it has been read whole.
        const int small = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            !sendAll(fd, "GET /api/log.txt?from=0 HTTP/1.1\r\nHost: x\r\n\r\n"))
            return;
        constexpr std::size_t slowFrom = 1000000;
        constexpr std::size_t slowBytes = 25000;
        constexpr double slowBytesPerSecond = 10000;
        std::optional<Clock::time_point> slowSince;
        char buffer[65536];
        for (;;) {
            // Never past the start of the slow stretch in one read.
            std::size_t want =
                answer.size() < slowFrom ? std::min(sizeof buffer, slowFrom - answer.size()) : sizeof buffer;
            if (answer.size() >= slowFrom && answer.size() < slowFrom + slowBytes) {
                if (!slowSince)
                    slowSince = Clock::now();
                const double allowed =
                    std::chrono::duration<double>(Clock::now() - *slowSince).count() * slowBytesPerSecond;
                const double taken = static_cast<double>(answer.size() - slowFrom);
                if (taken >= allowed) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                want = std::min<std::size_t>(100, slowFrom + slowBytes - answer.size());
            } else if (slowSince && slowStretch == Clock::duration::zero()) {
                slowStretch = Clock::now() - *slowSince;
            }
            const ssize_t n = ::recv(fd, buffer, want, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            answer.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
    });

    const int still = sendGet(server.port(), "/api/log.txt?from=0");
    const auto start = Clock::now();
    const bool reset = waitForReset(still, std::chrono::seconds(60));
    const auto stillTook = Clock::now() - start;
    ::close(still);
    slow.join();

    EXPECT_TRUE(reset) << "the client that took nothing was kept";
    EXPECT_GE(stillTook, limits.stallBound);
    // The bound and one check, with room for a slow machine to fill the sockets first.
    EXPECT_LT(stillTook, limits.stallBound + limits.stallCheck + std::chrono::seconds(10));

    EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    const auto body = chunkedBody(answer);
    ASSERT_TRUE(body) << "the answer was cut after " << answer.size() << " bytes";
    EXPECT_EQ(body->size(), size);
    EXPECT_GE(slowStretch, 4 * limits.stallBound);
}

// A log whose journalctl goes on printing, however slowly, goes on; once journalctl falls silent
// for the bound, the answer ends there, unfinished, and so does journalctl. Its lines come a fifth
// of the bound apart, over more than two bounds.
TEST(DebugLogConnections, ALogEndsWhenItsJournalctlFallsSilent) {
    ScriptedJournal journal(
        "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo line $i; sleep 0.2; done\n"
        "exec sleep 60\n");
    DebugLog::Connections::Limits limits;
    limits.stallBound = std::chrono::milliseconds(1000);
    limits.stallCheck = std::chrono::milliseconds(100);
    LiveServer server("/nonexistent-web-dir", limits);

    using Clock = std::chrono::steady_clock;
    for (const std::string version : {"HTTP/1.1", "HTTP/1.0"}) {
        SCOPED_TRACE(version);
        const auto start = Clock::now();
        const int fd = sendGet(server.port(), "/api/log", 120, version);
        std::string answer = receiveUntil(fd, "line 12\n");
        std::optional<Clock::time_point> lastLine;
        if (answer.find("line 12\n") != std::string::npos)
            lastLine = Clock::now();
        answer += receiveUntilClosed(fd);
        const auto end = Clock::now();
        const bool reset = wasReset(fd);
        ::close(fd);
        EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 200 OK\r\n"));
        ASSERT_TRUE(lastLine) << answer;
        // In chunks the missing last one tells; without them, only the reset does.
        if (version == "HTTP/1.1") {
            EXPECT_FALSE(chunkedBody(answer)) << "an answer cut short looks complete";
        }
        EXPECT_TRUE(reset) << "an answer cut short ends as a whole one does";
        // The last line comes no sooner than 2.2 s in, and the bound after it.
        EXPECT_GE(end - start, std::chrono::milliseconds(2200) + limits.stallBound);
        // The bound with room for a slow machine; journalctl would stay silent for a minute.
        EXPECT_LT(end - *lastLine, limits.stallBound + std::chrono::seconds(10));
    }
}

// Only a journalctl that ends well has printed its whole answer. One killed part way, one that
// gives up with an error and one that falls silent have printed a part at most, and an answer
// made of that part must not pass for the whole: the client gets no last chunk and a reset, which
// alone tells an HTTP/1.0 client, reading to the close, that its answer broke off. The service
// goes on to answer the next request whole.
TEST(DebugLogConnections, AnAnswerWhoseJournalctlEndsBadlyBreaksOff) {
    constexpr std::int64_t T = 1700000000;
    std::string text;
    std::string json;
    std::string units;
    std::vector<std::string> unitList;
    for (int i = 0; i < 5000; ++i) {
        unitList.push_back("unit-" + std::to_string(100000 + i) + ".service");
        units += unitList.back() + "\n";
        text += "2023-11-14T22:13:20+0000 dev tavrel[1]: line " + std::to_string(i) + "\n";
        json += jsonEntry((T + i) * 1000000, "tavrel-metrics cpu=" + std::to_string(i % 100),
                          "tavrel-metrics.service");
    }
    // The journalctl runs the ending of the row at hand, with $out the file of what it prints for
    // its query, the text or the entries, and $half half that file's size.
    TestSupport::TempDir data;
    writeFile(data / "text", text);
    writeFile(data / "json", json);
    writeFile(data / "units", units);
    const auto dir = data.path().string();
    ScriptedJournal journal(
        "case \" $* \" in\n"
        "  *' -o json '*) out='" +
        dir +
        "/json' ;;\n"
        "  *' -F '*) out='" +
        dir +
        "/units' ;;\n"
        "  *) out='" +
        dir +
        "/text' ;;\n"
        "esac\n"
        "half=$(( $(wc -c < \"$out\") / 2 ))\n"
        ". '" +
        dir + "/ending'\n");
    DebugLog::Connections::Limits limits;
    limits.stallBound = std::chrono::seconds(2);
    LiveServer server("/nonexistent-web-dir", limits);

    struct Ending {
        std::string name;
        std::string script;
        bool whole;
    };
    const std::vector<Ending> endings{
        {"killed part way", "head -c $half \"$out\"; kill -KILL $$", false},
        {"fails after printing",
         "head -c $half \"$out\"\n"
         "echo 'Failed to iterate through journal: Bad message' >&2; exit 1",
         false},
        {"falls silent", "head -c $half \"$out\"; exec sleep 60", false},
        {"ends well", "cat \"$out\"", true},
    };
    const std::int64_t to = T + 5000;
    const auto samples = parseJournalJson(json);
    struct Route {
        std::string target;
        std::string body;      // the whole answer
        bool streamed = true;  // chunked over HTTP/1.1, or of a known length
    };
    const std::string range = "?from=" + std::to_string(T) + "&to=" + std::to_string(to);
    const std::vector<Route> routes{
        {"/api/log?from=1", text},
        {"/api/log.txt?from=1", text},
        {"/api/measurements" + range, exportJson(samples, T * 1000, to * 1000)},
        {"/api/measurements.csv" + range, exportCsv(samples, T * 1000, to * 1000, 5000)},
        {"/api/units", nlohmann::json(unitList).dump(), false},
    };
    for (const auto& ending : endings) {
        writeFile(data / "ending", ending.script + "\n");
        for (const auto& route : routes) {
            for (const std::string version : {"HTTP/1.1", "HTTP/1.0"}) {
                SCOPED_TRACE(ending.name + ": " + route.target + " " + version);
                const int fd = sendGet(server.port(), route.target, 120, version);
                const auto answer = receiveUntilClosed(fd);
                const bool reset = wasReset(fd);
                ::close(fd);
                EXPECT_EQ(reset, !ending.whole);
                const auto headEnd = answer.find("\r\n\r\n");
                if (!ending.whole) {
                    // The head may have been lost to the reset.
                    if (version == "HTTP/1.1") {
                        EXPECT_FALSE(chunkedBody(answer)) << "a broken answer has its last chunk";
                    }
                    continue;
                }
                ASSERT_NE(headEnd, std::string::npos) << answer.substr(0, 200);
                EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 200 OK\r\n"));
                const auto body = version == "HTTP/1.1" && route.streamed ? chunkedBody(answer)
                                                                          : answer.substr(headEnd + 4);
                ASSERT_TRUE(body) << "the whole answer lacks its last chunk";
                EXPECT_EQ(body->size(), route.body.size());
                EXPECT_TRUE(*body == route.body);
            }
        }
    }
}

// Log answers that their clients stopped reading hold no more workers than the service lets them
// have; the page, the unit list and, once they are gone, a log again are answered at once.
TEST(DebugLogConnections, PagesAreAnsweredBesideStalledLogs) {
    ScriptedJournal journal(
        "case \" $* \" in\n"
        "  *' -F '*) echo a.service ;;\n"
        "  *' -n '*) echo newest ;;\n"
        "  *) yes 'a line of the journal' | head -c 100000000 ;;\n"
        "esac\n");
    TestSupport::TempDir web;
    writeFile(web / "index.html", "<html>index</html>");
    DebugLog::Connections::Limits limits;
    limits.stallBound = std::chrono::seconds(120);  // they stay stalled for the whole test
    LiveServer server(web.path().string(), limits);

    // Closed however the test ends: the service finishes their answers before it stops.
    struct Sockets {
        std::vector<int> fds;
        ~Sockets() {
            for (const int fd : fds)
                ::close(fd);
        }
    } stalled;
    for (std::size_t i = 0; i < limits.workers; ++i)
        stalled.fds.push_back(sendGet(server.port(), "/api/log.txt?from=0"));
    // Every one has its answer begun, or its refusal sent.
    for (const int fd : stalled.fds) {
        pollfd entry{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&entry, 1, 60000), 1);
    }

    // Half the bound that the stalled logs would hold their workers for.
    auto client = server.client();
    client.set_read_timeout(std::chrono::seconds(30));
    for (const std::string target : {"/index.html", "/api/units"}) {
        auto result = client.Get(target);
        ASSERT_TRUE(result) << target << " was not answered";
        EXPECT_EQ(result->status, 200) << target;
    }

    std::map<std::string, std::size_t> statuses;
    for (const int fd : stalled.fds) {
        char status[12];
        ssize_t peeked;
        while ((peeked = ::recv(fd, status, sizeof status, MSG_PEEK | MSG_WAITALL)) < 0 && errno == EINTR) {
        }
        ASSERT_EQ(peeked, ssize_t(sizeof status));
        ++statuses[std::string(status, sizeof status)];
    }
    EXPECT_EQ(statuses,
              (std::map<std::string, std::size_t>{{"HTTP/1.1 200", limits.maxStreams},
                                                  {"HTTP/1.1 503", limits.workers - limits.maxStreams}}));

    // Their slots come back as their clients go.
    for (const int fd : stalled.fds)
        ::close(fd);
    stalled.fds.clear();
    std::optional<int> logStatus;
    TestSupport::waitUntil(
        [&] {
            if (auto result = client.Get("/api/log"))
                logStatus = result->status;
            return logStatus == 200;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(logStatus, 200);
}

// A unit list holds its worker for as long as journalctl takes to list the units, seconds on a
// large journal: only a few run at once, the others are told so at once, and the pages are
// answered beside them.
TEST(DebugLogConnections, PagesAreAnsweredBesideSlowUnitLists) {
    TestSupport::TempDir flags;
    std::filesystem::create_directories(flags / "started");
    const auto release = (flags / "release").string();
    // It goes on printing empty lines, which the list leaves out, so that it never stalls.
    ScriptedJournal journal(
        "touch '" + (flags / "started").string() +
        "/'$$\n"
        "i=0; while [ ! -e '" +
        release +
        "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); [ $((i % 10)) = 0 ] && echo; done\n"
        "echo a.service\n");
    const auto started = [&] {
        const auto entries = std::filesystem::directory_iterator(flags / "started");
        return static_cast<std::size_t>(
            std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)));
    };
    TestSupport::TempDir web;
    writeFile(web / "index.html", "<html>index</html>");
    const DebugLog::Connections::Limits limits;
    LiveServer server(web.path().string(), limits);

    struct Answer {
        int status = -1;
        std::string body;
    };
    const std::size_t requests = limits.workers + 4;
    std::vector<Answer> answers(requests);
    std::atomic<std::size_t> refused{0};
    std::vector<std::thread> clients;
    for (auto& answer : answers)
        clients.emplace_back([&] {
            auto client = server.client();
            client.set_read_timeout(std::chrono::seconds(120));
            if (auto result = client.Get("/api/units")) {
                answer = {result->status, result->body};
                if (result->status == 503)
                    refused.fetch_add(1);
            }
        });
    // Every request has its journalctl running or its refusal; or every worker is taken.
    TestSupport::waitUntil([&] { return started() + refused >= requests || started() >= limits.workers; },
                           std::chrono::seconds(60));
    const std::size_t startedBeforeRelease = started();
    // Far less than the lists would take if the page waited behind them.
    auto client = server.client();
    client.set_read_timeout(std::chrono::seconds(20));
    auto page = client.Get("/index.html");
    writeFile(release, "");
    for (auto& thread : clients)
        thread.join();

    ASSERT_TRUE(page) << "the page waited behind the unit lists";
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(startedBeforeRelease, limits.maxUnitLists);
    EXPECT_EQ(started(), limits.maxUnitLists);
    std::size_t answered = 0;
    for (const auto& answer : answers) {
        if (answer.status == 200) {
            ++answered;
            EXPECT_EQ(answer.body, R"(["a.service"])");
        } else {
            EXPECT_EQ(answer.status, 503);
            EXPECT_EQ(answer.body, "journal busy: too many unit lists at once");
        }
    }
    EXPECT_EQ(answered, limits.maxUnitLists);
    // Their slots come back once their lists are done.
    auto again = client.Get("/api/units");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

namespace {
// The answer's body, past an interim answer before it, whether it comes in chunks or whole.
std::optional<std::string> finalBody(std::string answer) {
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    if (answer.rfind(interim, 0) == 0)
        answer.erase(0, interim.size());
    const auto headEnd = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.1 200 OK\r\n", 0) != 0 || headEnd == std::string::npos)
        return std::nullopt;
    if (answer.substr(0, headEnd).find("Transfer-Encoding: chunked") != std::string::npos)
        return chunkedBody(answer);
    return answer.substr(headEnd + 4);
}
}  // namespace

// Many clients close their sending side once their request is out (nc -N, scripts) and then read
// the answer: every route answers them whole, as it answers a client that keeps both sides open.
TEST(DebugLogConnections, AClientThatClosesItsSendingSideGetsItsWholeAnswer) {
    FakeJournal journal;
    std::string json;
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        json += jsonEntry(1700000000000000 + std::int64_t(i) * 1000000,
                          "tavrel-metrics cpu=" + std::to_string(i % 100), "tavrel-metrics.service");
        text += "2023-11-14T22:13:20+0000 dev tavrel[1]: line " + std::to_string(i) + "\n";
    }
    journal.setJson(json);
    journal.setText(text);
    journal.setUnits("a.service\nb.service\n");
    LiveServer server;
    auto client = server.client();
    for (const std::string version : {"HTTP/1.1", "HTTP/1.0"}) {
        for (const std::string target : {"/api/measurements?from=1700000000&to=1700020000",
                                         "/api/measurements.csv?from=1700000000&to=1700020000", "/api/log",
                                         "/api/log.txt?from=1", "/api/units"}) {
            SCOPED_TRACE(target + " " + version);
            auto expected = client.Get(target);
            ASSERT_TRUE(expected);
            ASSERT_EQ(expected->status, 200);
            const int fd = connectLoopback(server.port(), 30);
            ASSERT_TRUE(sendAll(fd, "GET " + target + " " + version + "\r\nHost: x\r\n\r\n"));
            ::shutdown(fd, SHUT_WR);
            const auto answer = receiveUntilClosed(fd);
            ::close(fd);
            const auto body = finalBody(answer);
            if (!body) {
                ADD_FAILURE() << answer.substr(0, 200);
                continue;
            }
            EXPECT_EQ(body->size(), expected->body.size());
            EXPECT_TRUE(*body == expected->body);
        }
    }
}
