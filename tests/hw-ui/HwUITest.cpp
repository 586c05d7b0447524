#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/graph/TestDependencies.h"
#include "support/usb/FakeUsbBus.h"
#include "ui/controller/Controller.h"
#include "ui/hw-ui/HwUI.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {
using namespace std::chrono_literals;
using Color = Ui::Hw::LedState::Color;
using TestSupport::FakeBoard;
using TestSupport::runMainLoopFor;
using TestSupport::runMainLoopUntil;

// Every message the board received, in order, and the largest transfer.
struct Received {
    std::vector<Usb::OutMessage> messages;
    std::size_t largestTransfer = 0;
};

Received received(const FakeBoard& board) {
    Received r;
    for (const auto& frame : board.outFrames) {
        r.largestTransfer = std::max(r.largestTransfer, frame.size());
        Usb::decodeTransfer<Usb::OutMessage>(frame,
                                             [&](const Usb::OutMessage& m) { r.messages.push_back(m); });
    }
    return r;
}

class HwUITest : public testing::Test {
protected:
    void setFanPercent(unsigned char percent) {
        Reactive::Deferrer scope;
        dependencies.getUiController()->getFanController().setFanPercent(percent);
    }

    TestSupport::FakeUsbBus bus;
    TestSupport::TestDependencies dependencies;
};

TEST_F(HwUITest, ConnectionSendsAllLedsThenTheFanBeforeAnythingElse) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Ui::Hw::HwUI ui(dependencies);
    EXPECT_TRUE(ui.isActive());
    ui.leds().push(5, Color{.green = 1, .red = 2, .blue = 3});
    ui.leds().push(100, Color{.green = 10, .red = 20, .blue = 30});
    ui.pushFanSpeed(40);
    ASSERT_TRUE(runMainLoopUntil([&] { return received(board).messages.size() >= 109; }, 2s));
    const Received r = received(board);
    EXPECT_LE(r.largestTransfer, 64u);
    for (unsigned i = 0; i < 108; ++i) {
        SCOPED_TRACE(i);
        const auto* led = std::get_if<Usb::SetLed>(&r.messages[i]);
        ASSERT_TRUE(led);
        EXPECT_EQ(led->index, i);
        const Color expected = ui.leds().at(i);
        EXPECT_EQ((Color{led->green, led->red, led->blue}), expected);
    }
    EXPECT_EQ(r.messages[108], Usb::OutMessage{Usb::SetFanSpeed{40}});
}

TEST_F(HwUITest, SendsChangesWhileConnectedAndAKeepAliveEveryQuarterSecond) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Ui::Hw::HwUI ui(dependencies);
    ASSERT_TRUE(runMainLoopUntil([&] { return received(board).messages.size() >= 109; }, 2s));
    board.outFrames.clear();
    ui.leds().push(7, Color{.green = 9, .red = 8, .blue = 7});
    ui.pushFanSpeed(60);
    runMainLoopFor(620ms);
    const auto messages = received(board).messages;
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], Usb::OutMessage{(Usb::SetLed{.index = 7, .green = 9, .red = 8, .blue = 7})});
    EXPECT_EQ(messages[1], Usb::OutMessage{Usb::SetFanSpeed{60}});
    const auto keepAlives = std::count(messages.begin(), messages.end(), Usb::OutMessage{Usb::KeepAlive{}});
    EXPECT_GE(keepAlives, 1);
    EXPECT_LE(keepAlives, 3);
    EXPECT_EQ(keepAlives + 2, static_cast<long>(messages.size()));
}

TEST_F(HwUITest, ChangeWhileUnpluggedArrivesOnlyWithTheNextResend) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Ui::Hw::HwUI ui(dependencies);
    ASSERT_TRUE(runMainLoopUntil([&] { return ui.isConnected(); }, 2s));
    TestSupport::LogCapture log;  // a keep-alive may meet the unplugged board before the disconnect
    bus.unplug(board);
    ASSERT_TRUE(runMainLoopUntil([&] { return !ui.isConnected(); }, 2s));
    ui.leds().push(42, Color{.green = 0x42, .red = 0, .blue = 0});
    ui.pushFanSpeed(70);

    FakeBoard& again = bus.plug(FakeBoard::controlBoard());
    ASSERT_TRUE(runMainLoopUntil([&] { return received(again).messages.size() >= 109; }, 2s));
    const auto messages = received(again).messages;
    EXPECT_EQ(messages[42], Usb::OutMessage{(Usb::SetLed{.index = 42, .green = 0x42, .red = 0, .blue = 0})});
    EXPECT_EQ(messages[108], Usb::OutMessage{Usb::SetFanSpeed{70}});
}

TEST_F(HwUITest, FanPercentGoesToTheBoardWhenItChanges) {
    setFanPercent(40);
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Ui::Hw::HwUI ui(dependencies);
    ASSERT_TRUE(runMainLoopUntil([&] { return received(board).messages.size() >= 109; }, 2s));
    EXPECT_EQ(received(board).messages[108], Usb::OutMessage{Usb::SetFanSpeed{40}});
    const auto fanMessages = [&] {
        const auto messages = received(board).messages;
        std::vector<Usb::OutMessage> fan;
        std::copy_if(messages.begin(), messages.end(), std::back_inserter(fan),
                     [](const Usb::OutMessage& m) { return std::holds_alternative<Usb::SetFanSpeed>(m); });
        return fan;
    };
    board.outFrames.clear();
    setFanPercent(60);
    setFanPercent(60);
    runMainLoopFor(50ms);
    EXPECT_EQ(fanMessages(), std::vector<Usb::OutMessage>{Usb::SetFanSpeed{60}});
}

TEST_F(HwUITest, DestroyingWhileConnectedShutsTheInterfaceDown) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    {
        Ui::Hw::HwUI ui(dependencies);
        ASSERT_TRUE(runMainLoopUntil([&] { return ui.isConnected(); }, 2s));
    }
    EXPECT_EQ(board.releases, 1);
    EXPECT_EQ(board.closes, 1);
    const auto frames = board.outFrames.size();
    runMainLoopFor(300ms);
    EXPECT_EQ(board.outFrames.size(), frames);  // no keep-alive after destruction
    EXPECT_EQ(bus.misuse(), 0);
}
}  // namespace
