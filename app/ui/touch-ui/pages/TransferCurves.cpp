/*
 * Computes a folding sine shaper and a quantiser with sample-and-hold, and plots such functions as
 * a path over axes. stepTransferParams turns user settings into the numbers stepTransfer needs,
 * while shaperTransfer depends on its arguments alone. stepTransfer carries its clock and held
 * value in the caller's state, so samples must be passed in order and a new pass needs a fresh
 * state.
 */
#include "ui/touch-ui/pages/TransferCurves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Ui {

StepTransferParams stepTransferParams(float bitReduction, float offset, int downsample) {
    // At 100 the root is 23 and the step 1/529, about 0.0019; at 0 the step is 1. A downsample of
    // 12000 gives an increment of 0.25.
    const float q = bitReduction / 100.0f;
    const double root = 1.0 + 22.0 * double(q) * double(q);
    const float denominator = float(root * root);
    return {.step = 1.0f / denominator, .offset = offset, .increment = float(downsample) / 48000.0f};
}

float shaperTransfer(float x, const ShaperTransferParams& params) {
    const float e = params.drive * x * 0.125f;
    const float f = e - 0.25f;
    // Rounds to the nearest whole number, halves away from zero.
    const float n = f >= 0.0f ? std::trunc(f + 0.5f) : std::trunc(f - 0.5f);
    // A triangle of e with period 1, equal to 2e while |e| <= 0.25.
    const float t = 0.5f - std::fabs(2.0f * (f - n));
    const float t2 = t * t;
    // sin(pi t), exactly 1 at t = 0.5.
    const float s = t * std::fma(t2, std::fma(t2, 2.26548f, -5.13274f), 3.14159f);
    const float g = e < 0.0f ? -1.0f : 1.0f;
    // Beyond a quarter period, fold blends from a flat clip at g to the folded sine. With drive 4
    // and x = 1, e is 0.5 and s is 0, so y is 1 - fold.
    const float y = std::fabs(e) > 0.25f ? params.fold * (s - g) + g : s;
    const float a = params.asymmetry;
    // Asymmetry 0 returns y unchanged; 1 returns 2y² - 1, which maps both 1 and -1 to 1.
    return (1.0f - a) * y + 2.0f * a * (y * y - 0.5f);
}

float stepTransfer(float x, const StepTransferParams& params, StepTransferState& state) {
    if (params.step < state.minimumStep) {
        return x;
    }
    // The shift by 1 makes the range start at zero for fmod. With step 1 and offset 0, x = 0
    // becomes 1.499, is cut to 1 and comes out as 0.
    const float b = (x + 1.0f + params.offset) * (1.0f + 0.499f * params.step);
    const float v = std::clamp(b - std::fmod(b, params.step) - 1.0f, -1.0f, 1.0f);
    const float old = state.phase;
    state.phase = old + params.increment;
    if (state.phase > 10.0f) {
        state.phase -= 10.0f;
    }
    // A new value is taken only when the clock enters another whole number, or on the first
    // sample. At increment 0.25 that is one sample in four.
    if (state.hasHeld && std::trunc(state.phase) == std::trunc(old)) {
        return state.held;
    }
    state.held = v;
    state.hasHeld = true;
    return v;
}

void drawCurveAxes(Compose::DrawContext& context, int width, int height, Compose::Color color) {
    using Compose::Point;
    const Compose::DrawContext::StrokeStyle stroke{1, color};
    context.drawLine(stroke, Point{0, height / 2}, Point{width, height / 2});
    for (int y = 0; y < height; y += 10) {
        context.drawLine(stroke, Point{width / 2, y}, Point{width / 2, y + 5});
    }
}

void drawTransferCurve(Compose::DrawContext& context, int width, int height, Compose::Color color,
                       const std::function<float(float)>& transfer) {
    std::vector<Compose::Point> points;
    points.reserve(size_t(std::max(width, 0)));
    const float c = float(width) * 0.5f;
    // Rows far outside the canvas are clipped anyway; the bound keeps the conversion defined.
    constexpr float kFar = 1.0e6f;
    for (int i = 0; i < width; ++i) {
        const float x = (float(i) - c) / c;
        const float y = transfer(x);
        // Leaves a 2 px margin for the line: at height 100, outputs 1, 0 and -1 land on rows 2, 50
        // and 98.
        const float row = std::round((1.0f - (y + 1.0f) * 0.5f) * float(height - 4) + 2.0f);
        points.push_back(Compose::Point{i, int(std::isnan(row) ? 0.0f : std::clamp(row, -kFar, kFar))});
    }
    context.drawPath({2, color}, points, std::nullopt, std::nullopt);
}

}  // namespace Ui
