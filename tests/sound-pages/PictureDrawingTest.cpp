// The reverb circle and the delay echoes as drawing operations.
#include "support/compose/RecordingDrawContext.h"

#include <ui/controller/DelayTaps.h>
#include <ui/touch-ui/pages/DelayEchoes.h>
#include <ui/touch-ui/pages/ReverbCircle.h>

#include <gmock/gmock.h>

#include <cmath>

using namespace TestSupport;
using Compose::Color;

namespace {

constexpr Color kWhite{255, 255, 255, 1.0f};

// Returns the recorded arcs in drawing order, which the tests rely on when they index the result.
// The check on fills sits in here, so it runs for every size and setting a test tries.
std::vector<Arc> circle(int w, int h, float room, float colour) {
    RecordingDrawContext c;
    Ui::drawReverbCircle(c, w, h, Ui::ReverbCircleColors{}, room, colour);
    EXPECT_TRUE(c.fills.empty()) << "the page fills the background";
    return c.arcs;
}

}  // namespace

TEST(ReverbCircle, DiscsAndRings) {
    const Ui::ReverbCircleColors defaults;
    // 201 x 150: centre (100, 75), R = 73; a disc is a stroke as wide as R around R / 2.
    auto arcs = circle(201, 150, 0.5f, 0.5f);
    // The order is outer disc, grey disc, ring around the grey disc, ring around the outer disc.
    // The assert comes first because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(arcs.size(), 4u);
    EXPECT_EQ(arcs[0].options.center, (Compose::Point{100, 75}));
    EXPECT_EQ(arcs[0].options.radius, 36.5f);
    EXPECT_EQ(arcs[0].options.width, 73);
    EXPECT_EQ(arcs[0].options.color, defaults.disc);
    EXPECT_EQ(arcs[1].options.color, (Color{128, 128, 128, 1.0f})) << "127.5 rounds up";
    // Room 0.5 gives the grey disc a radius of 0.5 * 73 = 36.5; filled as a stroke, it is drawn
    // around half of that, 18.25. Its ring, in the next arc, lies on the full 36.5.
    EXPECT_EQ(arcs[1].options.radius, 18.25f);
    EXPECT_EQ(arcs[2].options.radius, 36.5f);
    EXPECT_EQ(arcs[2].options.width, 2);
    EXPECT_EQ(arcs[3].options.radius, 73.0f);
    EXPECT_EQ(arcs[3].options.color, defaults.ring);

    struct Row {
        const char* why;
        float room;
        size_t arcs;
    };
    // The grey disc's radius r is room * 73, and its ring comes and goes with it, so the count is
    // either 2 or 4. NaN needs its own row because a comparison with NaN is false: a test for r <
    // 1 alone would let it through.
    const Row rows[] = {
        {"room 0: no grey disc", 0.0f, 2},   {"r just under 1 is skipped", 0.99f / 73.0f, 2},
        {"r = 1 is drawn", 1.0f / 73.0f, 4}, {"NaN is skipped", std::nanf(""), 2},
        {"room 1 covers the disc", 1.0f, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(circle(201, 150, row.room, 1.0f).size(), row.arcs);
    }
    // A 10 x 10 canvas has R = 10 / 2 - 2 = 3, so at room 1 the grey disc is still drawn and stays
    // at index 1. On a canvas with R under 1 that index would be the ring.
    EXPECT_EQ(circle(10, 10, 1.0f, 0.0f)[1].options.color, (Color{0, 0, 0, 1.0f}));
    EXPECT_EQ(circle(10, 10, 1.0f, 1.0f)[1].options.color, kWhite);
    EXPECT_TRUE(circle(3, 300, 1.0f, 1.0f).empty()) << "under 4 px the background stays alone";
    EXPECT_EQ(circle(4, 300, 1.0f, 1.0f).size(), 2u) << "R = 0 leaves no grey disc";
}

TEST(DelayEchoes, MixColors) {
    struct Row {
        Color from, to;
        float amount;
        Color expected;
    };
    // The two opacities differ from each other and from 1, so a result of 1.0 shows that opacity
    // is not mixed. At 0.3 red is 51 - 31 * 0.3 = 41.7, green 51 + 164 * 0.3 = 100.2 and blue 51 +
    // 204 * 0.3 = 112.2, which are cut to 41, 100 and 112.
    const Color grey{0x33, 0x33, 0x33, 0.2f}, blue{0x14, 0xD7, 0xFF, 0.5f};
    const Row rows[] = {
        {grey, blue, 0.3f, {41, 100, 112, 1.0f}},  // truncated, opacity always 1
        {grey, blue, 0.0f, {0x33, 0x33, 0x33, 1.0f}}, {grey, blue, 1.0f, {0x14, 0xD7, 0xFF, 1.0f}},
        {grey, blue, -1.0f, {82, 0, 0, 1.0f}},        // below 0 gives 0
        {grey, kWhite, 2.0f, {203, 203, 203, 1.0f}},  // 459: its low 8 bits
        {grey, blue, std::nanf(""), {0, 0, 0, 1.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.amount);
        EXPECT_EQ(Ui::mixColors(row.from, row.to, row.amount), row.expected);
    }
}

namespace {

struct Bar {
    int x, top, height;
    Color color;
};

// Draws the taps and returns the filled rectangles in drawing order. Pass `centre` only where a
// centre line is drawn: at(0) throws on an empty list.
std::vector<Bar> bars(int w, int h, const std::vector<Ui::DelayTap>& taps, Line* centre = nullptr) {
    RecordingDrawContext c;
    Ui::drawDelayTaps(c, w, h, Ui::DelayDisplayColors{}, taps);
    if (centre) {
        *centre = c.lines.at(0);
    }
    std::vector<Bar> found;
    for (const Fill& fill : c.fills) {
        EXPECT_EQ(fill.rect.width, 3);
        found.push_back({fill.rect.x, fill.rect.y, fill.rect.height, fill.color});
    }
    return found;
}

// Note length 5 on a 300 px graph: a few repeats of each line.
std::vector<Ui::DelayTap> taps(float feedback, float crossFeedback, float stereo = 0.3f, float hiCut = 1.0f,
                               int width = 300) {
    // The width is that of the plot, not of the canvas: 300 belongs to the 328 px canvases below,
    // which lose a margin of 14 px on either side.
    return Ui::computeDelayImpulseResponse(5, 0.0f, feedback, crossFeedback, stereo, hiCut, width);
}

}  // namespace

TEST(DelayEchoes, DirectSoundAndCentreLine) {
    Line centre;
    const auto direct = bars(328, 200, taps(0.5f, 0.0f), &centre);
    EXPECT_EQ(centre.from, (Compose::Point{14, 100}));
    EXPECT_EQ(centre.to, (Compose::Point{314, 100}));
    EXPECT_EQ(centre.stroke.color, (Color{41, 100, 112, 1.0f}));
    ASSERT_GE(direct.size(), 2u);
    // Full bars at x = 14: 86 px (half the height less 14) above in light blue, below in green.
    EXPECT_EQ(direct[0].x, 14);
    // First-line bars stand on the centre line at y = 100 and grow upwards, so their top is 100 -
    // 86 = 14. Second-line bars hang from it, so their top is 100 whatever their height.
    EXPECT_EQ(direct[0].top, 14);
    EXPECT_EQ(direct[0].height, 86);
    EXPECT_EQ(direct[0].color, (Color{0x14, 0xD7, 0xFF, 1.0f}));
    EXPECT_EQ(direct[1].x, 14);
    EXPECT_EQ(direct[1].top, 100);
    EXPECT_EQ(direct[1].height, 86);
    EXPECT_EQ(direct[1].color, (Color{0x5A, 0xFF, 0x50, 1.0f}));
}

TEST(DelayEchoes, FeedbackAndCrossFeedback) {
    {
        SCOPED_TRACE("feedback 0: one full echo per line");
        const auto drawn = bars(328, 200, taps(0.0f, 0.0f));
        // Two bars of direct sound come first, then one echo for either line.
        ASSERT_EQ(drawn.size(), 4u);
        EXPECT_EQ(drawn[2].height, 86);
        EXPECT_EQ(drawn[3].height, 86);
    }
    {
        SCOPED_TRACE("cross-feedback 0: only the own line's bar");
        const auto list = taps(0.8f, 0.0f);
        ASSERT_GT(list.size(), 6u);
        // A share of zero draws no bar, so without crossing the number of bars equals the number
        // of taps.
        EXPECT_EQ(bars(328, 200, list).size(), list.size());
        for (const auto& bar : bars(328, 200, list)) {
            // The light blue has 0xFF in its blue channel and the green has it in its green
            // channel. This tells the lines apart only because taps() passes a hi-cut of 1 by
            // default; faded bars would fall below 0xFF.
            EXPECT_TRUE(bar.top < 100 ? bar.color.blue == 0xFF : bar.color.green == 0xFF);
        }
    }
    {
        SCOPED_TRACE("cross-feedback 0.5: equal bars from the second repeat on");
        const auto list = taps(0.9f, 0.5f, 0.0f);
        // Entries 0 and 1 are the direct sound and 2 and 3 the first repeat, which has not been
        // evenly mixed yet, so the comparison starts at 4.
        for (size_t i = 4; i < list.size(); ++i) {
            EXPECT_FLOAT_EQ(list[i].firstChannelGain, list[i].secondChannelGain) << i;
        }
        // A single tap is drawn alone, so the two bars must be its two shares and not bars of
        // neighbouring taps.
        const auto drawn = bars(328, 200, std::vector<Ui::DelayTap>(list.begin() + 4, list.begin() + 5));
        ASSERT_EQ(drawn.size(), 2u) << "both shares stacked";
        EXPECT_EQ(drawn[0].height, drawn[1].height);
        const int stacked = drawn[0].height + drawn[1].height;
        // Compares the far edge of the second bar: its top for a first-line tap, which grows
        // upwards, and its bottom for a second-line tap. Either must lie both heights away from
        // the centre line at 100.
        EXPECT_EQ(list[4].firstLine ? drawn[1].top : drawn[1].top + drawn[1].height,
                  list[4].firstLine ? 100 - stacked : 100 + stacked)
            << "the crossed share beyond the own one";
    }
    {
        SCOPED_TRACE("cross-feedback 1: the lines swap every repeat");
        const auto list = taps(0.9f, 1.0f, 0.0f);  // stereo 0: the repeats pair up
        for (size_t i = 2; i < list.size(); ++i) {
            // Entries 2 and 3 give 0 and are repeat 1, entries 4 and 5 give 1 and are repeat 2.
            // The pairs hold only while both lines repeat at the same times, hence the stereo of
            // 0.
            const bool odd = ((i - 2) / 2) % 2 == 0;  // repeats 1, 3, ... come first
            const float own = list[i].firstLine ? list[i].firstChannelGain : list[i].secondChannelGain;
            const float other = list[i].firstLine ? list[i].secondChannelGain : list[i].firstChannelGain;
            EXPECT_EQ(odd ? other : own, 0.0f) << i;
            EXPECT_EQ(bars(328, 200, {list[i]}).size(), 1u) << i;
        }
    }
}

TEST(DelayEchoes, FadingAndSmallCanvases) {
    const auto dark = bars(328, 200, taps(0.9f, 0.0f, 0.3f, 0.0f));
    ASSERT_GT(dark.size(), 6u);
    // The last tap has faded furthest. With 0.14 of the light blue over the grey 0x33 background,
    // the colour is (46, 73, 79), still visible.
    EXPECT_EQ(dark.back().color, Ui::mixColors(Ui::DelayDisplayColors{}.background,
                                               dark.back().top < 100 ? Ui::DelayDisplayColors{}.firstLine
                                                                     : Ui::DelayDisplayColors{}.secondLine,
                                               0.14f))
        << "hi-cut 0 fades to the floor, not to the background";

    // The bar scale is half the height less 14: 29 / 2 - 14 is 0 in whole numbers, while 30 / 2 -
    // 14 gives the single pixel expected next.
    EXPECT_TRUE(bars(328, 29, taps(0.5f, 0.5f)).empty()) << "under 30 px high the scale is 0 or less";
    EXPECT_EQ(bars(328, 30, taps(0.5f, 0.5f))[0].height, 1);
    Line centre;
    // A 20 px canvas less both margins leaves a plot width of -8. No repeat fits, and the centre
    // line ends at 20 - 14 = 6, left of its start at 14.
    const auto narrow = Ui::computeDelayImpulseResponse(5, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 20 - 28);
    ASSERT_EQ(narrow.size(), 2u) << "only the direct sound";
    const auto drawn = bars(20, 200, narrow, &centre);
    EXPECT_EQ(drawn[0].x, 14);
    EXPECT_EQ(centre.to, (Compose::Point{6, 100})) << "the line runs leftwards";
}
