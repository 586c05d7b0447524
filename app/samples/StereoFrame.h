#pragma once

namespace Samples {
// One frame of audio at 48 kHz, linear amplitude (1.0 is full scale).
struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;

    bool operator==(const StereoFrame&) const = default;
};

static_assert(sizeof(StereoFrame) == 8, "decoded audio is accounted at 8 bytes per frame");
}  // namespace Samples
