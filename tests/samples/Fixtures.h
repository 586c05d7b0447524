#pragma once

#include "samples/StereoFrame.h"
#include "support/FlacReader.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace SamplesTest {

// A 16-bit PCM WAV file; `sample(frame, channel)` gives the value in [-1, 1].
void writeWav(const std::filesystem::path& path, unsigned rate, unsigned channels, size_t frames,
              const std::function<float(size_t, unsigned)>& sample);

// A file written by a media pipeline: audiotestsrc (a 440 Hz sine at 48 kHz stereo, `frames` long)
// followed by `encoder` (e.g. "vorbisenc ! oggmux"). False when the pipeline cannot be built (plugin
// missing) or does not reach its end.
bool writeEncoded(const std::filesystem::path& path, const std::string& encoder, size_t frames);

// Decodes a whole file through the decode queue; `calls` counts callback invocations with `last` set.
struct Decoded {
    std::vector<Samples::StereoFrame> frames;
    int lastCalls = 0;
    int snippets = 0;
};
Decoded decodeFile(const std::filesystem::path& path);

// Runs the default main context until `done` holds or the deadline passes; returns `done()`.
// The deadline only catches a decode that never ends: the first pipeline of a process loads its
// plug-ins, which under the sanitizers on a busy machine has taken more than ten seconds.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 60000);
// Runs the default main context for about `ms` milliseconds.
void pumpFor(int ms);

float sine(double frequency, size_t frame, unsigned rate, float amplitude = 0.5f);

// Noise, which FLAC cannot shrink: each chunk of 4096 frames becomes a frame of about 24 kB.
std::vector<Samples::StereoFrame> noise(std::size_t frames);

}  // namespace SamplesTest

namespace SamplesTest {

using TestSupport::FlacContent;
using TestSupport::readFlac;

}  // namespace SamplesTest
