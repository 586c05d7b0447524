#pragma once

#include "core/Tavrel.h"
#include "dsp/CoreToDspCompiler.h"
#include "dsp/Recorder.h"
#include "samples/SampleLibrary.h"

#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "support/WavFile.h"
#include "support/graph/TestDependencies.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace KernelTest {

// The test object graph serves the kernel compiler: the real core model, sample library and recorder.
using Graph = TestSupport::TestDependencies;

// A 48 kHz stereo 16-bit WAV file with a ramp, so decoded frames can be told apart.
inline void writeStereoWav(const std::filesystem::path& path, std::uint32_t frames,
                           std::uint32_t rate = 48000) {
    TestSupport::writeWav(path, rate, 2, frames, [](std::size_t i, unsigned channel) {
        const auto v = static_cast<std::int16_t>((i % 1000) * 16);
        return static_cast<std::int16_t>(channel == 0 ? v : -v);
    });
}

}  // namespace KernelTest
