#include "Fixtures.h"

#include "samples/AudioFileEncoder.h"
#include "samples/DecodeQueue.h"
#include "samples/SampleFile.h"
#include "samples/SampleLibrary.h"

#include "support/LogCapture.h"
#include "support/Polling.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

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
    EXPECT_EQ(encoder.failure().find("could not open /proc/tavrel-no-such.flac for writing: "), 0u)
        << encoder.failure();
    // The owner that made it reports the failure, in one line.
    EXPECT_EQ(capture.err() + capture.out(), "");
}

// A card that runs full under a new recording, as on stage: a file that no whole frame of audio
// reached is removed; one that holds some is cut back to its whole frames and says in its header
// how long they are, so that `flac --test` passes it and a fresh start loads it at that length.
// Either way the failure is said once, with its reason and, for a file kept, how much of the take
// it holds. On tmpfs and on ext4, which keeps what a refused write had reserved.
TEST(AudioFileEncoder, OnAFullCardAFileWithoutAudioIsRemovedAndOneWithSomeKeepsItsWholeFrames) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
        bool opens;  // the stream's header is written while opening
        bool kept;
    };
    const Case cases[] = {
        {.name = "no byte free", .freeBytes = 0, .opens = false, .kept = false},
        {.name = "room for the header and part of a frame", .freeBytes = 4096, .opens = true, .kept = false},
        {.name = "room for two frames and part of a third",
         .freeBytes = 64 * 1024,
         .opens = true,
         .kept = true},
    };
    constexpr std::size_t c_frames = 10 * AudioFileEncoder::c_framesPerChunk;
    TestSupport::onEachFilledDisk(4 << 20, cases, [&](const TestSupport::SmallDisk& disk, const Case& c) {
        const auto path = disk / "take.flac";
        Holder holder;
        TestSupport::LogCapture capture;
        std::string failure;
        {
            AudioFileEncoder encoder(
                holder.file, path, std::make_shared<std::vector<StereoFrame>>(SamplesTest::noise(c_frames)));
            ASSERT_EQ(encoder.isOpen(), c.opens) << encoder.failure();
            ASSERT_TRUE(SamplesTest::pumpUntil([&] { return !encoder.isWriting(); }));
            EXPECT_FALSE(holder.file.isLocked());
            failure = encoder.failure();
            const std::string said = capture.err() + capture.out();
            if (c.opens) {
                EXPECT_EQ(said.find("Error:  Could not store the recording: " + failure), said.find("Error:"))
                    << said;
                EXPECT_EQ(TestSupport::countOf(said, "Error:"), 1u) << said;
            } else {
                EXPECT_EQ(said, "") << "the sample file's owner says it";
            }
        }
        const std::string refused = "could not write " + path.string() + ": No space left on device";
        ASSERT_EQ(std::filesystem::exists(path), c.kept);
        if (!c.kept) {
            EXPECT_EQ(failure, refused + " - the empty file is removed");
            return;
        }
        const auto flac = SamplesTest::readFlac(path);
        const std::size_t frames = flac.interleaved.size() / 2;
        EXPECT_TRUE(TestSupport::passesFlacTest(path));
        EXPECT_FALSE(flac.errors);
        EXPECT_TRUE(flac.md5Ok);
        EXPECT_EQ(frames, 2u * AudioFileEncoder::c_framesPerChunk) << "the whole frames that fit";
        EXPECT_EQ(flac.totalSamples, frames) << "the header says what the file holds";
        EXPECT_EQ(failure, refused + " - the file keeps what reached it, the first 0.2 s of the 0.9 s take");

        // As a fresh start loads it.
        Samples::SampleLibrary library;
        Samples::SampleFile& loaded = library.get(path);
        ASSERT_TRUE(SamplesTest::pumpUntil([&] { return loaded.isComplete(); }));
        EXPECT_EQ(loaded.getNumLoadedSamples(), frames);
    });
}

}  // namespace
