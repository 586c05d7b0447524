/*
 * Checks the path from a journal entry in JSON to measurement samples, layer by layer. The lowest
 * tests read one number after a key and look up names by index; above them, one entry yields its
 * samples, and a text of many lines yields the samples of its good lines in order. These work on
 * plain strings. Only the test of the journal query needs a fake journal, which both supplies the
 * entries and records the arguments it was run with.
 */
#include "Fixtures.h"

#include "debug-log/Measurements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace DebugLog;
using namespace DebugLogTest;

namespace {
// Two literals, because a hex escape takes every hex digit that follows: in one literal, the C
// would become part of the second escape.
const std::string C =
    "\xC2\xB0"
    "C";
constexpr std::int64_t s_us = 1700000000123456;
// The same instant in milliseconds: the last 456 microseconds are cut off, not rounded.
constexpr std::int64_t s_ms = 1700000000123;

std::string line(const std::string& message) {
    auto text = jsonEntry(s_us, message);
    // Drops the line feed that ends the entry, so that the parser gets the bare JSON object.
    text.pop_back();
    return text;
}
}  // namespace

TEST(DebugLogSamplesFromEntry, ReadsEachWriterLineForm) {
    struct Case {
        std::string message;
        std::vector<Sample> expected;
    };
    // An index outside the table, even one too big for an int, costs only the name: the reading
    // stays, as "unknown". A fraction is cut, so 2.9 names sensor 2. Power is the product, 20 *
    // 1.5 = 30, and comes before its two factors; without the current, the voltage is not reported
    // either. Metrics come out as cpu, temperature, used, total, whatever their order in the
    // message.
    const std::vector<Case> cases{
        {"12:00:00.000 Info:  hw-ui temperature: sensor=  5   celsius=  41.5  ",
         {{s_ms, "STM Temperature", "CM5", 41.5, C}}},
        {"hw-ui temperature: sensor= 7  celsius= 1 ", {{s_ms, "STM Temperature", "unknown", 1, C}}},
        {"hw-ui temperature: sensor= -1  celsius= 1 ", {{s_ms, "STM Temperature", "unknown", 1, C}}},
        {"hw-ui temperature: sensor= 99999999999  celsius= 1 ", {{s_ms, "STM Temperature", "unknown", 1, C}}},
        {"hw-ui temperature: sensor= -99999999999  celsius= 1 ",
         {{s_ms, "STM Temperature", "unknown", 1, C}}},
        {"hw-ui temperature: sensor= 2.9  celsius= 1 ", {{s_ms, "STM Temperature", "DCDC_5V_RGB", 1, C}}},
        {"Info:  hw-ui power: rail=  0   busVoltage=  20   current=  1.5  ",
         {{s_ms, "Power", "USBC_20V", 30, "W"},
          {s_ms, "Rail Voltage", "USBC_20V", 20, "V"},
          {s_ms, "Rail Current", "USBC_20V", 1.5, "A"}}},
        {"hw-ui power: rail=  0   busVoltage=  20 ", {}},
        {"tavrel-metrics cpu=12.5 memTotal=3800",
         {{s_ms, "Raspi CPU", "cpu", 12.5, "%"}, {s_ms, "Raspi Memory", "total", 3800, "MB"}}},
        {"tavrel-metrics: memTotal= 4000, memUsed=1200,temp=51.2 cpu= 3",
         {{s_ms, "Raspi CPU", "cpu", 3, "%"},
          {s_ms, "Raspi Temperature", "soc", 51.2, C},
          {s_ms, "Raspi Memory", "used", 1200, "MB"},
          {s_ms, "Raspi Memory", "total", 4000, "MB"}}},
        {"tavrel-metrics nothing to see", {}},
        {"14:03:27.512 Info:  fan-control temp_c 47.123 speed_pct 30 ",
         {{s_ms, "Fan Control", "fan speed", 30, "%"}}},
        {"fan-control temp_c 47.123 ", {}},
        // The first marker decides, even when it then yields nothing.
        {"hw-ui power: rail= 1 busVoltage= 5 current= 2 fan-control speed_pct 10",
         {{s_ms, "Power", "SYS_5V", 10, "W"},
          {s_ms, "Rail Voltage", "SYS_5V", 5, "V"},
          {s_ms, "Rail Current", "SYS_5V", 2, "A"}}},
        {"hw-ui temperature: sensor= 1 fan-control speed_pct 10", {}},
        {"HW-UI temperature: sensor= 1 celsius= 3", {}},
        {"a plain line", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(samplesFromEntry(line(c.message)), c.expected) << c.message;
}

TEST(DebugLogSamplesFromEntry, NeedsAnObjectWithStringMessageAndTimestamp) {
    const std::string msg = "fan-control speed_pct 5";
    // Each text breaks one condition: no object, a timestamp that is missing, not a string,
    // without leading digits or too big for 64 bits, a message given as a byte array, and text
    // after the object or a comment inside it.
    const std::vector<std::string> nothing{
        "",
        "not json",
        "[1,2]",
        R"({"MESSAGE":"fan-control speed_pct 5"})",
        R"({"MESSAGE":"fan-control speed_pct 5","__REALTIME_TIMESTAMP":1700000000000000})",
        R"({"MESSAGE":"fan-control speed_pct 5","__REALTIME_TIMESTAMP":"x17"})",
        R"({"MESSAGE":"fan-control speed_pct 5","__REALTIME_TIMESTAMP":"99999999999999999999"})",
        R"({"MESSAGE":[102,97,110],"__REALTIME_TIMESTAMP":"1700000000000000"})",
        R"({"MESSAGE":"fan-control speed_pct 5","__REALTIME_TIMESTAMP":"17"} trailing)",
        R"({"MESSAGE":"fan-control speed_pct 5",/*c*/"__REALTIME_TIMESTAMP":"17"})",
    };
    for (const auto& text : nothing)
        EXPECT_TRUE(samplesFromEntry(text).empty()) << text;

    auto samples =
        samplesFromEntry(R"({"MESSAGE":"fan-control speed_pct 5","__REALTIME_TIMESTAMP":"-1500999"})");
    ASSERT_EQ(samples.size(), 1u);
    // Division cuts toward zero: -1500999 gives -1500, where rounding down would give -1501.
    EXPECT_EQ(samples[0].timeMs, -1500);
    samples =
        samplesFromEntry(R"({"MESSAGE":"fan-control speed_pct 5","__REALTIME_TIMESTAMP":"123456789x"})");
    ASSERT_EQ(samples.size(), 1u);
    // Digits at the start are enough; what follows them is ignored, so 123456789 microseconds
    // become 123456 ms.
    EXPECT_EQ(samples[0].timeMs, 123456);
}

TEST(DebugLogNumberAfterKey, FindsTheKeyAtAWordStartAndReadsAPlainNumber) {
    struct Case {
        std::string message;
        std::string key;
        std::optional<double> expected;
    };
    // A letter before the key rules that place out, but a comma or an underscore does not, and the
    // search goes on to a later match: "atemp=1 temp=2" gives 2. Exponents are not read, so 1e5 is
    // 1, and a number too big for a double is none at all. An empty key reads from the start of
    // the message.
    const std::vector<Case> cases{
        {"celsius=5", "celsius=", 5},
        {"xcelsius=5", "celsius=", std::nullopt},
        {"a,celsius=5", "celsius=", 5},
        {"a_celsius=7", "celsius=", 7},
        {"atemp=1 temp=2", "temp=", 2},
        {"k= \t\n\v\f\r 7", "k=", 7},
        {"k=+5", "k=", std::nullopt},
        {"k=.5", "k=", 0.5},
        {"k=abc", "k=", std::nullopt},
        {"k=-", "k=", std::nullopt},
        {"k=.", "k=", std::nullopt},
        {"k=", "k=", std::nullopt},
        {"k=-3.25x", "k=", -3.25},
        {"k=1.2.3", "k=", 1.2},
        {"k=5-3", "k=", 5},
        {"k=1e5", "k=", 1},
        {"k=1" + std::string(400, '0'), "k=", std::nullopt},
        {"42 rest", "", 42},
        {"no key here", "k=", std::nullopt},
        {"K=1", "k=", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberAfterKey(c.message, c.key), c.expected) << c.message << " / " << c.key;
}

TEST(DebugLogParseJournalJson, ReadsEveryLineAndSkipsBadOnes) {
    // The first entry already ends in a line feed, so the added one makes an empty line, which
    // must be skipped like the garbage and the array. The "hello" entry is valid but holds no
    // measurement.
    std::string text = jsonEntry(1000000, "hw-ui temperature: sensor= 0  celsius= 20 ") + "\n" + "garbage\n" +
                       "[1,2]\n" + jsonEntry(2000000, "hello") +
                       jsonEntry(3000000, "tavrel-metrics cpu=1", "tavrel-metrics.service");
    text.pop_back();  // the last line needs no line feed
    auto samples = parseJournalJson(text);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0], (Sample{1000, "STM Temperature", "DCDC_5V_SYS", 20, C}));
    EXPECT_EQ(samples[1], (Sample{3000, "Raspi CPU", "cpu", 1, "%"}));
    EXPECT_TRUE(parseJournalJson("").empty());
}

TEST(DebugLogLoadSamples, AsksForBothUnitsOverTheRangeInSeconds) {
    FakeJournal journal;
    journal.setJson(jsonEntry(1700000001000000, "fan-control temp_c 40 speed_pct 20 "));
    // Both bounds are cut toward zero to seconds: 1700000000999 gives 1700000000 and -1999 gives
    // -1. A range that ends before it starts is passed on as it is, and the sample outside it is
    // kept: the limits are left to journalctl.
    auto samples = loadSamples(1700000000999, -1999);
    EXPECT_EQ(journal.lastArguments(),
              (std::vector<std::string>{"--no-pager", "-o", "json", "-u", "tavrel-app.service", "-u",
                                        "tavrel-metrics.service", "--since=@1700000000", "--until=@-1"}));
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 1u);
    EXPECT_EQ((*samples)[0], (Sample{1700000001000, "Fan Control", "fan speed", 20, "%"}));
}

TEST(DebugLogNames, OutsideTheTablesAreUnknown) {
    EXPECT_EQ(sensorName(0), "DCDC_5V_SYS");
    EXPECT_EQ(sensorName(6), "DISPLAY");
    // The first index past the seven sensors; the rails end one earlier, at 5.
    EXPECT_EQ(sensorName(7), "unknown");
    EXPECT_EQ(railName(5), "AUDIO_20V");
    EXPECT_EQ(railName(6), "unknown");
    EXPECT_EQ(railName(-1), "unknown");
}
