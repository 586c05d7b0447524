// The whole road of the USB board: a transfer from the simulated board through the transport, the
// protocol, the input queue and the real controller into the core, and the LEDs that changed back
// to the board.
#include "core/Api.h"
#include "support/MainLoop.h"
#include "support/graph/TestDependencies.h"
#include "support/usb/FakeUsbBus.h"
#include "ui/controller/Controller.h"
#include "ui/hw-ui/HwUI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace {
using namespace std::chrono_literals;
using Color = Ui::Hw::LedState::Color;
using TestSupport::FakeBoard;
using TestSupport::runMainLoopFor;
using TestSupport::runMainLoopUntil;
using T = Core::TileParameterId;

void append(std::vector<std::uint8_t>& transfer, const Usb::InMessage& message) {
    const auto encoded = Usb::encodeMessage(message);
    transfer.insert(transfer.end(), encoded.view().begin(), encoded.view().end());
}

void selectPage(Ui::Controller& controller, Ui::Page page) {
    Reactive::Deferrer scope;
    controller.selectPage(page);
}

float delaySend(Dependencies& dependencies) {
    return std::get<float>(dependencies.getCoreApi()->getParameter(Core::Address(0), T::DelaySend));
}

TEST(BoardEndToEnd, FiftyKnobTurnsInOneTransferAreOneIncrementAndTheChangedLedsGoBack) {
    TestSupport::FakeUsbBus bus;
    TestSupport::TestDependencies dependencies;
    Ui::Controller& controller = *dependencies.getUiController();
    selectPage(controller, Ui::Page::Channel);  // knob 0: the delay send of the selected tile
    {
        Reactive::Deferrer scope;
        dependencies.getCoreApi()->setParameter(Core::Address(0), T::DelaySend, Core::ParameterValue{-60.f});
    }

    // What one turn by the sum does, on a graph of its own.
    TestSupport::TestDependencies reference;
    selectPage(*reference.getUiController(), Ui::Page::Channel);
    {
        Reactive::Deferrer scope;
        reference.getCoreApi()->setParameter(Core::Address(0), T::DelaySend, Core::ParameterValue{-60.f});
        reference.getUiController()->onErpInc(Ui::knob(0), 50);
    }
    ASSERT_NE(delaySend(reference), -60.f);

    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Ui::Hw::HwUI ui(dependencies);
    ASSERT_TRUE(runMainLoopUntil([&] { return ui.isConnected(); }, 2s));
    runMainLoopFor(100ms);  // the full resend has gone out
    board.outFrames.clear();

    int reads = 0;
    Reactive::Computations computations;
    computations.add([&] {
        delaySend(dependencies);
        ++reads;
    });
    std::map<unsigned long, Color> before;
    ui.leds().forEachLed([&](unsigned long i, Color c) { before[i] = c; });

    // Fifty turns, a step press and a press of the first navigation button, in one transfer.
    std::vector<std::uint8_t> transfer;
    for (int i = 0; i < 50; ++i)
        append(transfer, Usb::EncoderEvent{0, 1});
    append(transfer, Usb::ButtonEvent{5, 1});
    append(transfer, Usb::ButtonEvent{64, 1});
    append(transfer, Usb::ButtonEvent{64, 0});
    ASSERT_LE(transfer.size(), Usb::kMaxInTransfer);
    bus.sendIn(board, transfer);
    ASSERT_TRUE(runMainLoopUntil([&] { return controller.getSelectedPage() != Ui::Page::Channel; }, 1s));
    runMainLoopFor(50ms);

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
    std::map<unsigned long, Color> sent;
    std::size_t largest = 0;
    for (const auto& frame : board.outFrames) {
        largest = std::max(largest, frame.size());
        Usb::decodeTransfer<Usb::OutMessage>(frame, [&](const Usb::OutMessage& m) {
            if (const auto* led = std::get_if<Usb::SetLed>(&m))
                sent[led->index] = Color{led->green, led->red, led->blue};
            else
                EXPECT_TRUE(std::holds_alternative<Usb::KeepAlive>(m));
        });
    }
    EXPECT_LE(largest, Usb::kMaxOutTransfer);
    EXPECT_GT(board.outFrames.size(), 1u);
    EXPECT_EQ(sent, changed);
}
}  // namespace
