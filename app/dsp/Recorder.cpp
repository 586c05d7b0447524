/*
 * Starting a recording allocates a buffer, keeps one reference in m_buffers and publishes another
 * through m_state; the polled queries then read the progress atomics of whichever buffer the state
 * holds. Stopping or restarting only replaces the state, so an old buffer lingers until the
 * one-second sweep finds the list as its sole holder.
 */
#include "dsp/Recorder.h"

#include "reactive/Computation.h"
#include "tools/Log.h"

#include <glibmm/main.h>

#include <algorithm>

namespace Recorder {

Recorder::Recorder() {
    m_sweepTimer = Glib::signal_timeout().connect(
        [this]() {
            try {
                dropBuffersNobodyElseHolds();
            } catch (const std::exception& e) {
                Tools::Log::error("Dropping record buffers failed:", e.what());
            }
            // True keeps the timeout connected, so a failed sweep is tried again a second later.
            return true;
        },
        1000);
}

Recorder::~Recorder() {
    // The slot captures this and must not fire once the members are gone.
    m_sweepTimer.disconnect();
}

std::shared_ptr<RecordBuffer> Recorder::makeBuffer(unsigned long numFrames) {
    auto buffer = std::make_shared<RecordBuffer>(std::min(numFrames, maxNumFrames()));
    m_buffers.push_back(buffer);
    return buffer;
}

void Recorder::startOnTheOne(unsigned long numFrames) {
    auto buffer = makeBuffer(numFrames);
    m_state.set(RecordingState{RecordOnTheOne{std::move(buffer)}});
}

void Recorder::startNow(unsigned long numFrames, bool snapToGrid) {
    auto buffer = makeBuffer(numFrames);
    m_state.set(RecordingState{RecordNow{std::move(buffer), snapToGrid}});
}

void Recorder::stop() {
    // From here on currentBuffer() is null and getRecording() returns nothing, so fetch the take
    // before stopping.
    m_state.set(RecordingState{Nothing{}});
}

void Recorder::monitorWhileWatching(bool monitor) {
    m_monitoring.set(monitor);
}

bool Recorder::isMonitoring() const {
    return m_monitoring.get();
}

RecordingState Recorder::getTargetDspState() const {
    return m_state.get();
}

RecordBuffer* Recorder::currentBuffer() const {
    return Reactive::untracked([this] { return bufferPointerOf(m_state.get()); });
}

bool Recorder::isArmed() const {
    auto* buffer = currentBuffer();
    return buffer && !buffer->started.load(std::memory_order_acquire);
}

bool Recorder::isDone() const {
    auto* buffer = currentBuffer();
    // A buffer of zero frames counts as done at once, since 0 >= 0.
    return buffer && buffer->writtenFrames.load(std::memory_order_acquire) >= buffer->frames.size();
}

unsigned char Recorder::getRecordedStep() const {
    auto* buffer = currentBuffer();
    return buffer ? buffer->recordedStep.load(std::memory_order_acquire) : 0;
}

std::vector<Samples::StereoFrame> Recorder::getRecording() const {
    auto* buffer = currentBuffer();
    if (!buffer) {
        return {};
    }
    // Clamped so the copy cannot run past the buffer: 500 written of 1000 gives the first 500
    // frames.
    std::size_t written =
        std::min(buffer->writtenFrames.load(std::memory_order_acquire), buffer->frames.size());
    return {buffer->frames.begin(), buffer->frames.begin() + static_cast<std::ptrdiff_t>(written)};
}

void Recorder::dropBuffersNobodyElseHolds() {
    // A buffer still in m_state counts at least 2 and survives.
    std::erase_if(m_buffers,
                  [](const std::shared_ptr<RecordBuffer>& buffer) { return buffer.use_count() == 1; });
}

}  // namespace Recorder
