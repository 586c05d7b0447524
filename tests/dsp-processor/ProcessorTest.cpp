/*
 * Drives one processor frame by frame and checks kernel ownership, smoothing, loop position, clock
 * pulses, mixing and notes against values worked out by hand. The tests play the main thread
 * through `set`; the next `doAudio` takes the pending kernel, renders one frame and publishes what
 * `getUiInfo` reports. A kernel therefore has no effect until a frame has run, and the one it
 * replaces stays retired until a later `set` or `takeSpareKernel` collects it. In all but one test
 * both sides share a single thread, so the order of calls fixes the result.
 */
#include "KernelFixture.h"
#include "support/allocation/AllocationCounter.h"

#include "dsp/processor/Processor.h"
#include "tools/Decibel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <variant>

namespace {

using Dsp::SmoothedGlobal;
using Dsp::SmoothedPerTile;
using DspTest::setTile;

// Gives each test a processor that has played no kernel yet, which matters because the first
// kernel is treated differently from later ones.
class ProcessorTest : public ::testing::Test {
protected:
    // The pulse comes first here but last in `doAudio`. With the defaults a frame has no clock
    // pulse and no buffer to subtract from the published position.
    Dsp::OutFrame frame(std::optional<std::uint64_t> pulse = std::nullopt, Dsp::InFrame in = {},
                        std::int64_t bufferFrames = 0) {
        return processor->doAudio(in, bufferFrames, pulse);
    }

    void run(int frames) {
        for (int i = 0; i < frames; ++i) {
            frame();
        }
    }

    // Hands a kernel in and lets the audio side take it.
    void play(std::unique_ptr<Dsp::AudioKernel> kernel) {
        // Ownership goes to the processor with the raw pointer; a test that needs the kernel again
        // copies it beforehand.
        processor->set(kernel.release());
        // This frame counts: `play` followed by `run(999)` has rendered 1000 frames.
        frame();
    }

    // Declared before the processor that is built on it, and so destroyed after it.
    DspTest::FakeDependencies dependencies;
    std::unique_ptr<Dsp::Processor> processor = std::make_unique<Dsp::Processor>(dependencies);
};

Dsp::Processor::Increments instant() {
    Dsp::Processor::Increments increments;
    // With an infinite step a smoothed value reaches its target within one frame, so outputs can
    // be compared with exact gains.
    increments.fill(std::numeric_limits<float>::infinity());
    return increments;
}

// A sample shared only by the kernel it is put into, so its lifetime shows the kernel's.
std::weak_ptr<Dsp::AudioKernel::Frames> tagKernel(Dsp::AudioKernel& kernel) {
    auto frames = std::make_shared<Dsp::AudioKernel::Frames>(4);
    // Once the local pointer goes at the return, the kernel is the only owner and the weak pointer
    // expires when it drops the source.
    kernel.tiles[0].source = frames;
    return frames;
}

TEST_F(ProcessorTest, TwoKernelsBeforeTheAudioThreadTakesOne) {
    auto first = DspTest::silentKernel();
    auto second = DspTest::silentKernel(36, 1000);
    const auto firstAlive = tagKernel(*first);
    const auto secondAlive = tagKernel(*second);
    processor->set(first.release());
    // No frame has run since the first call, so the first kernel is still pending and has to be
    // disposed of here.
    processor->set(second.release());
    EXPECT_TRUE(firstAlive.expired());  // deleted by the second call, never played
    frame();
    EXPECT_EQ(processor->getUiInfo().sequencerPosition.load().loopLength, 1000);
    EXPECT_FALSE(secondAlive.expired());
}

TEST_F(ProcessorTest, RetiredKernelIsFreedByTheNextSet) {
    // The loop lengths differ so that the published length tells which kernel is playing.
    auto a = DspTest::silentKernel(36, 1000);
    auto b = DspTest::silentKernel(36, 2000);
    auto c = DspTest::silentKernel(36, 3000);
    const auto aliveA = tagKernel(*a);
    const auto aliveB = tagKernel(*b);
    play(std::move(a));
    play(std::move(b));  // a is retired now, waiting for the main thread
    EXPECT_FALSE(aliveA.expired());
    // Frees a, which the audio side gave up when it took b. c is only pending, so b plays on and
    // the published length stays 2000.
    processor->set(c.release());
    EXPECT_TRUE(aliveA.expired());
    EXPECT_FALSE(aliveB.expired());
    EXPECT_EQ(processor->getUiInfo().sequencerPosition.load().loopLength, 2000);
    frame();  // the pending kernel is taken in the next frame
    EXPECT_EQ(processor->getUiInfo().sequencerPosition.load().loopLength, 3000);
}

// A recording target shared only by the kernel it is put into, so its lifetime shows the kernel's.
std::weak_ptr<Recorder::RecordBuffer> tagRecording(Dsp::AudioKernel& kernel) {
    auto buffer = std::make_shared<Recorder::RecordBuffer>(16);
    kernel.recordingTarget = Recorder::RecordNow{.buffer = buffer};
    return buffer;
}

// The next kernel is assigned over one the engine is done with, reusing its memory: the spare
// comes back with its plain values but without the samples it played or the recording it fed,
// whichever way it became the spare.
TEST_F(ProcessorTest, AKernelItIsDoneWithComesBackAsTheSpareWithoutItsSamples) {
    auto a = DspTest::silentKernel(36, 1000);
    auto b = DspTest::silentKernel(36, 2000);
    const auto aliveA = tagKernel(*a);
    const auto aliveB = tagKernel(*b);
    const auto recordingA = tagRecording(*a);
    const auto recordingB = tagRecording(*b);
    EXPECT_EQ(processor->takeSpareKernel(), nullptr) << "nothing played yet";
    play(std::move(a));
    play(std::move(b));  // a is retired
    // Collects the retired kernel and strips it into the spare, while the new one stays pending.
    processor->set(DspTest::silentKernel(36, 3000).release());
    EXPECT_TRUE(aliveA.expired()) << "the spare holds no sample";
    EXPECT_TRUE(recordingA.expired()) << "the spare holds no record buffer";
    auto spare = processor->takeSpareKernel();
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->loopLength, 1000);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(spare->tiles[0].source));
    EXPECT_TRUE(std::holds_alternative<Recorder::Nothing>(spare->recordingTarget));
    EXPECT_EQ(processor->takeSpareKernel(), nullptr) << "one spare, taken once";

    frame();  // 3000 is taken, 2000 retired: collected as the spare when asked
    // No `set` has run since the kernel of length 2000 was retired, so this call has to fetch and
    // strip it itself.
    spare = processor->takeSpareKernel();
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->loopLength, 2000);
    EXPECT_TRUE(aliveB.expired()) << "collected, the spare holds no sample either";
    EXPECT_TRUE(recordingB.expired()) << "collected, the spare holds no record buffer either";
    EXPECT_EQ(processor->getUiInfo().sequencerPosition.load().loopLength, 3000);
}

TEST_F(ProcessorTest, KernelsAreNeverDestroyedOnTheAudioThread) {
    // A deleter could run on either thread, so the list of thread ids needs a guard.
    std::mutex mutex;
    std::vector<std::thread::id> destroyedOn;
    auto tagged = [&] {
        auto kernel = DspTest::silentKernel();
        // The deleter runs on whichever thread drops the last reference. The kernel holds the only
        // one, so the id recorded is that of the thread that disposed of it.
        kernel->tiles[1].source = std::shared_ptr<Dsp::AudioKernel::Frames>(
            new Dsp::AudioKernel::Frames(8), [&](Dsp::AudioKernel::Frames* frames) {
                std::lock_guard lock(mutex);
                destroyedOn.push_back(std::this_thread::get_id());
                delete frames;
            });
        return kernel;
    };
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) {
            processor->doAudio({}, 0, std::nullopt);
        }
    });
    constexpr int kKernels = 300;
    for (int i = 0; i < kKernels; ++i) {
        processor->set(tagged().release());
        // Gives the audio thread a chance to take this kernel before the next one replaces it.
        // Taken or replaced, it must be deleted on this thread.
        std::this_thread::yield();
    }
    stop = true;
    // The audio loop uses the processor, so it must have ended before the reset.
    audio.join();
    // Disposes of the kernels still held, without which the count below would fall short of 300.
    processor.reset();
    std::lock_guard lock(mutex);
    ASSERT_EQ(destroyedOn.size(), static_cast<std::size_t>(kKernels));
    for (const auto& id : destroyedOn) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST_F(ProcessorTest, FullLoadRendersWithoutAllocating) {
    auto kernel = DspTest::fullLoadKernel(2);
    // Twice the 48000 frames rendered, so the buffer cannot fill up during the test.
    auto buffer = std::make_shared<::Recorder::RecordBuffer>(96000);
    kernel->recordingTarget = ::Recorder::RecordNow{buffer, true};
    kernel->recordingSource = Core::RecordingSource::Line;
    kernel->monitoring = true;
    kernel->prelisten = Core::Address(5);
    kernel->prelistenRequestedAt = std::chrono::system_clock::time_point(std::chrono::seconds(5));
    kernel->clockSyncClient = true;
    kernel->firstTap = std::chrono::system_clock::now();
    for (long p = 0; p < kernel->loopLength; p += 1000) {
        kernel->clockOutPositions.insert(p);
    }
    // Copied before the original is given away. Both point to the same record buffer, so the
    // recording can go on across the swap.
    auto next = std::make_unique<Dsp::AudioKernel>(*kernel);  // handed over mid-run
    next->tiles[3].reverse = true;
    processor->set(kernel.release());

    float loudest = 0.0f;
    std::size_t allocations = 0;
    {
        // Starts after the kernels and the buffer are built, so their allocations are not counted.
        TestSupport::AllocationCounter counter;
        for (int i = 0; i < 48000; ++i) {
            if (i == 24000) {
                // The hand-over itself only deletes on this side; the counter sees the audio side take it.
                processor->set(next.release());
            }
            // Pulses are numbered from 1: frame 0 carries 1, frame 250 carries 2 and frame 47750
            // carries 192.
            const std::optional<std::uint64_t> pulse =
                i % 250 == 0 ? std::optional<std::uint64_t>(i / 250 + 1) : std::nullopt;
            const auto out = processor->doAudio({0.1f, -0.1f, 0.05f, 0.02f}, 576, pulse);
            loudest = std::max(loudest, std::fabs(out.mainLeft));
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(loudest, 0.01f);  // it really played
    // Each kernel plays for 24000 frames, so more than 40000 written shows that the recording
    // outlived the swap.
    EXPECT_GT(buffer->writtenFrames.load(), 40000u);
    EXPECT_GT(dependencies.sync.getPulsesSent(), 0u);
}

TEST_F(ProcessorTest, SmoothingMovesByTheIncrementAndCanBeDisabled) {
    auto kernel = DspTest::silentKernel();
    (*kernel)[SmoothedGlobal::mainVolume] = -12.0f;
    (*kernel)[SmoothedGlobal::delayTimeLeft] = 1000.0f;
    setTile(kernel->tileSmoothed(2), SmoothedPerTile::balance, 1.0f);
    setTile(kernel->tileSmoothed(2), SmoothedPerTile::shaperAsym, 1.0f);
    // The first kernel would jump to its targets, so a silent one goes first and the one under
    // test has to glide.
    play(DspTest::silentKernel());
    run(200);  // everything at the silent kernel's targets
    auto copy = std::make_unique<Dsp::AudioKernel>(*kernel);
    play(std::move(kernel));
    const auto s = [this](std::size_t i) { return processor->getSmoothed()[i]; };
    // One frame after the hand-over each value is one step away from 0. At 1/96 dB a frame, −12 dB
    // takes 1152 frames; at 0.01 the balance takes 100.
    EXPECT_FLOAT_EQ(s(Dsp::index(SmoothedGlobal::mainVolume)), -1.0f / 96.0f);
    EXPECT_FLOAT_EQ(s(Dsp::index(SmoothedGlobal::delayTimeLeft)), 200.0f);
    EXPECT_FLOAT_EQ(s(Dsp::tileSmoothedIndex(2, SmoothedPerTile::balance)), 0.01f);
    EXPECT_FLOAT_EQ(s(Dsp::tileSmoothedIndex(2, SmoothedPerTile::shaperAsym)), 1.0f / 4800.0f);
    // Together with the frame in `play` this makes 100 steps of 0.01, whose float sum may be
    // slightly off 1. One more frame must then settle on the target itself and not overshoot.
    run(99);
    EXPECT_NEAR(s(Dsp::tileSmoothedIndex(2, SmoothedPerTile::balance)), 1.0f, 1e-5f);
    run(1);
    EXPECT_EQ(s(Dsp::tileSmoothedIndex(2, SmoothedPerTile::balance)), 1.0f);  // lands exactly

    // After 101 frames the main volume is only at about −1.05, so reaching 6 in a single frame
    // shows that the step no longer limits it.
    processor->setSmoothingIncrements(instant());
    (*copy)[SmoothedGlobal::mainVolume] = 6.0f;
    (*copy)[SmoothedGlobal::delayTimeLeft] = 48000.0f;
    play(std::move(copy));
    EXPECT_EQ(s(Dsp::index(SmoothedGlobal::mainVolume)), 6.0f);
    EXPECT_EQ(s(Dsp::index(SmoothedGlobal::delayTimeLeft)), 48000.0f);
}

TEST_F(ProcessorTest, TheFirstKernelStartsAtItsTargetsAndLaterOnesGlide) {
    // A loop that plays from its first frame must not start with every decibel level at 0 dB.
    auto kernel = DspTest::silentKernel();
    (*kernel)[SmoothedGlobal::mainVolume] = -12.0f;
    (*kernel)[SmoothedGlobal::reverbReturn] = -100.0f;
    setTile(kernel->tileSmoothed(3), SmoothedPerTile::gain, -6.0f);
    auto next = std::make_unique<Dsp::AudioKernel>(*kernel);
    // Nothing has played before, so the values take −12, −100 and −6 at once.
    play(std::move(kernel));
    const auto s = [this](std::size_t i) { return processor->getSmoothed()[i]; };
    EXPECT_EQ(s(Dsp::index(SmoothedGlobal::mainVolume)), -12.0f);
    EXPECT_EQ(s(Dsp::index(SmoothedGlobal::reverbReturn)), -100.0f);
    EXPECT_EQ(s(Dsp::tileSmoothedIndex(3, SmoothedPerTile::gain)), -6.0f);

    (*next)[SmoothedGlobal::mainVolume] = -6.0f;
    play(std::move(next));
    // One step from −12 gives about −11.99; a second jump would read −6.
    EXPECT_FLOAT_EQ(s(Dsp::index(SmoothedGlobal::mainVolume)), -12.0f + 1.0f / 96.0f);
}

TEST_F(ProcessorTest, LoopLengthChangeKeepsThePhase) {
    play(DspTest::silentKernel(36, 96000));
    run(999);
    EXPECT_EQ(processor->getPosition(), 1000);
    // Frame 1000 of 96000 is the same phase as frame 2000 of 192000, and the frame that takes the
    // kernel adds one.
    play(DspTest::silentKernel(36, 192000));
    EXPECT_EQ(processor->getPosition(), 2001);
    play(DspTest::silentKernel(36, 64000));
    EXPECT_EQ(processor->getPosition(), 668);  // trunc(2001 / 192000 × 64000) + 1
}

TEST_F(ProcessorTest, FirstTapRephasesTheLoopOnce) {
    auto kernel = DspTest::silentKernel();
    // 100 ms at 48 frames per millisecond are 4800 frames, and the frame that takes the kernel
    // moves on to 4801.
    const auto stamp = std::chrono::system_clock::now() - std::chrono::milliseconds(100);
    kernel->firstTap = stamp;
    auto again = std::make_unique<Dsp::AudioKernel>(*kernel);
    play(std::move(kernel));
    // Processed at 4800 frames after the tap, plus however long the test took to get here.
    EXPECT_GE(processor->getPosition(), 4801);
    // Leaves 200 ms for a slow run.
    EXPECT_LT(processor->getPosition(), 4801 + 48 * 200);
    const auto position = processor->getPosition();
    play(std::move(again));  // the same stamp again: not applied twice
    EXPECT_EQ(processor->getPosition(), position + 1);

    auto future = DspTest::silentKernel();
    // A tap still to come puts the loop at 0, not at a negative position; the frame then moves it
    // to 1.
    future->firstTap = std::chrono::system_clock::now() + std::chrono::seconds(2);
    play(std::move(future));
    EXPECT_EQ(processor->getPosition(), 1);
}

TEST_F(ProcessorTest, ClockOutSends384PulsesPerLoopAndNoneWhileStopped) {
    const std::int64_t L = 96000;
    auto kernel = DspTest::silentKernel(36, L);
    // A step of 250 frames gives the positions 0 to 95750, 384 in all.
    for (long p = 0; p < L; p += L / 384) {
        kernel->clockOutPositions.insert(p);
    }
    // The copy keeps the clock-out positions, so only `running` can account for the missing
    // pulses.
    auto stopped = std::make_unique<Dsp::AudioKernel>(*kernel);
    stopped->running = false;
    // `play` would add a frame: L + 1 frames pass position 0 twice and would send 385 pulses.
    processor->set(kernel.release());
    run(static_cast<int>(L));
    EXPECT_EQ(dependencies.sync.getPulsesSent(), 384u);
    run(static_cast<int>(L));
    EXPECT_EQ(dependencies.sync.getPulsesSent(), 768u);

    play(std::move(stopped));  // this frame still reports where the running loop left off
    // Read after that frame, so a pulse it may send at the loop start is not charged to the
    // stopped loop.
    const auto before = dependencies.sync.getPulsesSent();
    run(static_cast<int>(L));
    EXPECT_EQ(dependencies.sync.getPulsesSent(), before);

    play(DspTest::silentKernel(36, L));  // running, but compiled without clock out
    run(static_cast<int>(L));
    EXPECT_EQ(dependencies.sync.getPulsesSent(), before);
}

TEST_F(ProcessorTest, ClockFollowSpreadsTheErrorAndStopsOnceItIsSpent) {
    const std::int64_t L = 96000;
    auto kernel = DspTest::silentKernel(36, L);
    kernel->clockSyncClient = true;
    play(std::move(kernel));
    run(989);
    ASSERT_EQ(processor->getPosition(), 990);
    // Pulse 4 belongs to phase 1000: the target lies 10 frames ahead.
    frame(4);
    // The error is spread over the 250 frames between two pulses: 10 / 250 = 0.04 extra frames per
    // frame, which makes a whole one every 25 frames.
    EXPECT_FLOAT_EQ(processor->getClockFollowRate(), 0.04f);
    std::vector<int> skips;
    std::int64_t previous = processor->getPosition();
    for (int i = 1; i <= 2000; ++i) {
        frame();
        // An advance of two is a skipped position. The 2000 frames stay far from the loop's end,
        // so no wrap distorts the difference.
        if (processor->getPosition() - previous == 2) {
            skips.push_back(i);
        }
        previous = processor->getPosition();
    }
    ASSERT_EQ(skips.size(), 10u);  // exactly the measured error, then no more
    for (std::size_t k = 1; k < skips.size(); ++k) {
        EXPECT_EQ(skips[k] - skips[k - 1], 25) << k;
    }
    EXPECT_EQ(processor->getClockFollowRate(), 0.0f);

    // On equal distances the plain error wins: at phase 48,000 the pulse of phase 0 is half a loop
    // behind and half a loop ahead; the follower takes it as behind.
    while (processor->getPosition() % L != L / 2) {
        frame();
    }
    // Pulse 384 belongs to 384 × 250 = 96000, which wraps to phase 0.
    frame(384);
    // Half a loop behind, spread over one pulse distance: −48000 / 250 = −192.
    EXPECT_FLOAT_EQ(processor->getClockFollowRate(), -192.0f);
}

TEST_F(ProcessorTest, ClockFollowNeverMovesAcrossATrigger) {
    const std::int64_t L = 96000;
    auto kernel = DspTest::silentKernel(36, L);
    kernel->clockSyncClient = true;
    // Tile 0 starts a sound in every frame: the follower may never skip.
    for (long k = 0; k < L; ++k) {
        kernel->tiles[0].triggers[k] = {};
    }
    play(std::move(kernel));
    run(989);
    // The same error of 10 frames as in the test above, where it led to ten skips. The 500 frames
    // that follow leave time for all of them, yet the position must advance by exactly one a
    // frame.
    frame(4);
    const auto start = processor->getPosition();
    run(500);
    EXPECT_EQ(processor->getPosition(), start + 500);
}

TEST_F(ProcessorTest, MixIsClampedBeforeTheVolumes) {
    auto kernel = DspTest::silentKernel();
    // Four tiles at 0.9 add up to 3.6, well past full scale.
    auto loud = std::make_shared<Dsp::AudioKernel::Frames>(1000, Samples::StereoFrame{0.9f, -0.9f});
    for (int t = 0; t < 4; ++t) {
        kernel->tiles[t].source = loud;
        kernel->tiles[t].triggers = {{0, {}}};
        kernel->tiles[t].envelope[0] = {0, 0.0f, 0.0f};
    }
    (*kernel)[SmoothedGlobal::mainVolume] = 6.0f;
    processor->setSmoothingIncrements(instant());
    // The triggers sit at position 0 and sound in the very frame that takes the kernel; `play`
    // would throw that output away.
    processor->set(kernel.release());
    const auto out = frame();
    // The sum is cut to 1 and then raised by 6 dB to about 1.995. Clamping after the volume would
    // give 1.
    EXPECT_FLOAT_EQ(out.mainLeft, Tools::dBToFactor(6.0f));
    EXPECT_FLOAT_EQ(out.mainRight, -Tools::dBToFactor(6.0f));
    auto& ring = processor->getRing();
    EXPECT_EQ(ring.writeCount.load(), 1u);
    // The ring receives the clamped mix before the volume is applied.
    EXPECT_EQ(ring.frames[0], (Samples::StereoFrame{1.0f, -1.0f}));
    // One frame of the meter period has already run.
    run(Dsp::TileBank::kMeterFrames - 1);  // the meters are raised every few frames
    EXPECT_FLOAT_EQ(processor->getUiInfo().mainLevel.exchange().left, Tools::dBToFactor(6.0f));
    EXPECT_EQ(processor->getUiInfo().mainLevel.load().left, 0.0f);  // read and reset
}

TEST_F(ProcessorTest, NoteOnsArmTheirTiles) {
    auto kernel = DspTest::silentKernel();
    auto sample = std::make_shared<Dsp::AudioKernel::Frames>(1000, Samples::StereoFrame{0.5f, 0.5f});
    for (auto& tile : kernel->tiles) {
        tile.source = sample;
        tile.envelope[0] = {0, 0.0f, 0.0f};
    }
    play(std::move(kernel));
    struct Case {
        std::array<unsigned char, 3> message;
        int tile;  // −1: nothing happens
    };
    // A note-on has 9 in the upper four bits of its status and a channel in the lower ones. The
    // tile is the note minus 36, so 40 gives 4 and 71 gives 35. Notes 35 and 72 lie just outside
    // the 36 tiles, 0x83 is a note-off and 0xB0 a control change.
    const Case cases[] = {{{0x93, 40, 127}, 4},  {{0x90, 36, 64}, 0},   {{0x9F, 71, 1}, 35},
                          {{0x93, 35, 127}, -1}, {{0x93, 72, 127}, -1}, {{0x83, 40, 127}, -1},
                          {{0xB0, 40, 127}, -1}};
    processor->setSmoothingIncrements(instant());
    for (const auto& c : cases) {
        // A stopped frame ends whatever the previous case started.
        auto stopped = DspTest::silentKernel();
        stopped->running = false;
        play(std::move(stopped));
        auto copy = DspTest::silentKernel();
        for (auto& tile : copy->tiles) {
            tile.source = sample;
            tile.envelope[0] = {0, 0.0f, 0.0f};
        }
        // The note arrives while this kernel is still pending, so one frame has to take both. The
        // stopped kernel before it holds no sample to play.
        processor->set(copy.release());
        processor->doMidi(c.message);
        const auto out = frame();
        for (int t = 0; t < 36; ++t) {
            // For −1 the comparison is false at each tile, so none may play. The cast prints the
            // note as a number instead of a character.
            EXPECT_EQ(processor->isTilePlaying(t), t == c.tile) << int(c.message[1]) << " tile " << t;
        }
        if (c.tile == 4) {
            EXPECT_FLOAT_EQ(out.mainLeft, 0.5f);  // velocity 127: gain 1
        }
    }
}

TEST_F(ProcessorTest, PrelistenOfAnAddressWithoutATilePlaysNothing) {
    processor->setSmoothingIncrements(instant());
    auto sample = std::make_shared<Dsp::AudioKernel::Frames>(1000, Samples::StereoFrame{0.25f, 0.25f});
    // The default address, the first one past tile 35 and one far beyond. Tile 3 is the
    // counter-check and comes last, so its sound cannot reach the silent cases.
    const Core::Address addresses[] = {Core::Address{}, Core::Address(36), Core::Address(1000000),
                                       Core::Address(3)};
    int request = 1;
    for (const auto& address : addresses) {
        auto kernel = DspTest::silentKernel();
        for (auto& tile : kernel->tiles) {
            tile.source = sample;
            tile.envelope[0] = {0, 0.0f, 0.0f};
        }
        kernel->prelisten = address;
        // Each request gets its own stamp, so it cannot pass for a repeat of the one before.
        kernel->prelistenRequestedAt = std::chrono::system_clock::time_point(std::chrono::seconds(request++));
        play(std::move(kernel));
        const auto out = frame();
        // This holds for tile 3 as well: the flag stays down although the tile is heard in the
        // headphones.
        EXPECT_FALSE(processor->getUiInfo().prelistenPlaying.load());
        EXPECT_EQ(out.mainLeft, 0.0f);  // nothing sequenced
        EXPECT_EQ(out.headphoneLeft, address == Core::Address(3) ? 0.25f : 0.0f);
    }
}

TEST_F(ProcessorTest, MonitoringReplacesTheHeadphoneBusExceptForPre) {
    auto kernel = DspTest::silentKernel();
    kernel->monitoring = true;
    kernel->recordingSource = Core::RecordingSource::Guitar;
    auto pre = std::make_unique<Dsp::AudioKernel>(*kernel);
    pre->recordingSource = Core::RecordingSource::Pre;
    play(std::move(kernel));
    const Dsp::InFrame in{0.0f, 0.0f, 0.0f, 0.5f};
    // Read before the loop, because the first frame checked plays what was stored before it.
    float lastGuitar = processor->getLiveInputRecorder().getLastRecorded().left;
    for (int i = 0; i < 10; ++i) {
        const auto out = frame(std::nullopt, in);
        // The headphones hear the guitar as the recorder stored it in the previous frame.
        EXPECT_FLOAT_EQ(out.headphoneLeft, lastGuitar) << i;
        lastGuitar = processor->getLiveInputRecorder().getLastRecorded().left;
    }
    // Rules out an empty match: the comparisons above would also hold if the recorder had stored
    // nothing but zeros.
    EXPECT_GT(lastGuitar, 0.4f);
    processor->set(pre.release());
    frame(std::nullopt, in);
    // With Pre as the source the headphones keep their own bus, which is silent here because
    // nothing is prelistened. The 0.5 at the input must not come through.
    EXPECT_EQ(frame(std::nullopt, in).headphoneLeft, 0.0f);
}

TEST_F(ProcessorTest, PublishedPositionSubtractsTheBuffer) {
    play(DspTest::silentKernel(36, 96000));
    frame(std::nullopt, {}, 384);
    // Position 1 less 384 is negative and is published as 0, not wrapped to the end of the loop.
    EXPECT_EQ(processor->getUiInfo().sequencerPosition.load(), (Dsp::SequencerPosition{0, 96000}));
    run(1000);
    frame(std::nullopt, {}, 384);
    // What is published is the position at which the frame starts: 1 + 1 + 1000 = 1002, less the
    // buffer's 384, gives 618.
    EXPECT_EQ(processor->getUiInfo().sequencerPosition.load(), (Dsp::SequencerPosition{1002 - 384, 96000}));
    auto stopped = DspTest::silentKernel(36, 0);
    stopped->running = false;
    play(std::move(stopped));
    // A loop length of 0 is published as 1, so a reader can divide by it.
    EXPECT_EQ(processor->getUiInfo().sequencerPosition.load(), (Dsp::SequencerPosition{0, 1}));
}

}  // namespace
