/*
 * Carries frames from one pushing thread to one writing thread through a fixed ring. Each side
 * advances its own counter, and the difference between the two is what the queue holds, so full
 * and empty never look alike. The writer alternates `front` and `pop`, and sleeps only when the
 * ring is empty and still open.
 */
#include "dsp/api/RecordingQueue.h"

#include <algorithm>
#include <cstring>

namespace Dsp::Api::Control {

// Zeroed here, so that no page of it is first touched while frames are pushed.
RecordingQueue::RecordingQueue(std::size_t capacityFrames)
    : m_frames(std::max<std::size_t>(capacityFrames, 1)) {}

std::size_t RecordingQueue::push(const Samples::StereoFrame* frames, std::size_t count) {
    const std::uint64_t pushed = m_pushed.load(std::memory_order_relaxed);
    // Acquire pairs with the release in `pop`: the writer has finished reading the freed slots
    // before they are overwritten.
    const std::uint64_t popped = m_popped.load(std::memory_order_acquire);
    const std::size_t size = m_frames.size();
    // With 8 slots, 14 pushed and 9 popped, there is room for 3: two go to slots 6 and 7, the
    // third to slot 0.
    const std::size_t taken = std::min<std::size_t>(count, size - std::size_t(pushed - popped));
    const std::size_t at = std::size_t(pushed % size);
    const std::size_t first = std::min(taken, size - at);
    std::memcpy(&m_frames[at], frames, first * sizeof(Samples::StereoFrame));
    std::memcpy(m_frames.data(), frames + first, (taken - first) * sizeof(Samples::StereoFrame));
    if (taken > 0) {
        {
            // Under the lock, so that the writer cannot miss the wake-up between its look and its wait.
            std::lock_guard lock(m_mutex);
            m_pushed.store(pushed + taken, std::memory_order_release);
        }
        m_wake.notify_one();
    }
    // Frames beyond this number were not queued; the caller still has them.
    return taken;
}

void RecordingQueue::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed.store(true, std::memory_order_release);
    }
    m_wake.notify_one();
}

std::span<const Samples::StereoFrame> RecordingQueue::front(std::size_t most) {
    const std::uint64_t popped = m_popped.load(std::memory_order_relaxed);
    std::uint64_t pushed = m_pushed.load(std::memory_order_acquire);
    if (pushed == popped) {
        std::unique_lock lock(m_mutex);
        // Both values change under the lock, so a wait that ends with nothing queued means closed
        // and drained, and the span comes out empty.
        m_wake.wait(lock, [&] {
            pushed = m_pushed.load(std::memory_order_acquire);
            return pushed != popped || m_closed.load(std::memory_order_acquire);
        });
    }
    const std::size_t size = m_frames.size();
    const std::size_t at = std::size_t(popped % size);
    // Stops at the ring's end, so a wrapped stretch takes two calls. `most` must be above zero, or
    // the result looks like the end.
    const std::size_t count = std::min({std::size_t(pushed - popped), size - at, most});
    return {&m_frames[at], count};
}

void RecordingQueue::pop(std::size_t count) {
    m_popped.store(m_popped.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

}  // namespace Dsp::Api::Control
