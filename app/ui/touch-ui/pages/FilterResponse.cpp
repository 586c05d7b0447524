#include "ui/touch-ui/pages/FilterResponse.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace Ui {

namespace {

constexpr float kSampleRate = 48000.0f;
constexpr float kTwoPi = 6.2831855f;
// log10(22050 / 20): the decades the plot spans.
constexpr float kDecades = 3.0423787f;
constexpr int kMargin = 20;
// A handle is a disc of radius 8: the level labels start clear of one at the plot's left edge (the
// high-pass handle's place at rest).
constexpr int kHandleRadius = 8;
constexpr int kLevelLabelX = kMargin + kHandleRadius + 2;

int nearest(float value) {
    return int(std::round(value));  // halves away from zero
}

float omegaOf(float frequency) {
    return kTwoPi * frequency / kSampleRate;
}

double magnitudeOf(const BiquadCoefficients& s, double omega) {
    // Evaluated in double: near DC numerator and denominator both shrink with omega squared, and
    // float would lose a tenth of a dB at 20 Hz.
    const std::complex<double> z1 = std::polar(1.0, -omega), z2 = z1 * z1;
    const std::complex<double> numerator = double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2;
    const std::complex<double> denominator = 1.0 + double(s.a1) * z1 + double(s.a2) * z2;
    return std::abs(numerator / denominator);
}

}  // namespace

float filterFrequency(float normalised) {
    return 20.0f * std::pow(1102.5f, normalised);
}

float resonanceQuality(float resonance) {
    return std::clamp(0.5f / (1.0f - resonance), 0.5f, 63.0f);
}

BiquadCoefficients highpassSection(float frequency, float resonance) {
    const float w = omegaOf(frequency), c = std::cos(w), s = std::sin(w);
    const float alpha = s / (2.0f * resonanceQuality(resonance));
    const float a0 = 1.0f + alpha;
    const float b0 = (1.0f + c) / 2.0f / a0;
    return {.a1 = -2.0f * c / a0, .a2 = (1.0f - alpha) / a0, .b0 = b0, .b1 = -(1.0f + c) / a0, .b2 = b0};
}

BiquadCoefficients lowpassSection(float frequency, float resonance) {
    const float w = omegaOf(frequency), c = std::cos(w), s = std::sin(w);
    const float alpha = s / (2.0f * resonanceQuality(resonance));
    const float a0 = 1.0f + alpha;
    const float b0 = (1.0f - c) / 2.0f / a0;
    return {.a1 = -2.0f * c / a0, .a2 = (1.0f - alpha) / a0, .b0 = b0, .b1 = (1.0f - c) / a0, .b2 = b0};
}

BiquadCoefficients peakSection(float frequency, float normalisedBandwidth, float gainDb) {
    const float f = std::clamp(frequency, 20.0f, 20000.0f);
    const float bandwidth = std::clamp(std::pow(19980.0f, normalisedBandwidth), 1.0f, 19980.0f);
    const float gain = std::clamp(gainDb, -80.0f, 36.0f);
    const float w = omegaOf(f);
    const float c = float(std::cos(double(w))), s = float(std::sin(double(w)));
    const float A = float(std::pow(10.0, double(gain / 40.0f)));
    const float alpha = s / (2.0f * f / bandwidth);
    const float a0 = 1.0f + alpha / A;
    const float a1 = -2.0f * c / a0;
    return {.a1 = a1,
            .a2 = (1.0f - alpha / A) / a0,
            .b0 = (1.0f + alpha * A) / a0,
            .b1 = a1,
            .b2 = (1.0f - alpha * A) / a0};
}

FilterSections filterSections(const FilterParameters& p) {
    return {.highpass = highpassSection(filterFrequency(p.highpassCutoff), p.highpassResonance),
            .lowpass = lowpassSection(filterFrequency(p.lowpassCutoff), p.lowpassResonance),
            .peak = peakSection(filterFrequency(p.peakFrequency), p.peakBandwidth, p.peakGain)};
}

float filterResponseDb(const FilterSections& sections, float frequency) {
    const double omega = double(omegaOf(frequency));
    const double m = magnitudeOf(sections.highpass, omega) * magnitudeOf(sections.lowpass, omega) *
                     magnitudeOf(sections.peak, omega);
    const double floored = m > 1e-6 ? m : 1e-6;  // NaN fails the comparison and takes the floor too
    return std::clamp(float(20.0 * std::log10(floored)), -72.0f, 48.0f);
}

int filterPlotX(int width, float frequency) {
    return nearest(float(width - 2 * kMargin) * std::log10(frequency / 20.0f) / kDecades) + kMargin;
}

int filterPlotY(int height, float levelDb) {
    return nearest((48.0f - levelDb) * float(height - 2 * kMargin) / 120.0f) + kMargin;
}

void drawFilterHandle(Compose::DrawContext& context, int width, int height, const FilterSections& sections,
                      Compose::Color color, float frequency) {
    const int x = std::min(std::max(filterPlotX(width, frequency), kMargin), width - kMargin);
    const int y = filterPlotY(height, filterResponseDb(sections, frequency));
    context.fillArc(Compose::DrawContext::ArcDrawOptions{.center = {x, y},
                                                         .color = color,
                                                         .radius = 4.0f,
                                                         .width = 8,
                                                         .startAngle = 0.0f,
                                                         .sweep = 360.0f,
                                                         .dash = std::nullopt});
}

void drawFilterGraph(Compose::DrawContext& context, int width, int height, const FilterGraphColors& colors,
                     const FilterParameters& parameters) {
    using Compose::Point;
    struct FrequencyMark {
        float frequency;
        const char* label;
    };
    static constexpr FrequencyMark kFrequencies[] = {
        {50.0f, "50Hz"}, {200.0f, "200Hz"}, {800.0f, "800Hz"}, {3200.0f, "3.2kHz"}, {12500.0f, "12.5kHz"}};
    static constexpr int kLevels[] = {-72, -48, -24, 0, 24, 48};
    const Compose::DrawContext::StrokeStyle grid{1, colors.grid};
    for (const auto& mark : kFrequencies) {
        const int x = filterPlotX(width, mark.frequency);
        context.drawLine(grid, Point{x, kMargin}, Point{x, height - kMargin});
    }
    for (const int level : kLevels) {
        const int y = filterPlotY(height, float(level));
        context.drawLine(grid, Point{kMargin, y}, Point{width - kMargin, y});
    }
    const FilterSections sections = filterSections(parameters);
    if (width > 2 * kMargin) {
        std::vector<Point> points;
        points.reserve(size_t(width));
        const float span = float(width - 2 * kMargin);
        for (int x = kMargin; x <= width - kMargin; ++x) {
            const float frequency = 20.0f * std::pow(1102.5f, float(x - kMargin) / span);
            points.push_back(Point{x, filterPlotY(height, filterResponseDb(sections, frequency))});
        }
        context.drawPath({3, colors.curve}, points, std::nullopt, std::nullopt);
    }
    // The labels after the curve: a curve through a label (the flat line at 0 dB, a resonance
    // peak) runs under its text instead of over it. The handles come last, above both.
    context.flushLayer();
    const Compose::Font font;
    for (const auto& mark : kFrequencies) {
        // Right of its line, the last one too: left of it, it would stand by the label before and
        // read as that line's. It runs into the plot's right margin, where the low-pass and peak
        // handles rest at the curve's level, far above this row.
        context.drawText(Compose::Text{mark.label}, font,
                         Compose::Rect{filterPlotX(width, mark.frequency) + 2, height - 38, 70, 16},
                         colors.grid, Compose::TextAlign::LEFT, Compose::VerticalAlign::TOP);
    }
    for (const int level : kLevels) {
        context.drawText(Compose::Text{fmt::format("{} dB", level)}, font,
                         Compose::Rect{kLevelLabelX, filterPlotY(height, float(level)) + 2, 64, 16},
                         colors.grid, Compose::TextAlign::LEFT, Compose::VerticalAlign::TOP);
    }

    drawFilterHandle(context, width, height, sections, colors.highpass,
                     filterFrequency(parameters.highpassCutoff));
    drawFilterHandle(context, width, height, sections, colors.lowpass,
                     filterFrequency(parameters.lowpassCutoff));
    // The unclamped peak frequency: the handle may stand past 20 kHz where the section is held.
    drawFilterHandle(context, width, height, sections, colors.peak,
                     filterFrequency(parameters.peakFrequency));
}

}  // namespace Ui
