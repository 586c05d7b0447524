/*
 * Drives the realtime interface as a sound card would, one call per period, and checks what
 * reached the processor. Each test hands over a kernel, lets frames run and then looks at the
 * processor's position, ring, smoothed values or display flags. The calls come from the test's own
 * thread, so a pulse, note or request made between two runs has to show in the frames that follow.
 */
#include "dsp-processor/KernelFixture.h"
#include "dsp/Tavrel.h"
#include "dsp/api/ControlInterface.h"
#include "dsp/api/DisplayInterface.h"
#include "dsp/api/RealtimeInterface.h"
#include "dsp/processor/Processor.h"
#include "support/allocation/AllocationCounter.h"
#include "support/graph/TestDependencies.h"
#include "tools/ScreenRecorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using Core::Address;
using Dsp::SmoothedGlobal;

class Realtime : public ::testing::Test {
protected:
    // Hands the kernel over and runs one frame so that the audio side has taken it.
    void play(std::unique_ptr<Dsp::AudioKernel> kernel) {
        // release() gives the kernel away, so a test copies what it wants to compare before it
        // calls play().
        engine.getControlApi()->takeAudioKernel(kernel.release());
        run(1);
    }

    void run(unsigned long frames) {
        // At least one element keeps data() a real pointer for an empty period. The vectors keep
        // their capacity when they shrink, which the allocation test relies on.
        in.resize(std::max<std::size_t>(frames, 1));
        out.resize(std::max<std::size_t>(frames, 1));
        realtime.doAudio(in.data(), out.data(), frames, 0, {});
    }

    TestSupport::TestDependencies deps;
    Dsp::Tavrel& engine = *deps.getDsp();
    Dsp::Api::Realtime::Interface& realtime = *engine.getRealtimeApi();
    Dsp::Processor& processor = engine.getProcessor();
    std::vector<Dsp::InFrame> in;
    std::vector<Dsp::OutFrame> out;
};

TEST_F(Realtime, APeriodRunsOneProcessorFramePerFrameAndAnEmptyOneNone) {
    play(DspTest::silentKernel());
    const auto position = processor.getPosition();
    const auto written = processor.getRing().writeCount.load();
    run(0);
    EXPECT_EQ(processor.getPosition(), position);
    EXPECT_EQ(processor.getRing().writeCount.load(), written);
    run(192);
    EXPECT_EQ(processor.getPosition(), position + 192);
    EXPECT_EQ(processor.getRing().writeCount.load(), written + 192);
}

TEST_F(Realtime, OnlyTheLatestClockPulseReachesTheNextFrameOnce) {
    // 38,400 frames per loop: one clock pulse every 100 frames; the follower's rate is the error at
    // the pulse in pulses, so it tells which pulse arrived.
    auto kernel = DspTest::silentKernel(36, 38400);
    kernel->clockSyncClient = true;
    play(std::move(kernel));
    realtime.midiSyncPulse(10);
    realtime.midiSyncPulse(20);
    run(1);
    // Playback stands a few hundredths of a pulse from zero, so the error is close to 20; the
    // tolerance of 0.5 tells it from 10 for the first pulse and 30 for a sum.
    const float rate = processor.getClockFollowRate();
    EXPECT_NEAR(rate, 20.0f, 0.5f) << "the later pulse replaced the earlier one";
    run(1);
    EXPECT_EQ(processor.getClockFollowRate(), rate) << "the next frame got no pulse";
}

TEST_F(Realtime, DisableSmoothingReachesEveryTargetAtTheNextFrame) {
    auto kernel = DspTest::silentKernel();
    (*kernel)[SmoothedGlobal::mainVolume] = -12.0f;
    (*kernel)[SmoothedGlobal::delayTimeLeft] = 20000.0f;
    const auto targets = kernel->smoothed;
    // Asked for before play(), whose single frame is the next one and so has to bring every value
    // to its target.
    realtime.disableSmoothing();
    play(std::move(kernel));
    EXPECT_EQ(processor.getSmoothed(), targets);
}

TEST_F(Realtime, ANoteOnTriggersItsTileOnce) {
    auto kernel = DspTest::silentKernel();
    kernel->tiles[2].source = DspTest::noiseSample(4800, 3);
    play(std::move(kernel));
    auto& display = *engine.getDisplayApi();
    display.wasTriggered(Address(2));
    // A note-on for note 38 with velocity 100 triggers tile 2, which puts tile 0 at note 36.
    realtime.doMidi({0x90, 38, 100});
    run(64);
    EXPECT_TRUE(display.wasTriggered(Address(2)));
    EXPECT_FALSE(display.wasTriggered(Address(2)));
    EXPECT_FALSE(display.wasTriggered(Address(3)));
}

TEST_F(Realtime, APeriodAllocatesNothingWhetherOrNotAScreencastIsOn) {
    play(DspTest::fullLoadKernel());
    auto* screen = deps.getScreenRecorder();
    for (bool screencast : {false, true}) {
        SCOPED_TRACE(screencast ? "screencast switched on, no pipeline yet" : "no screencast");
        screen->setState(screencast);
        // Grows the buffers to their largest size before the counting starts, so that the runs
        // below, none longer than 2000 frames, need no new memory for them.
        run(2000);
        TestSupport::AllocationCounter counter;
        run(192);
        run(2000);  // longer than the screencast's stack chunk
        run(0);
        EXPECT_EQ(counter.count(), 0u);
    }
    screen->setState(false);
}
}  // namespace
