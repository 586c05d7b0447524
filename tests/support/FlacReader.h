#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace TestSupport {

// A FLAC file read back with libFLAC, its MD5 signature checked.
struct FlacContent {
    bool decoded = false;
    bool errors = false;
    // The header holds the samples' MD5 and they match it. An MD5 of all zeros, which FLAC reads as
    // "not computed" and libFLAC and `flac -t` let pass unchecked, is no match: a writer that left
    // it so (as it stands until the writer patches it in) would keep a take nothing could check.
    bool md5Ok = false;
    unsigned channels = 0;
    unsigned bitsPerSample = 0;
    unsigned sampleRate = 0;
    uint64_t totalSamples = 0;
    std::vector<int32_t> interleaved;
};
FlacContent readFlac(const std::filesystem::path& path);

// Whether `flac --test` finds the file whole: every frame there, and the MD5 signature set and
// right (with its warnings as errors, of which an unset signature is one).
bool passesFlacTest(const std::filesystem::path& path);

}  // namespace TestSupport
