// The distortion stage's two transfer functions as the engine applies them per sample, and their
// plots: input -1 .. 1 left to right, output -1 .. 1 bottom to top, over a solid horizontal and a
// dashed vertical axis. Each plot column counts as one sample at 48 kHz, so the downsampling shows
// as held steps.
#pragma once

#include <compose/draw/DrawContext.h>

#include <functional>

namespace Ui {

struct ShaperTransferParams {
    float drive = 1.0f;  // a factor
    float fold = 0.0f;
    float asymmetry = 0.0f;
};

struct StepTransferParams {
    float step = 1.0f;
    float offset = 0.0f;
    float increment = 1.0f;  // sample-clock advance per sample
};

// The sample-and-hold of one pass over the samples, in their order.
struct StepTransferState {
    float held = 0.0f;
    bool hasHeld = false;
    float phase = 0.0f;
    // A step below 2^-23 switches the whole transfer off.
    float minimumStep = 1.1920929e-07f;
};

// The step 1 / (1 + 22 q²)² for q = bitReduction / 100, and the downsample rate per 48 kHz.
StepTransferParams stepTransferParams(float bitReduction, float offset, int downsample);

float shaperTransfer(float x, const ShaperTransferParams& params);
float stepTransfer(float x, const StepTransferParams& params, StepTransferState& state);

void drawCurveAxes(Compose::DrawContext& context, int width, int height, Compose::Color color);
// One point per column, as one path 2 px wide; outputs past ±1 are left to the canvas's clipping.
void drawTransferCurve(Compose::DrawContext& context, int width, int height, Compose::Color color,
                       const std::function<float(float)>& transfer);

}  // namespace Ui
