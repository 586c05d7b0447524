#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace TestSupport {

// A FLAC file read back with libFLAC, its MD5 signature checked (what `flac -t` checks).
struct FlacContent {
    bool decoded = false;
    bool errors = false;
    bool md5Ok = false;
    unsigned channels = 0;
    unsigned bitsPerSample = 0;
    unsigned sampleRate = 0;
    uint64_t totalSamples = 0;
    std::vector<int32_t> interleaved;
};
FlacContent readFlac(const std::filesystem::path& path);

// Whether `flac --test` finds the file whole: every frame there, and the MD5 signature right
// where the header has one.
bool passesFlacTest(const std::filesystem::path& path);

}  // namespace TestSupport
