#include "support/MainLoop.h"
#include "support/graph/TestDependencies.h"
#include "support/usb/FakeUsbBus.h"
#include "ui/controller/HardwareDetection.h"
#include "ui/hw-ui/HwUI.h"

#include <gtest/gtest.h>

namespace {
using namespace std::chrono_literals;

// The wrappers answer once per process, so this executable holds one scenario: the prototype,
// whose board talks MIDI and has a front end of its own.
TEST(PrototypeHardwareTest, UsbFrontEndStaysPassiveEvenWithABoardOnTheBus) {
    Ui::setHardwareProbes({.ttyClassDir = "/nonexistent/sys/class/tty", .prototypeCommand = "exit 0"});
    ASSERT_FALSE(Ui::isLegacyHardware());
    ASSERT_TRUE(Ui::isPrototypeWithMidiUi());
    EXPECT_FALSE(Ui::hasFrontPanelPotis());

    TestSupport::FakeUsbBus bus;
    TestSupport::FakeBoard& board = bus.plug(TestSupport::FakeBoard::controlBoard());
    TestSupport::TestDependencies dependencies;
    {
        Ui::Hw::HwUI usb(dependencies);
        EXPECT_FALSE(usb.isActive());
        usb.leds().push(3, {.green = 1, .red = 2, .blue = 3});  // nothing to send it to
        usb.pushFanSpeed(50);
        TestSupport::runMainLoopFor(700ms);  // two probe periods and more than two keep-alives
    }
    EXPECT_EQ(board.opens, 0);
    EXPECT_TRUE(board.outFrames.empty());
    EXPECT_EQ(bus.misuse(), 0);
}
}  // namespace
