/*
 * Drives the live input recorder one frame at a time and checks which past frame lands first in a
 * record buffer, when writing starts and stops, and which source is read. A test pushes some
 * frames with no target to fill the history, then sets a target, and the next push acts on it.
 * Since every frame carries its own number, the expected values are plain subtractions: current
 * frame minus delay. The tests also look at the recorder's state and at who still holds the
 * buffer.
 */
#include "dsp/processor/LiveInputRecorder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Dsp::Recorder::Grid;
using Dsp::Recorder::LiveInputRecorder;
using Dsp::Recorder::Sources;
using Source = Core::RecordingSource;

// Every source carries the number of the frame in which it was pushed, so a recorded frame tells how
// far back it reaches.
Sources numbered(std::uint64_t frame) {
    // A float holds whole numbers exactly up to 2^24, far above the frame counts pushed here, so
    // the tests can compare with EXPECT_EQ.
    const float v = static_cast<float>(frame);
    // Only the second entry, Main, has its right channel negated, so a negative right sample
    // proves that Main was read.
    return {{v, v}, {v, -v}, {v, v}, {v, v}, v, v};
}

// Keeps frame number and loop phase in step across pushes. Target and grid are handed over afresh
// with every push, so a test changes them between pushes.
struct Recording {
    std::unique_ptr<LiveInputRecorder> recorder = std::make_unique<LiveInputRecorder>();
    // Number of the next frame; the one pushed last is `pushed - 1`.
    std::uint64_t pushed = 0;
    ::Recorder::RecordingState target = ::Recorder::Nothing{};
    // In order: source, phase, loop length, buffer frames, running.
    Grid grid{Source::Main, 0, 96000, 0, true};

    void push(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            recorder->push(numbered(pushed), target, grid);
            ++pushed;
            // The recorder sees the phase before this step, so starting from 0, frame 3700 is
            // pushed in phase 3700. The phase moves on even when `running` is false, and a loop
            // length of 0 pins it to 0 instead of dividing by zero.
            grid.phase = grid.loopLength > 0 ? (grid.phase + 1) % grid.loopLength : 0;
        }
    }
};

TEST(LiveInputRecorder, RecordNowStartsOneBufferBack) {
    Recording run;
    run.grid.bufferFrames = 1024;
    run.push(2000);
    auto buffer = std::make_shared<::Recorder::RecordBuffer>(10);
    run.target = ::Recorder::RecordNow{buffer, false};
    run.push();  // frame 2000: the first written frame is history frame 2000 − 1024
    ASSERT_EQ(buffer->writtenFrames.load(), 1u);
    EXPECT_TRUE(buffer->started.load());
    EXPECT_EQ(buffer->frames[0].left, 976.0f);
    EXPECT_EQ(buffer->frames[0].right, -976.0f);  // the Main source
}

// Live inputs are first moved back by two buffers, and the delay counts from there: 3700 − 1024 =
// 2676, minus the step start 1500 gives 1176. The first frame is thus 3700 − 1176 = 2524, which is
// 1500 + 1024. Main and Selection ignore the buffer size: 3700 − 3000 = 700.
TEST(LiveInputRecorder, SnapReachesBackToTheStepStart) {
    struct Case {
        Source source;
        std::int64_t bufferFrames;
        unsigned char step;
        std::int64_t delay;
    };
    // Loop 96,000 (steps of 1500), phase 3700.
    const Case cases[] = {
        {Source::Main, 0, 2, 700},       // recording begins at phase 3000
        {Source::Guitar, 512, 1, 1176},  // live input: 3700 − 1024 = 2676 → step 1 starts at 1500
        {Source::Line, 512, 1, 1176},
        {Source::Selection, 512, 2, 700},
    };
    // A new Recording for each case, so that frame number and phase both start at 0 and stay
    // equal.
    for (const auto& c : cases) {
        Recording run;
        run.grid = {c.source, 0, 96000, c.bufferFrames, true};
        run.push(3700);
        auto buffer = std::make_shared<::Recorder::RecordBuffer>(10);
        run.target = ::Recorder::RecordNow{buffer, true};
        run.push();  // pushed in phase 3700 as frame 3700
        EXPECT_EQ(buffer->recordedStep.load(), c.step) << int(c.source);
        EXPECT_EQ(buffer->frames[0].left, static_cast<float>(3700 - c.delay)) << int(c.source);
    }
}

// The phase is 3800 when recording begins, so snapping would reach back 800 frames to 3000. With
// the transport stopped only the one buffer counts: 100 − 64 = 36.
TEST(LiveInputRecorder, SnapWhileStoppedRecordsLikeNow) {
    Recording run;
    run.grid = {Source::Main, 3700, 96000, 64, false};
    run.push(100);
    auto buffer = std::make_shared<::Recorder::RecordBuffer>(10);
    run.target = ::Recorder::RecordNow{buffer, true};
    run.push();
    EXPECT_EQ(buffer->frames[0].left, 100.0f - 64.0f);
}

TEST(LiveInputRecorder, OnTheOneWaitsForTheStartPhase) {
    Recording run;
    run.grid = {Source::Line, 95990, 96000, 256, true};
    auto buffer = std::make_shared<::Recorder::RecordBuffer>(100);
    run.target = ::Recorder::RecordOnTheOne{buffer};
    // Ten frames reach the end of the loop, 512 more cover phases 0 to 511. Passing phase 0 must
    // not start a live input.
    run.push(10 + 512);  // phases 95990 … 511
    EXPECT_EQ(buffer->writtenFrames.load(), 0u);
    EXPECT_FALSE(buffer->started.load());
    run.push();  // phase 512, twice the buffer after the loop start
    EXPECT_EQ(buffer->writtenFrames.load(), 1u);
    // No reaching back here: the first frame written is the one just pushed, number 522.
    EXPECT_EQ(buffer->frames[0].left, static_cast<float>(run.pushed - 1));
    EXPECT_TRUE(std::holds_alternative<LiveInputRecorder::Writing>(run.recorder->getState()));

    // Stopped: waits even through the start phase until the transport runs.
    Recording stopped;
    stopped.grid = {Source::Main, 0, 96000, 256, false};
    auto waiting = std::make_shared<::Recorder::RecordBuffer>(100);
    stopped.target = ::Recorder::RecordOnTheOne{waiting};
    // Pushed directly, not through `Recording::push`, so the phase stays at the start phase 0 and
    // only `running` differs between the two pushes.
    stopped.recorder->push(numbered(0), stopped.target, stopped.grid);
    EXPECT_EQ(waiting->writtenFrames.load(), 0u);
    stopped.grid.running = true;
    stopped.recorder->push(numbered(1), stopped.target, stopped.grid);
    EXPECT_EQ(waiting->writtenFrames.load(), 1u);
}

TEST(LiveInputRecorder, FullBufferStopsWritingAndNothingReturnsToIdle) {
    Recording run;
    auto buffer = std::make_shared<::Recorder::RecordBuffer>(48000);
    run.target = ::Recorder::RecordNow{buffer, false};
    // With a buffer size of 0 there is no delay, so frame n lands at index n; the last 100 frames
    // find the buffer full and are dropped, while the state stays Writing.
    run.push(48000 + 100);
    EXPECT_EQ(buffer->writtenFrames.load(), 48000u);
    EXPECT_TRUE(buffer->started.load());
    EXPECT_EQ(buffer->frames[47999].left, 47999.0f);
    EXPECT_TRUE(std::holds_alternative<LiveInputRecorder::Writing>(run.recorder->getState()));

    // Drops the fixture's own share of the buffer; the recorder gives up its share on the next
    // push, which leaves the local pointer as the sole owner.
    run.target = ::Recorder::Nothing{};
    run.push();
    EXPECT_TRUE(std::holds_alternative<LiveInputRecorder::Idle>(run.recorder->getState()));
    EXPECT_EQ(buffer.use_count(), 1);  // the recorder let go of it
    EXPECT_EQ(buffer->writtenFrames.load(), 48000u);
}

TEST(LiveInputRecorder, NewBufferRestartsTheRecording) {
    Recording run;
    auto first = std::make_shared<::Recorder::RecordBuffer>(100);
    run.target = ::Recorder::RecordNow{first, false};
    run.push(10);
    auto second = std::make_shared<::Recorder::RecordBuffer>(100);
    // The phase is 10 by now, past the start phase 0 for Main, so the new target has to wait. In
    // phase 0 it would start writing at once.
    run.target = ::Recorder::RecordOnTheOne{second};
    run.push();
    EXPECT_EQ(first->writtenFrames.load(), 10u);
    EXPECT_TRUE(std::holds_alternative<LiveInputRecorder::WaitingForTheOne>(run.recorder->getState()));
}

TEST(LiveInputRecorder, DelaysBeyondTheHistoryReadTheOldestFrameKept) {
    Recording run;
    run.grid.bufferFrames = 1000000;  // far more than the history holds
    run.push(60000);
    auto buffer = std::make_shared<::Recorder::RecordBuffer>(1);
    run.target = ::Recorder::RecordNow{buffer, false};
    run.push();
    // The current frame is one of the kHistoryFrames kept, so the oldest lies kHistoryFrames − 1
    // back.
    EXPECT_EQ(buffer->frames[0].left, static_cast<float>(60000 - (LiveInputRecorder::kHistoryFrames - 1)));

    // Before the history has filled, frames from before the first push are silence.
    Recording young;
    young.grid.bufferFrames = 500;
    // Frames 0 to 9; the next is frame 10, and 500 frames before it nothing had been pushed.
    young.push(10);
    auto early = std::make_shared<::Recorder::RecordBuffer>(1);
    young.target = ::Recorder::RecordNow{early, false};
    young.push();
    EXPECT_EQ(early->frames[0].left, 0.0f);
    EXPECT_EQ(early->frames[0].right, 0.0f);
}

TEST(LiveInputRecorder, SourceSelection) {
    LiveInputRecorder recorder;
    const Sources sources{{1, 2}, {3, 4}, {5, 6}, {7, 8}, 9, 10};
    // Even without a target the frame of the grid's source is kept for `getLastRecorded`, and a
    // loop length of 0 must be accepted.
    recorder.push(sources, ::Recorder::Nothing{}, Grid{Source::Pre, 0, 0, 0, true});
    EXPECT_EQ(recorder.getLastRecorded(), (Samples::StereoFrame{5, 6}));
    const std::pair<Source, Samples::StereoFrame> cases[] = {
        {Source::Main, {3, 4}},           {Source::Line, {1, 2}},           {Source::Pre, {5, 6}},
        {Source::Mic, {10, 10}},          {Source::Selection, {7, 8}},      {Source::Guitar, {9, 9}},
        {static_cast<Source>(6), {0, 0}}, {static_cast<Source>(-1), {0, 0}}};
    // `getLast` answers for any source, whatever the grid selected. The mono inputs, Mic and
    // Guitar, come back on both channels, and values outside the enum give silence.
    for (const auto& [source, expected] : cases) {
        EXPECT_EQ(recorder.getLast(source), expected) << int(source);
    }
    recorder.push(sources, ::Recorder::Nothing{}, Grid{static_cast<Source>(9), 0, 0, 0, true});
    EXPECT_EQ(recorder.getLastRecorded(), (Samples::StereoFrame{0, 0}));
}

}  // namespace
