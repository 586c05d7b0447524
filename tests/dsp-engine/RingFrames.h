#pragma once

// Reading recordings back and comparing them with what the engine's output ring held.

#include "dsp/processor/Processor.h"
#include "support/FlacReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace EngineTest {
using Samples::StereoFrame;

constexpr double kLsb24 = 1.0 / 8388608.0;

inline std::vector<StereoFrame> framesOf(const TestSupport::FlacContent& content) {
    std::vector<StereoFrame> frames;
    for (std::size_t i = 0; i + 1 < content.interleaved.size(); i += 2)
        frames.push_back({static_cast<float>(content.interleaved[i] * kLsb24),
                          static_cast<float>(content.interleaved[i + 1] * kLsb24)});
    return frames;
}

using TestSupport::passesFlacTest;

inline float peakOf(const std::vector<StereoFrame>& frames) {
    float peak = 0.0f;
    for (const auto& f : frames)
        peak = std::max({peak, std::fabs(f.left), std::fabs(f.right)});
    return peak;
}

// The largest difference between the file and the reference, in 24-bit steps. The file's samples
// are rounded at a full scale of 8,388,607 and read back at 8,388,608, which moves a loud sample by
// up to one step more.
inline double worstStepError(const std::vector<StereoFrame>& file, const Dsp::OutputRing& ring,
                             std::uint64_t first) {
    double worst = 0.0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const auto& reference = ring.frames[(first + i) % Dsp::OutputRing::kFrames];
        worst = std::max({worst, std::fabs(file[i].left - reference.left) / kLsb24,
                          std::fabs(file[i].right - reference.right) / kLsb24});
    }
    return worst;
}

}  // namespace EngineTest
