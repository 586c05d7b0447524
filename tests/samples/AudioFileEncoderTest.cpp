#include "Fixtures.h"

#include "samples/AudioFileEncoder.h"
#include "samples/DecodeQueue.h"
#include "samples/SampleFile.h"
#include "samples/SampleLibrary.h"

#include "support/FrozenDisk.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/Polling.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/ThreadState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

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

// The end as the owner learns it: on the main loop, once, with the failure.
struct Ends {
    std::vector<std::string> failures;
    bool onTheMainThread = true;

    AudioFileEncoder::Stopped stopped() {
        const std::thread::id main = std::this_thread::get_id();
        return [this, main](const std::string& failure) {
            failures.push_back(failure);
            onTheMainThread = onTheMainThread && std::this_thread::get_id() == main;
        };
    }
};

TEST(AudioFileEncoder, WritesTheWholeTakeAndLetsTheFileGoOnceItIsWhole) {
    TestSupport::TempDir dir;
    Holder holder;
    auto frames = std::make_shared<std::vector<StereoFrame>>(10000);
    for (size_t i = 0; i < frames->size(); ++i) {
        (*frames)[i] = {SamplesTest::sine(440, i, 48000), -SamplesTest::sine(220, i, 48000, 0.9f)};
    }
    (*frames)[10] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    auto path = dir / "take.flac";
    Ends ends;
    AudioFileEncoder encoder(holder.file, path, frames, ends.stopped());
    ASSERT_TRUE(encoder.isWriting());
    EXPECT_TRUE(holder.file.isLocked());
    ASSERT_TRUE(SamplesTest::pumpUntil([&] { return !encoder.isWriting(); }));
    EXPECT_FALSE(holder.file.isLocked());
    EXPECT_EQ(ends.failures, std::vector<std::string>{""});
    EXPECT_TRUE(ends.onTheMainThread);
    EXPECT_TRUE(encoder.wasOpened());
    EXPECT_EQ(encoder.failure(), "");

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
    TestSupport::runPendingMainLoopEvents();
    EXPECT_EQ(ends.failures.size(), 1u) << "the end is said once";
}

TEST(AudioFileEncoder, EmptyRecordingIsAValidFile) {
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

// Destroyed while it writes (its sample file goes, at teardown): the file is finished with what it
// holds, a whole one that `flac --test` passes, holding the take's start.
TEST(AudioFileEncoder, DestroyedWhileWritingFinishesWhatWasWritten) {
    TestSupport::TempDir dir;
    Holder holder;
    auto path = dir / "cut.flac";
    const auto frames = std::make_shared<std::vector<StereoFrame>>(SamplesTest::noise(100 * 4096));
    Ends ends;
    { AudioFileEncoder encoder(holder.file, path, frames, ends.stopped()); }
    EXPECT_FALSE(holder.file.isLocked());
    EXPECT_TRUE(TestSupport::passesFlacTest(path));
    auto flac = SamplesTest::readFlac(path);
    EXPECT_TRUE(flac.md5Ok);
    EXPECT_FALSE(flac.errors);
    const std::size_t kept = flac.interleaved.size() / 2;
    EXPECT_EQ(flac.totalSamples, kept) << "the header says what the file holds";
    ASSERT_LE(kept, frames->size());
    for (std::size_t i = 0; i < kept; i += 331) {
        ASSERT_EQ(flac.interleaved[2 * i], AudioFileEncoder::floatToPcm24((*frames)[i].left)) << i;
    }
    TestSupport::runPendingMainLoopEvents();
    EXPECT_TRUE(ends.failures.empty()) << "an owner that goes is told nothing";
}

// Destroyed while the card stalls: it stops after the chunk under way rather than write the rest of
// the take into a card that takes seconds for each, and the file it finishes is whole.
TEST(AudioFileEncoder, DestroyedWhileTheCardStallsStopsAfterTheChunkUnderWay) {
    TestSupport::SmallDisk disk(16 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
    SKIP_UNLESS_MOUNTED(disk);
    Holder holder;
    const auto path = disk / "cut.flac";
    const auto frames = std::make_shared<std::vector<StereoFrame>>(SamplesTest::noise(20 * 4096));
    TestSupport::FrozenDisk frozen(disk);
    ASSERT_TRUE(frozen.frozen()) << frozen.whyNot();
    std::thread thawer;
    {
        AudioFileEncoder encoder(holder.file, path, frames);
        // The card goes on only once this thread waits in the destructor for the encoder's to end.
        const pid_t self = pid_t(::syscall(SYS_gettid));
        thawer = std::thread([&frozen, self] {
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (!TestSupport::threadIsAsleep(self) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(100ms);
            frozen.thaw();
        });
    }
    thawer.join();
    EXPECT_FALSE(holder.file.isLocked());
    EXPECT_TRUE(TestSupport::passesFlacTest(path));
    const auto flac = SamplesTest::readFlac(path);
    EXPECT_TRUE(flac.md5Ok);
    EXPECT_EQ(flac.totalSamples, flac.interleaved.size() / 2);
    EXPECT_LE(flac.totalSamples, AudioFileEncoder::c_framesPerChunk) << "the rest is not written";
}

// A file that cannot even be opened ends as a failed write does: through `Stopped`, on the main
// loop, which the owner says; the encoder itself says nothing of it.
TEST(AudioFileEncoder, UnwritableFolderLeavesFileUnlocked) {
    for (const bool owner : {true, false}) {
        SCOPED_TRACE(owner ? "an owner told" : "no owner");
        Holder holder;
        TestSupport::LogCapture capture;
        Ends ends;
        // Not even root may create a file in /proc.
        AudioFileEncoder encoder(holder.file, "/proc/tavrel-no-such.flac",
                                 std::make_shared<std::vector<StereoFrame>>(100),
                                 owner ? ends.stopped() : AudioFileEncoder::Stopped{});
        ASSERT_TRUE(SamplesTest::pumpUntil([&] { return !encoder.isWriting(); }));
        EXPECT_FALSE(encoder.wasOpened());
        EXPECT_FALSE(holder.file.isLocked());
        EXPECT_EQ(encoder.failure().find("could not open /proc/tavrel-no-such.flac for writing: "), 0u)
            << encoder.failure();
        EXPECT_EQ(ends.failures,
                  owner ? std::vector<std::string>{encoder.failure()} : std::vector<std::string>{});
        EXPECT_EQ(capture.err() + capture.out(), "");
    }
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
            ASSERT_TRUE(SamplesTest::pumpUntil([&] { return !encoder.isWriting(); }));
            ASSERT_EQ(encoder.wasOpened(), c.opens) << encoder.failure();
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
