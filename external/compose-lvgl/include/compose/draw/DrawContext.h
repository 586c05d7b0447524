// The drawing interface every custom-drawn element paints through: integer pixels of the element,
// x to the right and y downwards, shifted by the context's current offset.
#pragma once

#include "compose/widgets/Modifiers.h"

#include <cstdint>

namespace Compose {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct PointF {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const PointF&) const = default;
};

class DrawContext {
public:
    virtual ~DrawContext() = default;

    // Fills the rectangle, clipped to the layer, with the colour at its opacity.
    virtual void fillRect(Color color, Rect rect) = 0;
    // One line of text placed in the rectangle by the two alignments; glyph pixels outside the
    // rectangle are dropped (an axis of size 0 does not clip). Line breaks are drawn as glyphs.
    virtual void drawText(Text text, Font font, Rect rect, Color color, TextAlign align,
                          VerticalAlign verticalAlign) = 0;
    // Renders what is queued so far, so that pixels written straight afterwards lie above it.
    virtual void flushLayer() = 0;
};

}  // namespace Compose
