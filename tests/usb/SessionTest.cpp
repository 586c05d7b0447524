/*
 * Drives a USB session against a fake bus and checks how it probes for a board, connects, passes
 * data on and reports a loss. The session works from the GLib main context, so the tests run the
 * main loop until a condition holds or a time limit ends the wait. Subscribers count connections
 * and losses, which shows that a loss is reported once. The timer class is tested separately, and
 * the last test uses the real libusb.
 */
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/usb/FakeUsbBus.h"
#include "usb/Expiration.h"
#include "usb/UsbSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using TestSupport::FakeBoard;
using TestSupport::FakeUsbBus;
using TestSupport::runMainLoopFor;
using TestSupport::runMainLoopUntil;

constexpr Usb::DeviceId kBoard = 0x03F3;

class SessionTest : public testing::Test {
protected:
    // Builds a new session but leaves the counters as they are, so it can be called again within a
    // test.
    void SetUp() override {
        session.emplace(Glib::MainContext::get_default(), kBoard, std::nullopt);
        session->onConnectionEstablished([this] { ++established; });
        session->onConnectionLost([this] { ++lost; });
    }
    void TearDown() override { session.reset(); }

    FakeUsbBus bus;
    TestSupport::LogCapture log;
    // Optional, so that a test can end the session early and look at the board and the counters
    // afterwards.
    std::optional<Usb::UsbSession> session;
    int established = 0;
    int lost = 0;
};

// Probes follow each other a period apart: timers are never early, and a loaded machine only
// makes them later.
TEST_F(SessionTest, AbsentBoardIsProbedSilently) {
    ASSERT_TRUE(runMainLoopUntil([&] { return bus.openAttempts().size() >= 3; }, 10s));
    for (std::size_t i = 1; i < bus.openAttempts().size(); ++i) {
        EXPECT_GE(bus.openAttempts()[i] - bus.openAttempts()[i - 1], 299ms) << i;
    }
    EXPECT_FALSE(session->isConnected());
    // Without a board the message is refused and not kept for a later connection.
    EXPECT_FALSE(session->send(std::vector<std::uint8_t>{2, 0, 0}));
    EXPECT_EQ(established, 0);
    EXPECT_EQ(log.out() + log.err(), "");
}

TEST_F(SessionTest, PluggingInConnectsAtTheNextProbe) {
    // Lets one probe find nothing first, so that the connection has to come from a later one.
    ASSERT_TRUE(runMainLoopUntil([&] { return bus.openAttempts().size() >= 1; }, 10s));
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    // The main loop does not run between the plug and this line, so no probe can slip in before
    // the count is taken.
    const std::size_t probesBefore = bus.openAttempts().size();
    ASSERT_TRUE(runMainLoopUntil([&] { return established == 1; }, 10s));
    EXPECT_EQ(bus.openAttempts().size(), probesBefore + 1) << "connected at the first probe after the plug";
    EXPECT_TRUE(session->isConnected());
    EXPECT_TRUE(session->send(std::vector<std::uint8_t>{2, 0, 0}));
    // An empty message is refused even while the board is connected.
    EXPECT_FALSE(session->send({}));
    ASSERT_TRUE(runMainLoopUntil([&] { return board.outFrames.size() == 1; }, 10s));
    EXPECT_EQ(board.outFrames[0], (std::vector<std::uint8_t>{2, 0, 0}));
    EXPECT_EQ(log.out() + log.err(), "");
}

TEST_F(SessionTest, PullingOutIsLostOnceWhicheverPathSeesItFirst) {
    // When the pending transfers fail, the receive path notices the missing board. When they stay
    // pending no transfer reports anything, and the probe has to find out. The same session serves
    // both rounds, so the second one also shows that it connects again after a loss.
    for (auto pending : {FakeUsbBus::PendingTransfers::Fail, FakeUsbBus::PendingTransfers::KeepPending}) {
        SCOPED_TRACE(pending == FakeUsbBus::PendingTransfers::Fail ? "failed receive" : "probe");
        FakeBoard& board = bus.plug(FakeBoard::controlBoard());
        // The counter goes on over both rounds, so each round compares with its own start.
        const int before = lost;
        ASSERT_TRUE(runMainLoopUntil([&] { return session->isConnected(); }, 10s));
        bus.unplug(board, pending);
        ASSERT_TRUE(runMainLoopUntil([&] { return !session->isConnected(); }, 10s));
        // Keeps the loop running after the loss, so that a second report from the other path would
        // be counted.
        runMainLoopFor(400ms);
        EXPECT_EQ(lost, before + 1);
        EXPECT_EQ(board.closes, 1);
    }
    EXPECT_EQ(bus.misuse(), 0);
}

TEST_F(SessionTest, ThrowingSubscriberIsReportedAndKeepsReceiving) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    std::vector<std::size_t> first;
    std::vector<std::size_t> second;
    session->receive([&](Usb::Bytes bytes) {
        // The size is stored before the throw, so the first message shows up in this list as well.
        first.push_back(bytes.size());
        if (first.size() == 1)
            throw std::runtime_error("x");
    });
    session->receive([&](Usb::Bytes bytes) { second.push_back(bytes.size()); });
    // An empty function must be harmless: calling it would throw std::bad_function_call and add a
    // second report.
    session->receive(std::function<void(Usb::Bytes)>{});
    ASSERT_TRUE(runMainLoopUntil([&] { return session->isConnected(); }, 10s));
    bus.sendIn(board, {1, 2});
    bus.sendIn(board, {1, 2, 3});
    ASSERT_TRUE(runMainLoopUntil([&] { return second.size() == 2; }, 10s));
    EXPECT_EQ(first, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(second, (std::vector<std::size_t>{2, 3}));
    // The position 0 means that the log begins with this report.
    EXPECT_EQ(log.err().find("[usb-host] receive: exception while processing data: x\n"), 0u) << log.err();
    EXPECT_EQ(lost, 0);
}

TEST_F(SessionTest, DestroyingEmitsLostOnlyWhenConnected) {
    // Ends the session from SetUp before it could connect, so there is no loss to report.
    session.reset();
    EXPECT_EQ(lost, 0);
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    // Called by hand to get a second session with the same two counters, this time with a board on
    // the bus.
    SetUp();
    ASSERT_TRUE(runMainLoopUntil([&] { return session->isConnected(); }, 10s));
    session.reset();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(board.releases, 1);
    EXPECT_EQ(board.closes, 1);
}

TEST(UsbExpirationTest, TruncatesToMillisecondsAndMayRearmItself) {
    int fired = 0;
    // Declared empty first, because the callback needs the timer's name to arm it again.
    std::optional<Usb::Expiration> timer;
    timer.emplace(Glib::MainContext::get_default(), [&] {
        // Arms the timer after the first and the second shot but not after the third, so it ends
        // idle.
        if (++fired < 3)
            timer->refresh(1'500'000ns);
    });
    const auto start = Clock::now();
    timer->refresh(1'500'000ns);
    EXPECT_TRUE(timer->isPending());
    ASSERT_TRUE(runMainLoopUntil([&] { return fired == 3; }, 10s));
    // Three shots of 1.5 ms come nowhere near the 4.5 s that the duration read in microseconds
    // would give.
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_FALSE(timer->isPending());

    timer->refresh(1ms);
    // Taking the callback away also cancels the shot that was just armed. The loop then runs for
    // longer than its 1 ms to show that nothing fires.
    timer->setCallback({});
    EXPECT_FALSE(timer->isPending());
    runMainLoopFor(5ms);
    EXPECT_EQ(fired, 3);
}
}  // namespace

namespace {
// On this machine the real libusb lists no board (or cannot initialise at all): either way the
// session keeps probing without a word beyond the init report.
TEST(RealSessionTest, ProbesSilentlyWithoutABoard) {
    // Lives longer than the session, so that output from the session's end is captured too.
    TestSupport::LogCapture log;
    {
        Usb::UsbSession session(Glib::MainContext::get_default(), kBoard, std::nullopt);
        runMainLoopFor(700ms);
        EXPECT_FALSE(session.isConnected());
    }
    EXPECT_EQ(log.out(), "");
    EXPECT_TRUE(log.err().empty() || log.err().starts_with("[usb-host] libusb_init failed:")) << log.err();
}
}  // namespace
