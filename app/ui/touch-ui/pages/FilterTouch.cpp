/*
 * Turns touch positions into filter parameters. An update checks the canvas and the finger count,
 * stores the position, then either sets the bandwidth from two fingers or drags the held handle
 * with one. Between events TouchState carries the held handle, its offset from the finger and the
 * values a pinch started from; a handle's own place is read from the core when it is grabbed.
 * Ending a touch drops the handle, so the next update has to grab anew.
 */
#include "ui/touch-ui/pages/FilterTouch.h"

#include "ui/controller/ParameterReads.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Ui {

namespace {

using T = Core::TileParameterId;

constexpr int kMargin = 20;
// A handle is grabbed from strictly closer than this, horizontally.
constexpr int kGrabDistance = 28;

int nearest(float value) {
    return int(std::round(value));  // halves away from zero
}

// The handle's height stands for 20·log10(Q) of a resonant section.
float resonanceLevel(float resonance) {
    // The floor of 0.001 keeps a resonance of 1 from dividing by zero: it gives 500, which the
    // clamp takes to 63, about 36 dB. A resonance of 0 gives 0.5, about -6 dB.
    const float q = std::clamp(0.5f / std::max(1.0f - resonance, 0.001f), 0.5f, 63.0f);
    return 20.0f * std::log10(q);
}

// Inverse of resonanceLevel: 0 dB is Q 1 and resonance 0.5. Levels above about 36 dB give 0.992,
// those below about -6 dB give 0.
float resonanceOfLevel(float level) {
    const float q = std::clamp(std::pow(10.0f, level / 20.0f), 0.5f, 63.0f);
    return std::max(1.0f - 0.5f / q, 0.0f);
}

// Only for parameters held as float: std::get throws on another type.
float readFloat(const Core::Api::Interface& core, Core::Address tile, T id) {
    return std::get<float>(core.getParameter(tile, id));
}

float handleFrequency(const Core::Api::Interface& core, Core::Address tile, FilterHandle handle) {
    switch (handle) {
        case FilterHandle::Highpass:
            return readFilterHighpassCutoff(core, tile);
        case FilterHandle::Lowpass:
            return readFilterLowpassCutoff(core, tile);
        case FilterHandle::Peak:
            return readFilterPeakFrequency(core, tile);
        case FilterHandle::None:
            break;
    }
    return 0.0f;
}

float handleLevel(const Core::Api::Interface& core, Core::Address tile, FilterHandle handle) {
    switch (handle) {
        case FilterHandle::Highpass:
            return resonanceLevel(readFloat(core, tile, T::FilterHighpassResonance));
        case FilterHandle::Lowpass:
            return resonanceLevel(readFloat(core, tile, T::FilterLowpassResonance));
        case FilterHandle::Peak:
            return readFloat(core, tile, T::FilterPeakGain);
        case FilterHandle::None:
            break;
    }
    return 48.0f;
}

FilterHandle grabbedHandle(const Core::Api::Interface& core, Core::Address tile, int plotWidth, int x) {
    static constexpr FilterHandle kOrder[] = {FilterHandle::Highpass, FilterHandle::Lowpass,
                                              FilterHandle::Peak};
    int best = kGrabDistance;
    FilterHandle found = FilterHandle::None;
    for (const FilterHandle handle : kOrder) {
        // In a 400 px plot a frequency of 0.5 lies at 200 + 20 = 220, so x from 193 to 247 is
        // close enough.
        const int handleX = nearest(handleFrequency(core, tile, handle) * float(plotWidth)) + kMargin;
        if (std::abs(handleX - x) < best) {  // on a tie the earlier handle stays
            best = std::abs(handleX - x);
            found = handle;
        }
    }
    return found;
}

void pinch(Core::Api::Interface& core, Core::Address tile, TouchState& state, int plotWidth,
           bool justArrived) {
    if (state.handle != FilterHandle::Peak) {
        return;
    }
    // The map is ordered by id, so its two ends are the two fingers; the absolute value makes
    // their order irrelevant.
    const float distance =
        float(std::abs(state.touches.rbegin()->second.x - state.touches.begin()->second.x));
    if (justArrived) {
        state.pinchStartDistance = distance;
        state.pinchStartBandwidth = readFloat(core, tile, T::FilterPeakBandwidth);
    }
    // Relative to the start, so the second finger's arrival changes nothing by itself. In a 400 px
    // plot, spreading from 100 to 200 px adds 0.25.
    const float bandwidth =
        (distance - state.pinchStartDistance) / float(plotWidth) + state.pinchStartBandwidth;
    core.setParameter(tile, T::FilterPeakBandwidth, std::clamp(bandwidth, 0.0f, 1.0f));
}

}  // namespace

void filterTouchUpdate(Core::Api::Interface& core, const CanvasSize& canvas, TouchState& state, unsigned id,
                       Compose::Position position, unsigned long fingers) {
    const auto [width, height] = canvas;
    if (width <= 2 * kMargin || height <= 2 * kMargin) {
        return;  // never drawn, or a plot without area
    }
    if (fingers < state.touches.size()) {
        // A release this graph never saw: start over.
        state.touches.clear();
        state.handle = FilterHandle::None;
        return;
    }
    const bool known = state.touches.contains(id);
    if (!known && state.touches.size() >= 2) {
        return;  // a third finger
    }
    const Core::Address tile = core.getSelectedTiles().front();
    state.touches[id] = position;
    const int plotWidth = width - 2 * kMargin, plotHeight = height - 2 * kMargin;
    // Counted after storing the position, so the last argument is true just for the event that
    // brings the second finger.
    if (state.touches.size() >= 2) {
        pinch(core, tile, state, plotWidth, !known && state.touches.size() == 2);
        return;
    }

    int u = 0, t = 0;
    // A finger that misses leaves the handle at None, so its later moves try again and sliding
    // within reach grabs.
    if (state.handle == FilterHandle::None) {
        state.handle = grabbedHandle(core, tile, plotWidth, position.x);
        if (state.handle != FilterHandle::None) {
            u = nearest(handleFrequency(core, tile, state.handle) * float(plotWidth));
            t = nearest(float(plotHeight) * (48.0f - handleLevel(core, tile, state.handle)) / 120.0f);
        }
        // Remembers how far off the handle the finger landed, so the handle does not jump to it.
        // Grabbed at 230 with the handle at 220, the offset is 10; a move to 240 then puts the
        // handle at 230.
        state.grabOffsetX = position.x - u - kMargin;
        state.grabOffsetY = position.y - t - kMargin;
    } else {
        u = position.x - state.grabOffsetX - kMargin;
        t = position.y - state.grabOffsetY - kMargin;
    }
    const float frequency = std::clamp(float(u) / float(plotWidth), 0.0f, 1.0f);
    // Undoes the height formula used at the grab: in a plot 240 px high, t = 96 is 0 dB.
    const float level = std::clamp(48.0f - float(t) / float(plotHeight) * 120.0f, -72.0f, 48.0f);
    switch (state.handle) {
        case FilterHandle::Highpass:
            core.setParameter(tile, T::FilterHighpassCutoff, frequency);
            core.setParameter(tile, T::FilterHighpassResonance, resonanceOfLevel(level));
            break;
        case FilterHandle::Lowpass:
            core.setParameter(tile, T::FilterLowpassCutoff, frequency);
            core.setParameter(tile, T::FilterLowpassResonance, resonanceOfLevel(level));
            break;
        case FilterHandle::Peak:
            core.setParameter(tile, T::FilterPeakFrequency, frequency);
            core.setParameter(tile, T::FilterPeakGain, std::min(level, 36.0f));
            break;
        case FilterHandle::None:
            break;
    }
}

void filterTouchEnd(TouchState& state, unsigned id) {
    state.touches.erase(id);
    // A finger still down grabs again on its next update, with a fresh offset.
    state.handle = FilterHandle::None;
}

}  // namespace Ui
