/*
 * Checks the conversions from tempo, speed and tick counts to audio frames, together with the note
 * length and tempo ratio tables. The expected numbers fit 2 880 000 / (tempo × speed × 4) frames
 * per step, cut to a whole number before a loop is built from it. The last test pins the results
 * when that quotient is infinite or not a number.
 */
#include "dsp/Timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Dsp::Timing;

TEST(Timing, FramesPerStepAndLoopTruncateTheStepFirst) {
    EXPECT_EQ(framesPerStep(120.0f, 1.0f), 6000);
    EXPECT_EQ(framesPerLoop(120.0f, 1.0f), 384000);
    // 2 880 000 / 484 = 5950.41…; the loop is 64 whole steps, not 2 880 000 × 16 / 121.
    EXPECT_EQ(framesPerStep(121.0f, 1.0f), 5950);
    EXPECT_EQ(framesPerLoop(121.0f, 1.0f), 380800);
    // Speed scales the tempo: 60 × 2 acts like 120, and 120 × 0.5 acts like 60, which doubles the
    // step.
    EXPECT_EQ(framesPerStep(60.0f, 2.0f), 6000);
    EXPECT_EQ(framesPerStep(120.0f, 0.5f), 12000);
}

// The ratio divides the duration: frames = step × ticks × den / (24 × num), so 24 ticks at 1/1 are
// exactly one step.
TEST(Timing, TicksToFramesFollowsTheTempoRatio) {
    struct Case {
        int ratio;
        long ticks;
        long frames;
    };
    const Case cases[] = {
        {9, 24, 6000},                                         // 1/1
        {0, 24, 12000},                                        // 1/2: slower
        {18, 24, 3000},                                        // 2/1: faster
        {1, 24, 10500},                                        // 4/7: trunc(6000 × 24 × 7 / 96)
        {9, 0, 0},      {9, 384 * 4, 384000}, {42, 24, 6000},  // unknown ratio plays at 1/1
        {-1, 24, 6000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ticksToFrames(c.ticks, 120.0f, 1.0f, c.ratio), c.frames)
            << "ratio " << c.ratio << " ticks " << c.ticks;
    }
}

TEST(Timing, FramesPer16thIsNotTruncated) {
    EXPECT_EQ(framesPer16th(120.0f, 1.0f, 9), 6000.0);
    EXPECT_EQ(framesPer16th(120.0f, 1.0f, 0), 12000.0);
    EXPECT_DOUBLE_EQ(framesPer16th(121.0f, 1.0f, 9), 2880000.0 / 484.0);
    EXPECT_DOUBLE_EQ(framesPer16th(120.0f, 1.0f, 3), 6000.0 * 3.0 / 2.0);
}

TEST(Timing, NoteLengthTable) {
    const long expected[22] = {0,  6,  8,  9,   12,  16,  18,  24,  32,  36,  48,
                               64, 72, 96, 128, 144, 192, 256, 288, 384, 512, 576};
    for (int value = 0; value < 22; ++value) {
        EXPECT_EQ(noteLengthTicks(value), expected[value]) << value;
    }
    // 22 is the first index past the table; indices outside it, negative ones included, give
    // length 0.
    EXPECT_EQ(noteLengthTicks(22), 0);
    EXPECT_EQ(noteLengthTicks(255), 0);
    EXPECT_EQ(noteLengthTicks(-1), 0);
}

TEST(Timing, TempoRatioTableRunsFromHalfToDouble) {
    EXPECT_EQ(tempoRatioFraction(0).num, 1);
    EXPECT_EQ(tempoRatioFraction(0).den, 2);
    // Starting at zero puts the first entry under the same check, so the loop proves a strict rise
    // without duplicates.
    double previous = 0.0;
    for (int r = 0; r < 19; ++r) {
        auto f = tempoRatioFraction(r);
        double value = static_cast<double>(f.num) / static_cast<double>(f.den);
        EXPECT_GT(value, previous) << r;
        previous = value;
    }
    EXPECT_EQ(previous, 2.0);
}

TEST(Timing, NonFiniteTempoNeverReachesAnIntegerConversionUndefined) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(framesPerStep(nan, 1.0f), 0);
    EXPECT_EQ(framesPerStep(inf, 1.0f), 0);
    // A zero tempo makes the quotient infinite, which saturates at the largest long. The loop must
    // saturate too, since 64 times that value would overflow.
    EXPECT_EQ(framesPerStep(0.0f, 1.0f), std::numeric_limits<long>::max());
    EXPECT_EQ(framesPerLoop(0.0f, 1.0f), std::numeric_limits<long>::max());
    EXPECT_EQ(ticksToFrames(24, 0.0f, 1.0f, 9), std::numeric_limits<long>::max());
    EXPECT_EQ(ticksToFrames(24, nan, 1.0f, 9), 0);
}

}  // namespace
