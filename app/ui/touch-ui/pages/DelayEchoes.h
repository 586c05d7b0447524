// The delay page's picture of the echoes: a bar per echo at its distance from the dry sound, the
// first line's series above the centre line and the second's below, each echo's crossed-over share
// stacked beyond its own; later echoes fade towards the background with the hi-cut.
#pragma once

#include "ui/controller/DelayTaps.h"

#include <compose/draw/DrawContext.h>

#include <vector>

namespace Ui {

struct DelayDisplayColors {
    Compose::Color background{0x33, 0x33, 0x33, 1.0f};
    Compose::Color firstLine{0x14, 0xD7, 0xFF, 1.0f};
    Compose::Color secondLine{0x5A, 0xFF, 0x50, 1.0f};
};

// The colour `amount` of the way from `from` to `to`, opaque; each channel one fused multiply-add,
// truncated (below 0 gives 0) to its low 8 bits.
Compose::Color mixColors(Compose::Color from, Compose::Color to, float amount);

// The margin on each side of the graph: the taps are asked for the width less twice this.
inline constexpr int c_delayGraphMargin = 14;

// Over the background the caller has filled: the centre line, then the bars of the taps in order.
void drawDelayTaps(Compose::DrawContext& context, int width, int height, const DelayDisplayColors& colors,
                   const std::vector<DelayTap>& taps);

}  // namespace Ui
