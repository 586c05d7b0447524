// Finger editing of the filter graph: one finger within 28 px (horizontally) of a handle grabs it;
// left and right move the section's frequency, up and down the high- or low-pass resonance (as
// 20·log10 Q) or the peak gain. With the peak held, a second finger spreads or narrows the
// bandwidth by the fingers' horizontal distance. Every change goes straight to the edited tile
// (the first selected) through the core API. UI thread only.
#pragma once

#include "core/Api.h"

#include <compose/widgets/Modifiers.h>

#include <map>
#include <utility>

namespace Ui {

enum class FilterHandle : int { None = 0, Highpass = 1, Lowpass = 2, Peak = 3 };

struct TouchState {
    // The fingers followed, by touch id, with their last positions.
    std::map<unsigned, Compose::Position> touches;
    FilterHandle handle = FilterHandle::None;
    float pinchStartDistance = 0.0f;
    float pinchStartBandwidth = 0.0f;
    int grabOffsetX = 0;
    int grabOffsetY = 0;
};

// Width and height of the canvas as last drawn; (0, 0) before the first draw.
using CanvasSize = std::pair<int, int>;

// A pressing event of finger `id` at `position` (relative to the graph) with `fingers` on the
// screen. Does nothing before the first draw and on a plot without area (canvas 40 px or less
// either way), so no division by a zero or negative span reaches the tile.
void filterTouchUpdate(Core::Api::Interface& core, const CanvasSize& canvas, TouchState& state, unsigned id,
                       Compose::Position position, unsigned long fingers);
// Finger `id` left: any grab ends, whatever fingers remain.
void filterTouchEnd(TouchState& state, unsigned id);

}  // namespace Ui
