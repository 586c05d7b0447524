// The WebSocket server on a real port: the handshake, framing, the join sequence, a browser that
// falls behind, one on a slow link, the limits on what the network may hold, and teardown with
// browsers connected.
#include "TestClient.h"

#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "viewer/WebSocketServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

using namespace ViewerTest;
using Viewer::Message;

namespace {

using namespace std::chrono_literals;

Message bytes(std::size_t size, std::uint8_t fill) {
    return std::make_shared<const std::vector<std::uint8_t>>(size, fill);
}

const std::string kSampleReply =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

class WebSocketServerTest : public testing::Test {
protected:
    WebSocketServerTest() {
        std::ofstream(web / "index.html") << "<html></html>";
        server->onStateNeeded([this] {
            ++stateCalls;
            return std::vector<Message>{bytes(3, 0xA1), bytes(2, 0xA2)};
        });
    }

    // Connects, hands shake and waits until the browser is live (its state arrived).
    std::unique_ptr<TestClient> join(int receiveBuffer = 0) {
        auto client = std::make_unique<TestClient>(server->port(), receiveBuffer);
        client->handshake();
        EXPECT_EQ(waitForHead(*client), kSampleReply);
        std::vector<std::vector<std::uint8_t>> state;
        EXPECT_TRUE(waitForFrames(*client, state, 2));
        return client;
    }

    // A browser that joins and sends `frames` gets a broadcast at most, then a close with `close` as
    // its payload, and the connection ends.
    void expectClosedWith(const std::string& frames, const std::vector<std::uint8_t>& close) {
        auto client = join();
        client->send(frames);
        server->broadcast(bytes(4, 0xEE));
        std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> answers;
        ASSERT_TRUE(TestSupport::runMainLoopUntil(
            [&] {
                client->pump();
                while (auto frame = client->takeRawFrame()) {
                    answers.push_back(std::move(*frame));
                }
                return client->closed();
            },
            10s));
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back().first, 0x88);
        EXPECT_EQ(answers.back().second, close);
        // The broadcast may have gone out before the frames were read, never after the close.
        for (std::size_t i = 0; i + 1 < answers.size(); ++i) {
            EXPECT_EQ(answers[i].second, std::vector<std::uint8_t>(4, 0xEE));
        }
    }

    TestSupport::LogCapture log;
    TestSupport::TempDir web;
    std::unique_ptr<Viewer::WebSocketServer> server = std::make_unique<Viewer::WebSocketServer>(
        0, web.path(), Viewer::WebSocketServer::Limits{.maxClients = 4, .headDeadline = 300ms, .drainBound = 30s});
    int stateCalls = 0;
};

TEST(WebSocketFrame, HeaderLengthForms) {
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 2},     {125, 2},    {126, 4},
                                                         {65535, 4}, {65536, 10}, {65537, 10}};
    for (auto [payload, header] : cases) {
        SCOPED_TRACE(payload);
        const Message frame = Viewer::makeBinaryFrame(std::vector<std::uint8_t>(payload, 7));
        ASSERT_EQ(frame->size(), payload + header);
        EXPECT_EQ((*frame)[0], 0x82);
        EXPECT_EQ((*frame)[1] & 0x80, 0) << "never masked";
    }
    const Message frame = Viewer::makeBinaryFrame(std::vector<std::uint8_t>(65537, 7));
    EXPECT_EQ(std::vector<std::uint8_t>(frame->begin() + 1, frame->begin() + 10),
              (std::vector<std::uint8_t>{127, 0, 0, 0, 0, 0, 1, 0, 1}));
}

TEST_F(WebSocketServerTest, SampleKeyWithMixedCaseAndBlanksGetsTheExactReply) {
    TestClient client(server->port());
    client.send(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nsec-websocket-key:\r\n"
        "SeC-WeBsOcKeT-KeY: \t dGhlIHNhbXBsZSBub25jZQ== \t\r\n\r\n");
    EXPECT_EQ(waitForHead(client), kSampleReply);
    EXPECT_NE(log.out().find("Viewer server listening on port " + std::to_string(server->port())),
              std::string::npos);
}

TEST_F(WebSocketServerTest, HeadOneBytePerWriteIsAssembled) {
    // A loaded machine may take longer than the fixture's short deadline to send it all.
    server = std::make_unique<Viewer::WebSocketServer>(
        0, web.path(), Viewer::WebSocketServer::Limits{.maxClients = 4, .headDeadline = 30s});
    TestClient client(server->port());
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    for (char c : request) {
        client.send(std::string(1, c));
        TestSupport::runMainLoopFor(1ms);
    }
    EXPECT_EQ(waitForHead(client), kSampleReply);
}

TEST_F(WebSocketServerTest, StaticRequestGetsTheFileAndTheConnectionCloses) {
    TestClient client(server->port());
    client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /again HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !client.pump(); }, 10s));
    EXPECT_EQ(client.received(),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 13\r\n"
              "Connection: close\r\n\r\n<html></html>");
}

TEST_F(WebSocketServerTest, JoinerGetsReplyThenStateThenBroadcasts) {
    TestClient client(server->port());
    client.handshake();
    server->broadcast(bytes(1, 0xEE));  // before the handshake: nobody is live yet
    EXPECT_FALSE(server->hasClients());
    ASSERT_EQ(waitForHead(client), kSampleReply);
    std::vector<std::vector<std::uint8_t>> frames;
    ASSERT_TRUE(waitForFrames(client, frames, 2));
    EXPECT_TRUE(server->hasClients());
    server->broadcast(bytes(1, 0xB1));
    ASSERT_TRUE(waitForFrames(client, frames, 3));
    EXPECT_EQ(frames, (std::vector<std::vector<std::uint8_t>>{{0xA1, 0xA1, 0xA1}, {0xA2, 0xA2}, {0xB1}}));
    EXPECT_EQ(stateCalls, 1);
}

TEST_F(WebSocketServerTest, ResyncAllSendsTheStateOnceToEveryBrowser) {
    server->resyncAll();
    TestSupport::runMainLoopFor(20ms);
    EXPECT_EQ(stateCalls, 0) << "nobody to resync";
    auto a = join();
    auto b = join();
    const int before = stateCalls;
    TestSupport::runMainLoopFor(300ms);  // let the throttle period of the joins pass
    server->resyncAll();
    std::vector<std::vector<std::uint8_t>> fa, fb;
    ASSERT_TRUE(waitForFrames(*a, fa, 2));
    ASSERT_TRUE(waitForFrames(*b, fb, 2));
    EXPECT_EQ(stateCalls, before + 1);
    EXPECT_EQ(fa, fb);
}

TEST_F(WebSocketServerTest, BrowserThatStopsReadingIsResyncedOthersUnaffected) {
    auto slow = join(4096);
    auto fast = join();
    TestSupport::runMainLoopFor(300ms);
    const int before = stateCalls;
    // 48 MiB in 1 MiB messages: far more than the slow browser's socket and its 8 MiB cap hold.
    std::vector<std::vector<std::uint8_t>> fastFrames;
    for (int i = 0; i < 48; ++i) {
        server->broadcast(bytes(1 << 20, std::uint8_t(i)));
        waitForFrames(*fast, fastFrames, std::size_t(i + 1), 10s);
    }
    ASSERT_EQ(fastFrames.size(), 48u);
    for (int i = 0; i < 48; ++i) {
        EXPECT_EQ(fastFrames[std::size_t(i)].front(), std::uint8_t(i));
    }
    EXPECT_GE(stateCalls, before + 1) << "the slow browser's queue was dropped and a resync came";
    // Now the slow browser reads everything: it got the state again after a gap.
    // The join's own state was taken by `join`: a state now is the one after the gap.
    const std::vector<std::uint8_t> stateEnd{0xA2, 0xA2};
    std::vector<std::vector<std::uint8_t>> slowFrames;
    const auto resynced = [&] {
        return std::find(slowFrames.begin(), slowFrames.end(), stateEnd) != slowFrames.end();
    };
    TestSupport::runMainLoopUntil(
        [&] {
            slow->pump();
            while (auto frame = slow->takeFrame()) {
                slowFrames.push_back(std::move(*frame));
            }
            return resynced();
        },
        20s);
    // What else comes after the resync.
    TestSupport::runMainLoopUntil(
        [&] {
            slow->pump();
            while (auto frame = slow->takeFrame()) {
                slowFrames.push_back(std::move(*frame));
            }
            return false;
        },
        300ms);
    ASSERT_FALSE(slowFrames.empty());
    EXPECT_LT(slowFrames.size(), 48u);
    // Its first state came with the join; a second one means it was brought in step again.
    const auto state = std::find(slowFrames.begin(), slowFrames.end(), std::vector<std::uint8_t>{0xA2, 0xA2});
    ASSERT_NE(state, slowFrames.end()) << "a full state after the dropped queue";
    ASSERT_NE(state, slowFrames.begin());
    EXPECT_EQ(*(state - 1), (std::vector<std::uint8_t>{0xA1, 0xA1, 0xA1}));
}

// Beyond the clients a few connections wait, unanswered, and take a slot as it frees; beyond
// those the newest is refused.
TEST_F(WebSocketServerTest, ClientsBeyondTheLimitWaitForASlot) {
    server = std::make_unique<Viewer::WebSocketServer>(
        0, web.path(), Viewer::WebSocketServer::Limits{.maxClients = 4, .maxWaiting = 1, .headDeadline = 2s});
    server->onStateNeeded([] { return std::vector<Message>{bytes(3, 0xA1), bytes(2, 0xA2)}; });
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(join());
    }
    TestClient waiting(server->port());
    waiting.handshake();
    TestSupport::runMainLoopFor(200ms);
    EXPECT_TRUE(waiting.pump());
    EXPECT_TRUE(waiting.received().empty());
    TestClient extra(server->port());
    extra.handshake();
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return !extra.pump(); }, 10s));
    EXPECT_TRUE(extra.received().empty());

    clients.pop_back();
    EXPECT_EQ(waitForHead(waiting), kSampleReply);
}

TEST_F(WebSocketServerTest, IncompleteHeadIsClosedAtTheDeadlineAndAtTheSizeLimit) {
    TestClient dribbler(server->port());
    dribbler.send("GET / HTTP/1.1\r\nHost:");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !dribbler.pump(); }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_TRUE(dribbler.received().empty());

    // The size limit on a server whose deadline a loaded machine cannot reach meanwhile.
    server = std::make_unique<Viewer::WebSocketServer>(
        0, web.path(), Viewer::WebSocketServer::Limits{.maxClients = 4, .headDeadline = 60s});
    TestClient flooder(server->port());
    flooder.send(std::string(65536, 'a'));
    TestSupport::runMainLoopFor(100ms);
    EXPECT_TRUE(flooder.pump()) << "65,536 bytes are still a head in progress";
    flooder.send("a");
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return !flooder.pump(); }, 10s));
    EXPECT_TRUE(flooder.received().empty());
}

TEST_F(WebSocketServerTest, HandshakeFromAPageOfAnotherHostIsRefused) {
    struct Case {
        std::string headers;
        bool accepted;
    };
    const Case cases[] = {
        {"Origin: http://127.0.0.1\r\n", true},
        {"Origin: HTTP://127.0.0.1:80\r\n", true},
        {"Origin: http://evil.example\r\n", false},
        {"Origin: null\r\n", false},
        {"", true},  // not a browser
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        TestClient client(server->port());
        client.handshake("dGhlIHNhbXBsZSBub25jZQ==", c.headers);
        const auto head = waitForHead(client);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->rfind(c.accepted ? "HTTP/1.1 101 " : "HTTP/1.1 403 ", 0), 0u) << *head;
    }
}

TEST_F(WebSocketServerTest, TeardownWithBrowsersConnectedClosesThemSilently) {
    auto a = join();
    auto b = join();
    TestClient half(server->port());
    half.send("GET / HT");
    TestSupport::runMainLoopFor(10ms);
    server->broadcast(bytes(5 << 20, 1));
    log.clear();
    server.reset();
    TestSupport::runMainLoopFor(50ms);
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return !a->pump() && !b->pump() && !half.pump(); }, 10s));
    EXPECT_EQ(log.out(), "");
    EXPECT_EQ(log.err(), "");
}

// A handshake is checked as RFC 6455 asks; what it lacks gets a 400 that says so.
TEST_F(WebSocketServerTest, HandshakeIsCheckedAsTheProtocolAsks) {
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::string upgrade = "Upgrade: websocket\r\n";
    const std::string connection = "Connection: Upgrade\r\n";
    const std::string version = "Sec-WebSocket-Version: 13\r\n";
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::string get = "GET / HTTP/1.1\r\n";
    struct Case {
        std::string request;
        std::string reply;  // the start of the reply
    };
    const auto refused = [](const std::string& body, const std::string& extra = "") {
        return "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + extra + "Connection: close\r\n\r\n" + body;
    };
    const Case cases[] = {
        {get + host + upgrade + connection + version + key, kSampleReply},
        // Token lists and letter case as browsers and proxies write them.
        {get + host + "Upgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n" + version + key, kSampleReply},
        {get + host + "upgrade: h2c, websocket\r\nconnection: close\r\nConnection: upgrade\r\n" + version + key,
         kSampleReply},
        {"POST / HTTP/1.1\r\n" + host + upgrade + connection + version + key, refused("only GET is served here\n")},
        {"GET / HTTP/1.0\r\n" + host + upgrade + connection + version + key,
         refused("a WebSocket handshake needs HTTP/1.1\n")},
        {get + upgrade + connection + version + key, refused("a WebSocket handshake needs a Host\n")},
        {get + host + connection + version + key, refused("a WebSocket handshake needs Upgrade: websocket\n")},
        {get + host + "Upgrade: websockets\r\n" + connection + version + key,
         refused("a WebSocket handshake needs Upgrade: websocket\n")},
        {get + host + upgrade + version + key, refused("a WebSocket handshake needs Connection: Upgrade\n")},
        {get + host + upgrade + "Connection: Upgrader\r\n" + version + key,
         refused("a WebSocket handshake needs Connection: Upgrade\n")},
        {get + host + upgrade + connection + key,
         refused("only WebSocket version 13 is served here\n", "Sec-WebSocket-Version: 13\r\n")},
        {get + host + upgrade + connection + "Sec-WebSocket-Version: 8\r\n" + key,
         refused("only WebSocket version 13 is served here\n", "Sec-WebSocket-Version: 13\r\n")},
        {get + host + upgrade + connection + version + "Sec-WebSocket-Key: x\r\n",
         refused("a WebSocket key is 16 bytes in Base64\n")},
        {get + host + upgrade + connection + version + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=\r\n",
         refused("a WebSocket key is 16 bytes in Base64\n")},
        {get + host + upgrade + connection + version + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZ*==\r\n",
         refused("a WebSocket key is 16 bytes in Base64\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        TestClient client(server->port());
        client.send(c.request + "\r\n");
        if (c.reply == kSampleReply) {
            EXPECT_EQ(waitForHead(client), kSampleReply);
        } else {
            ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !client.pump(); }, 10s));
            EXPECT_EQ(client.received(), c.reply);
        }
    }
}

// A ping gets its pong, a close its close, and then the connection ends; pongs and data frames,
// whole or in fragments and delivered a byte at a time, get nothing.
TEST_F(WebSocketServerTest, BrowserFramesAreAnswered) {
    auto client = join();
    const std::string fragmented = TestClient::clientFrame(0x01, "par") + TestClient::clientFrame(0x80, "ts");
    const std::string frames = TestClient::clientFrame(0x82, std::string(300, 'd')) +
                               TestClient::clientFrame(0x8A, "unasked") + fragmented +
                               TestClient::clientFrame(0x89, "one") + TestClient::clientFrame(0x89, "two");
    for (char c : frames) {
        client->send(std::string(1, c));
    }
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> answers;
    auto collect = [&] {
        client->pump();
        while (auto frame = client->takeRawFrame()) {
            answers.push_back(std::move(*frame));
        }
    };
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] {
            collect();
            return !answers.empty();
        },
        10s));
    TestSupport::runMainLoopFor(50ms);
    collect();
    // Two pings sent before either was answered may share one pong, the later one's.
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back().first, 0x8A);
    EXPECT_EQ(std::string(answers.back().second.begin(), answers.back().second.end()), "two");
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.first, 0x8A);
    }

    answers.clear();
    log.clear();
    client->send(TestClient::clientFrame(0x88, std::string("\x03\xE8" "bye", 5)));
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] {
            collect();
            return client->closed();
        },
        10s));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, 0x88);
    EXPECT_EQ(answers[0].second, (std::vector<std::uint8_t>{0x03, 0xE8})) << "its code echoed";
    EXPECT_EQ(log.out(), "");
    TestSupport::runMainLoopUntil([&] { return !server->hasClients(); }, 10s);
    EXPECT_FALSE(server->hasClients());
}

// Frames that break the protocol end the stream with a close of code 1002 (and a close whose code
// no endpoint may send gets the same); nothing is broadcast to it meanwhile.
TEST_F(WebSocketServerTest, BrokenFramesAreClosedWithProtocolError) {
    const std::string longLength("\x82\xFF\x80\x00\x00\x00\x00\x00\x00\x01\x01\x02\x03\x04", 14);
    struct Case {
        const char* what;
        std::string frames;
        std::vector<std::uint8_t> close;
    };
    const std::vector<std::uint8_t> protocolError{0x03, 0xEA};
    const Case cases[] = {
        {"unmasked", TestClient::clientFrame(0x82, "abc", false), protocolError},
        {"a reserved bit", TestClient::clientFrame(0xC2, "abc"), protocolError},
        {"a reserved opcode", TestClient::clientFrame(0x83, "abc"), protocolError},
        {"a ping of 126 bytes", TestClient::clientFrame(0x89, std::string(126, 'p')), protocolError},
        {"a fragmented ping", TestClient::clientFrame(0x09, "p"), protocolError},
        {"a continuation of nothing", TestClient::clientFrame(0x80, "c"), protocolError},
        {"a new message inside a fragmented one",
         TestClient::clientFrame(0x01, "a") + TestClient::clientFrame(0x82, "b"), protocolError},
        {"a length beyond 63 bits", longLength, protocolError},
        {"a close of one byte", TestClient::clientFrame(0x88, "x"), protocolError},
        {"a close of code 1005", TestClient::clientFrame(0x88, std::string("\x03\xED", 2)), protocolError},
        {"a close without a code", TestClient::clientFrame(0x88, ""), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectClosedWith(c.frames, c.close);
    }
}

// Text that is not UTF-8, in a message or a close frame's reason, ends the stream with a close of
// code 1007; a character split between the frames of a message is no fault.
TEST_F(WebSocketServerTest, TextThatIsNotUtf8IsClosedWithInvalidData) {
    struct Case {
        const char* what;
        std::string frames;
        std::vector<std::uint8_t> close;
    };
    const std::vector<std::uint8_t> invalidData{0x03, 0xEF};
    const Case cases[] = {
        {"a stray byte", TestClient::clientFrame(0x81, "caf\xE9"), invalidData},
        {"a surrogate", TestClient::clientFrame(0x81, "\xED\xA0\x80"), invalidData},
        {"a character left open at the end of a fragmented message",
         TestClient::clientFrame(0x01, "\xE2") + TestClient::clientFrame(0x80, "\x82"), invalidData},
        {"a close whose reason is not UTF-8", TestClient::clientFrame(0x88, "\x03\xE8\xC0\xAF"), invalidData},
        {"a character split between frames, then a close",
         TestClient::clientFrame(0x01, "\xE2\x82") + TestClient::clientFrame(0x80, "\xAC") +
             TestClient::clientFrame(0x88, "\x03\xE8\xE2\x82\xAC"),
         {0x03, 0xE8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectClosedWith(c.frames, c.close);
    }
    EXPECT_NE(log.out().find("Viewer closes a stream that sent text that is not UTF-8"), std::string::npos);
}

// Browsers that finish the handshake and then never read hold their slots only until the drain
// bound: a browser that connects meanwhile waits and is then served.
TEST_F(WebSocketServerTest, BrowserIsServedBesideStalledOnes) {
    constexpr int kStalled = 32;
    server = std::make_unique<Viewer::WebSocketServer>(
        0, web.path(), Viewer::WebSocketServer::Limits{.maxClients = 32, .headDeadline = 5s, .drainBound = 500ms});
    server->onStateNeeded([] { return std::vector<Message>{bytes(1 << 20, 0xA1)}; });
    std::vector<std::unique_ptr<TestClient>> stalled;
    for (int i = 0; i < kStalled; ++i) {
        stalled.push_back(std::make_unique<TestClient>(server->port(), 4096));
        stalled.back()->handshake();
        TestSupport::runMainLoopFor(2ms);
    }
    TestSupport::runMainLoopFor(100ms);
    for (int i = 0; i < 4; ++i) {
        server->broadcast(bytes(1 << 20, std::uint8_t(i)));
    }
    log.clear();
    const auto start = std::chrono::steady_clock::now();
    TestClient browser(server->port());
    browser.handshake();
    ASSERT_EQ(waitForHead(browser, 5s), kSampleReply) << "refused while the stalled browsers hold on";
    std::vector<std::vector<std::uint8_t>> frames;
    ASSERT_TRUE(waitForFrames(browser, frames, 1, 5s));
    EXPECT_EQ(frames[0].size(), std::size_t(1) << 20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "every slot was taken at first";
    EXPECT_NE(log.out().find("Viewer drops a client that took nothing for 500 ms"), std::string::npos);
}

// A browser on a slow link takes a few bytes at a time and keeps its stream however long the
// whole-screen state takes to cross; one beside it that takes nothing is dropped once the bound has
// passed. The state and the broadcasts are more than the kernel buffers for a connection, so the
// server still has bytes to write while they read. The slow one reads on a thread of its own, so
// the loop's turns do not pace it.
TEST_F(WebSocketServerTest, SlowReaderKeepsItsStreamWhileAStalledOneIsDropped) {
    constexpr auto kBound = 500ms;
    // What a loaded machine may add to the turn of the loop that drops the stalled reader.
    constexpr auto kLate = 400ms;
    // At most 1.6 MB/s: the kernel's buffer of some 4 MB wakes a waiting write only after more
    // than a bound, and the 5.5 MiB take seven bounds.
    constexpr std::size_t kReadPiece = 8192;
    constexpr auto kReadPause = 5ms;
    constexpr std::size_t kState = 4 << 20;
    constexpr std::size_t kBroadcast = 1 << 19;
    server = std::make_unique<Viewer::WebSocketServer>(
        0, web.path(), Viewer::WebSocketServer::Limits{.maxClients = 4, .headDeadline = 5s, .drainBound = kBound});
    server->onStateNeeded([] { return std::vector<Message>{bytes(kState, 0xA1)}; });
    const std::vector<std::uint8_t> fills{0xB1, 0xB2, 0xB3};
    std::size_t expected = kSampleReply.size() + Viewer::makeBinaryFrame(std::vector<std::uint8_t>(kState))->size();
    for (std::size_t i = 0; i < fills.size(); ++i) {
        expected += Viewer::makeBinaryFrame(std::vector<std::uint8_t>(kBroadcast))->size();
    }

    // The stalled reader is alone when it joins, so its state goes out at once and it owes bytes
    // from the moment it is live.
    TestClient stalled(server->port(), 4096);
    stalled.handshake();
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return server->hasClients(); }, 10s));
    const auto stalledSince = std::chrono::steady_clock::now();

    TestClient slow(server->port(), 65536);
    std::atomic<std::size_t> slowReceived = 0;
    std::atomic<bool> slowClosed = false;
    const auto slowSince = std::chrono::steady_clock::now();
    slow.handshake();
    std::jthread reader([&](std::stop_token stop) {
        while (!stop.stop_requested() && slow.pump(kReadPiece)) {
            slowReceived = slow.received().size();
            std::this_thread::sleep_for(kReadPause);
        }
        slowClosed = slow.closed();
    });
    // The first state byte shows the slow reader live: what is broadcast now follows its state.
    ASSERT_TRUE(
        TestSupport::runMainLoopUntil([&] { return slowReceived > kSampleReply.size() || slowClosed; }, 10s));
    for (std::uint8_t fill : fills) {
        server->broadcast(bytes(kBroadcast, fill));
    }

    std::optional<std::chrono::steady_clock::duration> dropped;
    TestSupport::runMainLoopUntil(
        [&] {
            if (!dropped && log.out().find("Viewer drops a client") != std::string::npos) {
                dropped = std::chrono::steady_clock::now() - stalledSince;
            }
            return (dropped && slowReceived >= expected) || slowClosed;
        },
        30s);
    const auto took = std::chrono::steady_clock::now() - slowSince;
    reader.request_stop();
    reader.join();

    ASSERT_TRUE(dropped) << "the stalled reader kept its slot";
    EXPECT_GE(*dropped, kBound);
    EXPECT_LE(*dropped, kBound + Viewer::WebSocketServer::kDrainCheckPeriod + kLate);
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return !stalled.pump(); }, 10s));

    ASSERT_FALSE(slowClosed) << "the slow reader was cut off after " << slow.received().size() << " of "
                             << expected << " bytes";
    ASSERT_EQ(slow.received().size(), expected);
    EXPECT_GE(took, 3 * kBound) << "the slow reader read for several bounds";
    EXPECT_EQ(slow.takeHead(), kSampleReply);
    std::vector<std::vector<std::uint8_t>> frames;
    while (auto frame = slow.takeFrame()) {
        frames.push_back(std::move(*frame));
    }
    ASSERT_EQ(frames.size(), 1 + fills.size());
    EXPECT_TRUE(frames[0] == std::vector<std::uint8_t>(kState, 0xA1));
    for (std::size_t i = 0; i < fills.size(); ++i) {
        EXPECT_TRUE(frames[i + 1] == std::vector<std::uint8_t>(kBroadcast, fills[i])) << i;
    }
    TestSupport::runMainLoopFor(2 * Viewer::WebSocketServer::kDrainCheckPeriod);
    EXPECT_TRUE(slow.pump()) << "the slow reader's stream stays open";
    EXPECT_TRUE(server->hasClients());
    const std::string out = log.out();
    EXPECT_EQ(out.find("Viewer drops a client"), out.rfind("Viewer drops a client")) << out;
}

// A static reply is read from its file as the client takes it: a whole large file arrives, a slow
// reader gets the file as it is when it reaches each part, and a client that stops reading it is
// dropped at the drain bound. The bound leaves the slow reader, which this thread pumps between
// turns of the loop, room for a loaded machine's pauses.
TEST_F(WebSocketServerTest, LargeFileComesWholeAndAStalledReaderIsDropped) {
    server = std::make_unique<Viewer::WebSocketServer>(
        0, web.path(), Viewer::WebSocketServer::Limits{.maxClients = 4, .headDeadline = 5s, .drainBound = 2s});
    std::string content(9 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = char(i * 7919 % 251);
    }
    std::ofstream(web / "model.glb", std::ios::binary) << content;

    TestClient reader(server->port());
    reader.send("GET /model.glb HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !reader.pump(); }, 10s));
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: model/gltf-binary\r\nContent-Length: " +
                             std::to_string(content.size()) + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(reader.received().size(), head.size() + content.size());
    EXPECT_TRUE(reader.received() == head + content);

    // No copy of the file waits for a slow reader: what it gets last is what the file holds when
    // it gets there.
    TestClient slow(server->port(), 4096);
    slow.send("GET /model.glb HTTP/1.1\r\nHost: x\r\n\r\n");
    TestSupport::runMainLoopFor(200ms);
    const std::size_t tail = 1 << 20;
    {
        std::fstream file(web / "model.glb", std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(std::streamoff(content.size() - tail));
        file << std::string(tail, '\xEE');
    }
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] {
            slow.pump();
            return slow.closed();
        },
        20s));
    ASSERT_EQ(slow.received().size(), head.size() + content.size());
    EXPECT_TRUE(slow.received().compare(0, head.size() + content.size() - tail,
                                        head + content.substr(0, content.size() - tail)) == 0);
    EXPECT_TRUE(slow.received().substr(head.size() + content.size() - tail) == std::string(tail, '\xEE'))
        << "a copy of the file made when the request came";

    log.clear();
    TestClient stalled(server->port(), 4096);
    stalled.send("GET /model.glb HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return log.out().find("Viewer drops a client that took nothing for 2000 ms") != std::string::npos; },
        10s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
}

}  // namespace

TEST_F(WebSocketServerTest, AServerMadeRightAfterTheLastOneTakesItsPort) {
    auto client = join();
    const std::uint16_t port = server->port();
    server.reset();
    server = std::make_unique<Viewer::WebSocketServer>(port, web.path());
    EXPECT_EQ(server->port(), port);
    server->onStateNeeded([] { return std::vector<Message>{bytes(1, 0xB1)}; });
    TestClient again(port);
    again.handshake();
    EXPECT_EQ(waitForHead(again), kSampleReply);
}
