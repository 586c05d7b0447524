#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace TestSupport {

// A 16-bit PCM WAV file of `frames` frames at `rate` Hz; `sample(frame, channel)` gives each value.
// Written byte by byte (little-endian) so a test needs no encoder. Throws std::runtime_error when the
// file cannot be written.
void writeWav(const std::filesystem::path& path, std::uint32_t rate, unsigned channels, std::size_t frames,
              const std::function<std::int16_t(std::size_t frame, unsigned channel)>& sample);

// The same from interleaved samples; the frame count is `samples.size() / channels`.
void writeWav(const std::filesystem::path& path, std::uint32_t rate, unsigned channels,
              const std::vector<std::int16_t>& samples);

// A WAV file's integer PCM samples per channel, full scale 1.0.
struct Wav {
    unsigned channels = 0;
    unsigned bits = 0;
    std::vector<std::vector<float>> samples;
};

// Reads integer PCM with a plain 44-byte header (as the virtual sound card writes it); an empty Wav
// when the file is missing or too short.
Wav readWav(const std::filesystem::path& path);

}  // namespace TestSupport
