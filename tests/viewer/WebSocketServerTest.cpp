// The WebSocket server on a real port: the handshake, framing, the join sequence, a browser that
// falls behind, the limits on what the network may hold, and teardown with browsers connected.
#include "TestClient.h"

#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "viewer/WebSocketServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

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

    TestSupport::LogCapture log;
    TestSupport::TempDir web;
    std::unique_ptr<Viewer::WebSocketServer> server = std::make_unique<Viewer::WebSocketServer>(
        0, web.path(), Viewer::WebSocketServer::Limits{.maxClients = 4, .headDeadline = 300ms});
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
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nsec-websocket-key:\r\n"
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
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    for (char c : request) {
        client.send(std::string(1, c));
        TestSupport::runMainLoopFor(1ms);
    }
    EXPECT_EQ(waitForHead(client), kSampleReply);
}

TEST_F(WebSocketServerTest, StaticRequestGetsTheFileAndTheConnectionCloses) {
    TestClient client(server->port());
    client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /again HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !client.pump(); }, 5s));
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
        waitForFrames(*fast, fastFrames, std::size_t(i + 1), 2s);
    }
    ASSERT_EQ(fastFrames.size(), 48u);
    for (int i = 0; i < 48; ++i) {
        EXPECT_EQ(fastFrames[std::size_t(i)].front(), std::uint8_t(i));
    }
    EXPECT_GE(stateCalls, before + 1) << "the slow browser's queue was dropped and a resync came";
    // Now the slow browser reads everything: it got the state again after a gap.
    std::vector<std::vector<std::uint8_t>> slowFrames;
    TestSupport::runMainLoopUntil(
        [&] {
            slow->pump();
            while (auto frame = slow->takeFrame()) {
                slowFrames.push_back(std::move(*frame));
            }
            return false;
        },
        1500ms);
    ASSERT_FALSE(slowFrames.empty());
    EXPECT_LT(slowFrames.size(), 48u);
    // Its first state came with the join; a second one means it was brought in step again.
    const auto state = std::find(slowFrames.begin(), slowFrames.end(), std::vector<std::uint8_t>{0xA2, 0xA2});
    ASSERT_NE(state, slowFrames.end()) << "a full state after the dropped queue";
    ASSERT_NE(state, slowFrames.begin());
    EXPECT_EQ(*(state - 1), (std::vector<std::uint8_t>{0xA1, 0xA1, 0xA1}));
}

TEST_F(WebSocketServerTest, ClientsBeyondTheLimitAreRefused) {
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(join());
    }
    TestClient extra(server->port());
    extra.handshake();
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return !extra.pump(); }, 2s));
    EXPECT_TRUE(extra.received().empty());
    clients.pop_back();
    TestSupport::runMainLoopFor(50ms);
    EXPECT_NE(join(), nullptr);
}

TEST_F(WebSocketServerTest, IncompleteHeadIsClosedAtTheDeadlineAndAtTheSizeLimit) {
    TestClient dribbler(server->port());
    dribbler.send("GET / HTTP/1.1\r\nHost:");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !dribbler.pump(); }, 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_TRUE(dribbler.received().empty());

    TestClient flooder(server->port());
    flooder.send(std::string(65536, 'a'));
    TestSupport::runMainLoopFor(100ms);
    EXPECT_TRUE(flooder.pump()) << "65,536 bytes are still a head in progress";
    flooder.send("a");
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return !flooder.pump(); }, 2s));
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
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return !a->pump() && !b->pump() && !half.pump(); }, 2s));
    EXPECT_EQ(log.out(), "");
    EXPECT_EQ(log.err(), "");
}

TEST_F(WebSocketServerTest, BrowserFramesGetNoAnswerAndItsCloseIsSilent) {
    auto client = join();
    log.clear();
    // A masked ping and a masked close frame.
    client->send(std::string("\x89\x80\x01\x02\x03\x04\x88\x80\x01\x02\x03\x04", 12));
    TestSupport::runMainLoopFor(50ms);
    client->pump();
    EXPECT_TRUE(client->received().empty());
    client.reset();
    TestSupport::runMainLoopUntil([&] { return !server->hasClients(); }, 1s);
    TestSupport::runMainLoopFor(20ms);
    EXPECT_FALSE(server->hasClients());
    EXPECT_EQ(log.out(), "");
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
