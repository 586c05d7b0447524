#pragma once

#include "MainDependencies.h"
#include "core/Api.h"
#include "support/WavFile.h"
#include "tools/CommandLine.h"

#include <gtest/gtest.h>

#include <boost/program_options.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// What the program's own tests start it on, made through the program's own code.
namespace AppTest {

// The options that the command line `tavrel <words>` gives.
inline boost::program_options::variables_map parseOptions(const std::vector<std::string>& words) {
    std::vector<const char*> argv{"tavrel"};
    for (const auto& word : words)
        argv.push_back(word.c_str());
    boost::program_options::variables_map options;
    std::ostringstream out;
    EXPECT_FALSE(Tools::parseCommandLine(int(argv.size()), argv.data(), options, out)) << out.str();
    return options;
}

// Frames of the burst that `writeStateWithABurst` puts on tile 0.
inline constexpr std::size_t c_burstFrames = 2400;

// A state file in which tile 0 plays `sample` on `steps` at 120 beats per minute.
inline void writeStateWithASample(const std::filesystem::path& state, const std::filesystem::path& sample,
                                  const std::vector<unsigned char>& steps,
                                  const boost::program_options::variables_map& options) {
    MainDependencies graph(36, options);
    Core::Api::Interface& api = *graph.getCoreApi();
    api.setParameter(Core::GlobalParameterId::Tempo, Core::ParameterValue{120.0f});
    api.setParameter(Core::Address(0), Core::TileParameterId::Sample,
                     Core::ParameterValue{Core::SampleSource{sample}});
    for (unsigned char step : steps)
        api.setParameter(Core::Address(0), step, Core::StepParameterId::IsSet, Core::ParameterValue{true});
    api.save(state);
}

// A state file in which tile 0 plays `sample`, a short burst at half scale written there, on four
// set steps at 120 beats per minute: a sound the tests find on the main out.
inline void writeStateWithABurst(const std::filesystem::path& state, const std::filesystem::path& sample,
                                 const boost::program_options::variables_map& options) {
    TestSupport::writeWav(sample, 48000, 2, c_burstFrames, [](std::size_t frame, unsigned) {
        return std::int16_t(frame % 48 < 24 ? 16000 : -16000);
    });
    writeStateWithASample(state, sample, {0, 4, 8, 12}, options);
}

// Loud noise, which FLAC cannot shrink: `frames` of it on `channels`.
inline void writeNoise(const std::filesystem::path& path, unsigned channels, std::size_t frames) {
    std::uint32_t state = 1;
    TestSupport::writeWav(path, 48000, channels, frames, [&state](std::size_t, unsigned) {
        state = state * 1664525u + 1013904223u;
        return std::int16_t(state >> 16);
    });
}

// Frames the virtual card has written so far to its playback file (four 32-bit channels after a
// 44-byte header), a second at a time while it plays.
inline std::size_t playedFrames(const std::filesystem::path& playback) {
    std::error_code error;
    const auto size = std::filesystem::file_size(playback, error);
    return error || size < 44 ? 0 : (size - 44) / 16;
}

}  // namespace AppTest
