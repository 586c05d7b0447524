/*
 * Checks the formulas that turn control values into filter coefficients, envelope segments, a
 * bit-reduction factor and delay times at 48 kHz. The filter tests do not compare coefficients:
 * they hand a Biquad to magnitude(), which evaluates its transfer function at one frequency, and
 * compare the response with the expected gain, while stable() tests the feedback coefficients. The
 * remaining tests compare results with numbers worked out by hand. The tests share no state, so
 * their order does not matter.
 */
#include "dsp/KernelFormulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace {

using Dsp::Formulas::Biquad;

// |H(e^jω)| of y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2 at a frequency in Hz.
double magnitude(const Biquad& b, double hz) {
    // Phase advance per sample. 24000 Hz gives π and so z1 = −1; 0 Hz gives z1 = 1, where the
    // response is (b0 + b1 + b2) / (1 + a1 + a2).
    const double w = 2.0 * M_PI * hz / 48000.0;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    // Widened before summing, because at low frequencies the terms nearly cancel and
    // single-precision sums would add an error of their own.
    const auto num =
        static_cast<double>(b.b0) + static_cast<double>(b.b1) * z1 + static_cast<double>(b.b2) * z2;
    // The recursion subtracts a1 and a2, so they carry a plus sign in the denominator.
    const auto den = 1.0 + static_cast<double>(b.a1) * z1 + static_cast<double>(b.a2) * z2;
    return std::abs(num / den);
}

// For amplitudes, not powers: 0.5 gives −6.02 dB. A factor of 0 gives minus infinity, so the
// stop-band checks below compare plain factors instead.
double dB(double factor) {
    return 20.0 * std::log10(factor);
}

// The comparisons are strict, so a pole on the circle counts as unstable, and a NaN in a1 or a2
// also returns false.
bool stable(const Biquad& b) {
    // Both poles inside the unit circle.
    return std::abs(b.a2) < 1.0f && std::abs(b.a1) < 1.0f + b.a2;
}

TEST(KernelFormulas, CutoffAndResonanceMapping) {
    // Both ends fit 20·1102.5^x, the expression the peak test uses for its centres; 0.5 lands at
    // about 664 Hz.
    EXPECT_FLOAT_EQ(Dsp::Formulas::cutoffFrequency(0.0f), 20.0f);
    EXPECT_NEAR(Dsp::Formulas::cutoffFrequency(1.0f), 22050.0f, 0.05f);
    EXPECT_EQ(Dsp::Formulas::resonanceQ(0.0f), 0.5f);
    EXPECT_EQ(Dsp::Formulas::resonanceQ(0.5f), 1.0f);
    EXPECT_EQ(Dsp::Formulas::resonanceQ(1.0f), 63.0f);  // instead of a division by zero
    EXPECT_EQ(Dsp::Formulas::resonanceQ(std::numeric_limits<float>::quiet_NaN()), 0.5f);
}

TEST(KernelFormulas, LowAndHighPassHaveTheirQualityAtTheCutoff) {
    struct Case {
        float cutoff;
        float resonance;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.3f, 0.0f}, {0.5f, 0.5f},
                          {0.6f, 0.8f}, {0.5f, 1.0f}, {0.8f, 0.25f}};
    for (const auto& c : cases) {
        // The expected corner and gain come from the mapping functions themselves, so this loop
        // relies on the mapping test above for their absolute values.
        const double f = Dsp::Formulas::cutoffFrequency(c.cutoff);
        const double q = Dsp::Formulas::resonanceQ(c.resonance);
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " resonance " << c.resonance);
        // Single-precision coefficients of a 20 Hz filter are coarse; higher up they are exact enough
        // for a twentieth of a decibel.
        const double tolerance = f < 100.0 ? 0.2 : 0.05;

        const Biquad lp = Dsp::Formulas::lowpass(c.cutoff, c.resonance);
        EXPECT_TRUE(stable(lp));
        EXPECT_NEAR(dB(magnitude(lp, 0.0)), 0.0, tolerance);
        EXPECT_NEAR(dB(magnitude(lp, f)), dB(q), tolerance);
        EXPECT_LT(magnitude(lp, 23999.0), 0.01);

        const Biquad hp = Dsp::Formulas::highpass(c.cutoff, c.resonance);
        EXPECT_TRUE(stable(hp));
        EXPECT_NEAR(dB(magnitude(hp, 24000.0)), 0.0, tolerance);
        EXPECT_NEAR(dB(magnitude(hp, f)), dB(q), tolerance);
        // A second-order slope: with the corner at 20 Hz, about (1/20)² = 0.0025 is left at 1 Hz,
        // which is the tightest of these cases.
        EXPECT_LT(magnitude(hp, 1.0), 0.01);
    }
    // Resonance 0 at 20 Hz: Q 0.5, so −6 dB at the cutoff and a gentle slope below it.
    const Biquad hp20 = Dsp::Formulas::highpass(0.0f, 0.0f);
    EXPECT_NEAR(dB(magnitude(hp20, 20.0)), -6.02, 0.2);
    EXPECT_NEAR(magnitude(hp20, 2000.0), 1.0, 1e-3);
    // Resonance 1: a 36 dB peak, still stable.
    const Biquad ringing = Dsp::Formulas::lowpass(0.5f, 1.0f);
    EXPECT_NEAR(dB(magnitude(ringing, Dsp::Formulas::cutoffFrequency(0.5f))), dB(63.0), 0.1);
}

TEST(KernelFormulas, PeakFilterBoostsOrCutsItsCentreAndLeavesTheRest) {
    struct Case {
        float frequency;
        float bandwidth;
        float gain;
        // Where the gain should appear, which differs from the mapped control value when the
        // filter limits its centre.
        double expectHz;
        // Gain after clamping to −80..36 dB, so it can differ from the gain passed in.
        double expectDb;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 12.0f, 20.0 * std::pow(1102.5, 0.5), 12.0},
        {0.5f, 0.3f, -24.0f, 20.0 * std::pow(1102.5, 0.5), -24.0},
        {0.3f, 0.6f, 36.0f, 20.0 * std::pow(1102.5, 0.3), 36.0},
        {1.0f, 0.2f, 6.0f, 20000.0, 6.0},                            // 22 050 Hz is computed at 20 kHz
        {0.5f, 0.5f, -100.0f, 20.0 * std::pow(1102.5, 0.5), -80.0},  // clamped gain
        {0.5f, 0.5f, 60.0f, 20.0 * std::pow(1102.5, 0.5), 36.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frequency " << c.frequency << " gain " << c.gain);
        const Biquad b = Dsp::Formulas::peak(c.frequency, c.bandwidth, c.gain);
        EXPECT_TRUE(stable(b));
        EXPECT_NEAR(dB(magnitude(b, c.expectHz)), c.expectDb, 0.2);
        EXPECT_NEAR(dB(magnitude(b, 0.0)), 0.0, 0.05);
    }
    // Bandwidth 0 means 1 Hz: Q equals the frequency, a needle that leaves an octave away untouched.
    const Biquad needle = Dsp::Formulas::peak(0.5f, 0.0f, 12.0f);
    const double f = 20.0 * std::pow(1102.5, 0.5);
    // The peak is only about 1 Hz wide at 664 Hz, so a tiny shift of its centre already costs
    // level; hence the wider tolerance.
    EXPECT_NEAR(dB(magnitude(needle, f)), 12.0, 0.5);
    EXPECT_NEAR(dB(magnitude(needle, f * 2.0)), 0.0, 0.05);
    EXPECT_NEAR(dB(magnitude(needle, f / 2.0)), 0.0, 0.05);
}

TEST(KernelFormulas, BrokenInputsGiveAFilterThatPassesTheSignal) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One NaN coefficient would enter the recursion and stay in y1 and y2 for good, so all five
    // are checked for each filter.
    for (const Biquad& b : {Dsp::Formulas::lowpass(nan, 0.0f), Dsp::Formulas::highpass(0.5f, nan),
                            Dsp::Formulas::peak(nan, nan, nan)}) {
        EXPECT_TRUE(std::isfinite(b.a1) && std::isfinite(b.a2) && std::isfinite(b.b0) &&
                    std::isfinite(b.b1) && std::isfinite(b.b2));
    }
    const Biquad bypass = Dsp::Formulas::lowpass(nan, 0.0f);
    EXPECT_NEAR(magnitude(bypass, 1000.0), 1.0, 1e-6);
}

// The three points fit 1 / (1 + 22·(x/100)²)²: 50 gives 1 + 22·0.25 = 6.5, and 100 gives 23, whose
// square is 529.
TEST(KernelFormulas, BitReduction) {
    EXPECT_EQ(Dsp::Formulas::bitReduction(0.0f), 1.0f);
    EXPECT_EQ(Dsp::Formulas::bitReduction(100.0f), 1.0f / 529.0f);
    EXPECT_EQ(Dsp::Formulas::bitReduction(50.0f), 1.0f / static_cast<float>(6.5 * 6.5));
}

TEST(KernelFormulas, EnvelopeRisesHoldsAndFallsInDecibels) {
    const auto envelope = Dsp::Formulas::envelope(1000, 2000, 5000, 9000);
    // Segments run from the latest start to the earliest, so index 0 begins where the fade-out
    // ends and index 4 covers the beginning.
    EXPECT_EQ(envelope[0].from, 9000);
    EXPECT_EQ(envelope[4].from, 0);
    const struct {
        long position;
        float level;
    } cases[] = {{0, -60.0f},  {999, -60.0f}, {1000, -60.0f}, {1500, -30.0f}, {2000, 0.0f},
                 {4999, 0.0f}, {5000, 0.0f},  {7000, -30.0f}, {9000, -60.0f}, {100000, -60.0f}};
    // Fades are linear in decibels: 1500 is halfway from 1000 to 2000, so −60 + 30 = −30; 7000 is
    // halfway through the fall from 5000 to 9000.
    for (const auto& c : cases) {
        EXPECT_NEAR(Dsp::envelopeLevel(envelope, c.position), c.level, 1e-3) << c.position;
    }
    // Equal fade-in start and faded-in: no slope, the level jumps to 0 dB there.
    const auto jump = Dsp::Formulas::envelope(300, 300, 600, 600);
    // Index 3 is the fade-in and index 1 the fade-out. Both have zero length here, and dividing 60
    // dB by that length would not give a finite slope.
    EXPECT_EQ(jump[3].slope, 0.0f);
    EXPECT_EQ(jump[1].slope, 0.0f);
    EXPECT_EQ(Dsp::envelopeLevel(jump, 299), -60.0f);
    EXPECT_EQ(Dsp::envelopeLevel(jump, 300), 0.0f);
    EXPECT_EQ(Dsp::envelopeLevel(jump, 599), 0.0f);
    EXPECT_EQ(Dsp::envelopeLevel(jump, 600), -60.0f);
}

// Indices go in threes of straight, triplet and dotted, and each group doubles the last: index 12
// is 1500·2⁴ = 24000, index 19 is 1500·128·2/3 = 128000.
TEST(KernelFormulas, DelayBaseTimes) {
    // q = 1500 frames (a 1/64) at 120 bpm.
    EXPECT_EQ(Dsp::Formulas::delayBaseTime(0, 120.0f, 1.0f), 1500.0);
    EXPECT_EQ(Dsp::Formulas::delayBaseTime(1, 120.0f, 1.0f), 2000.0);    // 1/32 triplet
    EXPECT_EQ(Dsp::Formulas::delayBaseTime(2, 120.0f, 1.0f), 2250.0);    // dotted 1/64
    EXPECT_EQ(Dsp::Formulas::delayBaseTime(12, 120.0f, 1.0f), 24000.0);  // 1/4
    EXPECT_EQ(Dsp::Formulas::delayBaseTime(19, 120.0f, 1.0f), 128000.0);
    EXPECT_EQ(Dsp::Formulas::delayBaseTime(20, 120.0f, 1.0f), 144000.0);
    // Index 20 is the last note value; the one past it yields 0.
    EXPECT_EQ(Dsp::Formulas::delayBaseTime(21, 120.0f, 1.0f), 0.0);
    // The length is cut to whole frames: 1487.6 frames for a 1/64 at 121 bpm, times 8/3, is 3966.9
    // and becomes 3966.
    EXPECT_EQ(Dsp::Formulas::delayBaseTime(4, 121.0f, 1.0f),
              std::trunc(2880000.0 / 484.0 * 0.25 * 4.0 * 2.0 / 3.0));
    EXPECT_EQ(Dsp::Formulas::delayBaseTime(0, 0.0f, 1.0f), 0.0);  // no infinity into the kernel
}

}  // namespace
