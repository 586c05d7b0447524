#pragma once

#include <vector>

namespace Ui {
// One echo of the delay page's schematic picture of the global delay.
struct DelayTap {
    float position = 0.f;  // pixels from the graph's left edge
    float firstChannelGain = 0.f;
    float secondChannelGain = 0.f;
    float tone = 1.f;  // the high-cut factor of this echo, 1 for full brightness
    bool firstLine = true;

    bool operator==(const DelayTap&) const = default;
};

// The two dry taps at 0, then the echoes by number, the first line's before the second's. Tap
// distances grow with the logarithm of the delay time so that the shortest and the longest delays
// both fit `width`. A width or a spacing that is not positive gives the dry taps only.
std::vector<DelayTap> computeDelayImpulseResponse(int noteLength, float timeMultiplier, float feedback,
                                                  float crossFeedback, float stereo, float hiCut, int width);
}  // namespace Ui
