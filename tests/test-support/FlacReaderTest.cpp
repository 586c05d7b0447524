#include "support/FlacReader.h"
#include "support/TempDir.h"

#include <FLAC/stream_encoder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr unsigned kFrames = 4800;
// "fLaC", the STREAMINFO block's header, then 18 bytes of it before its MD5 of 16.
constexpr std::streamoff kMd5At = 26;

// A tenth of a second of stereo 24-bit noise, written by libFLAC with its MD5 as every encoder writes it.
void writeTake(const fs::path& path) {
    std::vector<FLAC__int32> samples(2 * kFrames);
    std::uint32_t state = 12345;
    for (auto& s : samples) {
        state = state * 1664525u + 1013904223u;
        s = FLAC__int32(state >> 8) - (1 << 23);
    }
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 24);
    FLAC__stream_encoder_set_sample_rate(encoder, 48000);
    const bool started = FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) ==
                         FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    EXPECT_TRUE(started);
    EXPECT_TRUE(started && FLAC__stream_encoder_process_interleaved(encoder, samples.data(), kFrames));
    EXPECT_TRUE(started && FLAC__stream_encoder_finish(encoder));
    FLAC__stream_encoder_delete(encoder);
}

void patchMd5(const fs::path& path, const std::function<void(std::vector<char>&)>& change) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<char> md5(16);
    file.seekg(kMd5At);
    file.read(md5.data(), std::streamsize(md5.size()));
    change(md5);
    file.seekp(kMd5At);
    file.write(md5.data(), std::streamsize(md5.size()));
}

// A kept take passes only with the MD5 of its samples in its header: one left at zero ("not
// computed", as the header stands until the writer patches it in) proves nothing about them.
TEST(FlacReader, AKeptTakePassesOnlyWithItsMd5SetAndRight) {
    struct Case {
        const char* name;
        std::function<void(std::vector<char>&)> change;
        bool passes;
    };
    const Case cases[] = {
        {.name = "as written", .change = [](std::vector<char>&) {}, .passes = true},
        {.name = "MD5 zero, not computed",
         .change = [](std::vector<char>& md5) { std::fill(md5.begin(), md5.end(), 0); },
         .passes = false},
        {.name = "MD5 wrong", .change = [](std::vector<char>& md5) { md5[7] ^= 0x10; }, .passes = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestSupport::TempDir dir;
        const fs::path path = dir / "take.flac";
        writeTake(path);
        patchMd5(path, c.change);
        const auto content = TestSupport::readFlac(path);
        EXPECT_TRUE(content.decoded);
        EXPECT_FALSE(content.errors);
        EXPECT_EQ(content.totalSamples, kFrames);
        EXPECT_EQ(content.interleaved.size(), 2 * kFrames) << "its frames decode all the same";
        EXPECT_EQ(content.md5Ok, c.passes);
        EXPECT_EQ(TestSupport::passesFlacTest(path), c.passes);
    }
}

}  // namespace
