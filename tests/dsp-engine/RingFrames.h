#pragma once

// Reading recordings back and comparing them with what the engine's output ring held.

#include "dsp/processor/Processor.h"
#include "samples/SampleFile.h"
#include "samples/SampleLibrary.h"
#include "support/FlacReader.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// What a card that ran full kept of a take, checked as a fresh start meets it: whole for
// `flac --test`, its MD5 right, the length in its header that of the frames it decodes to, and
// loaded at that length by the sample library. The frames it holds.
inline std::size_t keptTakeFrames(const std::filesystem::path& path) {
    const auto content = TestSupport::readFlac(path);
    const std::size_t frames = content.interleaved.size() / 2;
    EXPECT_TRUE(passesFlacTest(path)) << path;
    EXPECT_TRUE(content.md5Ok) << path;
    EXPECT_EQ(content.totalSamples, frames) << "the header says what the file holds";
    Samples::SampleLibrary library;
    Samples::SampleFile& loaded = library.get(path);
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return loaded.isComplete(); }, std::chrono::seconds(30)));
    EXPECT_EQ(loaded.getNumLoadedSamples(), frames) << "a fresh start loads it at that length";
    return frames;
}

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

// The first frame of the file, from `from` on, that is not the played frame `shift` later within
// two 24-bit steps (see worstStepError); the file's size, or where the played frames end, when
// every one is.
inline std::size_t firstDifference(const std::vector<StereoFrame>& file,
                                   const std::vector<StereoFrame>& played, std::size_t from = 0,
                                   std::size_t shift = 0) {
    std::size_t i = from;
    for (; i < file.size() && i + shift < played.size(); ++i) {
        const StereoFrame& a = file[i];
        const StereoFrame& b = played[i + shift];
        if (std::fabs(a.left - b.left) / kLsb24 > 2.0 || std::fabs(a.right - b.right) / kLsb24 > 2.0)
            break;
    }
    return i;
}

}  // namespace EngineTest
