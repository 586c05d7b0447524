#pragma once

#include "samples/StereoFrame.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <variant>
#include <vector>

// The live-recording target as the kernel carries it to the audio thread. These types hold no
// reactive state, so the audio thread may use them on its copy of the kernel.
namespace Recorder {

// One recording's frames and its progress. Allocated and zeroed in full on the main thread; the audio
// thread only stores frames and publishes how far it got.
struct RecordBuffer {
    explicit RecordBuffer(unsigned long numFrames) : frames(numFrames) {}

    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;

    std::vector<Samples::StereoFrame> frames;
    std::atomic<bool> started{false};
    std::atomic<std::size_t> writtenFrames{0};
    std::atomic<unsigned char> recordedStep{0};
};

struct Nothing {
    bool operator==(const Nothing&) const = default;
};

// Armed: writing begins at the next loop start.
struct RecordOnTheOne {
    std::shared_ptr<RecordBuffer> buffer;
    bool operator==(const RecordOnTheOne&) const = default;
};

// Writing begins at once; with snapToGrid the start is aligned to the step grid while the sequencer runs.
struct RecordNow {
    std::shared_ptr<RecordBuffer> buffer;
    bool snapToGrid = false;
    bool operator==(const RecordNow&) const = default;
};

using RecordingState = std::variant<Nothing, RecordOnTheOne, RecordNow>;

inline bool isRecording(const RecordingState& state) {
    return !std::holds_alternative<Nothing>(state);
}

// A copy of the state's buffer pointer; empty for Nothing.
inline std::shared_ptr<RecordBuffer> bufferOf(const RecordingState& state) {
    if (auto* armed = std::get_if<RecordOnTheOne>(&state)) {
        return armed->buffer;
    }
    if (auto* now = std::get_if<RecordNow>(&state)) {
        return now->buffer;
    }
    return {};
}

// The same without touching the reference count: what the audio thread uses per frame, since the
// kernel it reads from keeps the buffer alive.
inline RecordBuffer* bufferPointerOf(const RecordingState& state) noexcept {
    if (auto* armed = std::get_if<RecordOnTheOne>(&state)) {
        return armed->buffer.get();
    }
    if (auto* now = std::get_if<RecordNow>(&state)) {
        return now->buffer.get();
    }
    return nullptr;
}

}  // namespace Recorder
