/*
 * Pins the exact text of the CSV and JSON exports built from a list of samples. Samples are
 * grouped into columns by chart and series; CSV then lays them on a regular time grid, while JSON
 * lists the points as they came. The whole-text functions serve as the reference for the writers
 * that deliver the same text in pieces, and the JSON is also compared with a tree built by the
 * JSON library. The remaining tests cover number and time texts and the limits of 64-bit times.
 */
#include "debug-log/Exports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <random>

#include <nlohmann/json.hpp>

using namespace DebugLog;

namespace {
// Splits only at CRLF, so a lone CR inside a label stays in its row. The expectation does not end
// the function, hence the break when a line has no ending.
std::vector<std::string> rows(const std::string& csv) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < csv.size()) {
        auto end = csv.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "every line ends in CRLF";
        if (end == std::string::npos)
            break;
        result.push_back(csv.substr(start, end - start));
        start = end + 2;
    }
    return result;
}

// Comparing texts tells 7.0 from 7, which compare equal as JSON numbers.
std::string dump(const nlohmann::json& value) {
    return value.dump();
}
}  // namespace

TEST(DebugLogExports, WorkedExample) {
    // The sample at 3000 lies between grid rows: row 0 has no value yet and stays blank, while
    // 5000 and 10000 both carry 12.5.
    const std::vector<Sample> samples{{3000, "Raspi CPU", "cpu", 12.5, "%"}};
    EXPECT_EQ(exportCsv(samples, 0, 10000, 5000),
              "epoch_ms,iso_utc,Raspi CPU cpu [%]\r\n"
              "0,1970-01-01T00:00:00.000Z,\r\n"
              "5000,1970-01-01T00:00:05.000Z,12.5\r\n"
              "10000,1970-01-01T00:00:10.000Z,12.5\r\n");
    // Keys come out in alphabetical order at each level, and the time stays 3000 since JSON has no
    // grid.
    EXPECT_EQ(
        exportJson(samples, 0, 10000),
        R"({"charts":[{"lines":[{"name":"cpu","points":[[3000,12.5]]}],"title":"Raspi CPU","unit":"%"}],)"
        R"("from":0,"to":10000})");
}

TEST(DebugLogExports, EmptyInputStillHasTheGrid) {
    // The grid starts at the lower bound and stops at the last step inside the range: 15000 would
    // pass 12000, and no extra row is added for the end itself.
    EXPECT_EQ(exportCsv({}, 0, 12000, 5000),
              "epoch_ms,iso_utc\r\n"
              "0,1970-01-01T00:00:00.000Z\r\n"
              "5000,1970-01-01T00:00:05.000Z\r\n"
              "10000,1970-01-01T00:00:10.000Z\r\n");
    EXPECT_EQ(exportJson({}, -5, 7), R"({"charts":[],"from":-5,"to":7})");
    // Both bounds are inclusive, so equal bounds give one row.
    EXPECT_EQ(exportCsv({}, 7, 7, 5000), "epoch_ms,iso_utc\r\n7,1970-01-01T00:00:00.007Z\r\n");
    const std::vector<Sample> one{{0, "Power", "x", 1, "W"}};
    // A reversed range leaves only the header, and so does a step of zero, which could never
    // advance.
    EXPECT_EQ(exportCsv(one, 10, 9, 5000), "epoch_ms,iso_utc,Power x [W]\r\n");
    EXPECT_EQ(exportCsv(one, 0, 10, 0), "epoch_ms,iso_utc,Power x [W]\r\n");
}

TEST(DebugLogExports, CsvHoldsTheLatestValueOfEachColumn) {
    // For column a, row 0 takes 8 from before the range, since -1000 is later than -50000. Of the
    // three values at 5000 the largest, 3, wins, not the last one given. Column b is blank until
    // 12000, so its 2 first shows at 15000. The sample at 99000 is never reached.
    const std::vector<Sample> samples{
        {12000, "Power", "b", 2, "W"},   {-50000, "Power", "a", 7, "W"}, {-1000, "Power", "a", 8, "W"},
        {5000, "Power", "a", 1, "W"},    {5000, "Power", "a", 3, "W"},   {5000, "Power", "a", 2, "W"},
        {99000, "Power", "a", 100, "W"}, {20000, "Power", "b", 4, "V"},
    };
    EXPECT_EQ(rows(exportCsv(samples, 0, 20000, 5000)),
              (std::vector<std::string>{
                  "epoch_ms,iso_utc,Power a [W],Power b [W]", "0,1970-01-01T00:00:00.000Z,8,",
                  "5000,1970-01-01T00:00:05.000Z,3,", "10000,1970-01-01T00:00:10.000Z,3,",
                  "15000,1970-01-01T00:00:15.000Z,3,2", "20000,1970-01-01T00:00:20.000Z,3,4"}));
    // JSON keeps every point in input order, also outside the range and with equal times.
    auto json = nlohmann::json::parse(exportJson(samples, 0, 20000));
    EXPECT_EQ(dump(json["charts"][0]["lines"][0]["points"]),
              "[[-50000,7.0],[-1000,8.0],[5000,1.0],[5000,3.0],[5000,2.0],[99000,100.0]]");
    EXPECT_EQ(json["charts"][0]["unit"], "V");  // the chart's last sample decides
}

TEST(DebugLogExports, ChartsAndColumnsFollowTheDisplayOrder) {
    // The input is deliberately out of order. Known charts come first in a fixed order, unknown
    // ones after them by name, where capitals sort before small letters: "Apple", then "power".
    // Within a chart the series are sorted by name.
    const std::vector<Sample> samples{
        {0, "power", "x", 1, "W"},
        {0, "Raspi Memory", "used", 1, "MB"},
        {0, "Raspi Memory", "total", 1, "MB"},
        {0, "Fan Control", "fan speed", 1, "%"},
        {0, "Apple", "z", 1, ""},
        {0, "Power", "USB_5V", 1, "W"},
        {0, "Power", "RGB_5V", 1, "W"},
        {0, "STM Temperature", "CM5", 1, "C"},
        {0, "Rail Voltage", "RGB_5V", 1, "V"},
    };
    std::vector<std::string> labels;
    for (const auto& column : groupSeries(samples))
        labels.push_back(column.chart + "/" + column.series);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"STM Temperature/CM5", "Power/RGB_5V", "Power/USB_5V",
                                        "Rail Voltage/RGB_5V", "Fan Control/fan speed", "Raspi Memory/total",
                                        "Raspi Memory/used", "Apple/z", "power/x"}));
    std::vector<std::string> titles;
    // JSON groups the columns of a chart under one title, so the nine columns give seven charts.
    const auto doc = nlohmann::json::parse(exportJson(samples, 0, 0));
    for (const auto& chart : doc["charts"])
        titles.push_back(chart["title"]);
    EXPECT_EQ(titles, (std::vector<std::string>{"STM Temperature", "Power", "Rail Voltage", "Fan Control",
                                                "Raspi Memory", "Apple", "power"}));
    // An empty unit still gets its brackets, as in "Apple z []".
    EXPECT_EQ(
        rows(exportCsv(samples, 0, 0, 5000))[0],
        "epoch_ms,iso_utc,STM Temperature CM5 [C],Power RGB_5V [W],Power USB_5V [W],Rail Voltage RGB_5V [V],"
        "Fan Control fan speed [%],Raspi Memory total [MB],Raspi Memory used [MB],Apple z [],power x [W]");
    EXPECT_EQ(chartOrder("STM Temperature"), 0);
    EXPECT_EQ(chartOrder("Raspi Memory"), 7);
    // Titles must match exactly; the trailing space makes this one unknown, and unknown titles
    // share place 8, after the known ones.
    EXPECT_EQ(chartOrder("Power "), 8);
}

TEST(DebugLogExports, ColumnKeepsTheUnitOfItsFirstSampleAndLabelsAreQuotedOnlyWhenNeeded) {
    const std::vector<Sample> samples{
        {0, "Power", "a,b", 1, "W"},
        {0, "Power", "q\"x", 2, "W"},
        {0, "Power", "c\rd", 3, "\xC2\xB0"},
        {1, "Power", "c\rd", 4, "V"},
    };
    // Four samples give three columns, because the two named "c\rd" share one. It keeps the degree
    // sign of its first sample, whereas the unit of a JSON chart comes from the last.
    auto columns = groupSeries(samples);
    ASSERT_EQ(columns.size(), 3u);
    // Series lists its members as unit, series, chart, the reverse of their order in Sample.
    EXPECT_EQ(columns[0], (Series{"W", "a,b", "Power"}));
    EXPECT_EQ(columns[1], (Series{"\xC2\xB0", "c\rd", "Power"}));
    // A comma or a quote puts the label in quotes, with inner quotes doubled. A lone CR does not.
    EXPECT_EQ(rows(exportCsv(samples, 0, 0, 1))[0],
              "epoch_ms,iso_utc,\"Power a,b [W]\",Power c\rd [\xC2\xB0],\"Power q\"\"x [W]\"");
}

TEST(DebugLogExports, ValueTexts) {
    // CSV values keep six significant digits: 45.123456 becomes 45.1235, and 1234567 needs seven,
    // so it turns to the exponent form.
    const std::vector<std::pair<double, std::string>> csv{
        {12.5, "12.5"},     {45.123456, "45.1235"}, {3.0, "3"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"},     {1234567.0, "1.23457e+06"},
        {-2.5, "-2.5"},     {123456.0, "123456"},   {12.3456789, "12.3457"},
        {0.0, "0"},
    };
    for (const auto& [value, text] : csv)
        EXPECT_EQ(csvValue(value), text) << value;
    // JSON values keep enough digits to read back as the same double, and whole numbers keep ".0".
    // Infinities and NaN have no JSON form and become null.
    const std::vector<std::pair<double, std::string>> json{
        {12.3456789, "12.3456789"},
        {3.0, "3.0"},
        {1234567.0, "1234567.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {0.00001, "1e-05"},
        {1e14, "100000000000000.0"},
        {1e15, "1e+15"},  // the exponent form from 15 on
        {123456789012345678.0, "1.2345678901234568e+17"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& [value, text] : json)
        EXPECT_EQ(exportJson({{0, "Power", "p", value, "W"}}, 0, 0),
                  R"({"charts":[{"lines":[{"name":"p","points":[[0,)" + text +
                      R"(]]}],"title":"Power","unit":"W"}],"from":0,"to":0})")
            << value;
}

// The document as the JSON library wrote it when it held the whole tree: every string, time and
// double of the text must be the library's own form of it.
TEST(DebugLogExports, JsonIsTheTextOfTheDocumentTree) {
    // The first three also serve as chart titles. The others bring a tab, a control character, a
    // two-byte character, a byte that is not valid UTF-8 and an empty name.
    const std::vector<std::string> names{"Power",
                                         "Raspi CPU",
                                         "a\"b\\c",
                                         "tab\there",
                                         "\x01ctl",
                                         "\xC2\xB0"
                                         "C",
                                         "bad \xFF byte",
                                         ""};
    // The fixed seed repeats the same samples in each run, so a failure can be reproduced.
    std::mt19937_64 random(104);
    std::vector<DebugLog::Sample> samples;
    for (int i = 0; i < 20000; ++i) {
        const auto bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);  // any double: NaNs, infinities, subnormals
        // Random bits seldom form an ordinary decimal, so every third value becomes a thousandth
        // step between -1000 and 1000.
        if (i % 3 == 0)
            value = static_cast<double>(static_cast<std::int64_t>(bits % 2000001) - 1000000) / 1000.0;
        // Braces evaluate their items from left to right, which keeps the sequence of random draws
        // defined.
        samples.push_back({static_cast<std::int64_t>(random()), names[random() % 3],
                           names[random() % names.size()], value, names[random() % names.size()]});
    }
    std::map<std::string, std::string> chartUnit;
    std::map<std::string, std::map<std::string, nlohmann::json>> lines;
    for (const auto& sample : samples) {
        // Each sample overwrites the unit, so the last one of the chart decides, as in the export.
        chartUnit[sample.chart] = sample.unit;
        auto& points = lines[sample.chart][sample.series];
        if (points.is_null())
            points = nlohmann::json::array();
        points.push_back(nlohmann::json::array({sample.timeMs, sample.value}));
    }
    auto charts = nlohmann::json::array();
    // The titles stand in the order the export must write its charts; the map already yields the
    // lines sorted by name.
    for (const auto& title : {"Power", "Raspi CPU", "a\"b\\c"}) {
        auto lineArray = nlohmann::json::array();
        for (const auto& [name, points] : lines[title])
            lineArray.push_back({{"name", name}, {"points", points}});
        charts.push_back({{"title", title}, {"unit", chartUnit[title]}, {"lines", lineArray}});
    }
    const nlohmann::json tree{{"from", -7}, {"to", 1700000000000}, {"charts", charts}};
    // With its default handler dump would throw on the invalid byte; replace writes the
    // replacement character instead. The -1 gives compact text, and false leaves non-ASCII
    // characters unescaped.
    EXPECT_EQ(exportJson(samples, -7, 1700000000000),
              tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// However small the pieces, they join to the whole text, and the end is told once.
TEST(DebugLogExports, PiecesJoinToTheWholeText) {
    const std::vector<Sample> samples{
        {12000, "Power", "b", 2, "W"}, {-50000, "Power", "a", 7, "W"},        {5000, "Power", "a", 3, "W"},
        {5000, "Power", "a", 2, "W"},  {3000, "Raspi CPU", "cpu", 12.5, "%"}, {0, "Apple", "z", 1, ""},
        {20000, "Power", "b", 4, "V"},
    };
    // Each true result must bring some text. The piece is cleared after each use, so at the end it
    // must still be empty, and asking once more must again return false.
    const auto joined = [](auto& writer, std::size_t bytes) {
        std::string text;
        std::string piece;
        while (writer.next(piece, bytes)) {
            EXPECT_FALSE(piece.empty());
            text += piece;
            piece.clear();
        }
        EXPECT_EQ(piece, "");
        EXPECT_FALSE(writer.next(piece, bytes));
        return text;
    };
    // One byte forces a break at every possible place, while the last size is far longer than
    // either text.
    for (const std::size_t bytes : {std::size_t(1), std::size_t(7), std::size_t(100), std::size_t(1) << 20}) {
        SCOPED_TRACE(bytes);
        // A writer is used up by one pass, so each size gets new ones.
        JsonWriter json(SampleSet(samples), 0, 20000);
        EXPECT_EQ(joined(json, bytes), exportJson(samples, 0, 20000));
        CsvWriter csv(SampleSet(samples), 0, 20000, 5000);
        EXPECT_EQ(joined(csv, bytes), exportCsv(samples, 0, 20000, 5000));
    }
}

TEST(DebugLogExports, TimeTextsAreUtc) {
    EXPECT_EQ(isoUtc(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(isoUtc(1700000000123), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(isoUtc(951782400000), "2000-02-29T00:00:00.000Z");
    EXPECT_EQ(isoUtc(-1000), "1969-12-31T23:59:59.000Z");
    // Negative times round down to the second: -1500 is -2 seconds plus 500 ms, so the fraction
    // stays positive.
    EXPECT_EQ(isoUtc(-1500), "1969-12-31T23:59:58.500Z");
    // Years may need more than four digits or a minus sign, and neither extreme may overflow on
    // the way.
    EXPECT_EQ(isoUtc(std::numeric_limits<std::int64_t>::max()), "292278994-08-17T07:12:55.807Z");
    EXPECT_EQ(isoUtc(std::numeric_limits<std::int64_t>::min()), "-292275055-05-16T16:47:04.192Z");
}

TEST(DebugLogExports, GridNeverOverflowsAtTheEndsOf64Bits) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The rows are max - 12000, max - 7000 and max - 2000, plus the header. The next step would be
    // max + 3000, which does not fit, so the grid must end before adding it.
    auto near = rows(exportCsv({}, max - 12000, max, 5000));
    ASSERT_EQ(near.size(), 4u);
    EXPECT_EQ(near[3].substr(0, near[3].find(',')), std::to_string(max - 2000));
    EXPECT_EQ(rows(exportCsv({}, min, min + 5000, 5000)).size(), 3u);
    // The distance from min to max does not itself fit in a signed 64-bit number.
    EXPECT_EQ(rows(exportCsv({}, min, max, max)).size(), 4u);  // min, -1, max - 1
    // The only row is already the largest time, so there is no room for even one step.
    EXPECT_EQ(rows(exportCsv({}, max, max, 5000)).size(), 2u);
}
