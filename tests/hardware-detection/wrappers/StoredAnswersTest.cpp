#include "../FakeSysfs.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "support/graph/TestDependencies.h"
#include "support/usb/FakeUsbBus.h"
#include "ui/controller/HardwareDetection.h"
#include "ui/hw-ui/HwUI.h"
#include "ui/hw-ui/LegacyUI.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {
using namespace std::chrono_literals;

// The wrappers answer once per process, so this executable holds one scenario: legacy hardware,
// whose serial board is a pseudo-terminal that the fake sysfs tree names.
TEST(StoredHardwareAnswersTest, LegacyHardwareIsServedByTheSerialBoardOnly) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::filesystem::path slave = ptsname(master);
    fcntl(master, F_SETFL, O_NONBLOCK);

    TestSupport::FakeSysfs sysfs;
    sysfs.addTty(slave.filename().string(), {});
    TestSupport::TempDir scratch;
    const auto marker = scratch / "prototype-probe-ran";
    Ui::setHardwareProbes({.ttyClassDir = sysfs.ttyDir(),
                           .devicePrefix = slave.parent_path().string() + "/",
                           .prototypeCommand = "/bin/sh -c 'touch " + marker.string() + "'"});

    TestSupport::LogCapture log;
    EXPECT_FALSE(Ui::hasFrontPanelPotis());
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(Ui::isLegacyHardware());
    EXPECT_EQ(Ui::findLegacyHwUiPort(), slave.string());
    EXPECT_EQ(log.out(), "");  // a found port is logged by the board when it opens it

    {
        // The USB front end stays passive even with a board on the bus; the serial one opens the port.
        TestSupport::FakeUsbBus bus;
        TestSupport::FakeBoard& board = bus.plug(TestSupport::FakeBoard::controlBoard());
        TestSupport::TestDependencies dependencies;
        Ui::Hw::LegacyUI legacy(dependencies);
        Ui::Hw::HwUI usb(dependencies);
        EXPECT_FALSE(usb.isActive());
        TestSupport::runMainLoopFor(700ms);
        EXPECT_EQ(board.opens, 0);
        EXPECT_TRUE(board.outFrames.empty());
        EXPECT_NE(log.out().find("Legacy hardware UI found at  " + slave.string() + " \n"),
                  std::string::npos);
        char frame[512];
        EXPECT_EQ(read(master, frame, sizeof frame), 384);
    }
    TestSupport::runMainLoopFor(5ms);  // the cancelled line read completes and lets go of the stream
    close(master);

    // Later changes of the hardware are not seen.
    std::filesystem::remove_all(sysfs.ttyDir());
    EXPECT_EQ(Ui::findLegacyHwUiPort(), slave.string());

    // The prototype probe runs on its own first call only (the fake command succeeds: status 0).
    EXPECT_TRUE(Ui::isPrototypeWithMidiUi());
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);
    EXPECT_TRUE(Ui::isPrototypeWithMidiUi());
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(Ui::hasFrontPanelPotis());
}
}  // namespace
