#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Tempo, tick and frame arithmetic of the sequencer. Pure functions on plain numbers so that the
// kernel compiler, the core model's step mapping and the UI rulers all compute the very same frames:
// a one-frame disagreement between them shows up as a step light that is off by one.
//
// 48 000 frames per second, 24 ticks per sixteenth step, 64 steps per loop.
namespace Dsp::Timing {

inline constexpr long kFramesPerSecond = 48000;
inline constexpr long kTicksPerStep = 24;
inline constexpr long kStepsPerLoop = 64;
inline constexpr double kFramesPerMinuteOverFour = 2880000.0;  // 48 000 × 60: frames of a 16th at 1 bpm × 4

struct Fraction {
    long num;
    long den;
};

// Tempo ratio value (0 = 1/2 … 9 = 1/1 … 18 = 2/1) as a fraction; anything else plays at 1/1.
constexpr Fraction tempoRatioFraction(int ratio) {
    constexpr Fraction table[19] = {{1, 2}, {4, 7}, {3, 5}, {2, 3}, {5, 7}, {3, 4}, {4, 5},
                                    {5, 6}, {6, 7}, {1, 1}, {7, 6}, {6, 5}, {5, 4}, {4, 3},
                                    {7, 5}, {3, 2}, {5, 3}, {7, 4}, {2, 1}};
    if (ratio < 0 || ratio > 18) {
        return {1, 1};
    }
    return table[ratio];
}

// Note length value (1 = 1/64 … 21 = dotted whole) in ticks; 0 and unknown values take no time.
constexpr long noteLengthTicks(int noteLength) {
    constexpr long table[22] = {0,  6,  8,  9,   12,  16,  18,  24,  32,  36,  48,
                                64, 72, 96, 128, 144, 192, 256, 288, 384, 512, 576};
    if (noteLength < 0 || noteLength > 21) {
        return 0;
    }
    return table[noteLength];
}

// A double to long conversion that never invokes undefined behaviour: NaN gives 0, values beyond
// the range of long saturate. A corrupt tempo must cost at most a strange loop, never a crash.
inline long truncToLong(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double limit = 9.2233720368547748e18;  // 2^63
    if (value >= limit) {
        return std::numeric_limits<long>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<long>::min();
    }
    return static_cast<long>(value);
}

// tempo × 4 × tempo factor, in single precision as the sequencer has always formed it.
inline double stepDivisor(float tempo, float tempoFactor) {
    float product = tempo * 4.0f;
    product = product * tempoFactor;
    return static_cast<double>(product);
}

// Whole frames of one sixteenth step at the global tempo.
inline long framesPerStep(float tempo, float tempoFactor) {
    return truncToLong(kFramesPerMinuteOverFour / stepDivisor(tempo, tempoFactor));
}

// 64 whole steps; the step is truncated first so the loop is an exact multiple of it.
inline long framesPerLoop(float tempo, float tempoFactor) {
    long step = framesPerStep(tempo, tempoFactor);
    if (step > std::numeric_limits<long>::max() / kStepsPerLoop ||
        step < std::numeric_limits<long>::min() / kStepsPerLoop) {
        return step < 0 ? std::numeric_limits<long>::min() : std::numeric_limits<long>::max();
    }
    return kStepsPerLoop * step;
}

// Frame at which `ticks` begin within a tile's loop playing at the given tempo ratio.
inline long ticksToFrames(long ticks, float tempo, float tempoFactor, int tempoRatio) {
    Fraction ratio = tempoRatioFraction(tempoRatio);
    // Computed in 128 bits so that absurd inputs cannot overflow; in-range results are identical
    // to plain signed 64-bit arithmetic.
    __int128 numerator = static_cast<__int128>(framesPerStep(tempo, tempoFactor)) * ticks * ratio.den;
    __int128 result = numerator / (kTicksPerStep * ratio.num);
    if (result > std::numeric_limits<long>::max()) {
        return std::numeric_limits<long>::max();
    }
    if (result < std::numeric_limits<long>::min()) {
        return std::numeric_limits<long>::min();
    }
    return static_cast<long>(result);
}

// Frames of one sixteenth step of a tile at its tempo ratio, not truncated.
inline double framesPer16th(float tempo, float tempoFactor, int tempoRatio) {
    Fraction ratio = tempoRatioFraction(tempoRatio);
    return kFramesPerMinuteOverFour / (stepDivisor(tempo, tempoFactor) *
                                       (static_cast<double>(ratio.num) / static_cast<double>(ratio.den)));
}

}  // namespace Dsp::Timing
