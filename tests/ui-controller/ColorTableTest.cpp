/*
 * Checks how a colour table is put together from a required shipped JSON document and an optional
 * override laid over it, and how it is changed, saved and observed. The helpers write a document
 * in which each half of each colour differs, so a mixed-up index, half or channel fails against
 * expected(). Files have to be on disk before a table is constructed, because the constructor
 * reads them and throws if the shipped one is unusable. The checks read through peek(), while the
 * reactive test uses get() to subscribe and set() to wake the subscribers.
 */
#include "reactive/Reactive.h"
#include "support/BadFiles.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "tools/DocumentFile.h"
#include "ui/controller/ColorTable.h"

#include <compose/widgets/Modifiers.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {
namespace fs = std::filesystem;
using Ui::Color;
using Ui::ColorTable;
using Ui::ColorValues;
using Ui::Rgb;

// Creates missing parent folders and replaces earlier content. The stream is a temporary, so it is
// flushed and closed at the end of the statement and a table built on the next line sees the whole
// text.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A missing file yields an empty string rather than an error, so a comparison with the expected
// text still fails.
std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A shipped file that sets every half of every colour to a distinct value: display of colour i is
// (i, 0x10 + i, 0x20 + i), led (0x80 + i, 0x90 + i, 0xa0 + i).
std::string fullDocument() {
    std::string members;
    for (std::size_t i = 0; i < Ui::c_numColors; ++i) {
        const auto name = std::string(Ui::colorName(static_cast<Color>(i)));
        // Eight bytes hold '#', six digits and the terminating zero, with nothing to spare.
        char display[8], led[8];
        // Upper case digits here and lower case below make both spellings pass through the parser.
        // For i = 4 the two strings are "#041424" and "#8494a4".
        std::snprintf(display, sizeof display, "#%02X%02X%02X", unsigned(i), unsigned(0x10 + i),
                      unsigned(0x20 + i));
        std::snprintf(led, sizeof led, "#%02x%02x%02x", unsigned(0x80 + i), unsigned(0x90 + i),
                      unsigned(0xa0 + i));
        members += "\"@" + name + "\": \"" + display + "\", \"@led-" + name + "\": \"" + led + "\",";
    }
    // Ends the list after the trailing comma of the last colour. Like "other" below, it is a
    // member that names no colour and has to be passed over.
    members += "\"font-size\": 12";
    return "{\"other\": 1, \".root\": {" + members + "}}";
}

// Has to mirror the formula in fullDocument(): expected(6) is display (6, 0x16, 0x26) and led
// (0x86, 0x96, 0xa6).
ColorValues expected(std::size_t i) {
    const auto b = static_cast<std::uint8_t>(i);
    return {Rgb{b, std::uint8_t(0x10 + b), std::uint8_t(0x20 + b)},
            Rgb{std::uint8_t(0x80 + b), std::uint8_t(0x90 + b), std::uint8_t(0xa0 + b)}};
}

// Keeps the shipped file and the override in separate folders of one temporary directory. The
// debug folder does not exist until a test writes into it or a table saves.
class ColorTableTest : public ::testing::Test {
protected:
    fs::path shipped() const { return dir / "resources" / "colors.json"; }
    fs::path debug() const { return dir / "debug"; }

    TestSupport::TempDir dir;
};

// Builds one table without an override and a second one with it, over the same shipped file. The
// inner scope ends the log capture before the second part.
TEST_F(ColorTableTest, ReadsTheShippedDocumentWithTheOverrideAbove) {
    write(shipped(), fullDocument());
    {
        TestSupport::LogCapture log;
        ColorTable table(shipped(), debug());
        for (std::size_t i = 0; i < Ui::c_numColors; ++i)
            EXPECT_EQ(table.peek(static_cast<Color>(i)), expected(i)) << i;
        EXPECT_EQ(table.getShippedFile(), shipped());
        EXPECT_EQ(table.getOverrideFile(), debug() / "colors.json");
        EXPECT_EQ(log.out() + log.err(), "") << "no override is normal";
    }

    // An override holding only red's LED half changes only that.
    write(debug() / "colors.json", R"({".root": {"@led-red": "#0A0B0C"}})");
    ColorTable table(shipped(), debug());
    for (std::size_t i = 0; i < Ui::c_numColors; ++i) {
        auto values = expected(i);
        if (static_cast<Color>(i) == Color::Red)
            values.led = Rgb{10, 11, 12};
        EXPECT_EQ(table.peek(static_cast<Color>(i)), values) << i;
    }
}

// An object without members is a valid document: colours that are not mentioned keep the default
// ColorValues{}, and nothing is logged about them.
TEST_F(ColorTableTest, AnEmptyRootIsAllBlackAndSilent) {
    write(shipped(), R"({".root": {}})");
    TestSupport::LogCapture log;
    ColorTable table(shipped(), debug());
    for (std::size_t i = 0; i < Ui::c_numColors; ++i)
        EXPECT_EQ(table.peek(static_cast<Color>(i)), ColorValues{}) << i;
    EXPECT_EQ(log.out() + log.err(), "");

    // A ".root" that is no object is accepted and sets nothing.
    write(shipped(), R"({".root": [1, 2]})");
    ColorTable other(shipped(), debug());
    EXPECT_EQ(other.peek(Color::White), ColorValues{});
}

// The inputs are a top-level array, a key without its dot, plain text, a valid object followed by
// a comment, and an empty file. The try block is there to compare the whole message, which
// EXPECT_THROW cannot do.
TEST_F(ColorTableTest, AnUnreadableShippedDocumentThrows) {
    for (const char* text : {"[1, 2, 3]", R"({"root": {}})", "not json", R"({".root": {}} // c)", ""}) {
        write(shipped(), text);
        try {
            ColorTable table(shipped(), debug());
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unreadable color table: " + shipped().string()) << text;
        }
    }
    // A file that does not exist ends in the same exception type as one that cannot be parsed.
    fs::remove(shipped());
    EXPECT_THROW(ColorTable(shipped(), debug()), std::runtime_error) << "missing";
}

// Malformed values sit in an otherwise valid override, so a refusal must leave the shipped display
// value of blue in place instead of turning it black or rejecting the document.
TEST_F(ColorTableTest, AMalformedMemberLeavesItsHalfAlone) {
    write(shipped(), fullDocument());
    struct Case {
        const char* value;
        bool accepted;
    };
    // The refused strings include some of the right length: "#abcdeg" and " #abcde" both have
    // seven characters, so counting them is not enough. The number 11259375 equals 0xabcdef but is
    // no string.
    const Case cases[] = {
        {R"("#aBcDeF")", true},    {R"("#000000")", true},  {R"("#abc")", false},     {R"("abcdef")", false},
        {R"("#abcdef00")", false}, {R"("#abcdeg")", false}, {"11259375", false},      {"null", false},
        {R"("#abcde")", false},    {R"(" #abcde")", false}, {R"("#ABCDEF ")", false},
    };
    for (const auto& c : cases) {
        // The value is pasted in as raw JSON, which is why the string cases carry their own quotes
        // and the number and null do not.
        write(debug() / "colors.json", std::string(R"({".root": {"@blue": )") + c.value + "}}");
        ColorTable table(shipped(), debug());
        // Blue has index 6. Only its display half can change below; the LED half is compared as
        // well and must stay as shipped.
        auto values = expected(6);
        if (c.accepted)
            values.display = std::string(c.value) == R"("#000000")" ? Rgb{} : Rgb{0xab, 0xcd, 0xef};
        EXPECT_EQ(table.peek(Color::Blue), values) << c.value;
    }
}

// The text lacks its last closing brace. Although "@red" is complete before the cut, red keeps the
// shipped value, so an override is applied as a whole document or not at all.
TEST_F(ColorTableTest, AnUnreadableOverrideIsLoggedOnceAndIgnored) {
    write(shipped(), fullDocument());
    write(debug() / "colors.json", R"({".root": {"@red": "#010203"})");  // cut short
    TestSupport::LogCapture log;
    ColorTable table(shipped(), debug());
    EXPECT_EQ(table.peek(Color::Red), expected(4));
    const auto err = log.err();
    EXPECT_NE(err.find("Error:  Ignoring unreadable color table " + (debug() / "colors.json").string()),
              std::string::npos)
        << err;
    // Counting line ends proves that the failure takes exactly one line of the log.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(log.out(), "");
}

TEST_F(ColorTableTest, AnOverrideThatIsNoDocumentIsIgnoredWithItsReason) {
    write(shipped(), fullDocument());
    for (const TestSupport::BadFile kind : TestSupport::c_badFiles) {
        SCOPED_TRACE(TestSupport::nameOf(kind));
        // Starts each kind from an empty folder, so nothing left by the previous round can affect
        // it.
        fs::remove_all(debug());
        fs::create_directories(debug());
        // The size passed is one byte over the document limit, the smallest that exceeds it.
        TestSupport::makeBadFile(debug() / "colors.json", kind, Tools::kMaxDocumentBytes + 1);
        TestSupport::LogCapture log;
        ColorTable table(shipped(), debug());
        for (std::size_t i = 0; i < Ui::c_numColors; ++i)
            EXPECT_EQ(table.peek(static_cast<Color>(i)), expected(i)) << i;
        EXPECT_THAT(log.err(), testing::HasSubstr("Ignoring unreadable color table " +
                                                  (debug() / "colors.json").string() + " : "));
        EXPECT_THAT(log.err(), testing::HasSubstr(TestSupport::reasonOf(kind)));
    }
}

// The saved file holds the merged table, not just the differences: shipped values, red's LED from
// the override and the colour changed by set(). The members "font-size" and "x" of the old
// override are gone afterwards.
TEST_F(ColorTableTest, SaveWritesTheTwentyKeysSortedAndAtomically) {
    write(shipped(), fullDocument());
    write(debug() / "colors.json", R"({".root": {"@led-red": "#0A0B0C", "font-size": 3}, "x": 1})");
    ColorTable table(shipped(), debug());
    table.set(Color::Off, {Rgb{0xff, 0xee, 0xdd}, Rgb{}});
    table.save();

    std::string expectedText = "{\n  \".root\": {\n";
    // Plain byte order of the complete keys, so the "@led-" group falls between "@green" and
    // "@lightblue" because 'e' sorts before 'i'.
    const char* order[] = {
        "@blue",        "@green",      "@led-blue",   "@led-green", "@led-lightblue", "@led-lightgreen",
        "@led-magenta", "@led-off",    "@led-orange", "@led-red",   "@led-white",     "@led-yellow",
        "@lightblue",   "@lightgreen", "@magenta",    "@off",       "@orange",        "@red",
        "@white",       "@yellow"};
    std::vector<std::string> lines;
    for (const char* key : order) {
        const std::string k(key);
        // The dash matters for names such as "@lightblue", which must count as display keys.
        // "@led-red" loses five characters and "@red" one, and both give "red".
        const bool isLed = k.rfind("@led-", 0) == 0;
        const std::string name = isLed ? k.substr(5) : k.substr(1);
        std::size_t i = 0;
        // Finds the index by name and has no upper bound, so each name in the list above must be
        // one that colorName() returns.
        while (Ui::colorName(static_cast<Color>(i)) != name)
            ++i;
        auto values = expected(i);
        // Index 4 is red, whose LED half came from the override; index 0 is off, which set()
        // replaced in both halves.
        if (i == 4)
            values.led = Rgb{10, 11, 12};
        if (i == 0)
            values.display = Rgb{0xff, 0xee, 0xdd}, values.led = Rgb{};
        const Rgb rgb = isLed ? values.led : values.display;
        char hex[8];
        // Saving uses lower case digits, so "#0A0B0C" from the override comes back as "#0a0b0c".
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
        lines.push_back("    \"" + k + "\": \"" + hex + "\"");
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        expectedText += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
    expectedText += "  }\n}\n";
    EXPECT_EQ(read(debug() / "colors.json"), expectedText);

    // What was saved reads back the same; no temporary file stays behind.
    ColorTable again(shipped(), debug());
    for (std::size_t i = 0; i < Ui::c_numColors; ++i)
        EXPECT_EQ(again.peek(static_cast<Color>(i)), table.peek(static_cast<Color>(i))) << i;
    // One directory entry means that colors.json is alone in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(debug()), fs::directory_iterator()), 1);
}

// Neither "a" nor "b" exists beforehand, so save() has to create nested folders.
TEST_F(ColorTableTest, SaveCreatesTheDebugFolder) {
    write(shipped(), fullDocument());
    ColorTable table(shipped(), dir / "a" / "b");
    table.save();
    EXPECT_TRUE(fs::exists(dir / "a" / "b" / "colors.json"));
}

// Each computation runs once when it is added, which accounts for the first run in every counter.
// After that it runs again only if a colour it read through get() or displayColor() really
// changes.
TEST_F(ColorTableTest, ReadersOfOneColourRerunOnlyForARealChangeOfThatColour) {
    write(shipped(), fullDocument());
    ColorTable table(shipped(), debug());
    int blueRuns = 0, redRuns = 0, blueDisplayRuns = 0;
    Compose::Color shownBlue;
    Reactive::Computations computations;
    computations.add([&] {
        table.get(Color::Blue);
        ++blueRuns;
    });
    computations.add([&] {
        table.get(Color::Red);
        ++redRuns;
    });
    computations.add([&] {
        shownBlue = Ui::displayColor(table, Core::Color::Blue);
        ++blueDisplayRuns;
    });
    computations.add([&] { table.peek(Color::Green); });

    table.set(Color::Blue, table.peek(Color::Blue));  // equal: nobody
    EXPECT_EQ(blueRuns, 1);
    EXPECT_EQ(blueDisplayRuns, 1);

    auto blue = table.peek(Color::Blue);
    // Only the LED half changes, yet the reader of the display colour reruns too: subscriptions
    // are per colour, not per half.
    blue.led.green = 0x42;
    table.set(Color::Blue, blue);
    EXPECT_EQ(blueRuns, 2);
    EXPECT_EQ(blueDisplayRuns, 2);
    EXPECT_EQ(redRuns, 1);

    blue.display = Rgb{1, 2, 3};
    table.set(Color::Blue, blue);
    // The new value has arrived by the time set() returns. Channels stay in the range 0 to 255
    // while alpha is 1.0.
    EXPECT_EQ(shownBlue, (Compose::Color{1, 2, 3, 1.0f}));
}

// Tile colours outside the known range, below as well as above, fall back to white, whereas an
// index past the palette is named "off".
TEST(ColorNames, PaletteAndTileColours) {
    EXPECT_EQ(Ui::uiColorOf(static_cast<Core::Color>(4)), Color::Blue);
    EXPECT_EQ(Ui::uiColorOf(static_cast<Core::Color>(7)), Color::Magenta);
    EXPECT_EQ(Ui::uiColorOf(static_cast<Core::Color>(99)), Color::White);
    EXPECT_EQ(Ui::uiColorOf(static_cast<Core::Color>(0)), Color::White);
    EXPECT_EQ(Ui::colorName(Color::LightGreen), "lightgreen");
    EXPECT_EQ(Ui::colorName(Color::Off), "off");
    EXPECT_EQ(Ui::colorName(static_cast<Color>(10)), "off");
    EXPECT_EQ(Ui::toComposeColor(Rgb{1, 2, 3}), (Compose::Color{1, 2, 3, 1.0f}));
}

}  // namespace
