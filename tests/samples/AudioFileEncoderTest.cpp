#include "Fixtures.h"

#include "samples/AudioFileEncoder.h"
#include "samples/DecodeQueue.h"
#include "samples/SampleFile.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Samples::AudioFileEncoder;
using Samples::StereoFrame;

TEST(AudioFileEncoder, FloatToPcm24) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        int32_t out;
    };
    for (const Case& c : {Case{0.5f, 4194304}, Case{1.5f, 8388607}, Case{1.0f, 8388607},
                          Case{-1.0f, -8388607}, Case{-2.0f, -8388607}, Case{0.0f, 0}, Case{inf, 8388607},
                          Case{-inf, -8388607}, Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        EXPECT_EQ(AudioFileEncoder::floatToPcm24(c.in), c.out) << c.in;
    }
}

// A sample file to hold the encoder's lock: a decoding one of nothing, so it never writes itself.
struct Holder {
    std::atomic<unsigned long> bytes{0};
    Samples::DecodeQueue queue;
    Samples::SampleFile file{queue, "", bytes};
};

TEST(AudioFileEncoder, WritesChunksPerTickAndFinishesInTheLast) {
    TestSupport::TempDir dir;
    Holder holder;
    auto frames = std::make_shared<std::vector<StereoFrame>>(10000);
    for (size_t i = 0; i < frames->size(); ++i) {
        (*frames)[i] = {SamplesTest::sine(440, i, 48000), -SamplesTest::sine(220, i, 48000, 0.9f)};
    }
    (*frames)[10] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    auto path = dir / "take.flac";
    AudioFileEncoder encoder(holder.file, path, frames);
    ASSERT_TRUE(encoder.isWriting());
    EXPECT_TRUE(holder.file.isLocked());
    EXPECT_TRUE(encoder.pumpChunk());
    EXPECT_EQ(encoder.getWrittenFrames(), 4096u);
    EXPECT_TRUE(encoder.pumpChunk());
    EXPECT_EQ(encoder.getWrittenFrames(), 8192u);
    EXPECT_TRUE(holder.file.isLocked());
    EXPECT_FALSE(encoder.pumpChunk());
    EXPECT_EQ(encoder.getWrittenFrames(), 10000u);
    EXPECT_FALSE(encoder.isWriting());
    EXPECT_FALSE(holder.file.isLocked());

    auto flac = SamplesTest::readFlac(path);
    ASSERT_TRUE(flac.decoded);
    EXPECT_FALSE(flac.errors);
    EXPECT_TRUE(flac.md5Ok);
    EXPECT_EQ(flac.channels, 2u);
    EXPECT_EQ(flac.bitsPerSample, 24u);
    EXPECT_EQ(flac.sampleRate, 48000u);
    ASSERT_EQ(flac.interleaved.size(), 20000u);
    for (size_t i = 0; i < frames->size(); ++i) {
        EXPECT_EQ(flac.interleaved[2 * i], AudioFileEncoder::floatToPcm24((*frames)[i].left)) << i;
        EXPECT_EQ(flac.interleaved[2 * i + 1], AudioFileEncoder::floatToPcm24((*frames)[i].right)) << i;
    }
    EXPECT_EQ(flac.interleaved[20], 0);
    EXPECT_EQ(flac.interleaved[21], 8388607);
}

TEST(AudioFileEncoder, EmptyRecordingIsAValidFileAfterOneTick) {
    TestSupport::TempDir dir;
    Holder holder;
    auto path = dir / "empty.flac";
    AudioFileEncoder encoder(holder.file, path, std::make_shared<std::vector<StereoFrame>>());
    ASSERT_TRUE(holder.file.isLocked());
    ASSERT_TRUE(SamplesTest::pumpUntil([&] { return !encoder.isWriting(); }));
    EXPECT_FALSE(holder.file.isLocked());
    auto flac = SamplesTest::readFlac(path);
    EXPECT_TRUE(flac.decoded);
    EXPECT_EQ(flac.channels, 2u);
    EXPECT_TRUE(flac.interleaved.empty());
}

TEST(AudioFileEncoder, DestroyedWhileWritingFinishesWhatWasWritten) {
    TestSupport::TempDir dir;
    Holder holder;
    auto path = dir / "cut.flac";
    {
        AudioFileEncoder encoder(holder.file, path, std::make_shared<std::vector<StereoFrame>>(20000));
        EXPECT_TRUE(encoder.pumpChunk());
    }
    EXPECT_FALSE(holder.file.isLocked());
    auto flac = SamplesTest::readFlac(path);
    EXPECT_TRUE(flac.md5Ok);
    EXPECT_EQ(flac.interleaved.size(), 2u * 4096u);
}

TEST(AudioFileEncoder, UnwritableFolderLeavesFileUnlocked) {
    Holder holder;
    TestSupport::LogCapture capture;
    // Not even root may create a file in /proc.
    AudioFileEncoder encoder(holder.file, "/proc/tavrel-no-such.flac",
                             std::make_shared<std::vector<StereoFrame>>(100));
    EXPECT_FALSE(encoder.isOpen());
    EXPECT_FALSE(encoder.isWriting());
    EXPECT_FALSE(holder.file.isLocked());
    EXPECT_NE(capture.err().find("AudioFileEncoder failed to init FLAC file encoder: "), std::string::npos)
        << capture.err();
}

}  // namespace
