/*
 * Checks how the MIDI monitor turns scans of the cards into found and lost reports. The fixture
 * writes each report as text into one list, so a test can compare both content and order. start()
 * reports at once what is already there; later changes arrive through the main loop or by a direct
 * rescan().
 */
#include "midi/Monitor.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/midi/FakeMidi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using namespace std::chrono_literals;
using Entry = Midi::Monitor::Entry;

int count(const std::string& text, const std::string& part) {
    int n = 0;
    // Stepping on by one character counts overlapping matches too, so "aa" is found twice in
    // "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class MonitorTest : public ::testing::Test {
protected:
    Midi::Monitor& start() {
        monitor = std::make_unique<Midi::Monitor>(
            [this](const Entry& e) {
                events.push_back("found " + e.name + " " + std::to_string(e.subdevice));
            },
            [this](const Entry& e) {
                events.push_back("lost " + e.name + " " + std::to_string(e.subdevice));
            });
        monitor->start();
        return *monitor;
    }

    TestSupport::FakeMidiPlatform fake;
    std::vector<std::string> events;
    // Declared last so that it is destroyed first: its callbacks write to events.
    std::unique_ptr<Midi::Monitor> monitor;
};

TEST_F(MonitorTest, PlugInAndOutAreReportedOnceEach) {
    fake.addCard(0, "Board", "Board", {{0, 2}});
    TestSupport::LogCapture log;
    start();
    EXPECT_EQ(events, (std::vector<std::string>{"found Board 0", "found Board 1"}));

    fake.addCard(3, "Keys", "Keys");
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return events.size() == 3; }, 10s));
    TestSupport::runMainLoopFor(300ms);  // the burst of directory events gives no second report
    EXPECT_EQ(events.back(), "found Keys 0");
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(count(log.out(), "Found midi device Keys"), 1) << log.out();

    fake.removeCard(3);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return events.size() == 4; }, 10s));
    TestSupport::runMainLoopFor(300ms);
    EXPECT_EQ(events.back(), "lost Keys 0");
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(count(log.out(), "Lost midi device Keys"), 1) << log.out();
}

TEST_F(MonitorTest, LossesComeFirstAndAnIdenticalScanIsSilent) {
    fake.addCard(0, "Zeta", "Zeta");
    start();
    // The main loop does not run between these changes and rescan(), so one scan meets both. Alpha
    // sorts before Zeta, so a report in name order would fail here.
    fake.removeCard(0);
    fake.addCard(1, "Alpha", "Alpha");
    events.clear();
    TestSupport::LogCapture log;
    monitor->rescan();
    EXPECT_EQ(events, (std::vector<std::string>{"lost Zeta 0", "found Alpha 0"}));
    log.clear();
    monitor->rescan();
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(log.out(), "");
}

TEST_F(MonitorTest, EntriesAndPortNames) {
    fake.addCard(0, "Card", "CardId", {{0, 1}, {2, 1}});
    std::vector<Entry> found;
    Midi::Monitor m([&](const Entry& e) { found.push_back(e); }, {});
    m.start();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (Entry{"Card", "CardId", 0, 0, "CardId"}));
    EXPECT_EQ(found[1].device, 2);
    EXPECT_EQ(Midi::portName(found[1]), "hw:CardId,2,0");
    // The full name would be 3 + 200 + 4 = 207 characters and is cut to 127, which loses the
    // device numbers. The first two fields are empty, so the length also shows that the last field
    // supplies the card part.
    EXPECT_EQ(Midi::portName(Entry{"", "", 3, 1, std::string(200, 'c')}).size(), 127u);
}

// There is no fake platform here, so this passes only on a machine where ALSA lists no MIDI
// device.
TEST(MonitorWithAlsa, FindsNothingHere) {
    int reports = 0;
    Midi::Monitor monitor([&](const Entry&) { ++reports; }, [&](const Entry&) { ++reports; });
    monitor.start();
    EXPECT_EQ(reports, 0);
}
}  // namespace
