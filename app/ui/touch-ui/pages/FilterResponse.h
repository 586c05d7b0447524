// The filter page's response graph as pure maths and drawing: the three biquad sections of a tile's
// filter (resonant high-pass, resonant low-pass and peak, in series, at 48 kHz), their combined
// level, and the plot of it on a log axis from 20 Hz to 22.05 kHz over +48 .. -72 dB with 20 px
// margins. The float recipes match what the engine's filter computes, so the curve is the sound.
#pragma once

#include <compose/draw/DrawContext.h>

namespace Ui {

// One section, divided by a0.
struct BiquadCoefficients {
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
};

struct FilterSections {
    BiquadCoefficients highpass;
    BiquadCoefficients lowpass;
    BiquadCoefficients peak;
};

// Tile parameters 20 to 26 as the core reports them.
struct FilterParameters {
    float lowpassCutoff = 1.0f;
    float lowpassResonance = 0.0f;
    float peakFrequency = 1.0f;
    float peakBandwidth = 1.0f;
    float peakGain = 0.0f;
    float highpassCutoff = 0.0f;
    float highpassResonance = 0.0f;
};

// 20 × 1102.5^v Hz: a normalised frequency parameter spans the plot's 20 Hz .. 22.05 kHz.
float filterFrequency(float normalised);
// 0.5 / (1 − r), within 0.5 .. 63 (r = 1 gives 63, r above 1 gives 0.5).
float resonanceQuality(float resonance);

BiquadCoefficients highpassSection(float frequency, float resonance);
BiquadCoefficients lowpassSection(float frequency, float resonance);
// Frequency within 20 .. 20000 Hz, bandwidth 19980^v within 1 .. 19980 Hz, gain within -80 .. 36.
BiquadCoefficients peakSection(float frequency, float normalisedBandwidth, float gainDb);
FilterSections filterSections(const FilterParameters& parameters);

// The combined level in dB at a frequency, within -72 .. 48 (a magnitude under 1e-6 or NaN is
// taken as 1e-6).
float filterResponseDb(const FilterSections& sections, float frequency);

// Plot geometry of a w × h canvas.
int filterPlotX(int width, float frequency);
int filterPlotY(int height, float levelDb);

// A disc 16 px across on the curve at the frequency, kept within the plot horizontally.
void drawFilterHandle(Compose::DrawContext& context, int width, int height, const FilterSections& sections,
                      Compose::Color color, float frequency);

struct FilterGraphColors {
    Compose::Color grid;
    Compose::Color highpass;
    Compose::Color lowpass;
    Compose::Color peak;
    Compose::Color curve;
};

// Grid, labels, the curve (only on a canvas wider than 40 px: at 40 the plot has no width) and the
// three handles. Each frequency label stands right of its line; the level labels start clear of
// the high-pass handle's place at rest, the plot's left edge.
void drawFilterGraph(Compose::DrawContext& context, int width, int height, const FilterGraphColors& colors,
                     const FilterParameters& parameters);

}  // namespace Ui
