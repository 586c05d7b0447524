#include "../FakeSysfs.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "ui/controller/HardwareDetection.h"

#include <gtest/gtest.h>

namespace {

// The wrappers answer once per process, so this executable holds one scenario: legacy hardware.
TEST(StoredHardwareAnswersTest, LegacyHardwareHasNoPotisAndSkipsThePrototypeProbe) {
    TestSupport::FakeSysfs sysfs;
    sysfs.addTty("ttyACM3", {});
    TestSupport::TempDir scratch;
    const auto marker = scratch / "prototype-probe-ran";
    Ui::setHardwareProbes({.ttyClassDir = sysfs.ttyDir(),
                           .devicePrefix = "/dev/",
                           .prototypeCommand = "/bin/sh -c 'touch " + marker.string() + "'"});

    TestSupport::LogCapture log;
    EXPECT_FALSE(Ui::hasFrontPanelPotis());
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(Ui::isLegacyHardware());
    EXPECT_EQ(Ui::findLegacyHwUiPort(), "/dev/ttyACM3");
    EXPECT_EQ(log.out(), "");  // a found port is logged by the board when it opens it

    // Later changes of the hardware or of the probes are not seen.
    std::filesystem::remove_all(sysfs.ttyDir());
    EXPECT_EQ(Ui::findLegacyHwUiPort(), "/dev/ttyACM3");

    // The prototype probe runs on its own first call only (the fake command succeeds: status 0).
    EXPECT_TRUE(Ui::isPrototypeWithMidiUi());
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);
    EXPECT_TRUE(Ui::isPrototypeWithMidiUi());
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(Ui::hasFrontPanelPotis());
}
}  // namespace
