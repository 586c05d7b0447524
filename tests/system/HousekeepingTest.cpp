/*
 * Checks the display backlight, the fan control, the service access switch and the choice of a
 * network address without the real hardware or services. The classes work on files in a temporary
 * directory, a shell script stands in for sudo, and hand-built interface lists replace the
 * system's own. Tests write an input file or change a setting, let the code react, and compare the
 * resulting file, log, status text or returned value. The service access tests must also turn the
 * main loop, because script results and state file readings arrive there.
 */
#include "core/Api.h"
#include "debug-log/Measurements.h"
#include "support/ChildProcesses.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "support/graph/TestDependencies.h"
#include "system/DisplayBacklight.h"
#include "system/FanController.h"
#include "system/Network.h"
#include "system/ServiceAccessController.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// A file that is missing or cannot be opened reads as an empty string, so a comparison with ""
// does not prove that the file exists.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so the text
// is in the file before the next line runs.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(DisplayBacklight, WritesTheLevelAndReplacesTheOldContent) {
    TestSupport::TempDir dir;
    const auto file = dir / "brightness";
    // The level is the fraction times 255, rounded to the nearest whole number: 0.05 gives 12.75
    // and so 13, 0.75 gives 191.25 and so 191. Fractions outside 0 to 1 are clamped, hence 255 for
    // 1.5 and 0 for -0.2.
    const std::vector<std::pair<float, std::string>> cases{{0.f, "0"},   {0.05f, "13"}, {0.1f, "26"},
                                                           {0.3f, "77"}, {0.5f, "128"}, {0.75f, "191"},
                                                           {1.f, "255"}, {1.5f, "255"}, {-0.2f, "0"}};
    for (const auto& [fraction, expected] : cases) {
        // Longer than every expected value, so a write that did not truncate would leave a visible
        // tail.
        writeFile(file, "old content that is longer\n");
        Core::writeBacklight(file, fraction);
        EXPECT_EQ(readFile(file), expected) << fraction;
    }
    writeFile(file, "77");
    // A fraction that is not a number has no level, so the file must keep what it had.
    Core::writeBacklight(file, std::nanf(""));
    EXPECT_EQ(readFile(file), "77");
}

TEST(DisplayBacklight, FollowsTheSettingFromConstruction) {
    TestSupport::TempDir dir;
    const auto file = dir / "brightness";
    writeFile(file, "garbage\n");
    TestSupport::TestDependencies graph;
    auto* api = graph.getCoreApi();
    // Set before the backlight exists: the first check below passes only if construction itself
    // writes the current setting.
    api->setParameter(Core::SettingParameterId::DisplayBrightness, 0.5f);
    TestSupport::LogCapture log;
    {
        Core::DisplayBacklight backlight(graph, file);
        EXPECT_EQ(readFile(file), "128");
        api->setParameter(Core::SettingParameterId::DisplayBrightness, 1.f);
        EXPECT_EQ(readFile(file), "255");
        api->setParameter(Core::SettingParameterId::DisplayBrightness, 0.f);
        // The lowest setting ends at 13, the level writeBacklight() gives for 0.05, although that
        // function turns a plain 0 into 0. The lower limit is therefore applied before the value
        // reaches it.
        EXPECT_EQ(readFile(file), "13");
    }
    // The backlight is gone by now, so the change must not reach the file; a subscription left
    // behind would write 77.
    api->setParameter(Core::SettingParameterId::DisplayBrightness, 0.3f);
    EXPECT_EQ(readFile(file), "13");
    EXPECT_EQ(log.out(), "");
    EXPECT_EQ(log.err(), "");
}

TEST(DisplayBacklight, MissingFileIsSilentUnwritableFileWarnsOnce) {
    TestSupport::TempDir dir;
    TestSupport::TestDependencies graph;
    auto* api = graph.getCoreApi();
    {
        // As on a machine without the LED device: not even its folder exists.
        TestSupport::LogCapture log;
        Core::DisplayBacklight backlight(graph, dir / "display-backlight" / "brightness");
        api->setParameter(Core::SettingParameterId::DisplayBrightness, 0.7f);
        EXPECT_EQ(log.out() + log.err(), "");
    }
    const auto unwritable = dir / "unwritable";
    writeFile(unwritable, "5");
    chmod(unwritable.c_str(), 0444);
    // The child below may have given up root and must still be able to reach the file through this
    // directory.
    chmod(dir.path().c_str(), 0755);
    // Root may write anything, so the check runs in a child that gives up root first; the child
    // hands its log on standard error, where the death test reads it.
    const std::string expected = " Warning:  No write access to " + unwritable.string() +
                                 " - the display brightness will not follow the setting \n";
    // The exit status tells the outcomes apart: 3 if root could not be given up, 4 if the file
    // changed, 0 if it kept its content. The log is copied out while the capture lives and printed
    // only after it has ended, so it reaches the real standard error. The explicit flush comes
    // before _Exit(), which runs no cleanup of its own.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && setuid(65534) != 0)
                std::_Exit(3);
            std::string out;
            {
                TestSupport::LogCapture log;
                Core::DisplayBacklight backlight(graph, unwritable);
                api->setParameter(Core::SettingParameterId::DisplayBrightness, 0.2f);
                api->setParameter(Core::SettingParameterId::DisplayBrightness, 0.9f);
                out = log.out() + log.err();
            }
            std::fputs(out.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(readFile(unwritable) == "5" ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), ::testing::HasSubstr(expected));
}

TEST(FanTemperatureCurve, CurvesForThreeSettings) {
    struct Case {
        float setting, temperature;
        int percent;
    };
    // The setting shifts one curve along the temperature axis: half speed lies at 65 degrees for
    // setting 0, 55 for 0.5 and 45 for 1. One degree above that point gives 79 percent in all
    // three, three below gives 5 where it is listed. Settings out of range count as the nearest
    // end, so -3 behaves like 0 and 7 like 1.
    const std::vector<Case> cases{{0.5f, 50, 0},  {0.5f, 52, 5},  {0.5f, 53, 10},  {0.5f, 55, 50},
                                  {0.5f, 56, 79}, {0.5f, 58, 95}, {0.5f, 60, 100}, {0.f, 60, 0},
                                  {0.f, 62, 5},   {0.f, 65, 50},  {0.f, 66, 79},   {0.f, 70, 100},
                                  {1.f, 40, 0},   {1.f, 44, 21},  {1.f, 45, 50},   {1.f, 46, 79},
                                  {1.f, 50, 100}, {-3.f, 65, 50}, {7.f, 45, 50}};
    for (const auto& c : cases) {
        // A curve remembers earlier readings, so each case needs a fresh one.
        Core::FanTemperatureCurve curve;
        EXPECT_EQ(std::lroundf(curve.fractionForTemperature(c.temperature, c.setting) * 100.f), c.percent)
            << c.setting << " " << c.temperature;
    }
}

TEST(FanTemperatureCurve, HysteresisFollowsRisesAndLagsFalls) {
    Core::FanTemperatureCurve curve;
    const std::vector<float> readings{60, 59, 58, 57.9f, 57, 61, 58.5f};
    // A rise is taken over at once, while a fall counts only once it exceeds two degrees, and then
    // the settled value stays two above the reading. From 60, a reading of 58 still settles at 60,
    // 57.9 gives 59.9 and 57 gives 59; after the rise to 61, 58.5 gives 60.5.
    const std::vector<float> settled{60, 60, 60, 59.9f, 59, 61, 60.5f};
    const std::vector<int> percents{100, 100, 100, 100, 98, 100, 100};
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const float before = curve.settle(readings[i]);
        // Settling the same reading again must change nothing, otherwise the repeated calls in
        // this loop would shift the result.
        EXPECT_EQ(curve.settle(readings[i]), before);
        EXPECT_FLOAT_EQ(before, settled[i]) << i;
        // The speed follows the settled temperature, not the raw one: 58 gives 95 percent on a
        // fresh curve in the test above, but 100 here because the settled value is still 60.
        EXPECT_EQ(std::lroundf(curve.fractionForTemperature(readings[i], 0.5f) * 100.f), percents[i]) << i;
    }
}

TEST(FanController, LogsTheMeasurementLineTheDebugLogReads) {
    TestSupport::TempDir dir;
    const auto file = dir / "temp";
    TestSupport::TestDependencies graph;
    graph.getCoreApi()->setParameter(Core::SettingParameterId::FanSpeed, 0.5f);
    Ui::FanController fan(graph, file);
    EXPECT_EQ(fan.getFanPercent().get(), 0);
    // The file holds thousandths of a degree, with or without a newline at the end. The line shows
    // degrees without trailing zeros: 47123 becomes 47.123 and 47500 becomes 47.5.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"47123\n", "fan-control temp_c 47.123 speed_pct 0 "},
        {"47000", "fan-control temp_c 47 speed_pct 0 "},
        {"47500\n", "fan-control temp_c 47.5 speed_pct 0 "},
        {"60000\n", "fan-control temp_c 60 speed_pct 100 "}};
    for (const auto& [content, message] : cases) {
        writeFile(file, content);
        TestSupport::LogCapture log;
        fan.update();
        // The pattern has to match the whole capture, so a second line from the same update would
        // fail too.
        EXPECT_TRUE(
            std::regex_match(log.out(), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d Info:  )" + message + "\n")))
            << log.out();
        // Wraps the logged line as the message of a journal entry and gives it to the debug log's
        // own reader, which ties the two formats together. The final newline is cut off because a
        // JSON string cannot contain a raw one.
        const auto samples =
            DebugLog::samplesFromEntry(R"({"__REALTIME_TIMESTAMP":"1700000000000000","MESSAGE":")" +
                                       log.out().substr(0, log.out().size() - 1) + R"("})");
        ASSERT_EQ(samples.size(), 1u) << log.out();
        EXPECT_EQ(samples[0].chart, "Fan Control");
    }
    // Left by the 60000 reading. The unreadable inputs below must keep this value rather than fall
    // back to 0.
    EXPECT_EQ(fan.getFanPercent().get(), 100);
    // Nothing readable: no line, nothing changes.
    for (const std::string bad : {"", "\n", "garbage", "1e99999", "nan"}) {
        writeFile(file, bad);
        TestSupport::LogCapture log;
        fan.update();
        EXPECT_EQ(log.out() + log.err(), "") << bad;
        EXPECT_EQ(fan.getFanPercent().get(), 100);
    }
    std::filesystem::remove(file);
    TestSupport::LogCapture log;
    fan.update();
    EXPECT_EQ(log.out() + log.err(), "");
}

// A fake sudo first on PATH records its arguments and exits with the status in a file.
class ServiceAccess : public ::testing::Test {
protected:
    // The script writes one argument per line, which is the form the tests compare. It reads its
    // exit status when it runs, so a test can choose the outcome without writing the script again.
    void SetUp() override {
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        writeFile(m_dir / "sudo", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (m_dir / "argv").string() +
                                      "\"\nexit $(cat \"" + (m_dir / "status").string() + "\")\n");
        chmod((m_dir / "sudo").c_str(), 0755);
        // Put in front of the old PATH instead of replacing it, because the script still has to
        // find cat.
        setenv("PATH", (m_dir.path().string() + ":" + m_oldPath).c_str(), 1);
    }
    // The environment belongs to the whole process, so later tests would otherwise find the fake
    // sudo as well.
    void TearDown() override { setenv("PATH", m_oldPath.c_str(), 1); }

    void runScript(Ui::ServiceAccessController& access, bool on, int status) {
        // The status has to be in place and the old argument file gone before setOn(), since the
        // script may start at once and a leftover file would end the first wait too early.
        writeFile(m_dir / "status", std::to_string(status));
        std::filesystem::remove(m_dir / "argv");
        access.setOn(on);
        // The shell creates this file before printf fills it, so its existence shows only that the
        // script has started. The wait for the process to end makes the content complete.
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return std::filesystem::exists(m_dir / "argv"); },
                                                  std::chrono::seconds(10)));
        // The child watch reaps the script and hands its status over.
        ASSERT_TRUE(TestSupport::runMainLoopUntil([] { return TestSupport::childProcesses("sudo") == 0; },
                                                  std::chrono::seconds(10)));
        TestSupport::runMainLoopFor(std::chrono::milliseconds(50));
    }

    TestSupport::TempDir m_dir;
    std::string m_oldPath;
};

TEST_F(ServiceAccess, RunsTheStepScriptThroughSudo) {
    Ui::ServiceAccessController access(m_dir / "state", "/usr/bin/tavrel-service-access-step.sh");
    runScript(access, true, 0);
    EXPECT_EQ(readFile(m_dir / "argv"), "/usr/bin/tavrel-service-access-step.sh\nenable\n");
    EXPECT_EQ(access.getStatusText(), "Connecting...");
    EXPECT_TRUE(access.isOn());
    // The same request with exit status 3: the switch must fall back to off and the text must
    // report the failure.
    runScript(access, true, 3);
    EXPECT_EQ(access.getStatusText(), "Cannot start - contact support");
    EXPECT_FALSE(access.isOn());
    writeFile(m_dir / "state", "active abc\n");
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return access.isOn(); }, std::chrono::seconds(10)));
    // The state file has turned the switch on again, yet the failure text stays.
    EXPECT_EQ(access.getStatusText(), "Cannot start - contact support");
    // Disabling ends the session, as the real step script does; otherwise the state file's next
    // reading would show it active again whatever the script said.
    std::filesystem::remove(m_dir / "state");
    runScript(access, false, 0);
    EXPECT_EQ(readFile(m_dir / "argv"), "/usr/bin/tavrel-service-access-step.sh\ndisable\n");
    EXPECT_EQ(access.getStatusText(), "Off");
}

// "ON" and then at once "OFF": the slow switch-on fails after the switch-off has succeeded. The
// switch-off was asked last, so its outcome stands.
TEST_F(ServiceAccess, ARunThatALaterRequestReplacedIsIgnored) {
    // The second argument is the action, as the first is the step script. Overwriting the file
    // keeps the executable mode that SetUp() gave it.
    writeFile(m_dir / "sudo", "#!/bin/sh\ncd \"" + m_dir.path().string() +
                                  "\"\nif [ \"$2\" = enable ]; then sleep 0.5; touch enabled; exit 3; fi\n"
                                  "touch disabled\nexit 0\n");
    Ui::ServiceAccessController access(m_dir / "state");
    access.setOn(true);
    access.setOn(false);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return std::filesystem::exists(m_dir / "enabled"); },
                                              std::chrono::seconds(10)));
    // The quick switch-off must already have finished here, or the test would not have produced
    // the order it is about.
    ASSERT_TRUE(std::filesystem::exists(m_dir / "disabled"));
    ASSERT_TRUE(TestSupport::runMainLoopUntil([] { return TestSupport::childProcesses("sudo") == 0; },
                                              std::chrono::seconds(10)));
    // Gives the late exit status 3 time to reach the controller, which must not let it replace
    // "Off".
    TestSupport::runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_EQ(access.getStatusText(), "Off");
    EXPECT_FALSE(access.isOn());
}

TEST_F(ServiceAccess, ReadsTheFirstLineOfTheStateFile) {
    Ui::ServiceAccessController access(m_dir / "state");
    writeFile(m_dir / "state", "active x\n");
    // The main loop has not run since the file was written, so the controller cannot have read it
    // yet.
    EXPECT_EQ(access.getStatusText(), "Off");
    // Only the first line counts and it is matched exactly: a trailing space or carriage return
    // makes "connecting" unknown. The session ID is whatever follows "active " and may be empty,
    // but without the space the word is unknown too. An unknown line still counts as on, an empty
    // file as off.
    const std::vector<std::tuple<std::string, bool, std::string>> cases{
        {"", false, "Off"},
        {"connecting", true, "Connecting..."},
        {"connecting\nactive 1\n", true, "Connecting..."},
        {"active abc\n", true, "Active, ID abc"},
        {"active ", true, "Active, ID "},
        {"active", true, "No connection"},
        {"Connecting", true, "No connection"},
        {"connecting ", true, "No connection"},
        {"connecting\r\n", true, "No connection"},
        {"something else", true, "No connection"}};
    // The file is read once a second. Where a case shows what the one before it showed, a state
    // of its own comes between, so that the wait sees a reading of the case's file.
    const auto shows = [&](bool on, const std::string& text) {
        return TestSupport::runMainLoopUntil(
            [&] { return access.isOn() == on && access.getStatusText() == text; }, std::chrono::seconds(10));
    };
    int read = 0;
    for (const auto& [content, on, text] : cases) {
        // For example, "connecting" is followed by a case that shows the same text, so "active
        // between-1" is written and awaited first. The counter keeps every such ID different from
        // the ones before.
        if (access.getStatusText() == text) {
            const std::string id = "between-" + std::to_string(++read);
            writeFile(m_dir / "state", "active " + id + "\n");
            ASSERT_TRUE(shows(true, "Active, ID " + id)) << content;
        }
        writeFile(m_dir / "state", content);
        // The result is not checked here: after a timeout the two expectations below fail and
        // print what was really shown.
        shows(on, text);
        EXPECT_EQ(access.isOn(), on) << content;
        EXPECT_EQ(access.getStatusText(), text) << content;
    }
    std::filesystem::remove(m_dir / "state");
    EXPECT_TRUE(shows(false, "Off"));
}

// One entry for selectFrom(). The address is used only for the families AF_INET and AF_INET6.
struct Interface {
    std::string name;
    int family;
    const char* address;
};

// Builds the linked list that getifaddrs() would return and runs the selection on it. The vectors
// get their full size first, because the entries point into them and into the caller's names, and
// growing would leave those pointers dangling. Other families keep a null address, which
// getifaddrs() may also report.
std::string selectFrom(const std::vector<Interface>& interfaces) {
    std::vector<ifaddrs> entries(interfaces.size());
    std::vector<sockaddr_in> v4(interfaces.size());
    std::vector<sockaddr_in6> v6(interfaces.size());
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        entries[i] = {};
        entries[i].ifa_name = const_cast<char*>(interfaces[i].name.c_str());
        entries[i].ifa_next = i + 1 < interfaces.size() ? &entries[i + 1] : nullptr;
        if (interfaces[i].family == AF_INET) {
            v4[i] = {};
            v4[i].sin_family = AF_INET;
            inet_pton(AF_INET, interfaces[i].address, &v4[i].sin_addr);
            entries[i].ifa_addr = reinterpret_cast<sockaddr*>(&v4[i]);
        } else if (interfaces[i].family == AF_INET6) {
            v6[i] = {};
            v6[i].sin6_family = AF_INET6;
            inet_pton(AF_INET6, interfaces[i].address, &v6[i].sin6_addr);
            entries[i].ifa_addr = reinterpret_cast<sockaddr*>(&v6[i]);
        }
    }
    // No interfaces means a null list head, the same as an empty result from the system.
    return Ui::firstNonLoopbackIPv4(entries.empty() ? nullptr : entries.data());
}

TEST(NetworkAddress, FirstIPv4InterfaceNotNamedLo) {
    EXPECT_EQ(
        selectFrom(
            {{"lo", AF_INET, "127.0.0.1"}, {"eth0", AF_INET6, "fe80::1"}, {"wlan0", AF_INET, "10.1.2.3"}}),
        "10.1.2.3");
    EXPECT_EQ(selectFrom({{"eth0", AF_INET, "192.168.0.7"}, {"wlan0", AF_INET, "10.1.2.3"}}), "192.168.0.7");
    // Only the exact name "lo" is skipped, so "lo0" is accepted even with a 127 address, while the
    // next case rejects "lo" despite its ordinary one. The entry without an address must be passed
    // over.
    EXPECT_EQ(selectFrom({{"dummy", AF_UNSPEC, ""}, {"lo0", AF_INET, "127.0.0.2"}}), "127.0.0.2");
    EXPECT_EQ(selectFrom({{"lo", AF_INET, "10.0.0.1"}}), "");
    EXPECT_EQ(selectFrom({}), "");
    // The machine running the test may have any address or none, so only the form of the result
    // can be checked.
    const std::string own = Ui::Network::getFirstNonLoopbackIPv4();
    in_addr parsed{};
    EXPECT_TRUE(own.empty() || inet_pton(AF_INET, own.c_str(), &parsed) == 1) << own;
}

}  // namespace
