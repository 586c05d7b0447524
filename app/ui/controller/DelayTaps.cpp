/*
 * Turns delay settings into the list of echoes to draw. Note length and multiplier give a
 * logarithmic pixel distance, stereo spreads it into one distance per line, and a loop places
 * echoes up to the width. Gain, channel balance and tone are running products, so an echo depends
 * on the passes before it.
 */
#include "ui/controller/DelayTaps.h"

#include <algorithm>
#include <cmath>

namespace Ui {
namespace {
constexpr float c_log2Of384 = 8.584963f;  // a dotted whole note with multiplier 1, in 128ths
}

std::vector<DelayTap> computeDelayImpulseResponse(int noteLength, float timeMultiplier, float feedback,
                                                  float crossFeedback, float stereo, float hiCut, int width) {
    std::vector<DelayTap> taps;
    taps.reserve(2);
    taps.push_back(
        {.position = 0.f, .firstChannelGain = 1.f, .secondChannelGain = 0.f, .tone = 1.f, .firstLine = true});
    taps.push_back({.position = 0.f,
                    .firstChannelGain = 0.f,
                    .secondChannelGain = 1.f,
                    .tone = 1.f,
                    .firstLine = false});

    static constexpr float c_tripletDotted[] = {1.f, 4.f / 3.f, 1.5f};
    const int index = std::clamp(noteLength, 0, 20);
    // Three indices share a power of two: 3 gives 4 * 1 = 4, 4 gives 4 * 4/3 = 5.33 and 5 gives 4
    // * 1.5 = 6.
    const float length = 2.f * std::exp2(static_cast<float>(index / 3)) * c_tripletDotted[index % 3];
    const float normalised =
        std::clamp(std::log2(length * std::exp2(timeMultiplier)) / c_log2Of384, 0.f, 1.f);
    const float w = static_cast<float>(width);
    // Runs from 4 pixels to a third of the width, the longest delay.
    const float base = 4.f + normalised * (w / 3.f - 4.f);
    const float r = (1.f + stereo / 3.f) * base;
    const float q = (1.f - stereo / 3.f) * base;
    // The closer line sets the number of passes; the wider one drops out once its position exceeds
    // the width.
    const float spacing = std::min(r, q);
    // A non-positive spacing would divide by zero or count echoes backwards.
    if (width <= 0 || !(spacing > 0.f))
        return taps;
    const float echoes = w / spacing;
    if (!(echoes >= 1.f))
        return taps;
    const long count = static_cast<long>(echoes);

    float a = 1.f;
    float c = 1.f;
    float t = 1.f;
    // With feedback 0.5 and crossFeedback 0.25, the second pass has a = 0.5 and c = 0.5, so the
    // first line's gains are 0.375 and 0.125.
    const float cross = 1.f - 2.f * crossFeedback;
    for (long k = 1; k <= count && a > 0.f; ++k) {
        const float kf = static_cast<float>(k);
        if (kf * r <= w)
            taps.push_back({.position = kf * r,
                            .firstChannelGain = (c + 1.f) * (a * 0.5f),
                            .secondChannelGain = (1.f - c) * (a * 0.5f),
                            .tone = t,
                            .firstLine = true});
        if (kf * q <= w)
            taps.push_back({.position = kf * q,
                            .firstChannelGain = (1.f - c) * (a * 0.5f),
                            .secondChannelGain = (c + 1.f) * (a * 0.5f),
                            .tone = t,
                            .firstLine = false});
        a *= feedback;
        c *= cross;
        t *= hiCut;
    }
    return taps;
}
}  // namespace Ui
