#pragma once

#include "dsp/processor/Frames.h"
#include "samples/StereoFrame.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Dsp {

// A peak cell: the audio thread raises it, the display interface reads and zeroes it with one exchange.
// A peak landing between the audio thread's load and store and the reader's exchange may be lost,
// which a meter never shows.
template <typename T>
class PeakCell {
public:
    void raise(T value) noexcept;
    T exchange(T value = T{}) noexcept { return m_value.exchange(value, std::memory_order_relaxed); }
    T load() const noexcept { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<T> m_value{};
    static_assert(std::atomic<T>::is_always_lock_free);
};

template <>
inline void PeakCell<float>::raise(float value) noexcept {
    const float v = std::fabs(value);
    if (v > m_value.load(std::memory_order_relaxed)) {
        m_value.store(v, std::memory_order_relaxed);
    }
}

template <>
inline void PeakCell<Samples::StereoFrame>::raise(Samples::StereoFrame value) noexcept {
    const Samples::StereoFrame old = m_value.load(std::memory_order_relaxed);
    const float l = std::fabs(value.left);
    const float r = std::fabs(value.right);
    if (l > old.left || r > old.right) {
        m_value.store({l > old.left ? l : old.left, r > old.right ? r : old.right},
                      std::memory_order_relaxed);
    }
}

// The transport position and loop length as one consistent pair. The audio thread is the only writer
// and never waits; a reader retries in the rare case it overlapped a write.
class PublishedPosition {
public:
    void store(SequencerPosition value) noexcept {
        const std::uint32_t s = m_sequence.load(std::memory_order_relaxed);
        m_sequence.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        m_position.store(value.position, std::memory_order_relaxed);
        m_loopLength.store(value.loopLength, std::memory_order_relaxed);
        m_sequence.store(s + 2, std::memory_order_release);
    }

    SequencerPosition load() const noexcept {
        for (;;) {
            const std::uint32_t before = m_sequence.load(std::memory_order_acquire);
            SequencerPosition value{m_position.load(std::memory_order_relaxed),
                                    m_loopLength.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1u) == 0 && m_sequence.load(std::memory_order_relaxed) == before) {
                return value;
            }
        }
    }

private:
    std::atomic<std::uint32_t> m_sequence{0};
    std::atomic<std::int64_t> m_position{0};
    std::atomic<std::int64_t> m_loopLength{1};
};

// What one tile player publishes for the user interface. The processor's tiles raise their levels
// by the peaks of several frames at a time (see TileBank::kMeterFrames).
struct TileUiInfo {
    std::atomic<std::int64_t> position{0};
    std::atomic<bool> triggered{false};
    PeakCell<Samples::StereoFrame> level;
    PeakCell<Samples::StereoFrame> distortionInputLevel;
    PeakCell<Samples::StereoFrame> distortionOutputLevel;
};

// What the audio thread publishes for the user interface; every field is lock-free.
struct UiInfo {
    explicit UiInfo(std::size_t numTiles) : tiles(numTiles) {}

    PublishedPosition sequencerPosition;
    PeakCell<Samples::StereoFrame> mainLevel;
    PeakCell<Samples::StereoFrame> headphoneLevel;
    std::atomic<std::uint64_t> prelistenPosition{0};
    std::atomic<bool> prelistenPlaying{false};
    std::atomic<std::chrono::system_clock::time_point> prelistenStartedAt{};
    PeakCell<Samples::StereoFrame> lineInLevel;
    PeakCell<float> guitarLevel;
    PeakCell<float> microphoneLevel;
    PeakCell<Samples::StereoFrame> recordingSourceLevel;
    PeakCell<Samples::StereoFrame> reverbInputLevel;
    PeakCell<Samples::StereoFrame> reverbOutputLevel;
    PeakCell<Samples::StereoFrame> delayInputLevel;
    PeakCell<Samples::StereoFrame> delayOutputLevel;
    std::vector<TileUiInfo> tiles;
};

// The per-frame buses the tile players add into; zeroed at the start of every frame.
struct MixBuses {
    // DC-filtered line left, line right, guitar, microphone.
    std::array<float, 4> inputs{};
    Samples::StereoFrame main{};
    Samples::StereoFrame delaySend{};
    Samples::StereoFrame reverbSend{};
    Samples::StereoFrame prelisten{};  // heard only in the headphones
    Samples::StereoFrame selection{};  // the selected tiles
};

// One second of the clamped main mix. The audio thread stores a frame, then publishes the new write
// count (release); the recording job reads the count (acquire) and copies only frames below it.
struct OutputRing {
    static constexpr std::uint64_t kFrames = 48000;

    std::array<Samples::StereoFrame, kFrames> frames{};
    std::atomic<std::uint64_t> readCount{0};
    std::atomic<std::uint64_t> writeCount{0};
};

}  // namespace Dsp
