/*
 * Turns the record target of each frame into one of three states and, while writing, copies one
 * frame of the history into the target's buffer. `push` stores the new frame first and then calls
 * `follow`, which lets the current state choose its successor and at once runs the write if that
 * is `Writing`. The delay fixed when writing starts decides how far back the recording begins;
 * from then on one frame goes in per frame pushed, so the recording stays contiguous.
 */
#include "dsp/processor/LiveInputRecorder.h"

namespace Dsp::Recorder {

namespace {

// Unlike %, gives 0 … modulus − 1 for negative values too: floorMod(−3, 8) is 5. The modulus must
// be positive.
std::int64_t floorMod(std::int64_t value, std::int64_t modulus) noexcept {
    const std::int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// Phase at which a recording armed for the loop start begins: live inputs arrive two buffers late.
std::int64_t startPhase(const Grid& grid) noexcept {
    if (!LiveInputRecorder::isLiveInput(grid.recordingSource) || grid.loopLength <= 0) {
        return 0;
    }
    // With 256-frame buffers and a loop of 96000 this is phase 512; a loop shorter than two
    // buffers wraps.
    return floorMod(2 * grid.bufferFrames, grid.loopLength);
}

}  // namespace

bool LiveInputRecorder::isLiveInput(Core::RecordingSource source) noexcept {
    return source == Core::RecordingSource::Line || source == Core::RecordingSource::Mic ||
           source == Core::RecordingSource::Guitar;
}

Samples::StereoFrame LiveInputRecorder::getLast(Core::RecordingSource source) const noexcept {
    return select(m_last, source);
}

Samples::StereoFrame LiveInputRecorder::historyBack(std::int64_t delay) const noexcept {
    // A delay beyond the history would read frames already overwritten: read the oldest one kept.
    if (delay < 0) {
        delay = 0;
    } else if (delay > static_cast<std::int64_t>(kHistoryFrames) - 1) {
        delay = kHistoryFrames - 1;
    }
    const auto back = static_cast<std::uint64_t>(delay);
    // The first push makes m_pushed 1, so delay 0 is then valid and delay 1 still gives silence.
    if (back >= m_pushed) {
        return {};  // before the first frame
    }
    // m_historyIndex is where the next frame goes; the newest is one before it.
    const std::uint64_t newest = m_historyIndex == 0 ? kHistoryFrames - 1 : m_historyIndex - 1;
    // The length is added before subtracting, as the indices are unsigned: newest 10 and back 20
    // give 49790.
    const std::uint64_t index = newest >= back ? newest - back : newest + kHistoryFrames - back;
    return m_history[index];
}

LiveInputRecorder::State LiveInputRecorder::stateFor(const ::Recorder::RecordingState& target,
                                                     const Grid& grid) noexcept {
    if (const auto* armed = std::get_if<::Recorder::RecordOnTheOne>(&target)) {
        return WaitingForTheOne{armed->buffer};
    }
    if (const auto* now = std::get_if<::Recorder::RecordNow>(&target)) {
        return startWritingNow(*now, grid);
    }
    return Idle{};
}

LiveInputRecorder::Writing LiveInputRecorder::startWritingNow(const ::Recorder::RecordNow& target,
                                                              const Grid& grid) noexcept {
    // Loops under 64 frames give a step of 0 and so start off the grid, which also avoids a modulo
    // by zero.
    const std::int64_t stepLength = grid.loopLength / 64;
    if (target.snapToGrid && stepLength != 0 && grid.running) {
        return startWritingOnGrid(target, grid, stepLength);
    }
    return Writing{target.buffer, grid.bufferFrames};
}

LiveInputRecorder::Writing LiveInputRecorder::startWritingOnGrid(const ::Recorder::RecordNow& target,
                                                                 const Grid& grid,
                                                                 std::int64_t stepLength) noexcept {
    const std::int64_t loopLength = grid.loopLength;
    if (loopLength <= 0 || stepLength <= 0) {
        return Writing{target.buffer, grid.bufferFrames};
    }
    std::int64_t p = grid.phase;
    if (isLiveInput(grid.recordingSource)) {
        p -= floorMod(2 * grid.bufferFrames, loopLength);
    }
    p = floorMod(p + loopLength, loopLength);
    if (target.buffer) {
        target.buffer->recordedStep.store(static_cast<unsigned char>(p * 64 / loopLength),
                                          std::memory_order_release);
    }
    // Loop 96000, step 1500, live input, phase 3200, buffers of 256: p is 2688, recordedStep 1 and
    // the delay 1188, which reaches back to where step 1 began.
    return Writing{target.buffer, p % stepLength};
}

LiveInputRecorder::State LiveInputRecorder::Idle::maintainState(const Info& info) && noexcept {
    return stateFor(info.recordingTarget, info.grid);
}

LiveInputRecorder::State LiveInputRecorder::WaitingForTheOne::maintainState(const Info& info) && noexcept {
    if (::Recorder::bufferPointerOf(info.recordingTarget) != buffer.get()) {
        return stateFor(info.recordingTarget, info.grid);
    }
    // A stopped transport holds the phase at 0, the start phase of sources that are not live, so
    // `running` must be checked too.
    if (info.grid.running && info.grid.phase == startPhase(info.grid)) {
        return State{Writing{std::move(buffer), 0}};
    }
    return State{std::move(*this)};
}

LiveInputRecorder::State LiveInputRecorder::Writing::maintainState(const Info& info) && noexcept {
    // The same buffer keeps its delay; working it out again as the phase advances would repeat or
    // skip frames.
    if (::Recorder::bufferPointerOf(info.recordingTarget) != buffer.get()) {
        return stateFor(info.recordingTarget, info.grid);
    }
    return State{std::move(*this)};
}

void LiveInputRecorder::Writing::process(const Info& info) const noexcept {
    if (!buffer) {
        return;
    }
    buffer->started.store(true, std::memory_order_release);
    const std::size_t n = buffer->writtenFrames.load(std::memory_order_relaxed);
    if (n >= buffer->frames.size()) {
        return;  // full: further frames are dropped
    }
    buffer->frames[n] = info.recorder.historyBack(delay);
    // Stored after the frame with release order, so a reader that acquires the count also sees the
    // frame.
    buffer->writtenFrames.store(n + 1, std::memory_order_release);
}

void LiveInputRecorder::follow(const ::Recorder::RecordingState& target, const Grid& grid) noexcept {
    const Info info{grid, target, *this};
    m_state = std::visit([&](auto& state) -> State { return std::move(state).maintainState(info); }, m_state);
    if (const auto* writing = std::get_if<Writing>(&m_state)) {
        writing->process(info);
    }
}

}  // namespace Dsp::Recorder
