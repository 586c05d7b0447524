#pragma once

#include "dsp/AudioKernel.h"

#include <array>
#include <cstdint>

// The arithmetic behind the kernel's precomputed values, as pure functions of parameter values.
// Several of them follow exact single/double precision recipes: the audio must not change when the
// code around them does.
namespace Dsp::Formulas {

// a1, a2, b0, b1, b2 of a biquad normalised by a0, applied as y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2.
struct Biquad {
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
};

// Cutoff parameter 0…1 maps exponentially onto 20…22 050 Hz.
float cutoffFrequency(float cutoff);
// Resonance parameter 0…1 as a quality factor 0.5…63.
float resonanceQ(float resonance);

Biquad lowpass(float cutoff, float resonance);
Biquad highpass(float cutoff, float resonance);
// frequency 0…1 (20 Hz … 20 kHz), bandwidth 0…1 (1 Hz … 19 980 Hz), gain in dB (−80 … 36).
Biquad peak(float frequency, float bandwidth, float gainDb);

// Quantisation step of the bit reducer for the bit-reduction parameter 0…100.
float bitReduction(float amount);

// The five envelope segments for the sanitised positions fade-in start p0, faded-in p1, fade-out
// start p2 and faded-out p3.
AudioKernel::Envelope envelope(long p0, long p1, long p2, long p3);

// Delay time in frames before the multiplier and stereo spread: the note length (0 = 1/64 …
// 20 = dotted whole) at the tempo; 0 for an unknown note length.
double delayBaseTime(int delayNoteLength, float tempo, float tempoFactor);

}  // namespace Dsp::Formulas
