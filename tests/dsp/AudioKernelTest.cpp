/*
 * Checks the kernel as plain data, with no compiler involved: where the smoothed values lie in
 * their array, what a new kernel holds, what a copy shares, and how an envelope is read. A copy
 * has its own triggers, smoothed values and clock positions, but holds sample frames and the
 * record buffer through shared pointers. Each test builds the objects it needs, so the order of
 * the tests does not matter.
 */
#include "dsp/AudioKernel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Dsp::AudioKernel;

// Sixteen global entries come first, then 31 for each tile. Tile 35 starts at 16 + 35 * 31 = 1101,
// and its last entry, at offset 30, is 1131. Entries from 1132 on belong to no tile.
TEST(AudioKernel, SmoothedLayoutCoversThirtySixTilesAndLeavesTheLastFourEntries) {
    EXPECT_EQ(Dsp::kMaxKernelTiles, 36u);
    EXPECT_EQ(Dsp::tileSmoothedOffset(0), 16u);
    EXPECT_EQ(Dsp::tileSmoothedIndex(35, Dsp::SmoothedPerTile::distortionOn), 1131u);
    EXPECT_EQ(Dsp::tileSmoothedIndex(1, Dsp::SmoothedPerTile::lowpassA1), 16u + 31u + 10u);
    EXPECT_EQ(Dsp::index(Dsp::SmoothedGlobal::delayOn), 15u);
}

TEST(AudioKernel, DefaultsAreTheDocumentedInitialValues) {
    AudioKernel kernel(36);
    EXPECT_TRUE(kernel.running);
    EXPECT_EQ(kernel.tiles.size(), 36u);
    // The first alternative is the pipeline pointer, so a new kernel holds a null pipeline and not
    // std::monostate.
    ASSERT_EQ(kernel.prelisten.index(), 0u);
    EXPECT_EQ(std::get<0>(kernel.prelisten), nullptr);
    EXPECT_TRUE(std::holds_alternative<Recorder::Nothing>(kernel.recordingTarget));
    for (float v : kernel.smoothed) {
        EXPECT_EQ(v, 0.0f);
    }
    const auto& tile = kernel.tiles[0];
    EXPECT_TRUE(std::holds_alternative<std::monostate>(tile.source));
    EXPECT_EQ(tile.loopLength, 1);
    EXPECT_EQ(tile.patternLength, 64);
    EXPECT_EQ(tile.bitReduction, 1.0f);
    EXPECT_EQ(tile.downsample, 1.0f);
    EXPECT_EQ(tile.manualTrigger, AudioKernel::Trigger{});
    EXPECT_EQ(tile.manualTrigger.gainLeft, 1.0f);
    EXPECT_EQ(tile.manualTrigger.rate, 1.0f);
}

TEST(AudioKernel, CopiesShareOnlyFramesPipelineAndRecordBuffer) {
    AudioKernel original(36);
    auto frames = std::make_shared<AudioKernel::Frames>(100, Samples::StereoFrame{0.5f, -0.5f});
    original.tiles[3].source = frames;
    original.tiles[3].triggers[42] = AudioKernel::Trigger{7, 0.5f, 0.25f, 2.0f, 0.1f, 0.2f};
    original.clockOutPositions.insert(1000);
    auto buffer = std::make_shared<Recorder::RecordBuffer>(10);
    original.recordingTarget = Recorder::RecordNow{buffer, true};

    AudioKernel copy(original);
    EXPECT_EQ(copy, original);
    EXPECT_EQ(std::get<std::shared_ptr<AudioKernel::Frames>>(copy.tiles[3].source).get(), frames.get());
    EXPECT_EQ(Recorder::bufferPointerOf(copy.recordingTarget), buffer.get());
    // The three owners are the local pointer, the original's tile and the copy's tile.
    EXPECT_EQ(frames.use_count(), 3);

    // Later changes to the original never reach the copy.
    original.tiles[3].triggers[42].rate = 4.0f;
    original.tiles[3].triggers[43] = {};
    original.clockOutPositions.insert(2000);
    original.smoothed[100] = 1.0f;
    original.tiles[3].source = AudioKernel::LiveInput::Guitar;
    EXPECT_EQ(copy.tiles[3].triggers.size(), 1u);
    EXPECT_EQ(copy.tiles[3].triggers.at(42).rate, 2.0f);
    EXPECT_EQ(copy.clockOutPositions.size(), 1u);
    EXPECT_EQ(copy.smoothed[100], 0.0f);

    // The copy keeps the frames alive after everyone else has let go.
    std::weak_ptr<AudioKernel::Frames> watch = frames;
    frames.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(std::get<std::shared_ptr<AudioKernel::Frames>>(copy.tiles[3].source)->size(), 100u);
}

TEST(AudioKernel, EnvelopeLevelTakesTheFirstSegmentThatStartsAtOrBeforeThePosition) {
    // Fade in over 0…100, full until 200, fade out to 300.
    AudioKernel::Envelope envelope{{
        {300, 0.0f, -60.0f},
        {200, -0.6f, 120.0f},
        {100, 0.0f, 0.0f},
        {0, 0.6f, -60.0f},
        {0, 0.0f, -60.0f},
    }};
    EXPECT_FLOAT_EQ(Dsp::envelopeLevel(envelope, 0), -60.0f);
    // A level is slope * position + offset, with the position counted from zero and not from the
    // segment start: 0.6 * 50 - 60 = -30, and in the fade-out -0.6 * 250 + 120 = -30.
    EXPECT_FLOAT_EQ(Dsp::envelopeLevel(envelope, 50), -30.0f);
    EXPECT_FLOAT_EQ(Dsp::envelopeLevel(envelope, 150), 0.0f);
    EXPECT_FLOAT_EQ(Dsp::envelopeLevel(envelope, 250), -30.0f);
    EXPECT_FLOAT_EQ(Dsp::envelopeLevel(envelope, 1000), -60.0f);
    // No segment starts at or before -5, and the result is still the silent -60.
    EXPECT_FLOAT_EQ(Dsp::envelopeLevel(envelope, -5), -60.0f);
    EXPECT_FLOAT_EQ(Dsp::envelopeLevel(envelope, std::numeric_limits<std::int64_t>::max()), -60.0f);
}

}  // namespace
