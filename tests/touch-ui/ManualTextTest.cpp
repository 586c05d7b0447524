// Manual text broken into lines of a pixel width, measured with a fixed-width font.
#include "ui/touch-ui/ManualText.h"

#include <compose/style/FontStorage.h>

#include <gtest/gtest.h>

#include <climits>

namespace {

using Lines = std::vector<Glib::ustring>;

constexpr const char* kMonoFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Maps every font to one monospaced file, so a width can be given in characters and the expected
// lines counted by hand.
class ManualText : public ::testing::Test {
protected:
    void SetUp() override {
        Compose::s_fontStorage = std::make_unique<Compose::FontStorage>(
            [](const Compose::Font&) { return std::string(kMonoFile); });
        five = Compose::s_fontStorage->get(mono)->getStringWidth("abcde");
        // Guards the premise of the cases below: six characters must be exactly six fifths as wide
        // as five, or a limit of `five` would not mean five characters.
        ASSERT_EQ(Compose::s_fontStorage->get(mono)->getStringWidth("abcdef"), five * 6 / 5) << "fixed width";
    }
    // The storage is a global, so it is dropped here rather than left for later tests.
    void TearDown() override { Compose::s_fontStorage.reset(); }

    Lines wrap(const std::string& text, int width) const { return Ui::wrapLines(text, mono, width); }

    const Compose::Font mono{.size = 20,
                             .weight = Compose::FontWeight::Regular,
                             .baseName = "DejaVuSansMono",
                             .fallbackBaseNames = {}};
    int five = 0;  // the width of five characters
};

TEST_F(ManualText, WordsJoinWhileTheyFitAndLongWordsBreakByCodePoint) {
    struct Case {
        const char* text;
        Lines lines;
    };
    // Blanks at the ends of a line vanish, while every line feed starts a new line, even an empty
    // one. Width goes by code point, not byte: "ü-ä-ö" takes 8 bytes yet fills exactly the five
    // places.
    const Case cases[] = {
        {"abcdefghij kl", {"abcde", "fghij", "kl"}},
        // The last piece of a broken word is continued by the next word when it fits.
        {"abcdef gh", {"abcde", "f gh"}},
        {"ab cd", {"ab cd"}},  // exactly five: stays whole
        {"ab cde", {"ab", "cde"}},
        {"  one \t two  ", {"one", "two"}},
        {" \t ", {""}},
        {"", {""}},
        {"a\n", {"a", ""}},
        {"\n\n", {"", "", ""}},
        {"ab\ncd ef", {"ab", "cd ef"}},
        // A no-break space and a carriage return are part of the word.
        {"ab\u00A0cd ef", {"ab\u00A0cd", "ef"}},
        {"abcdefghijk", {"abcde", "fghij", "k"}},
        {"ü-ä-ö-é", {"ü-ä-ö", "-é"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wrap(c.text, five), c.lines);
    }
}

TEST_F(ManualText, AWidthOfZeroOrLessPutsEveryCodePointOnALineOfItsOwn) {
    // However little room there is, a piece takes at least one code point. The blank between the
    // words gets no line.
    for (const int width : {0, -7}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(wrap("ab c\u00E9", width), (Lines{"a", "b", "c", "\u00E9"}));
    }
}

TEST_F(ManualText, AWidthThatFitsTwoWordsButNotThreeBreaksBeforeTheThird) {
    const int width = Compose::s_fontStorage->get(mono)->getStringWidth("alpha beta");
    EXPECT_EQ(wrap("alpha beta gamma", width), (Lines{"alpha beta", "gamma"}));
    // The run of space, tab and space shrinks to one space, and the resulting seven characters fit
    // in the width of ten.
    EXPECT_EQ(wrap("  one \t two  ", width), (Lines{"one two"}));
}

TEST_F(ManualText, InvalidUtf8ComesOutAsValidText) {
    // The bytes FF and FE occur nowhere in valid UTF-8. What stands in for them is left open; only
    // the validity of the line is checked.
    const Lines lines = wrap("ab\xFF\xFE", five);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].validate());
}

TEST(ManualTextWidth, InnerWidthIsThePixelWidthLessHorizontalPadding) {
    struct Case {
        std::optional<int32_t> width;
        std::optional<Compose::Padding> padding;
        int inner;
    };
    // Only left and right count: 200 - 6 - 4 = 190, whatever the 50 above and below. An unset
    // width counts as 0 and the result is not clamped, hence -10.
    const Case cases[] = {
        {200, Compose::Padding{.left = 6, .right = 4, .top = 50, .bottom = 50}, 190},
        {200, std::nullopt, 200},
        {std::nullopt, std::nullopt, 0},
        {std::nullopt, Compose::Padding{.left = 6, .right = 4}, -10},
        // No pixel count: no limit.
        {Compose::FULL, Compose::Padding{.left = 6, .right = 4}, INT_MAX},
        {Compose::FIT_CONTENT, std::nullopt, INT_MAX},
        {LV_PCT(50), std::nullopt, INT_MAX},
    };
    for (const Case& c : cases) {
        Compose::Style style;
        if (c.width) {
            style.set(Compose::Width{*c.width});
        }
        if (c.padding) {
            style.set(*c.padding);
        }
        EXPECT_EQ(Ui::innerWidth(style), c.inner);
    }
}

TEST(ManualTextWidth, ACellWrapsInsideItsPadding) {
    Compose::Style cell;
    cell.set(Compose::Padding{.left = 6, .right = 4});
    // The width comes from the argument here, not from the style, and only the padding is taken
    // off: 200 - 10 = 190.
    EXPECT_EQ(Ui::cellWrapWidth(cell, 200), 190);
    EXPECT_EQ(Ui::cellWrapWidth(Compose::Style{}, 200), 200);
}

// The number of pieces is the number of line feeds plus one, so empty text still gives one line.
TEST(ManualTextLines, SplitLinesKeepsThePieceAfterTheLastLineFeed) {
    EXPECT_EQ(Ui::splitLines(""), (Lines{""}));
    EXPECT_EQ(Ui::splitLines("a\n"), (Lines{"a", ""}));
    EXPECT_EQ(Ui::splitLines("a\n\nb"), (Lines{"a", "", "b"}));
}

TEST(ManualTextFont, WithoutAFontEverythingFitsOnOneLine) {
    // With no storage there is nothing to measure with, so even a limit of one pixel breaks
    // nothing.
    Compose::s_fontStorage.reset();
    EXPECT_EQ(Ui::wrapLines("abc def", Compose::Font{}, 1), (Lines{"abc def"}));
}

}  // namespace
