/*
 * Paints the room picture as a stack of full-circle arcs: the outer disc, the inner disc with its
 * ring when the room is big enough, and the outer ring last, so that a large room cannot cover it.
 * Discs and rings come from the same helper and differ only in radius and stroke width.
 */
#include "ui/touch-ui/pages/ReverbCircle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Ui {

namespace {

Compose::DrawContext::ArcDrawOptions ring(Compose::Point centre, Compose::Color color, float radius,
                                          int width) {
    return {.center = centre,
            .color = color,
            .radius = radius,
            .width = width,
            .startAngle = 0.0f,
            .sweep = 360.0f,
            .dash = std::nullopt};
}

// The low 8 bits of the nearest integer (halves away from zero); the core keeps the colour within
// 0 .. 1, the bound only keeps the conversion defined.
uint8_t greyOf(float color) {
    // 0.5 gives 127.5 and so grey 128; NaN gives 0.
    const float level = color * 255.0f;
    const long rounded = std::isnan(level) ? 0L : std::lround(std::clamp(level, -1.0e6f, 1.0e6f));
    return uint8_t(rounded & 0xFF);
}

}  // namespace

void fillCircle(Compose::DrawContext& context, Compose::Point centre, Compose::Color color, float radius) {
    // For radius 40, a 40 px stroke centred on radius 20 covers everything from 0 to 40.
    context.fillArc(ring(centre, color, radius * 0.5f, int(radius)));
}

void drawReverbCircle(Compose::DrawContext& context, int width, int height, const ReverbCircleColors& colors,
                      float roomSize, float color) {
    if (std::min(width, height) < 4) {
        return;
    }
    const float outer = float(std::min(width, height)) * 0.5f - 2.0f;
    const Compose::Point centre{width / 2, height / 2};
    fillCircle(context, centre, colors.disc, outer);
    const float inner = outer * roomSize;
    if (inner >= 1.0f) {  // NaN skips it as well
        const uint8_t grey = greyOf(color);
        fillCircle(context, centre, Compose::Color{grey, grey, grey, 1.0f}, inner);
        context.fillArc(ring(centre, colors.ring, inner, 2));
    }
    context.fillArc(ring(centre, colors.ring, outer, 2));
}

}  // namespace Ui
