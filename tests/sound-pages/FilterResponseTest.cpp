/*
 * Checks the filter's level calculation and the graph drawn from it, without a screen. Parameters
 * become a high-pass, a low-pass and a peak section, and their joint level at a frequency is read
 * in decibels. The drawing tests pass a recording context and examine the lines, texts, paths and
 * arcs it collected. Expected pixels rest on a plot inset by 20 on each side, with frequency on a
 * logarithmic axis from 20 to 22050 Hz and levels from -72 to 48 dB.
 */
#include "support/compose/RecordingDrawContext.h"

#include <ui/touch-ui/pages/FilterResponse.h>

#include <gmock/gmock.h>

#include <cmath>

using namespace TestSupport;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// High-pass at 20 Hz, low-pass at 22050 Hz, both without resonance, peak flat: the neutral filter.
Ui::FilterParameters neutral() {
    return Ui::FilterParameters{.lowpassCutoff = 1.0f,
                                .lowpassResonance = 0.0f,
                                .peakFrequency = 0.5f,
                                .peakBandwidth = 0.5f,
                                .peakGain = 0.0f,
                                .highpassCutoff = 0.0f,
                                .highpassResonance = 0.0f};
}

// Each part has a different colour, so the tests can tell by colour which part an arc or stroke
// belongs to.
const Ui::FilterGraphColors kColors{.grid = {10, 20, 30, 1.0f},
                                    .highpass = {1, 0, 0, 1.0f},
                                    .lowpass = {2, 0, 0, 1.0f},
                                    .peak = {3, 0, 0, 1.0f},
                                    .curve = {0, 204, 255, 1.0f}};

}  // namespace

// At its cutoff a second-order low-pass or high-pass has a gain equal to its Q, which gives the
// expected levels: 20 * log10(0.5) = -6.02 dB and 20 * log10(5) = 13.98 dB.
TEST(FilterResponse, LevelsOfKnownSettings) {
    struct Row {
        const char* why;
        Ui::FilterParameters parameters;
        float frequency;
        float expectedDb;
        float tolerance;
    };
    // Works on a fresh copy of the neutral filter, so a row names only what differs and no row
    // affects another.
    auto with = [](auto change) {
        Ui::FilterParameters p = neutral();
        change(p);
        return p;
    };
    // Controls from 0 to 1 map to frequencies by 20 * 1102.5^p: 0.5 gives 20 * 33.2 = 664.1 Hz and
    // 0.6 gives 1338 Hz, the frequencies probed below.
    const Row rows[] = {
        {"Q 0.5 is -6.02 dB at the high-pass cutoff", neutral(), 20.0f, -6.02f, 0.01f},
        {"and at the low-pass cutoff", neutral(), 22050.0f, -6.02f, 0.01f},
        {"flat in between", neutral(), 1000.0f, 0.0f, 0.01f},
        {"a 12 dB peak at 664.1 Hz", with([](auto& p) { p.peakGain = 12.0f; }), 664.1f, 12.0f, 0.1f},
        {"low-pass resonance 0.9 is Q 5, 13.98 dB at its cutoff", with([](auto& p) {
             p.lowpassCutoff = 0.6f;
             p.lowpassResonance = 0.9f;
         }),
         1338.0f, 13.98f, 0.05f},
        {"the gain stops at 36 dB", with([](auto& p) { p.peakGain = 100.0f; }), 664.1f, 36.0f, 0.1f},
        {"the gain stops at -80 dB, the plot at -72", with([](auto& p) {
             // Two limits act in turn: the section stops the gain at -80 dB, then the level for
             // the plot stops at -72. The second limit is hit exactly, hence the tolerance of 0.
             p.peakGain = -200.0f;
             p.peakBandwidth = 0.2f;
         }),
         664.1f, -72.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_NEAR(Ui::filterResponseDb(Ui::filterSections(row.parameters), row.frequency), row.expectedDb,
                    row.tolerance);
    }
}

TEST(FilterResponse, ResonanceAndGainAreClamped) {
    // The values fit 0.5 / (1 - r), held between 0.5 and 63: 0.9 gives 5, 0.999 would give 500 and
    // is cut to 63, and 1.5 gives -1 and is raised to 0.5. At 1 the divisor is zero, and the upper
    // limit applies.
    EXPECT_FLOAT_EQ(Ui::resonanceQuality(1.0f), 63.0f);
    EXPECT_FLOAT_EQ(Ui::resonanceQuality(0.999f), 63.0f);
    EXPECT_FLOAT_EQ(Ui::resonanceQuality(1.5f), 0.5f) << "above 1 the quotient turns negative";
    EXPECT_FLOAT_EQ(Ui::resonanceQuality(0.0f), 0.5f);
    EXPECT_FLOAT_EQ(Ui::resonanceQuality(0.9f), 5.0f);
    // Exact comparison works because both gains are reduced to the same limit before the
    // coefficients are calculated.
    const auto at36 = Ui::peakSection(664.1f, 0.5f, 36.0f), at90 = Ui::peakSection(664.1f, 0.5f, 90.0f);
    EXPECT_EQ(at36.b0, at90.b0);
    EXPECT_EQ(Ui::peakSection(664.1f, 0.5f, -80.0f).b0, Ui::peakSection(664.1f, 0.5f, -120.0f).b0);
    EXPECT_EQ(Ui::peakSection(22050.0f, 0.5f, 6.0f).a1, Ui::peakSection(20000.0f, 0.5f, 6.0f).a1)
        << "the section holds at 20 kHz";
    const float nan = std::nanf("");
    // Comparisons with NaN are false, so a plain range check can let one through; the level must
    // still come out as the bottom of the plot and not reach the pixel arithmetic.
    EXPECT_EQ(
        Ui::filterResponseDb(Ui::FilterSections{.highpass = {.a1 = nan}, .lowpass = {}, .peak = {}}, 1000.0f),
        -72.0f);
}

TEST(FilterResponse, GraphGeometryAt440x160) {
    RecordingDrawContext c;
    Ui::drawFilterGraph(c, 440, 160, kColors, neutral());
    std::vector<int> xs, ys;
    for (const Line& line : c.lines) {
        EXPECT_EQ(line.stroke.width, 1);
        EXPECT_EQ(line.stroke.color, kColors.grid);
        // A line with one x at both ends marks a frequency and runs the full plot height; the
        // others mark levels and run its full width.
        if (line.from.x == line.to.x) {
            xs.push_back(line.from.x);
            EXPECT_EQ(line.from.y, 20);
            EXPECT_EQ(line.to.y, 140);
        } else {
            ys.push_back(line.from.y);
            EXPECT_EQ(line.from.x, 20);
            EXPECT_EQ(line.to.x, 420);
        }
    }
    // 50 Hz lies at 20 + 400 * ln(50 / 20) / ln(22050 / 20) = 72.3, rounded to 72. The steps are
    // nearly equal because each frequency is about four times the one before.
    EXPECT_THAT(xs, ElementsAre(72, 151, 231, 310, 388));
    // From 20 to 140 there are 120 pixels for 120 dB, so one pixel is 1 dB and 0 dB lies at 140 -
    // 72 = 68.
    EXPECT_THAT(ys, ElementsAre(140, 116, 92, 68, 44, 20));
    // One letter stands for each recorded call. The 11 lines are 5 frequencies and 6 levels, and
    // each has one label.
    EXPECT_EQ(c.order, std::string(11, 'L') + "Pf" + std::string(11, 'T') + "AAA")
        << "grid and curve are flushed before the labels, which stay readable where the curve "
           "crosses them; the handles come last";

    std::vector<std::string> texts;
    for (const Text& text : c.texts) {
        texts.push_back(text.text);
        EXPECT_EQ(text.color, kColors.grid);
    }
    EXPECT_THAT(texts, ElementsAre("50Hz", "200Hz", "800Hz", "3.2kHz", "12.5kHz", "-72 dB", "-48 dB",
                                   "-24 dB", "0 dB", "24 dB", "48 dB"));
    const auto labels = c.texts;
    // A frequency label starts 2 right of its line, 72 + 2, and ends 2 above the plot's bottom,
    // 122 + 16 = 138. Index 8 is 0 dB because five frequency labels come first; it hangs 2 below
    // its line at 68.
    EXPECT_EQ(labels[0].rect, (Compose::Rect{74, 122, 70, 16}));
    EXPECT_EQ(labels[8].rect, (Compose::Rect{30, 70, 64, 16})) << "0 dB";

    const auto paths = c.paths;
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].stroke.width, 3);
    EXPECT_EQ(paths[0].stroke.color, kColors.curve);
    ASSERT_EQ(paths[0].points.size(), 401u) << "one point per column from 20 to 420";
    EXPECT_EQ(paths[0].points.front(), (Compose::Point{20, Ui::filterPlotY(160, -6.02f)}));
    // Point 200 is column 220, the middle of the plot.
    EXPECT_EQ(paths[0].points[200].y, 68) << "flat at 0 dB mid-plot";

    const auto arcs = c.arcs;
    ASSERT_EQ(arcs.size(), 3u);
    EXPECT_EQ(arcs[0].options.color, kColors.highpass);
    EXPECT_EQ(arcs[1].options.color, kColors.lowpass);
    EXPECT_EQ(arcs[2].options.color, kColors.peak);
    // The handles sit on the curve: -6.02 dB is 6 pixels below the 0 dB line, 68 + 6 = 74.
    EXPECT_EQ(arcs[0].options.center, (Compose::Point{20, 74}));
    EXPECT_EQ(arcs[1].options.center, (Compose::Point{420, 74}));
    EXPECT_EQ(arcs[2].options.center.x, 220);
    // A stroke of 8 around radius 4 reaches from 0 to 8, so the full sweep draws a filled disc and
    // not a ring.
    EXPECT_EQ(arcs[0].options.radius, 4.0f);
    EXPECT_EQ(arcs[0].options.width, 8);
    EXPECT_EQ(arcs[0].options.sweep, 360.0f);
}

// With the filter at rest the high-pass handle sits on the plot's left edge, the low-pass and
// peak handles on its right edge: no label lies under them. The level labels stay inside the plot;
// each frequency label starts right of its own line, the last one too, where it runs into the
// plot's right margin instead of standing by the line before.
TEST(FilterResponse, TheLabelsStandByTheirLinesAndClearOfTheHandlesAtRest) {
    for (const int width : {440, 548}) {
        SCOPED_TRACE(width);
        RecordingDrawContext c;
        Ui::drawFilterGraph(c, width, 176, kColors, neutral());
        ASSERT_EQ(c.arcs.size(), 3u);
        ASSERT_EQ(c.texts.size(), 11u);
        const float frequencies[] = {50.0f, 200.0f, 800.0f, 3200.0f, 12500.0f};
        for (size_t i = 0; i < c.texts.size(); ++i) {
            const Text& label = c.texts[i];
            SCOPED_TRACE(label.text);
            // The frequency labels are drawn first and in the order of `frequencies`, so the index
            // picks the matching line.
            if (i < std::size(frequencies)) {
                EXPECT_EQ(label.rect.x, Ui::filterPlotX(width, frequencies[i]) + 2);
                EXPECT_EQ(label.align, Compose::TextAlign::LEFT);
            } else {
                EXPECT_GE(label.rect.x, 20);
                EXPECT_LE(label.rect.x + label.rect.width, width - 20);
            }
            for (const Arc& arc : c.arcs) {
                const int r = int(arc.options.radius) + arc.options.width / 2;
                // Label and handle are apart when one lies wholly to the left, right, above or
                // below the other; edges that just touch count as apart.
                const bool apart = label.rect.x >= arc.options.center.x + r ||
                                   label.rect.x + label.rect.width <= arc.options.center.x - r ||
                                   label.rect.y >= arc.options.center.y + r ||
                                   label.rect.y + label.rect.height <= arc.options.center.y - r;
                EXPECT_TRUE(apart) << "under the handle at " << arc.options.center.x << ", "
                                   << arc.options.center.y;
            }
        }
    }
}

TEST(FilterResponse, TheCurveNeedsAPlotWithWidth) {
    struct Row {
        int width;
        size_t paths;
    };
    // The insets take 40 pixels, so a width of 40 leaves nothing to plot. At 41 the columns 20 and
    // 21 remain, which makes 41 - 39 = 2 points.
    for (const Row row : {Row{39, 0}, Row{40, 0}, Row{41, 1}, Row{1000, 1}}) {
        SCOPED_TRACE(row.width);
        RecordingDrawContext c;
        Ui::drawFilterGraph(c, row.width, 400, kColors, neutral());
        EXPECT_EQ(c.paths.size(), row.paths);
        EXPECT_EQ(c.arcs.size(), 3u) << "handles stay";
        for (const Path& path : c.paths) {
            EXPECT_EQ(path.points.size(), size_t(row.width - 39));
        }
    }
}

TEST(FilterResponse, HandlesStayInsideThePlot) {
    const Ui::FilterSections sections = Ui::filterSections(neutral());
    struct Row {
        float frequency;
        int x;
    };
    // p22 = 1 stands for 22050 Hz: the right edge, while its section is held at 20 kHz.
    for (const Row row : {Row{Ui::filterFrequency(1.0f), 420}, Row{40000.0f, 420}, Row{5.0f, 20},
                          Row{Ui::filterFrequency(0.5f), 220}}) {
        SCOPED_TRACE(row.frequency);
        RecordingDrawContext c;
        // Frequencies beyond the axis are held at its ends: without that, 5 Hz would put the
        // handle at about x = -59, outside the graph.
        Ui::drawFilterHandle(c, 440, 160, sections, kColors.peak, row.frequency);
        ASSERT_EQ(c.arcs.size(), 1u);
        EXPECT_EQ(c.arcs[0].options.center.x, row.x);
    }
}
