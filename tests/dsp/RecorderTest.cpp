/*
 * Exercises the recorder from both of its sides: the control side, which starts, stops and polls,
 * and the audio side, which the tests imitate by writing to the shared RecordBuffer. A start puts
 * a new buffer into the target state; reactive readers are re-run when that state or the
 * monitoring flag changes, while progress travels through the buffer's atomics and has to be
 * polled. The last test follows buffer ownership across copies of the state.
 */
#include "dsp/Recorder.h"

#include "reactive/Reactive.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts how often a reactive read of the recorder had to be re-run.
struct Observer {
    // The computation captures this and the recorder by reference, so the observer must stay where
    // it was built and the recorder must outlive it.
    explicit Observer(const Recorder::Recorder& recorder) {
        computations.add([this, &recorder] {
            state = recorder.getTargetDspState();
            monitoring = recorder.isMonitoring();
            ++runs;
        });
    }
    Reactive::Computations computations;
    Recorder::RecordingState state;
    bool monitoring = false;
    // Registering the computation already runs it once, so counting starts at 1.
    int runs = 0;
};

TEST(Recorder, StartsCutTheBufferToSixtySeconds) {
    Recorder::Recorder recorder;
    // Above the limit of 60 · 48000 = 2880000 frames; the 480 requested further down stay as they
    // are.
    recorder.startOnTheOne(3000000);
    auto state = recorder.getTargetDspState();
    ASSERT_TRUE(std::holds_alternative<Recorder::RecordOnTheOne>(state));
    EXPECT_EQ(Recorder::bufferOf(state)->frames.size(), 2880000u);

    recorder.startNow(480, true);
    state = recorder.getTargetDspState();
    ASSERT_TRUE(std::holds_alternative<Recorder::RecordNow>(state));
    EXPECT_TRUE(std::get<Recorder::RecordNow>(state).snapToGrid);
    EXPECT_EQ(Recorder::bufferOf(state)->frames.size(), 480u);
    EXPECT_TRUE(Recorder::isRecording(state));
}

TEST(Recorder, NotifiesOnlyOnRealChanges) {
    Recorder::Recorder recorder;
    Observer observer(recorder);
    EXPECT_EQ(observer.runs, 1);

    recorder.stop();  // already off
    EXPECT_EQ(observer.runs, 1);

    recorder.startOnTheOne(100);
    EXPECT_EQ(observer.runs, 2);
    recorder.startOnTheOne(100);  // a new buffer is a new state
    EXPECT_EQ(observer.runs, 3);
    recorder.stop();
    EXPECT_EQ(observer.runs, 4);
    EXPECT_FALSE(Recorder::isRecording(observer.state));

    recorder.monitorWhileWatching(true);
    recorder.monitorWhileWatching(true);
    // Only the first of the two identical calls changes the flag, so the count goes from 4 to 5,
    // not 6.
    EXPECT_EQ(observer.runs, 5);
    EXPECT_TRUE(observer.monitoring);

    // The polled reads record nothing.
    Reactive::Computations polls;
    int pollRuns = 0;
    polls.add([&] {
        recorder.isArmed();
        recorder.isDone();
        recorder.getRecordedStep();
        recorder.getRecording();
        ++pollRuns;
    });
    recorder.startNow(10, false);
    // The single run is the one from registration. Had one of the four getters been tracked,
    // startNow would have caused a second.
    EXPECT_EQ(pollRuns, 1);
}

TEST(Recorder, ProgressFollowsWhatTheAudioThreadPublished) {
    Recorder::Recorder recorder;
    EXPECT_FALSE(recorder.isArmed());
    EXPECT_FALSE(recorder.isDone());
    EXPECT_EQ(recorder.getRecordedStep(), 0);
    EXPECT_TRUE(recorder.getRecording().empty());

    recorder.startOnTheOne(4);
    EXPECT_TRUE(recorder.isArmed());
    EXPECT_FALSE(recorder.isDone());

    // What the live-input recorder does on its copy of the kernel.
    auto* buffer = Recorder::bufferPointerOf(recorder.getTargetDspState());
    // From here the take is no longer armed, though no frame has been counted yet.
    buffer->started.store(true, std::memory_order_release);
    buffer->recordedStep.store(12, std::memory_order_release);
    buffer->frames[0] = {0.25f, -0.25f};
    buffer->frames[1] = {0.5f, -0.5f};
    buffer->frames[2] = {0.75f, -0.75f};  // stored, but not yet counted
    // The count is published after the frames, with release order, so a reader that acquires it
    // also sees the samples it covers. Storing it earlier could expose unwritten frames.
    buffer->writtenFrames.store(2, std::memory_order_release);

    EXPECT_FALSE(recorder.isArmed());
    EXPECT_FALSE(recorder.isDone());
    EXPECT_EQ(recorder.getRecordedStep(), 12);
    auto recording = recorder.getRecording();
    // The length follows writtenFrames, not the buffer's capacity of 4, so the third stored frame
    // is left out.
    ASSERT_EQ(recording.size(), 2u);
    EXPECT_EQ(recording[1], (Samples::StereoFrame{0.5f, -0.5f}));

    // Done means the count has reached the buffer's size, here 4 of 4.
    buffer->writtenFrames.store(4, std::memory_order_release);
    EXPECT_TRUE(recorder.isDone());
    EXPECT_EQ(recorder.getRecording().size(), 4u);
}

// With no room in the buffer, 0 written frames already equal its size, so the take completes
// without the audio side doing anything.
TEST(Recorder, AnEmptyRecordingIsDoneAtOnce) {
    Recorder::Recorder recorder;
    recorder.startNow(0, false);
    EXPECT_TRUE(recorder.isDone());
    EXPECT_TRUE(recorder.getRecording().empty());
}

TEST(Recorder, AReplacedBufferLivesUntilTheLastKernelCopyIsGone) {
    Recorder::Recorder recorder;
    recorder.startOnTheOne(100);
    // A kernel handed to the audio thread holds the state's buffer.
    auto kernelCopy = std::make_unique<Recorder::RecordingState>(recorder.getTargetDspState());
    // A weak reference watches the buffer without adding an owner, which would keep it from being
    // dropped.
    std::weak_ptr<Recorder::RecordBuffer> old = Recorder::bufferOf(*kernelCopy);

    recorder.startNow(100, false);
    recorder.dropBuffersNobodyElseHolds();
    EXPECT_FALSE(old.expired());
    // The replaced buffer, still in use by the copy, and the current one.
    EXPECT_EQ(recorder.numKeptBuffers(), 2u);

    // Deleting the kernel drops its reference, but the recorder still holds one.
    kernelCopy.reset();
    EXPECT_FALSE(old.expired());
    // Freeing happens in this call and not where the copy is deleted, so the thread that lets go
    // of a kernel does not release the frames. It has to be repeated after the last copy is gone,
    // since the earlier call had to keep the buffer.
    recorder.dropBuffersNobodyElseHolds();
    EXPECT_TRUE(old.expired());
    // The current buffer is held by the state and stays.
    EXPECT_EQ(recorder.numKeptBuffers(), 1u);
    EXPECT_NE(Recorder::bufferOf(recorder.getTargetDspState()), nullptr);
}

}  // namespace
