#pragma once

#include "samples/StereoFrame.h"

#include <cstdint>

namespace Dsp {

// One captured frame, in the order the back end delivers the capture channels.
struct InFrame {
    float lineLeft = 0.0f;
    float lineRight = 0.0f;
    float microphone = 0.0f;
    float guitar = 0.0f;

    bool operator==(const InFrame&) const = default;
};

// One output frame.
struct OutFrame {
    float mainLeft = 0.0f;
    float mainRight = 0.0f;
    float headphoneLeft = 0.0f;
    float headphoneRight = 0.0f;

    bool operator==(const OutFrame&) const = default;
};

// The transport position (never wrapped; readers take it modulo the loop length) and the loop length.
struct SequencerPosition {
    std::int64_t position = 0;
    std::int64_t loopLength = 1;

    bool operator==(const SequencerPosition&) const = default;
};

}  // namespace Dsp
