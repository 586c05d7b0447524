#pragma once

#include "samples/StereoFrame.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace Dsp::Api::Control {

// The frames of a recording between the thread that empties the engine's output ring and the
// thread that writes the file, so that the ring's reader never waits on the card: a card that
// stalls for seconds behind a large write only fills this queue, and the writer catches up once
// the card takes writes again.
//
// One reader thread pushes and closes, one writer thread takes; the frames are allocated (and
// touched) once, at construction, so pushing never allocates.
class RecordingQueue {
public:
    explicit RecordingQueue(std::size_t capacityFrames);

    RecordingQueue(const RecordingQueue&) = delete;
    RecordingQueue& operator=(const RecordingQueue&) = delete;

    std::size_t capacity() const { return m_frames.size(); }

    // Reader: copies as many of the frames as there is room for and wakes the writer; returns how
    // many it took.
    std::size_t push(const Samples::StereoFrame* frames, std::size_t count);
    // Reader: no frame follows; the writer takes what the queue still holds, then sees the end.
    void close();

    // Writer: waits until frames are queued or the queue is closed, and returns the oldest ones,
    // at most `most`, in one piece; empty once the queue is closed and everything in it was taken.
    // The frames stay the writer's until `pop`.
    std::span<const Samples::StereoFrame> front(std::size_t most);
    // Writer: frees the first `count` frames of the last `front`.
    void pop(std::size_t count);

private:
    std::vector<Samples::StereoFrame> m_frames;
    // Frames ever pushed and ever popped; frame k lives in slot k mod the capacity.
    std::atomic<std::uint64_t> m_pushed{0};
    std::atomic<std::uint64_t> m_popped{0};
    std::atomic<bool> m_closed{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

}  // namespace Dsp::Api::Control
