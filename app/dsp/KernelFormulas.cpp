/*
 * Turns parameter values into the numbers audio processing needs: filter coefficients, a
 * quantisation step, fade lines and a delay length. The low-pass and high-pass share one helper
 * that maps cutoff and resonance first, while the peak filter maps and clamps its own inputs; the
 * three filters end in the same finiteness check. Nothing is kept between calls, so the functions
 * can be called in any order.
 */
#include "dsp/KernelFormulas.h"

#include "dsp/Timing.h"

#include <algorithm>
#include <cmath>

namespace Dsp::Formulas {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Coefficients computed here fit only audio running at this rate.
constexpr float kSampleRate = 48000.0f;

// A finite coefficient set or, if anything upstream was not finite, a filter that passes the signal
// unchanged: a NaN in a biquad's state never goes away again.
Biquad finiteOrBypass(const Biquad& b) {
    if (std::isfinite(b.a1) && std::isfinite(b.a2) && std::isfinite(b.b0) && std::isfinite(b.b1) &&
        std::isfinite(b.b2)) {
        return b;
    }
    return Biquad{};
}

Biquad lowOrHighPass(float cutoff, float resonance, bool high) {
    const float f = cutoffFrequency(cutoff);
    const float w = f * kTwoPi / kSampleRate;
    const float c = std::cos(w);
    const float s = std::sin(w);
    const float q = resonanceQ(resonance);
    const float alpha = s / (2.0f * q);
    const float a0 = 1.0f + alpha;
    Biquad b;
    // The two shapes differ only in b0 and b1. Low-pass coefficients sum to unity gain at 0 Hz;
    // the high-pass has b1 = -2·b0, so a constant input cancels to zero.
    if (high) {
        b.b0 = (1.0f + c) * 0.5f / a0;
        b.b1 = -(1.0f + c) / a0;
    } else {
        b.b0 = (1.0f - c) * 0.5f / a0;
        b.b1 = (1.0f - c) / a0;
    }
    b.b2 = b.b0;
    b.a1 = -2.0f * c / a0;
    b.a2 = (1.0f - alpha) / a0;
    return finiteOrBypass(b);
}

}  // namespace

// Not clamped: 0.5 gives about 664 Hz, and a NaN passes through to be caught by finiteOrBypass.
float cutoffFrequency(float cutoff) {
    return 20.0f * std::pow(1102.5f, cutoff);
}

float resonanceQ(float resonance) {
    // Resonance 0.5 gives 1. At exactly 1 the division yields infinity, which the upper bound
    // turns into 63; above 1 the negative result ends at 0.5.
    float q = 0.5f / (1.0f - resonance);
    // Written so that a NaN ends at the lower bound instead of passing through.
    q = q > 0.5f ? q : 0.5f;
    q = q < 63.0f ? q : 63.0f;
    return q;
}

Biquad lowpass(float cutoff, float resonance) {
    return lowOrHighPass(cutoff, resonance, false);
}

Biquad highpass(float cutoff, float resonance) {
    return lowOrHighPass(cutoff, resonance, true);
}

Biquad peak(float frequency, float bandwidth, float gainDb) {
    float f = 20.0f * std::pow(1102.5f, frequency);
    // Frequency 1 maps to 22050 Hz and is cut to 20000 here. Like the clamps below, this
    // comparison sends a NaN to the lower bound.
    f = f > 20.0f ? f : 20.0f;
    f = f < 20000.0f ? f : 20000.0f;
    float bw = std::pow(19980.0f, bandwidth);
    bw = bw > 1.0f ? bw : 1.0f;
    bw = bw < 19980.0f ? bw : 19980.0f;
    float g = gainDb > -80.0f ? gainDb : -80.0f;
    g = g < 36.0f ? g : 36.0f;
    // Dividing by 40 gives the square root of the linear gain, because a is applied once in the
    // numerator and once in the denominator. At 0 dB a is 1, both sides match and the signal
    // passes unchanged.
    const float a = std::pow(10.0f, g / 40.0f);
    const float w = f * kTwoPi / kSampleRate;
    const float c = std::cos(w);
    const float s = std::sin(w);
    const float q = f / bw;
    const float alpha = s / (2.0f * q);
    const float a0 = 1.0f + alpha / a;
    Biquad b;
    b.a1 = -2.0f * c / a0;
    b.a2 = (1.0f - alpha / a) / a0;
    b.b0 = (1.0f + alpha * a) / a0;
    b.b1 = -2.0f * c / a0;
    b.b2 = (1.0f - alpha * a) / a0;
    return finiteOrBypass(b);
}

float bitReduction(float amount) {
    const float x = amount / 100.0f;
    const double d = static_cast<double>(x);
    // Never below 1, so the later division cannot hit zero. Amount 0 gives a step of 1, 50 gives
    // 1/42.25 and 100 gives 1/529.
    const double inner = 1.0 + 22.0 * (d * d);
    const float outer = static_cast<float>(inner * inner);
    const float step = 1.0f / outer;
    return std::isfinite(step) ? step : 1.0f;
}

AudioKernel::Envelope envelope(long p0, long p1, long p2, long p3) {
    // Coinciding positions get slope 0 instead of a division by zero.
    const float s2 = p3 == p2 ? 0.0f : -60.0f / static_cast<float>(p3 - p2);
    const float s4 = p1 == p0 ? 0.0f : 60.0f / static_cast<float>(p1 - p0);
    // Entries run from the last position to the first, each with a start, a slope and an offset,
    // so level = slope · position + offset. With p2 = 1000 and p3 = 1200 the slope is -0.3 and the
    // offset 300: level 0 at 1000, -60 at 1200.
    return {{
        {p3, 0.0f, -60.0f},
        {p2, s2, -static_cast<float>(p2) * s2},
        {p1, 0.0f, 0.0f},
        {p0, s4, -60.0f - s4 * static_cast<float>(p0)},
        {0, 0.0f, -60.0f},
    }};
}

double delayBaseTime(int delayNoteLength, float tempo, float tempoFactor) {
    const double q = Timing::kFramesPerMinuteOverFour / Timing::stepDivisor(tempo, tempoFactor) * 0.25;
    // Plain and dotted lengths as multiples of a 1/64; triplets as (q × 2^k × 2) / 3 so that the
    // division by three comes last.
    auto plain = [q](double m) { return std::trunc(q * m); };
    // With q = 1500, triplet(2.0) gives 2000 frames and plain(1.5) gives 2250; fractions of a
    // frame are dropped.
    auto triplet = [q](double powerOfTwo) { return std::trunc(q * powerOfTwo * 2.0 / 3.0); };
    double t;
    // Lengths rise with the index in groups of three: straight, triplet of the next longer note,
    // dotted.
    switch (delayNoteLength) {
        case 0:
            t = plain(1.0);
            break;
        case 1:
            t = triplet(2.0);
            break;
        case 2:
            t = plain(1.5);
            break;
        case 3:
            t = plain(2.0);
            break;
        case 4:
            t = triplet(4.0);
            break;
        case 5:
            t = plain(3.0);
            break;
        case 6:
            t = plain(4.0);
            break;
        case 7:
            t = triplet(8.0);
            break;
        case 8:
            t = plain(6.0);
            break;
        case 9:
            t = plain(8.0);
            break;
        case 10:
            t = triplet(16.0);
            break;
        case 11:
            t = plain(12.0);
            break;
        case 12:
            t = plain(16.0);
            break;
        case 13:
            t = triplet(32.0);
            break;
        case 14:
            t = plain(24.0);
            break;
        case 15:
            t = plain(32.0);
            break;
        case 16:
            t = triplet(64.0);
            break;
        case 17:
            t = plain(48.0);
            break;
        case 18:
            t = plain(64.0);
            break;
        case 19:
            t = triplet(128.0);
            break;
        case 20:
            t = plain(96.0);
            break;
        default:
            t = 0.0;
            break;
    }
    return std::isfinite(t) ? t : 0.0;
}

}  // namespace Dsp::Formulas
