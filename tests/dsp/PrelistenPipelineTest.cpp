#include "dsp/PrelistenPipeline.h"

#include "../samples/Fixtures.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <thread>

namespace {

using Dsp::PrelistenPipeline;

// A mono 16-bit PCM WAV file of a sine.
void writeMonoWav(const std::filesystem::path& path, std::uint32_t rate, std::uint32_t frames) {
    TestSupport::writeWav(path, rate, 1, frames, [](std::size_t i, unsigned) {
        return static_cast<std::int16_t>(std::lround(8000.0 * std::sin(static_cast<double>(i) * 0.05)));
    });
}

TEST(PrelistenPipeline, AFolderOrAMissingFileIsFinishedAtOnceWithoutAWarning) {
    TestSupport::TempDir dir;
    TestSupport::LogCapture log;
    for (const auto& path : {dir.path(), dir / "missing.wav"}) {
        PrelistenPipeline prelisten(path);
        EXPECT_FALSE(prelisten.hasPipeline());
        EXPECT_TRUE(prelisten.finished());
        EXPECT_TRUE(prelisten.empty());
        prelisten.fill();
        EXPECT_TRUE(prelisten.finished());
    }
    EXPECT_EQ(log.out(), "");
    EXPECT_EQ(log.err(), "");
}

TEST(PrelistenPipeline, FreeSpaceCountsPushesAgainstPops) {
    TestSupport::TempDir dir;
    PrelistenPipeline fifo(dir / "none");
    EXPECT_EQ(fifo.getFreeSpace(), 12000u);
    for (int i = 0; i < 12000; ++i) {
        fifo.push({static_cast<float>(i), 0.0f});
    }
    EXPECT_EQ(fifo.getFreeSpace(), 0u);
    // A full FIFO keeps the unplayed frames instead of overwriting them.
    fifo.push({-1.0f, -1.0f});
    for (int i = 0; i < 5000; ++i) {
        ASSERT_FALSE(fifo.empty());
        ASSERT_EQ(fifo.pop().left, static_cast<float>(i));
    }
    EXPECT_EQ(fifo.getFreeSpace(), 5000u);
    for (int i = 0; i < 7000; ++i) {  // only 5000 fit
        fifo.push({static_cast<float>(12000 + i), 0.0f});
    }
    EXPECT_EQ(fifo.getFreeSpace(), 0u);
    for (int i = 5000; i < 17000; ++i) {
        ASSERT_FALSE(fifo.empty());
        ASSERT_EQ(fifo.pop().left, static_cast<float>(i)) << i;
    }
    EXPECT_TRUE(fifo.empty());
}

// Plays the pipeline as the audio thread would, one period at a time, with the fill timer's work
// done in between. Returns the frames that came out.
std::uint64_t drain(PrelistenPipeline& prelisten, std::uint64_t& maxHeld, float& peak) {
    std::uint64_t frames = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!prelisten.finished() && std::chrono::steady_clock::now() < deadline) {
        prelisten.fill();
        maxHeld = std::max<std::uint64_t>(maxHeld, PrelistenPipeline::kCapacity - prelisten.getFreeSpace());
        for (int i = 0; i < 2000 && !prelisten.empty(); ++i) {
            auto frame = prelisten.pop();
            peak = std::max(peak, std::abs(frame.left));
            ++frames;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return frames;
}

TEST(PrelistenPipeline, DecodesAndResamplesAWholeFileThroughTheBoundedFifo) {
    TestSupport::TempDir dir;
    const std::uint32_t frames = 100000;  // more than eight FIFOs' worth
    writeMonoWav(dir / "tone.wav", 44100, frames);
    PrelistenPipeline prelisten(dir / "tone.wav");
    ASSERT_TRUE(prelisten.hasPipeline());
    EXPECT_FALSE(prelisten.finished());

    std::uint64_t maxHeld = 0;
    float peak = 0.0f;
    std::uint64_t played = drain(prelisten, maxHeld, peak);
    EXPECT_TRUE(prelisten.finished());
    const double expected = frames * 48000.0 / 44100.0;
    EXPECT_NEAR(static_cast<double>(played), expected, 200.0);
    EXPECT_LE(maxHeld, PrelistenPipeline::kCapacity);
    // The resampler may ring a little above the source's peak; silence or clipping would be a fault.
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(peak, 0.3f);
}

TEST(PrelistenPipeline, AFileOfBlocksLargerThanTheFifoPlaysToItsLastFrameAndFinishes) {
    // Each decoded buffer (blocks beyond the streamable subset's limit) holds more frames than the FIFO
    // ever has room for, so the end of the stream arrives while frames of the last buffer are held back.
    TestSupport::TempDir dir;
    const std::uint32_t frames = 20 * 16384;
    ASSERT_TRUE(SamplesTest::writeEncoded(dir / "blocks.flac",
                                          "flacenc streamable-subset=false blocksize=16384", frames));
    PrelistenPipeline prelisten(dir / "blocks.flac");
    ASSERT_TRUE(prelisten.hasPipeline());
    std::uint64_t maxHeld = 0;
    float peak = 0.0f;
    EXPECT_EQ(drain(prelisten, maxHeld, peak), frames);
    EXPECT_TRUE(prelisten.finished());
}

TEST(PrelistenPipeline, StaysUnfinishedUntilTheLastFrameIsPlayed) {
    TestSupport::TempDir dir;
    writeMonoWav(dir / "short.wav", 48000, 3000);
    PrelistenPipeline prelisten(dir / "short.wav");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Fill without playing until the end of the stream has been seen.
    while (prelisten.getFreeSpace() > PrelistenPipeline::kCapacity - 3000 &&
           std::chrono::steady_clock::now() < deadline) {
        prelisten.fill();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 50; ++i) {
        prelisten.fill();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(PrelistenPipeline::kCapacity - prelisten.getFreeSpace(), 3000u);
    EXPECT_FALSE(prelisten.finished());
    for (int i = 0; i < 2999; ++i) {
        prelisten.pop();
    }
    EXPECT_FALSE(prelisten.finished());
    prelisten.pop();
    // A loaded machine may see the end of the stream on the bus only after the last frame came.
    for (deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !prelisten.finished() && std::chrono::steady_clock::now() < deadline;) {
        prelisten.fill();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(prelisten.finished());
    EXPECT_TRUE(prelisten.empty());
}

TEST(PrelistenPipeline, TheMainLoopFillsItOnlyAsFarAsThereIsRoom) {
    TestSupport::TempDir dir;
    writeMonoWav(dir / "long.wav", 44100, 441000);  // ten seconds, far more than the FIFO
    PrelistenPipeline prelisten(dir / "long.wav");
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return prelisten.getFreeSpace() <= 6000; },
                                              std::chrono::seconds(20)));
    // Nobody plays: the timer keeps running but takes nothing more once half the FIFO is unplayed.
    TestSupport::runMainLoopFor(std::chrono::milliseconds(100));
    const auto held = PrelistenPipeline::kCapacity - prelisten.getFreeSpace();
    EXPECT_GE(held, 6000u);
    EXPECT_LE(held, PrelistenPipeline::kCapacity);
    EXPECT_FALSE(prelisten.finished());
    for (int i = 0; i < 8000 && !prelisten.empty(); ++i) {
        prelisten.pop();
    }
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return prelisten.getFreeSpace() <= 6000; },
                                              std::chrono::seconds(20)));
}

// A take that waits in memory for the card plays from there: every frame in order, through the
// same bounded FIFO, finished only once the last one is played.
TEST(PrelistenPipeline, FramesInMemoryPlayInOrderThroughTheFifoAndFinishAfterTheLast) {
    auto frames = std::make_shared<std::vector<Samples::StereoFrame>>(30000);
    for (std::size_t i = 0; i < frames->size(); ++i)
        (*frames)[i] = {static_cast<float>(i), -static_cast<float>(i)};
    PrelistenPipeline prelisten(frames);
    EXPECT_TRUE(prelisten.hasPipeline());
    EXPECT_EQ(prelisten.getFreeSpace(), 0u) << "the first quarter second is there at once";
    std::size_t played = 0;
    while (!prelisten.finished() && played <= frames->size()) {
        ASSERT_FALSE(prelisten.empty()) << played;
        for (int i = 0; i < 4000 && !prelisten.empty(); ++i, ++played) {
            const auto frame = prelisten.pop();
            ASSERT_EQ(frame.left, static_cast<float>(played));
            ASSERT_EQ(frame.right, -static_cast<float>(played));
        }
        EXPECT_EQ(prelisten.finished(), played == frames->size()) << played;
        prelisten.fill();
    }
    EXPECT_EQ(played, frames->size());
    EXPECT_TRUE(prelisten.empty());

    PrelistenPipeline nothing(std::shared_ptr<const std::vector<Samples::StereoFrame>>{});
    EXPECT_FALSE(nothing.hasPipeline());
    EXPECT_TRUE(nothing.finished());
}

TEST(PrelistenPipeline, AFileThatIsNoAudioEndsWithoutFrames) {
    TestSupport::TempDir dir;
    {
        std::ofstream out(dir / "text.wav");
        out << "this is not audio at all";
    }
    PrelistenPipeline prelisten(dir / "text.wav");
    std::uint64_t maxHeld = 0;
    float peak = 0.0f;
    EXPECT_EQ(drain(prelisten, maxHeld, peak), 0u);
    EXPECT_TRUE(prelisten.finished());
}

}  // namespace
