/*
 * Pins the text of log lines, timestamps and formatted strings byte for byte. The fixture fixes
 * both time zone and clock, so whole lines can be compared, while its capture keeps standard
 * output and standard error apart. The timestamp test sets the zone itself, as it runs without the
 * fixture.
 */
#include "tools/Log.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// 1970-01-01 09:05:03.007 UTC
constexpr std::int64_t kMorning = (9 * 3600 + 5 * 60 + 3) * 1'000'000'000LL + 7'000'000LL;

std::int64_t morningClock() {
    return kMorning;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        // The C library may keep using the old zone until this rereads TZ.
        tzset();
        Tools::Log::setClock(&morningClock);
    }
    // The clock is static state that outlives the fixture, so a later test could otherwise inherit
    // the fixed time.
    void TearDown() override { Tools::Log::setClock(nullptr); }
    TestSupport::LogCapture capture;
};

TEST_F(LogTest, LinesHaveExactBytesAndStreams) {
    Tools::Log::info("x");
    // An empty part still gets its delimiter, hence two spaces between "a" and 3.
    Tools::Log::warning("a", "", 3);
    Tools::Log::error("Stored to ", std::filesystem::path("/tmp/f"));
    EXPECT_EQ(capture.out(), "09:05:03.007 Info:  x \n09:05:03.007 Warning:  a  3 \n");
    EXPECT_EQ(capture.err(), "09:05:03.007 Error:  Stored to  \"/tmp/f\" \n");
}

TEST_F(LogTest, PartsPrintWithStreamDefaults) {
    struct Case {
        std::string expected;
        std::string actual;
    };
    // Streaming a path quotes it and escapes the quote and backslash; its string() prints raw.
    std::filesystem::path quoted("a\"b\\c");
    Case cases[] = {
        {"0.1 \n", Tools::concatWithDelimter(" ", 0.1f)},
        {"1.23457e+06 \n", Tools::concatWithDelimter(" ", 1234567.0f)},
        {"\"a\\\"b\\\\c\" \n", Tools::concatWithDelimter(" ", quoted)},
        {"a\"b\\c \n", Tools::concatWithDelimter(" ", quoted.string())},
        {"-5,7,18446744073709551615,\n", Tools::concatWithDelimter(",", -5, (unsigned short)7, ~0UL)},
        {"\n", Tools::concatWithDelimter(" ")},
        {"ü \n", Tools::concatWithDelimter(" ", Glib::ustring("ü"))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(LogTimestamp, MillisecondsArePaddedAndMidnightStartsAtZero) {
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(Tools::Log::timestamp(45'000'000LL), "00:00:00.045");
    // 86,399,999 ms is one millisecond before midnight.
    EXPECT_EQ(Tools::Log::timestamp(86'399'999'000'000LL), "23:59:59.999");
    EXPECT_EQ(Tools::Log::timestamp(kMorning), "09:05:03.007");
    EXPECT_EQ(Tools::Log::timestamp().size(), 12u);
}

TEST(Format, FormatsAndCutsAt2047Characters) {
    EXPECT_EQ(Tools::format("/%s/Music/", "/home/tavrel"), "//home/tavrel/Music/");
    // 2.25 is exact in binary, so the tie rounds to the even digit, 2.2.
    EXPECT_EQ(Tools::format("%03d %.1f", 7, 2.25), "007 2.2");
    std::string big(3000, 'y');
    EXPECT_EQ(Tools::format("%s", big.c_str()), big.substr(0, 2047));
    EXPECT_EQ(Tools::format("100%%"), "100%");
}

}  // namespace
