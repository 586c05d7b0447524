/*
 * Runs the USB front end against a simulated board and judges it by the transfers that board
 * recorded. On connection the front end sends its full state, 108 LEDs and then the fan speed, and
 * from then on changes and keep-alives. Tests therefore wait for 109 messages before they clear
 * the record and look at what follows. The last test also sends input from the board and follows
 * it through the controller and core back to the LEDs.
 */
#include "core/Api.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/graph/TestDependencies.h"
#include "support/usb/FakeUsbBus.h"
#include "ui/controller/Controller.h"
#include "ui/hw-ui/HwUI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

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

// Decodes the whole record anew on each call, so it can be polled inside a wait; clearing
// outFrames restarts the message count at zero.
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
    // Lets the controller's fan take one reading of `millidegrees` from its temperature file and
    // returns the percent it settled on.
    unsigned heatTo(int millidegrees) {
        // The temporary stream is closed at the end of this statement, so the reading is in the
        // file before update() looks for it.
        std::ofstream(dependencies.cpuTemperatureFile()) << millidegrees << '\n';
        Ui::FanController& fan = dependencies.getUiController()->getFanController();
        {
            // The scope has to close before the percent is read below.
            Reactive::Deferrer scope;
            fan.update();
        }
        return fan.getFanPercent().get();
    }

    // Declared before the front ends that the tests create as locals, so bus and dependencies
    // outlive them.
    TestSupport::FakeUsbBus bus;
    TestSupport::TestDependencies dependencies;
};

TEST_F(HwUITest, ConnectionSendsAllLedsThenTheFanBeforeAnythingElse) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Ui::Hw::HwUI ui(dependencies);
    EXPECT_TRUE(ui.isActive());
    // Pushed before the main loop has run, so these values have to arrive as part of the full
    // resend. Indices 5 and 100 lie near its two ends.
    ui.leds().push(5, Color{.green = 1, .red = 2, .blue = 3});
    ui.leds().push(100, Color{.green = 10, .red = 20, .blue = 30});
    ui.pushFanSpeed(40);
    // 108 LEDs plus one fan message make 109; the fan therefore sits at index 108.
    ASSERT_TRUE(runMainLoopUntil([&] { return received(board).messages.size() >= 109; }, 10s));
    const Received r = received(board);
    EXPECT_LE(r.largestTransfer, 64u);
    for (unsigned i = 0; i < 108; ++i) {
        SCOPED_TRACE(i);
        const auto* led = std::get_if<Usb::SetLed>(&r.messages[i]);
        ASSERT_TRUE(led);
        EXPECT_EQ(led->index, i);
        // Compared with the front end's own state rather than fixed colours, since the controller
        // may have lit LEDs besides the two pushed here.
        const Color expected = ui.leds().at(i);
        EXPECT_EQ((Color{led->green, led->red, led->blue}), expected);
    }
    EXPECT_EQ(r.messages[108], Usb::OutMessage{Usb::SetFanSpeed{40}});
}

TEST_F(HwUITest, SendsChangesWhileConnectedAndAKeepAliveEveryQuarterSecond) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Ui::Hw::HwUI ui(dependencies);
    ASSERT_TRUE(runMainLoopUntil([&] { return received(board).messages.size() >= 109; }, 10s));
    // Drops the full resend, so that index 0 below is the first change and not LED 0.
    board.outFrames.clear();
    const auto start = std::chrono::steady_clock::now();
    ui.leds().push(7, Color{.green = 9, .red = 8, .blue = 7});
    ui.pushFanSpeed(60);
    const auto keepAlives = [&] {
        const auto messages = received(board).messages;
        return std::count(messages.begin(), messages.end(), Usb::OutMessage{Usb::KeepAlive{}});
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return keepAlives() >= 2; }, 10s));
    // The division is a whole-number one: after 260 ms it gives 1, so two keep-alives are allowed,
    // one just after the start and one a period later.
    const auto took = std::chrono::steady_clock::now() - start;
    const auto messages = received(board).messages;
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[0], Usb::OutMessage{(Usb::SetLed{.index = 7, .green = 9, .red = 8, .blue = 7})});
    EXPECT_EQ(messages[1], Usb::OutMessage{Usb::SetFanSpeed{60}});
    // A quarter second apart: a loaded machine only makes them later.
    EXPECT_LE(keepAlives(), 1 + took / 250ms);
    // The LED and the fan speed account for the 2; any further message, such as a repeated LED,
    // breaks the sum.
    EXPECT_EQ(keepAlives() + 2, static_cast<long>(messages.size()));
}

TEST_F(HwUITest, ChangeWhileUnpluggedArrivesOnlyWithTheNextResend) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Ui::Hw::HwUI ui(dependencies);
    ASSERT_TRUE(runMainLoopUntil([&] { return ui.isConnected(); }, 10s));
    TestSupport::LogCapture log;  // a keep-alive may meet the unplugged board before the disconnect
    bus.unplug(board);
    // The change must come after the front end has noticed the loss, otherwise it would count as a
    // change while connected.
    ASSERT_TRUE(runMainLoopUntil([&] { return !ui.isConnected(); }, 10s));
    ui.leds().push(42, Color{.green = 0x42, .red = 0, .blue = 0});
    ui.pushFanSpeed(70);

    FakeBoard& again = bus.plug(FakeBoard::controlBoard());
    // The messages are read from the newly plugged board, whose record starts with the resend.
    // LEDs go out in index order, so LED 42 is message 42.
    ASSERT_TRUE(runMainLoopUntil([&] { return received(again).messages.size() >= 109; }, 10s));
    const auto messages = received(again).messages;
    EXPECT_EQ(messages[42], Usb::OutMessage{(Usb::SetLed{.index = 42, .green = 0x42, .red = 0, .blue = 0})});
    EXPECT_EQ(messages[108], Usb::OutMessage{Usb::SetFanSpeed{70}});
}

TEST_F(HwUITest, FanPercentGoesToTheBoardWhenItChanges) {
    // Heated before the front end exists, so the percent can reach the board only through the
    // initial state, not as a change.
    const unsigned warm = heatTo(54000);
    ASSERT_GT(warm, 0u);
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Ui::Hw::HwUI ui(dependencies);
    ASSERT_TRUE(runMainLoopUntil([&] { return received(board).messages.size() >= 109; }, 10s));
    EXPECT_EQ(received(board).messages[108],
              Usb::OutMessage{Usb::SetFanSpeed{static_cast<std::uint8_t>(warm)}});
    // Filters out keep-alives, which may arrive at any moment among the fan messages.
    const auto fanMessages = [&] {
        const auto messages = received(board).messages;
        std::vector<Usb::OutMessage> fan;
        std::copy_if(messages.begin(), messages.end(), std::back_inserter(fan),
                     [](const Usb::OutMessage& m) { return std::holds_alternative<Usb::SetFanSpeed>(m); });
        return fan;
    };
    board.outFrames.clear();
    const unsigned hot = heatTo(58000);
    ASSERT_GT(hot, warm);
    EXPECT_EQ(heatTo(58000), hot);  // the same reading again sends nothing more
    ASSERT_TRUE(runMainLoopUntil([&] { return !fanMessages().empty(); }, 10s));
    // Waits on after the first message, so that a second one caused by the repeated reading would
    // be recorded and fail the comparison.
    runMainLoopFor(50ms);
    EXPECT_EQ(fanMessages(), std::vector<Usb::OutMessage>{Usb::SetFanSpeed{static_cast<std::uint8_t>(hot)}});
}

TEST_F(HwUITest, DestroyingWhileConnectedShutsTheInterfaceDown) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    {
        Ui::Hw::HwUI ui(dependencies);
        ASSERT_TRUE(runMainLoopUntil([&] { return ui.isConnected(); }, 10s));
    }
    // The loop has not run since the destructor, so releasing and closing must have happened
    // inside it.
    EXPECT_EQ(board.releases, 1);
    EXPECT_EQ(board.closes, 1);
    const auto frames = board.outFrames.size();
    // 300 ms is longer than the quarter second between keep-alives, so a timer left running would
    // have added a frame.
    runMainLoopFor(300ms);
    EXPECT_EQ(board.outFrames.size(), frames);  // no keep-alive after destruction
    EXPECT_EQ(bus.misuse(), 0);
}
// The whole road of the USB board: a transfer from the simulated board through the transport, the
// protocol, the input queue and the real controller into the core, and the LEDs that changed back
// to the board.
void append(std::vector<std::uint8_t>& transfer, const Usb::InMessage& message) {
    // Held in a local so that both ends of the inserted range refer to the same live bytes.
    const auto encoded = Usb::encodeMessage(message);
    transfer.insert(transfer.end(), encoded.view().begin(), encoded.view().end());
}

void selectPage(Ui::Controller& controller, Ui::Page page) {
    Reactive::Deferrer scope;
    controller.selectPage(page);
}

float delaySend(Dependencies& dependencies) {
    return std::get<float>(
        dependencies.getCoreApi()->getParameter(Core::Address(0), Core::TileParameterId::DelaySend));
}

TEST(BoardEndToEnd, FiftyKnobTurnsInOneTransferAreOneIncrementAndTheChangedLedsGoBack) {
    TestSupport::FakeUsbBus bus;
    TestSupport::TestDependencies dependencies;
    Ui::Controller& controller = *dependencies.getUiController();
    selectPage(controller, Ui::Page::Channel);  // knob 0: the delay send of the selected tile
    {
        Reactive::Deferrer scope;
        dependencies.getCoreApi()->setParameter(Core::Address(0), Core::TileParameterId::DelaySend,
                                                Core::ParameterValue{-60.f});
    }

    // What one turn by the sum does, on a graph of its own.
    TestSupport::TestDependencies reference;
    // The reference starts from the same page and the same -60 as the graph under test, because
    // the size of an increment may depend on where it begins.
    selectPage(*reference.getUiController(), Ui::Page::Channel);
    {
        Reactive::Deferrer scope;
        reference.getCoreApi()->setParameter(Core::Address(0), Core::TileParameterId::DelaySend,
                                             Core::ParameterValue{-60.f});
        reference.getUiController()->onErpInc(Ui::knob(0), 50);
    }
    // If the increment had no effect, the comparison further down would pass even with the turns
    // lost.
    ASSERT_NE(delaySend(reference), -60.f);

    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Ui::Hw::HwUI ui(dependencies);
    ASSERT_TRUE(runMainLoopUntil([&] { return ui.isConnected(); }, 10s));
    ASSERT_TRUE(runMainLoopUntil([&] { return received(board).messages.size() >= 109; }, 10s))
        << "the full resend has gone out";
    board.outFrames.clear();

    int reads = 0;
    Reactive::Computations computations;
    // Runs once when added and again when the delay send changes. Fifty separate increments would
    // push the count far beyond 2.
    computations.add([&] {
        delaySend(dependencies);
        ++reads;
    });
    std::map<unsigned long, Color> before;
    // Taken after the resend and before the input, so the difference to the later state is exactly
    // what the batch changed.
    ui.leds().forEachLed([&](unsigned long i, Color c) { before[i] = c; });

    // Fifty turns, a step press and a press of the first navigation button, in one transfer.
    std::vector<std::uint8_t> transfer;
    // The order matters: the turns come first while knob 0 still means the delay send, and the
    // button that leaves the page comes last.
    for (int i = 0; i < 50; ++i)
        append(transfer, Usb::EncoderEvent{0, 1});
    append(transfer, Usb::ButtonEvent{5, 1});
    append(transfer, Usb::ButtonEvent{64, 1});
    append(transfer, Usb::ButtonEvent{64, 0});
    ASSERT_LE(transfer.size(), Usb::kMaxInTransfer);
    bus.sendIn(board, transfer);
    // The page change stems from the last press, so once it is visible the turns and the step
    // before it have been handled.
    ASSERT_TRUE(runMainLoopUntil([&] { return controller.getSelectedPage() != Ui::Page::Channel; }, 10s));

    EXPECT_FLOAT_EQ(delaySend(dependencies), delaySend(reference));
    EXPECT_EQ(reads, 2);  // the first run, then one for the whole batch
    EXPECT_TRUE(dependencies.getCoreApi()->getStepsThatAreSet(Core::Address(0)).test(5));

    // Exactly the LEDs that changed come back, with their new colours, in transfers of at most 64 bytes.
    std::map<unsigned long, Color> changed;
    ui.leds().forEachLed([&](unsigned long i, Color c) {
        if (before[i] != c)
            changed[i] = c;
    });
    EXPECT_GT(changed.size(), 10u);  // more than one transfer holds
    EXPECT_TRUE(changed.contains(5));
    // Keyed by LED index, so an LED sent twice counts once and its latest colour wins.
    const auto sentLeds = [&] {
        std::map<unsigned long, Color> sent;
        for (const auto& frame : board.outFrames) {
            Usb::decodeTransfer<Usb::OutMessage>(frame, [&](const Usb::OutMessage& m) {
                if (const auto* led = std::get_if<Usb::SetLed>(&m))
                    sent[led->index] = Color{led->green, led->red, led->blue};
            });
        }
        return sent;
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return sentLeds().size() >= changed.size(); }, 10s));
    // Gives surplus messages time to arrive; an LED that did not change would then make sent
    // differ from changed.
    runMainLoopFor(50ms);
    const std::map<unsigned long, Color> sent = sentLeds();
    std::size_t largest = 0;
    for (const auto& frame : board.outFrames) {
        largest = std::max(largest, frame.size());
        Usb::decodeTransfer<Usb::OutMessage>(frame, [&](const Usb::OutMessage& m) {
            // A fan message here would mean that the front end repeated state that had not
            // changed.
            EXPECT_TRUE(std::holds_alternative<Usb::SetLed>(m) || std::holds_alternative<Usb::KeepAlive>(m));
        });
    }
    EXPECT_LE(largest, Usb::kMaxOutTransfer);
    EXPECT_GT(board.outFrames.size(), 1u);
    EXPECT_EQ(sent, changed);
}
}  // namespace
