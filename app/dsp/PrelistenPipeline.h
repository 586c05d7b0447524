#pragma once

#include "samples/StereoFrame.h"

#include <sigc++/connection.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

typedef struct _GstElement GstElement;

namespace Dsp {

// One file decoded for prelisten into a fixed single-producer, single-consumer FIFO. The main loop
// fills it every 10 ms; the audio thread drains one frame per audio frame without waiting or locking.
// Decoding runs only as far ahead as the FIFO has room, so a long file never sits whole in memory.
class PrelistenPipeline {
public:
    static constexpr std::uint64_t kCapacity = 12000;  // a quarter of a second

    // Main thread. A path that is not a regular file gives no pipeline: finished at once, silent.
    explicit PrelistenPipeline(const std::filesystem::path& file);
    // Main thread. Frames held in memory, played as a file of them would be: a take that waits
    // there for the card.
    explicit PrelistenPipeline(std::shared_ptr<const std::vector<Samples::StereoFrame>> frames);
    ~PrelistenPipeline();

    PrelistenPipeline(const PrelistenPipeline&) = delete;
    PrelistenPipeline& operator=(const PrelistenPipeline&) = delete;

    // Audio thread (consumer).
    bool empty() const noexcept;
    Samples::StereoFrame pop() noexcept;  // call only when !empty()
    bool finished() const noexcept;

    // Main thread (producer). `push` requires free space; a full FIFO ignores the frame rather than
    // overwrite one that has not been played.
    void push(const Samples::StereoFrame& frame) noexcept;
    std::uint64_t getFreeSpace() const noexcept;

    // One run of the 10 ms fill timer; public so tests can drive it without a main loop.
    void fill();

    bool hasPipeline() const noexcept { return m_pipeline != nullptr || m_frames != nullptr; }

private:
    void build(const std::filesystem::path& file);
    void connectFillTimer();
    // Pushes the next frames from memory while there is room.
    void fillFromMemory();
    // Pushes the frames still held from the last decoded buffer while there is room; true when none
    // are left.
    bool pushPending();
    void markEnded();

    std::vector<Samples::StereoFrame> m_fifo;
    std::atomic<std::uint64_t> m_pushCount{0};
    std::atomic<std::uint64_t> m_popCount{0};
    std::atomic<bool> m_finished{false};
    GstElement* m_pipeline = nullptr;  // owned; null when the file is not playable
    GstElement* m_sink = nullptr;      // owned by the pipeline
    // In place of the pipeline, for frames in memory; the next one to push.
    std::shared_ptr<const std::vector<Samples::StereoFrame>> m_frames;
    std::size_t m_framePosition = 0;
    sigc::connection m_fillTimer;

    // Frames of the last pulled buffer that did not fit yet; they go in first on the next tick.
    std::vector<Samples::StereoFrame> m_pending;
    std::size_t m_pendingOffset = 0;
    // End of stream or error seen; published as finished once the held frames are in the FIFO.
    bool m_ended = false;
};

}  // namespace Dsp
