/*
 * Checks the shaper and step transfer functions against values worked out by hand, and the plot
 * drawing against the lines and paths that a RecordingDrawContext collects. The step tests go
 * through steps(), which sweeps one input per column from left to right, and runs() turns such a
 * sweep into hold lengths. Column order matters there, because one StepTransferState is carried
 * across the whole sweep.
 */
#include "support/compose/RecordingDrawContext.h"

#include <tools/Decibel.h>
#include <ui/touch-ui/pages/TransferCurves.h>

#include <gmock/gmock.h>

#include <cmath>
#include <set>

using namespace TestSupport;

namespace {

// The transfer sampled as its plot samples it: one input per column of a w-wide canvas.
std::vector<float> sampled(int w, const std::function<float(float)>& transfer) {
    // Column i maps to (i - c) / c, so w = 200 gives -1, -0.99 and so on up to 0.99: the left edge
    // is exact and +1 is not reached.
    std::vector<float> ys;
    const float c = float(w) * 0.5f;
    for (int i = 0; i < w; ++i) {
        ys.push_back(transfer((float(i) - c) / c));
    }
    return ys;
}

std::vector<float> steps(float bitReduction, float offset, int downsample, int w = 200) {
    const Ui::StepTransferParams params = Ui::stepTransferParams(bitReduction, offset, downsample);
    Ui::StepTransferState state;
    // The lambda refers to the local state, so what one column leaves there reaches the next,
    // while each call of steps() starts afresh.
    return sampled(w, [&](float x) { return Ui::stepTransfer(x, params, state); });
}

// How many columns each held value lasts, in order.
std::vector<int> runs(const std::vector<float>& ys) {
    std::vector<int> lengths;
    for (size_t i = 0; i < ys.size(); ++i) {
        // Neighbours are compared exactly: {a, a, b} gives {2, 1}, and an empty input gives no
        // runs.
        if (i == 0 || ys[i] != ys[i - 1]) {
            lengths.push_back(0);
        }
        ++lengths.back();
    }
    return lengths;
}

}  // namespace

TEST(ShaperTransfer, DriveFoldAndAsymmetry) {
    struct Row {
        const char* why;
        Ui::ShaperTransferParams params;
        float x;
        float expected;
    };
    // At full fold without asymmetry the expected values follow sin(pi/4 * D x): D x = 2 gives the
    // peak, 4 gives sin(pi) = 0 and 6 gives sin(3 pi/2) = -1.
    const Row rows[] = {
        {"no drive is flat at -A", {.drive = 0.0f, .fold = 0.5f, .asymmetry = 0.3f}, 0.8f, -0.3f},
        {"the sine below the first peak",
         {.drive = 1.0f, .fold = 1.0f, .asymmetry = 0.0f},
         1.0f,
         std::sin(float(M_PI) * 0.25f)},
        {"the peak is exactly 1", {.drive = 2.0f, .fold = 1.0f, .asymmetry = 0.0f}, 1.0f, 1.0f},
        {"full fold comes down to -1 at D x = 6",
         {.drive = 6.0f, .fold = 1.0f, .asymmetry = 0.0f},
         1.0f,
         -1.0f},
        {"and to 0 at D x = 4", {.drive = 8.0f, .fold = 1.0f, .asymmetry = 0.0f}, 0.5f, 0.0f},
        {"no fold limits hard", {.drive = 6.0f, .fold = 0.0f, .asymmetry = 0.0f}, 1.0f, 1.0f},
        {"and below", {.drive = 6.0f, .fold = 0.0f, .asymmetry = 0.0f}, -1.0f, -1.0f},
        {"asymmetry 1 is 2y^2 - 1", {.drive = 2.0f, .fold = 1.0f, .asymmetry = 1.0f}, -1.0f, 1.0f},
        {"and 2y^2 - 1 at y = 0", {.drive = 2.0f, .fold = 1.0f, .asymmetry = 1.0f}, 0.0f, -1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_NEAR(Ui::shaperTransfer(row.x, row.params), row.expected, 1e-3f);
    }
    // As a plain ratio -60 dB would be 0.001, so the exact comparison checks that the conversion
    // cuts off to zero there.
    EXPECT_EQ(Tools::dBToFactor(-60.0f), 0.0f) << "-60 dB of drive is no drive";
}

TEST(ShaperTransfer, AsymmetryOneIsEvenAndNeverBelowMinusOne) {
    const Ui::ShaperTransferParams params{.drive = 10.0f, .fold = 0.7f, .asymmetry = 1.0f};
    for (float x = -1.0f; x <= 1.0f; x += 0.01f) {
        EXPECT_NEAR(Ui::shaperTransfer(x, params), Ui::shaperTransfer(-x, params), 1e-5f) << x;
        // Unlike the symmetry check, the bound has no tolerance: 2y^2 - 1 is lowest at y = 0,
        // where it is exactly -1.
        EXPECT_GE(Ui::shaperTransfer(x, params), -1.0f) << x;
    }
}

TEST(StepTransfer, QuantisationStepAndLevels) {
    EXPECT_FLOAT_EQ(Ui::stepTransferParams(0.0f, 0.0f, 48000).step, 1.0f);
    EXPECT_FLOAT_EQ(Ui::stepTransferParams(100.0f, 0.0f, 48000).step, 1.0f / 529.0f);
    const auto coarse = steps(0.0f, 0.0f, 48000);
    EXPECT_EQ(std::set<float>(coarse.begin(), coarse.end()), (std::set<float>{-1.0f, 0.0f, 1.0f}));
    const auto fine = steps(100.0f, 0.0f, 48000);
    EXPECT_GT(std::set<float>(fine.begin(), fine.end()).size(), 150u) << "a fine staircase";
    // Inputs of neighbouring columns differ by 2/200 = 0.01, and quantising can shift that
    // difference by up to one step, hence the tolerance.
    EXPECT_NEAR(fine[1] - fine[0], 2.0f / 200.0f, 1.0f / 529.0f);
    // A step below 2^-23 switches the transfer off: the diagonal.
    const auto off = steps(1200.0f, 0.25f, 4800);
    // The offset of 0.25 and the rate of 4800 must be bypassed along with the quantisation, or the
    // exact comparison fails.
    EXPECT_EQ(off, sampled(200, [](float x) { return x; }));
}

TEST(StepTransfer, DownsamplingHoldsValues) {
    struct Row {
        const char* why;
        int downsample;
        std::vector<int> firstRuns;
    };
    const Row rows[] = {
        {"48 kHz takes every column", 48000, {1, 1, 1, 1}},
        {"24 kHz every second", 24000, {1, 2, 2, 2}},
        {"4.8 kHz about every tenth", 4800, {10, 10, 10, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The finest step, so every new sample is a new value.
        const auto lengths = runs(steps(100.0f, 0.0f, row.downsample));
        // Asserted because the loop below indexes lengths by the expected runs.
        ASSERT_GE(lengths.size(), row.firstRuns.size());
        for (size_t i = 0; i < row.firstRuns.size(); ++i) {
            EXPECT_NEAR(lengths[i], row.firstRuns[i], 1) << i;
        }
    }
    const auto held = steps(100.0f, 0.0f, 0);
    EXPECT_EQ(runs(held), std::vector<int>{200}) << "0 holds the first column's value";
    EXPECT_EQ(held[0], -1.0f);
}

TEST(StepTransfer, OutOfRangeDownsampleValuesFinish) {
    for (const int downsample :
         {-48000, -1, 2000000000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(downsample);
        for (const float y : steps(50.0f, 0.1f, downsample, 1000)) {
            // A NaN fails this condition too, and the assertion ends the test at the first bad
            // value instead of reporting up to 5000 of them.
            ASSERT_TRUE(y >= -1.0f && y <= 1.0f);
        }
    }
}

TEST(CurvePlot, AxesAndOnePointPerColumn) {
    const Compose::Color grey{153, 153, 153, 1.0f}, orange{255, 122, 0, 1.0f};
    RecordingDrawContext c;
    Ui::drawCurveAxes(c, 100, 45, grey);
    const auto lines = c.lines;
    // Height 45 puts the axis at 45 / 2 = 22 and the dashes at x = 50; the last dash starts at 40
    // and is cut at the bottom edge.
    ASSERT_EQ(lines.size(), 6u) << "the axis and dashes at y = 0, 10, 20, 30, 40";
    EXPECT_EQ(lines[0].from, (Compose::Point{0, 22}));
    EXPECT_EQ(lines[0].to, (Compose::Point{100, 22}));
    EXPECT_EQ(lines[5].from, (Compose::Point{50, 40}));
    EXPECT_EQ(lines[5].to, (Compose::Point{50, 45}));
    RecordingDrawContext none;
    Ui::drawCurveAxes(none, 100, 0, grey);
    EXPECT_EQ(none.lines.size(), 1u);

    struct Row {
        int width;
        int height;
    };
    for (const Row row : {Row{0, 50}, Row{1, 50}, Row{200, 104}, Row{201, 7}}) {
        SCOPED_TRACE(row.width);
        RecordingDrawContext plot;
        Ui::drawTransferCurve(plot, row.width, row.height, orange, [](float x) { return x; });
        const auto paths = plot.paths;
        // Width 0 still records one path, with no points in it.
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0].stroke.width, 2);
        EXPECT_EQ(paths[0].stroke.color, orange);
        ASSERT_EQ(paths[0].points.size(), size_t(row.width));
        if (row.width > 0) {
            EXPECT_EQ(paths[0].points[0], (Compose::Point{0, row.height - 2}))
                << "y = -1 2 px above the bottom";
        }
    }
    RecordingDrawContext high;
    Ui::drawTransferCurve(high, 4, 104, orange, [](float) { return 1.0f; });
    // With height 104, y = 1 lands on row 2 and y = -1 on row 102, a margin of 2 px at either
    // edge.
    EXPECT_EQ(high.paths[0].points[3], (Compose::Point{3, 2}));
    RecordingDrawContext wild;
    // Covers both a huge value and a NaN, since converting either to an int unclamped is undefined
    // in C++.
    Ui::drawTransferCurve(wild, 3, 104, orange, [](float x) { return x < 0 ? 1e30f : std::nanf(""); });
    EXPECT_EQ(wild.paths[0].points.size(), 3u) << "out-of-range outputs stay defined";
}
