#include "dsp/processor/Delay.h"
#include "dsp/processor/Reverb.h"
#include "dsp/processor/SineOscillators.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

bool isSubnormal(float v) {
    return std::fpclassify(v) == FP_SUBNORMAL;
}

double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += double(v[i]) * v[i];
    }
    return std::sqrt(sum / double(to - from));
}

// Left output of a reverb fed one impulse, for `frames` frames.
std::vector<float> reverbImpulse(float size, std::size_t frames) {
    auto reverb = std::make_unique<Dsp::Reverb>();
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        reverb->set(size, 0.0f, 0.0f, 0.0f, 0.5f);
        reverb->apply(i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
        out[i] = reverb->getOutput().left;
    }
    return out;
}

}  // namespace

TEST(Reverb, DecayTimeFollowsRoomSize) {
    // Size 0 decays by 60 dB in a quarter second, size 1 in 20 s.
    const auto small = reverbImpulse(0.0f, 36000);
    const double early = rms(small, 4800, 7200);   // 0.1 … 0.15 s
    const double late = rms(small, 16800, 19200);  // 0.35 … 0.4 s: 0.25 s later
    const double dropSmall = 20.0 * std::log10(early / late);
    EXPECT_GT(dropSmall, 45.0);
    EXPECT_LT(dropSmall, 75.0);

    const auto large = reverbImpulse(1.0f, 4 * 48000);
    const double dropLarge =
        20.0 * std::log10(rms(large, 24000, 48000) / rms(large, 3 * 48000, 3 * 48000 + 24000));
    EXPECT_GT(dropLarge, 3.0);  // 2 s at 3 dB per second
    EXPECT_LT(dropLarge, 12.0);
}

TEST(Reverb, SilenceAfterBurstSettlesWithoutDenormalsOrNaN) {
    auto reverb = std::make_unique<Dsp::Reverb>();
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    float largest = 0.0f;
    for (int i = 0; i < 30 * 48000 + 4800; ++i) {
        const float x = i < 4800 ? noise(random) : 0.0f;
        reverb->set(0.6f, 1.0f, 0.0f, 0.3f * 9600.0f, 0.3f);
        reverb->apply(x, -x, 1.0f, 0.5f, 0.0f, 1.0f);
        const auto out = reverb->getOutput();
        ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << "frame " << i;
        ASSERT_FALSE(isSubnormal(out.left) || isSubnormal(out.right)) << "frame " << i;
        largest = std::max(largest, std::fabs(out.left));
        if (i > 30 * 48000) {
            // What is left is the network's tiny anti-denormal bias: far below one step of a 24-bit word.
            ASSERT_LT(std::fabs(out.left), 1e-15f);
            ASSERT_LT(std::fabs(out.right), 1e-15f);
        }
    }
    EXPECT_GT(largest, 0.01f);
}

TEST(Reverb, ChorusAmountScalesTheDelayedCopy) {
    Dsp::Reverb dry;
    dry.set(0.5f, 0.0f, 0.0f, 0.0f, 0.5f);
    float left = 0.3f, right = -0.2f;
    dry.applyChorus(left, right, 0, Dsp::Reverb::kGlide);
    EXPECT_EQ(left, 0.3f);
    EXPECT_EQ(right, -0.2f);

    // Full chorus: the copy 480 ± 380 frames back is still silent here, so only the 1/√2 remains.
    Dsp::Reverb wet;
    wet.set(0.5f, 1.0f, 0.0f, 0.0f, 0.5f);
    left = 0.3f;
    right = -0.2f;
    wet.applyChorus(left, right, 0, Dsp::Reverb::kGlide);
    EXPECT_FLOAT_EQ(left, 0.3f / std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(right, -0.2f / std::sqrt(2.0f));
}

TEST(Reverb, ExtremeArgumentsStayFinite) {
    auto reverb = std::make_unique<Dsp::Reverb>();
    const float nan = std::nanf("");
    const float cases[][5] = {
        {-1, -1, -1, -5, -1}, {2, 2, 2, 20000, 2}, {nan, nan, nan, nan, nan}, {1, 1, 1, 1e30f, 1}};
    for (const auto& c : cases) {
        for (int i = 0; i < 2000; ++i) {
            reverb->set(c[0], c[1], c[2], c[3], c[4]);
            reverb->apply(i % 100 == 0 ? 1.0f : 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
            ASSERT_TRUE(std::isfinite(reverb->getOutput().left));
            ASSERT_TRUE(std::isfinite(reverb->getOutput().right));
        }
    }
}

// The oscillators stand in for the library's sine of kTwoPi × phase: every frame its value is one of
// the two floats they give, and nearly always the nearest. Phases as the reverb's accumulators run
// them (its line and chorus rates), one wrapping every hundred frames, one standing, and phases just
// below the wrap; restarted every 256 frames as the reverb does, or never after the first frame. Their
// number is not a multiple of four, so the last group has one pair of lanes.
TEST(SineOscillators, TheLibrarySineIsOneOfTheTwoFloatsGiven) {
    // Hz: the reverb's eight lines, its two chorus voices, one fast, one standing still, two more.
    constexpr std::size_t kPhases = 14;
    using Oscillators = Dsp::SineOscillators<kPhases>;
    constexpr std::array<float, kPhases> kRates{0.47f, 0.61f, 0.79f, 0.93f,  1.13f, 1.31f, 1.51f,
                                                1.73f, 0.71f, 0.94f, 480.0f, 0.0f,  3.3f,  0.53f};
    std::array<float, kPhases> increments;
    for (std::size_t i = 0; i < kRates.size(); ++i) {
        increments[i] = kRates[i] / 48000.0f;
    }
    for (const std::uint32_t anchorFrames : {256u, 0u}) {
        SCOPED_TRACE(anchorFrames);
        Oscillators oscillators;
        std::array<float, Oscillators::kPadded> phases{};
        for (std::size_t i = 0; i < kPhases; ++i) {
            phases[i] = i % 2 == 0 ? 1.0f - 3.0f * increments[i] : static_cast<float>(i % 12) / 12.0f;
        }
        std::array<float, Oscillators::kPadded> nearest, neighbour;
        int frames = 0;
        int misses = 0;
        for (std::uint32_t n = 0; n < 20 * 48000; ++n) {
            const std::array<float, Oscillators::kPadded> before = phases;
            for (std::size_t i = 0; i < kPhases; ++i) {
                phases[i] += increments[i];
                if (phases[i] >= 1.0f) {
                    phases[i] -= 1.0f;
                }
            }
            const bool anchor = n == 0 || (anchorFrames != 0 && n % anchorFrames == 0);
            oscillators.advance(before.data(), phases.data(), anchor, nearest.data(), neighbour.data());
            for (std::size_t i = 0; i < kPhases; ++i) {
                const float exact = std::sin(Oscillators::kTwoPi * phases[i]);
                if (std::fabs(exact) < 1e-6f) {
                    // So close to zero what is left is the turns' absolute error, not a rounding (the
                    // sine of a phase of exactly 0 is 0, the oscillator's some 1e-20): far below
                    // anything a delay of the reverb resolves.
                    ASSERT_NEAR(nearest[i], exact, 1e-15f) << "phase " << i << " frame " << n;
                    continue;
                }
                ASSERT_TRUE(exact == nearest[i] || exact == neighbour[i])
                    << "phase " << i << " frame " << n << ": " << exact << " " << nearest[i];
                ASSERT_NE(nearest[i], neighbour[i]);
                ++frames;
                misses += exact == nearest[i] ? 0 : 1;
            }
        }
        EXPECT_LT(misses, frames / 50);
    }
}

namespace {

struct DelayRun {
    std::unique_ptr<Dsp::Delay> delay = std::make_unique<Dsp::Delay>();

    Samples::StereoFrame step(float left, float right, float feedback, float cross, float timeL, float timeR,
                              float hiCut = 22588.234375f) {
        delay->apply(left, right, feedback, cross, timeL, timeR, hiCut);
        return delay->getOutput();
    }
};

}  // namespace

TEST(Delay, ImpulseComesOutOnceAtTheSettledTime) {
    DelayRun run;
    // Let the times glide from 0 to their targets (2 Hz one-pole: settled within a few seconds).
    for (int i = 0; i < 10 * 48000; ++i) {
        run.step(0, 0, 0, 0, 1000, 1500);
    }
    std::vector<float> left, right;
    for (int i = 0; i < 4000; ++i) {
        const auto out = run.step(i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f, 0, 0, 1000, 1500);
        left.push_back(out.left);
        right.push_back(out.right);
    }
    const auto peakAt = [](const std::vector<float>& v) {
        return std::max_element(v.begin(), v.end(),
                                [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
               v.begin();
    };
    EXPECT_EQ(peakAt(left), 1000);
    EXPECT_EQ(peakAt(right), 1500);
    EXPECT_GT(left[1000], 0.85f);  // low-passed by the high cut at its top
    for (int i = 0; i < 990; ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;
    }
    for (int i = 1100; i < 4000; ++i) {
        ASSERT_LT(std::fabs(left[i]), 1e-3f) << i;  // no echo without feedback
    }
}

// The high cut's coefficients come from its own tangent so that they are the same on every
// processor: it must be the rounded tangent across the cut's whole range, including the angles the
// C library's single-precision tangent rounds a unit off (on x86-64 or on ARM).
TEST(Delay, CutTangentIsTheRoundedTangentOverTheWholeRange) {
    const float lowest = Dsp::Delay::kLowestCut * Dsp::Delay::kPiOverRate;
    const float highest = Dsp::Delay::kHighestCut * Dsp::Delay::kPiOverRate;
    std::vector<float> angles = {lowest, highest};
    for (const std::uint32_t bits : {0x3ea2866bu, 0x3eccbf82u, 0x3f1245c7u, 0x3f2387c7u}) {
        angles.push_back(std::bit_cast<float>(bits));
    }
    const std::uint32_t last = std::bit_cast<std::uint32_t>(highest);
    for (std::uint32_t u = std::bit_cast<std::uint32_t>(lowest); u < last; u += 997) {
        angles.push_back(std::bit_cast<float>(u));
    }
    for (const float x : angles) {
        ASSERT_EQ(Dsp::Delay::cutTangent(x), static_cast<float>(std::tan(static_cast<double>(x)))) << x;
    }
}

TEST(Delay, LongSettledTimesEchoAtExactlyTheirFrameCount) {
    // Long times are where a glide in single precision stalls short of its target: the step falls
    // below half a unit in the last place while still frames away. The echo must be a clean copy of
    // the impulse, not read between frames.
    const float times[] = {24000.0f, 48000.0f, Dsp::Delay::kMaxTime};
    for (float time : times) {
        DelayRun run, reference;
        for (int i = 0; i < 10 * 48000; ++i) {
            run.step(0, 0, 0, 0, time, 0);
            reference.step(0, 0, 0, 0, 0, 0);
        }
        const auto frames = static_cast<std::int64_t>(time);
        const float echo = reference.step(1.0f, 0, 0, 0, 0, 0).left;  // the high cut's share of frame 0
        std::int64_t first = -1;
        for (std::int64_t i = 0; i <= frames + 2; ++i) {
            const float out = run.step(i == 0 ? 1.0f : 0.0f, 0, 0, 0, time, 0).left;
            if (out != 0.0f && first < 0) {
                first = i;
                EXPECT_EQ(out, echo) << time;
            }
        }
        EXPECT_EQ(first, frames) << time;
    }
}

TEST(Delay, HalfFrameTimeReadsTheCurveHalfwayBetweenTheNewestFrames) {
    // The high cut is never fully transparent, so the reference is a second delay at time 0 (which
    // reads the frame just written) fed the expected curve value.
    DelayRun run, reference;
    for (int i = 0; i < 20 * 48000; ++i) {
        run.step(0, 0, 0, 0, 0.5f, 0.0f);
        reference.step(0, 0, 0, 0, 0.0f, 0.0f);
    }
    float x1 = 0.0f, x2 = 0.0f;  // the two frames before the newest
    for (int i = 1; i <= 50; ++i) {
        const float x0 = static_cast<float>((i * 5) % 7) / 7.0f;
        // Newest y0, older y1 and y2; the point after y0 does not exist yet, so ym = y0.
        const float c1 = (x1 - x0) / 2.0f, c2 = (x2 - x0) / 2.0f, t = 0.5f;
        const float curve = x0 + t * c1 + t * t * (3.0f * (x1 - x0) - 2.0f * c1 - c2) +
                            t * t * t * (2.0f * (x0 - x1) + c1 + c2);
        const auto out = run.step(x0, x0, 0, 0, 0.5f, 0.0f);
        const auto ref = reference.step(curve, x0, 0, 0, 0.0f, 0.0f);
        EXPECT_NEAR(out.left, ref.left, 1e-3f) << i;
        EXPECT_FLOAT_EQ(out.right, ref.right) << i;
        x2 = x1;
        x1 = x0;
    }
}

TEST(Delay, CutOffArgumentsBeyondTheLimitsBehaveAsTheLimits) {
    const std::pair<float, float> cases[] = {
        {0.5f, 1.953125f}, {-100.0f, 1.953125f}, {30000.0f, 22588.234375f}};
    DelayRun a, b;  // fed alike, so they stay identical from case to case
    for (auto [argument, limit] : cases) {
        for (int i = 0; i < 500; ++i) {
            const float x = (i % 10) / 10.0f;
            const auto outA = a.step(x, -x, 0.5f, 0.1f, 100, 120, argument);
            const auto outB = b.step(x, -x, 0.5f, 0.1f, 100, 120, limit);
            ASSERT_EQ(outA.left, outB.left);
            ASSERT_EQ(outA.right, outB.right);
        }
    }
}

TEST(Delay, FullFeedbackAtTheHighestCutStaysBounded) {
    DelayRun run;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    float largest = 0.0f;
    for (int i = 0; i < 20 * 48000; ++i) {
        const float x = i < 2400 ? noise(random) : 0.0f;
        const auto out = run.step(x, x, 1.0f, 0.0f, 4800.3f, 7200.7f, 22588.234375f);
        ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right));
        largest = std::max({largest, std::fabs(out.left), std::fabs(out.right)});
    }
    EXPECT_LT(largest, 4.0f);
}

TEST(Delay, SilenceAfterBurstDecaysToExactZero) {
    DelayRun run;
    std::mt19937 random(4);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < 30 * 48000 + 2400; ++i) {
        const float x = i < 2400 ? noise(random) : 0.0f;
        const auto out = run.step(x, -x, 0.5f, 0.1f, 2400.0f, 3600.0f, 3000.0f);
        ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right));
        ASSERT_FALSE(isSubnormal(out.left) || isSubnormal(out.right)) << i;
    }
    const auto out = run.step(0, 0, 0.5f, 0.1f, 2400.0f, 3600.0f, 3000.0f);
    EXPECT_EQ(out.left, 0.0f);
    EXPECT_EQ(out.right, 0.0f);
}

TEST(Delay, TimesBeyondTheLineAreClampedAndStayInside) {
    // Huge, negative and undefined times read only inside the line (the sanitiser build checks the
    // memory side); the output stays finite.
    DelayRun run;
    const float nan = std::nanf("");
    const float times[] = {1e12f, -5.0f, nan, std::numeric_limits<float>::infinity(), 4194303.0f};
    for (float time : times) {
        for (int i = 0; i < 3000; ++i) {
            const auto out = run.step(i % 50 == 0 ? 1.0f : 0.0f, 0.5f, 0.9f, 0.3f, time, time * 0.5f);
            ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << time;
        }
    }
}

TEST(Delay, TimeStepIsFollowedSmoothly) {
    DelayRun run;
    int n = 0;
    for (; n < 20 * 48000; ++n) {
        run.step(std::sin(n * 0.01f), 0, 0, 0, 48000, 48000);
    }
    float previous = run.step(std::sin(n++ * 0.01f), 0, 0, 0, 24000, 24000).left;
    float largestJump = 0.0f;
    for (int i = 0; i < 48000; ++i, ++n) {
        const float out = run.step(std::sin(n * 0.01f), 0, 0, 0, 24000, 24000).left;
        largestJump = std::max(largestJump, std::fabs(out - previous));
        previous = out;
    }
    // A sine of 0.01 rad per frame changes by at most 0.01 per frame; while the time glides the read
    // point sweeps up to about seven frames per frame, a pitch shift, but never jumps.
    EXPECT_LT(largestJump, 0.1f);
    EXPECT_GT(largestJump, 0.02f);
}
