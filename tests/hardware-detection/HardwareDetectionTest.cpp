/*
 * Tests the two hardware probes against substitutes for the machine. The legacy probe walks a
 * temporary sysfs tree and returns the device prefix plus the name of a matching tty, or an empty
 * string. The prototype probe runs a shell command and turns its exit status into a bool, so its
 * tests change PATH to control what that command finds.
 */
#include "FakeSysfs.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "ui/controller/HardwareDetection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {
using TestSupport::FakeSysfs;

TEST(LegacyProbeTest, MatchesOnlyTheExactIdentification) {
    struct Case {
        const char* name;
        FakeSysfs::Usb usb;
        bool matches;
    };
    // Fields left out of a designated initializer keep the matching defaults of Usb, so a failing
    // case differs from the legacy board in one file only.
    const std::vector<Case> cases = {
        {"the legacy board", {}, true},
        {"product text without the mark", {.productText = "USB Serial\n"}, false},
        {"mark in another case", {.productText = "Tavrel hwui\n"}, false},
        {"vendor followed by a blank", {.vendor = "0483 \n"}, false},
        {"other product id", {.product = "5741\n"}, false},
        {"empty vendor file", {.vendor = ""}, false},
        {"mark anywhere in the text", {.productText = "HWUI"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysfs sysfs;
        // This tty has no device link; the probe has to pass over it and still find the board,
        // whichever entry the walk meets first.
        sysfs.addVirtualTty("tty0");
        sysfs.addTty("ttyACM0", c.usb);
        TestSupport::LogCapture log;
        EXPECT_EQ(Ui::probeLegacyHwUiPort(sysfs.ttyDir(), "/dev/"), c.matches ? "/dev/ttyACM0" : "");
    }
}

TEST(LegacyProbeTest, NoTtyDirectoryLogsOneInfoLine) {
    TestSupport::TempDir empty;
    TestSupport::LogCapture log;
    EXPECT_EQ(Ui::probeLegacyHwUiPort(empty / "sys/class/tty", "/dev/"), "");
    // The line is searched for rather than compared whole because text may precede it; the newline
    // count then rules out a second line.
    const std::string out = log.out();
    EXPECT_NE(out.find(" Info:  No legacy hardware UI on the bus, running as current hardware \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(log.err(), "");
}

TEST(LegacyProbeTest, FirstMatchOfTheWalkWins) {
    FakeSysfs sysfs;
    sysfs.addTty("ttyACM0", {});
    sysfs.addTty("ttyACM1", {});
    std::string first;
    // Directory order is unspecified, so the expected name comes from a walk of the same unchanged
    // directory instead of being assumed to be ttyACM0.
    for (const auto& entry : std::filesystem::directory_iterator(sysfs.ttyDir())) {
        first = entry.path().filename().string();
        break;
    }
    TestSupport::LogCapture log;
    EXPECT_EQ(Ui::probeLegacyHwUiPort(sysfs.ttyDir(), "/fake/dev/"), "/fake/dev/" + first);
    EXPECT_EQ(log.out(), "");
}

// A fake `aplay` first on PATH stands in for the sound card list.
class PrototypeProbeTest : public testing::Test {
protected:
    // Copied into a string because a later setenv may invalidate the pointer that getenv returned.
    void SetUp() override { m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : ""; }
    void TearDown() override { setenv("PATH", m_oldPath.c_str(), 1); }

    // Overwrites the script and builds PATH from the saved value, so repeated calls replace the
    // card list without lengthening PATH. The list sits in single quotes in the script and must
    // not contain one.
    void fakeAplay(const std::string& cardList) {
        const auto script = bin / "aplay";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' '" << cardList << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        setenv("PATH", (bin.path().string() + ":" + m_oldPath).c_str(), 1);
    }

    TestSupport::TempDir bin;
    std::string m_oldPath;
};

TEST_F(PrototypeProbeTest, ExitStatusOfTheCardListDecides) {
    // A pipeline reports the status of its last command, here grep: 0 if the card name was found,
    // nonzero otherwise.
    const std::string command = "/bin/sh -c 'aplay -l | grep MAYA44 >/dev/null'";
    fakeAplay("card 1: MAYA44 [ESI Maya44], device 0: ICE1724");
    EXPECT_TRUE(Ui::probePrototypeWithMidiUi(command));
    fakeAplay("card 0: PCH [HDA Intel PCH], device 0: ALC3246 Analog");
    EXPECT_FALSE(Ui::probePrototypeWithMidiUi(command));
    setenv("PATH", (bin / "nothing-here").c_str(), 1);  // no aplay at all
    EXPECT_FALSE(Ui::probePrototypeWithMidiUi("/bin/sh -c 'aplay -l 2>/dev/null | grep MAYA44'"));
}
}  // namespace
