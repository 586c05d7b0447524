/*
 * Tests the peak pyramid behind a sample's waveform: level 0 holds one byte per frame, and each
 * coarser level keeps the larger byte of each pair below it. The first tests feed snippets and
 * check the levels and the shared byte counter, the later ones render rows of pixels from the
 * levels. Each test declares the counter before the data that refers to it, so the counter is
 * still there when the data gives its bytes back on destruction.
 */
#include "samples/SampleDisplayData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using Samples::SampleDisplayData;
using Samples::StereoFrame;
using Bytes = SampleDisplayData::Bytes;

// The seed fixes the frames, so a failure can be repeated with the same input.
std::vector<StereoFrame> noise(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<StereoFrame> frames(n);
    for (auto& f : frames) {
        f = {value(random), value(random)};
    }
    return frames;
}

// Adds up the bytes the levels hold, not the room they take; the difference from getCountedBytes
// is the spare.
size_t totalBytes(const SampleDisplayData& data) {
    size_t total = 0;
    for (size_t k = 0; k < data.getNumLevels(); ++k) {
        total += data.getLevel(k).size();
    }
    return total;
}

TEST(SampleDisplayData, PeakBytes) {
    struct Case {
        StereoFrame frame;
        uint8_t peak;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The byte is the louder channel's magnitude, capped at 1, times 255 and truncated: 0.5 gives
    // 127.5, so 127. A NaN channel is passed over in favour of the other, and two NaNs give 0.
    for (const Case& c : {Case{{0.5f, -0.25f}, 127}, Case{{1.0f, 0.0f}, 255}, Case{{2.0f, 0.0f}, 255},
                          Case{{0.0f, -1.0f}, 255}, Case{{0.0f, 0.0f}, 0}, Case{{nan, 0.5f}, 127},
                          Case{{nan, nan}, 0}, Case{{-inf, 0.0f}, 255}}) {
        EXPECT_EQ(SampleDisplayData::peakByte(c.frame), c.peak) << c.frame.left << " " << c.frame.right;
    }
}

TEST(SampleDisplayData, PyramidShapeAndByteCount) {
    std::atomic<unsigned long> bytes{0};
    {
        SampleDisplayData data(bytes);
        data.addSnippet({{0.1f, 0}});
        EXPECT_EQ(data.getNumLevels(), 1u);
        data.addSnippet({{0.2f, 0}, {0.9f, 0}, {0.3f, 0}, {0.4f, 0}});
        ASSERT_EQ(data.getNumLevels(), 3u);
        // The first pair spans both snippets: 0.1 and 0.2 give 51, then 0.9 and 0.3 give 229. The
        // fifth frame has no partner yet and appears only in level 0.
        EXPECT_EQ(data.getLevel(1), (Bytes{51, 229}));
        EXPECT_EQ(data.getLevel(2), (Bytes{229}));
        // The cap counts the room the levels take, spare included, until the sample is complete.
        EXPECT_EQ(bytes.load(), data.getCountedBytes());
        EXPECT_GT(data.getCountedBytes(), totalBytes(data));
        data.trim();
        // Without spare the levels take 5 + 2 + 1 bytes.
        EXPECT_EQ(bytes.load(), 8u);
        // A second object on the same counter must add to the first one's bytes, not replace them.
        auto shared = std::make_shared<SampleDisplayData>(bytes);
        shared->addSnippet(noise(1000, 1));
        shared->trim();
        EXPECT_EQ(bytes.load(), 8u + totalBytes(*shared));
    }
    // Both objects are gone with the block, so each must have taken back exactly what it had
    // counted.
    EXPECT_EQ(bytes.load(), 0u);
}

// Room reserved for the whole sample: the levels never grow, and nothing is spare at the end.
TEST(SampleDisplayData, ReservedLengthIsCountedOnceAndExactly) {
    std::atomic<unsigned long> bytes{0};
    SampleDisplayData data(bytes);
    const auto frames = noise(100'003, 3);
    data.reserve(frames.size());
    // At this point only one byte per frame is counted; the coarser levels join the count by the
    // end.
    EXPECT_EQ(bytes.load(), frames.size());
    // This makes 24 pieces of 4096 frames and one of 1699. No trim follows, so the count has to
    // come out exact by itself.
    for (size_t at = 0; at < frames.size(); at += 4096)
        data.addSnippet(
            std::vector<StereoFrame>(frames.begin() + static_cast<long>(at),
                                     frames.begin() + static_cast<long>(std::min(at + 4096, frames.size()))));
    EXPECT_EQ(bytes.load(), totalBytes(data));
}

// Random cuts often fall inside a pair, at any level, so a half-filled pair must carry over to the
// next snippet for the levels to match.
TEST(SampleDisplayData, IncrementalEqualsOneShot) {
    std::atomic<unsigned long> bytes{0};
    auto frames = noise(100'003, 7);
    SampleDisplayData oneShot(bytes);
    oneShot.addSnippet(frames);
    for (unsigned seed : {1u, 2u, 3u}) {
        // A counter of its own keeps the bytes of oneShot out of the last check.
        std::atomic<unsigned long> pieceBytes{0};
        SampleDisplayData pieces(pieceBytes);
        std::mt19937 random(seed);
        std::uniform_int_distribution<size_t> size(0, 3000);
        for (size_t at = 0; at < frames.size();) {
            // A drawn size of 0 adds an empty snippet and leaves the position alone; the minimum
            // shortens the last piece.
            size_t n = std::min(size(random), frames.size() - at);
            pieces.addSnippet(std::vector<StereoFrame>(frames.begin() + at, frames.begin() + at + n));
            at += n;
            if (at == 1 || size(random) < 3) {
                pieces.addSnippet({});  // empty and single-frame snippets too
            }
        }
        ASSERT_EQ(pieces.getNumLevels(), oneShot.getNumLevels());
        for (size_t k = 0; k < oneShot.getNumLevels(); ++k) {
            EXPECT_EQ(pieces.getLevel(k), oneShot.getLevel(k)) << "level " << k << " seed " << seed;
        }
        EXPECT_EQ(pieceBytes.load(), pieces.getCountedBytes());
    }
}

// A level's bytes laid out so that a render reveals which level and which range each pixel read.
std::vector<StereoFrame> ramp(size_t n) {
    std::vector<StereoFrame> frames(n);
    for (size_t i = 0; i < n; ++i) {
        // The small offset keeps truncation from losing a step when i / 255 * 255 lands just under
        // i. Frame i thus gets byte i % 256, and 255 is reached through the cap.
        frames[i] = {static_cast<float>(i % 256) / 255.0f + 1e-4f, 0};
    }
    return frames;
}

TEST(SampleDisplayData, RenderPicksCoarsestLevelWithAByteEachPixel) {
    std::atomic<unsigned long> bytes{0};
    SampleDisplayData data(bytes);
    data.addSnippet(noise(1000, 3));
    // levels 1000, 500, 250, 125, 62: width 100 at zoom 0 reads level 3 with a step of 1.25
    const Bytes level3 = data.getLevel(3);
    // At zoom 0 the row spans the whole sample, 10 frames per pixel. Level 3 has 8 frames per
    // byte, hence 10 / 8 = 1.25, while level 4 has only 62 bytes for 100 pixels.
    const Bytes row = data.render(100, 0, 0.0, false);
    ASSERT_EQ(row.size(), 100u);
    for (size_t i = 0; i < 100; ++i) {
        // Rounding down at the start and up at the end keeps every peak in the row: pixel 0 reads
        // bytes 0 and 1, pixel 1 reads bytes 1 and 2.
        size_t first = static_cast<size_t>(i * 1.25);
        size_t last = std::max<size_t>(static_cast<size_t>(std::ceil((i + 1) * 1.25)), first + 1);
        last = std::min<size_t>(last, 125);
        uint8_t expected = *std::max_element(level3.begin() + first, level3.begin() + last);
        EXPECT_EQ(row[i], expected) << i;
    }
}

TEST(SampleDisplayData, ZoomNeverGoesBelowOneFramePerPixel) {
    std::atomic<unsigned long> bytes{0};
    SampleDisplayData data(bytes);
    auto frames = ramp(1000);
    data.addSnippet(frames);
    const Bytes level0 = data.getLevel(0);
    // Each step of zoom halves the 10 frames per pixel, so log2(10) reaches exactly one. Larger
    // zooms must stop there, which makes offset 3 mean frame 3.
    for (double zoom : {log2(10.0), 5.0, 40.0}) {
        const Bytes row = data.render(100, 3, zoom, false);
        for (size_t i = 0; i < 100; ++i) {
            EXPECT_EQ(row[i], level0[3 + i]) << "zoom " << zoom << " pixel " << i;
        }
    }
}

TEST(SampleDisplayData, ReverseMirrorsAndPixelsPastTheEndAreZero) {
    std::atomic<unsigned long> bytes{0};
    SampleDisplayData data(bytes);
    data.addSnippet(ramp(200));
    const Bytes forward = data.render(200, 0, 0.0, false);
    const Bytes backward = data.render(200, 0, 0.0, true);
    for (size_t i = 0; i < 200; ++i) {
        EXPECT_EQ(backward[i], forward[199 - i]) << i;
    }
    EXPECT_EQ(backward[0], SampleDisplayData::peakByte(ramp(200).back()));
    // Four times wider than the sample: pixels beyond the first 200 show nothing.
    const Bytes wide = data.render(800, 0, 0.0, false);
    EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 200), forward);
    EXPECT_EQ(Bytes(wide.begin() + 200, wide.end()), Bytes(600, 0));
    // The offset counts pixels, here one frame each: frames 150 to 199 fill 50 pixels and the
    // other 150 are zero.
    const Bytes shifted = data.render(200, 150, 0.0, false);
    EXPECT_EQ(Bytes(shifted.begin(), shifted.begin() + 50), Bytes(forward.begin() + 150, forward.end()));
    EXPECT_EQ(Bytes(shifted.begin() + 50, shifted.end()), Bytes(150, 0));
}

TEST(SampleDisplayData, EnvelopedMatchesPlainRenderAndCopesWithEdges) {
    std::atomic<unsigned long> bytes{0};
    SampleDisplayData data(bytes);
    data.addSnippet(noise(48000, 5));
    for (unsigned long width : {1ul, 100ul, 333ul, 800ul}) {
        // The end frame is inclusive, so 0 to 47999 is the whole sample and must equal zoom 0.
        EXPECT_EQ(data.renderEnveloped(width, 0, 47999, false), data.render(width, 0, 0.0, false)) << width;
        EXPECT_EQ(data.renderEnveloped(width, 0, 47999, true), data.render(width, 0, 0.0, true)) << width;
    }
    // The second half of the sample across 100 pixels: offset 100 at zoom 2.
    EXPECT_EQ(data.renderEnveloped(100, 24000, 47999, false), data.render(100, 100, 1.0, false));
    // A start before the sample counts from its beginning; an end past it shows zeros there.
    EXPECT_EQ(data.renderEnveloped(100, -500, 23999, false).size(), 100u);
    // 96000 frames across 100 pixels are 960 each, so the sample ends at pixel 50.
    const Bytes past = data.renderEnveloped(100, 0, 95999, false);
    EXPECT_EQ(Bytes(past.begin() + 50, past.end()), Bytes(50, 0));
    // Extreme frame numbers never reach an undefined conversion.
    const int64_t big = std::numeric_limits<int64_t>::max();
    // The distance between these two frames does not fit in int64_t, whichever comes first.
    EXPECT_EQ(data.renderEnveloped(100, big, -big, false).size(), 100u);
    EXPECT_EQ(data.renderEnveloped(100, -big, big, true).size(), 100u);
    EXPECT_TRUE(data.renderEnveloped(0, 0, 10, false).empty());
}

TEST(SampleDisplayData, EmptyPyramidRendersZeros) {
    std::atomic<unsigned long> bytes{0};
    SampleDisplayData data(bytes);
    EXPECT_EQ(data.render(64, 0, 0.0, false), Bytes(64, 0));
    // With no frames, the width alone sets the row's length, whatever the offset, zoom or
    // direction.
    EXPECT_EQ(data.render(64, 10, -3.0, true), Bytes(64, 0));
    EXPECT_EQ(data.renderEnveloped(64, 0, 1000, false), Bytes(64, 0));
    EXPECT_EQ(data.renderEnveloped(64, 0, 0, true), Bytes(64, 0));
    EXPECT_TRUE(data.render(0, 0, 0.0, false).empty());
}

TEST(SampleDisplayData, DegenerateZoomsStayDefined) {
    std::atomic<unsigned long> bytes{0};
    SampleDisplayData data(bytes);
    data.addSnippet(noise(5000, 9));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Two to the power of 2000 overflows a double and its inverse underflows to zero, so the step
    // can become infinite, zero or NaN. Converting such a value to an integer is undefined in C++;
    // only the row's length is checked.
    for (double zoom : {-2000.0, -inf, inf, nan, 2000.0}) {
        EXPECT_EQ(data.render(50, 7, zoom, false).size(), 50u) << zoom;
        EXPECT_EQ(data.render(50, std::numeric_limits<unsigned long>::max(), zoom, true).size(), 50u) << zoom;
    }
}

}  // namespace
