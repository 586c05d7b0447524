// A horizontal slider for one value between 0 and 1: a track line with a knob in a halo, changed by
// relative dragging with one finger. It keeps no copy of the value: it reads and writes through
// the caller's functions and redraws whenever the value that `get` reads changes.
#pragma once

#include <compose/widgets/Widget.h>

#include <functional>

namespace Ui {

struct SliderValue {
    // Read at every drawing and at the start of every drag; clamped to 0 ... 1.
    std::function<float()> get;
    // Receives every new value, always finite and within 0 ... 1 (it may persist a setting).
    std::function<void(float)> set;
};

// The track ("track") carries the touch handling and is as wide as its bar ("bar"); the bar's
// nested "line" and "halo" classes colour the line and knob, and the halo.
void Slider(Compose::Widget& parent, SliderValue value);

}  // namespace Ui
