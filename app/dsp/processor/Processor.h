#pragma once

#include "dsp/AudioKernel.h"
#include "dsp/processor/Delay.h"
#include "dsp/processor/Filters.h"
#include "dsp/processor/Frames.h"
#include "dsp/processor/LiveInputRecorder.h"
#include "dsp/processor/Reverb.h"
#include "dsp/processor/Tile.h"
#include "dsp/processor/TileBank.h"
#include "dsp/processor/UiInfo.h"
#include "tools/Decibel.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class Dependencies;

namespace Dsp {

// The per-frame heart of the audio engine: plays the current kernel's 36 tiles, prelisten and
// monitoring, the send reverb and delay, keeps the transport position, sends and follows MIDI clock,
// records live input and publishes positions and levels. `doAudio` runs on the audio thread and takes
// no lock and allocates nothing; kernels come in through `set` on the main thread and are freed only
// there.
class Processor {
public:
    using Increments = std::array<float, kNumSmoothed>;

    explicit Processor(Dependencies& dependencies);
    ~Processor();

    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    // Audio thread: one frame. `bufferFrames` is the back end's buffer length (0 offline); `clockPulse`
    // is the number of the MIDI clock tick received since the previous frame, if any.
    OutFrame doAudio(const InFrame& in, std::int64_t bufferFrames,
                     std::optional<std::uint64_t> clockPulse) noexcept;

    // Main thread: takes ownership. Of the kernel the audio thread retired and a kernel it never
    // took, one is kept as the spare and the other is freed. The spare lets go here of everything
    // it shared: its samples, the prelisten pipeline and the record buffer.
    void set(AudioKernel* kernel);
    // Main thread: a kernel done with, holding nothing it shared, to be overwritten with the next
    // one (null when there is none). Assigning a kernel over one of the same shape reuses its
    // tiles' trigger arrays, where a fresh copy allocates every tile's triggers anew at each change
    // of the model.
    std::unique_ptr<AudioKernel> takeSpareKernel();

    // MIDI input thread: a note-on of notes 36 to 71 triggers tile note − 36.
    void doMidi(const std::array<unsigned char, 3>& message) noexcept;

    UiInfo& getUiInfo() noexcept { return m_uiInfo; }
    OutputRing& getRing() noexcept { return m_ring; }
    const Recorder::LiveInputRecorder& getLiveInputRecorder() const noexcept { return m_liveInputRecorder; }

    // Before the audio thread starts, or from it: the increments are not handed over atomically.
    void setSmoothingIncrements(const Increments& increments) noexcept;
    static Increments defaultIncrements() noexcept;

    // Before the audio thread starts. Tests render with the exact sines to compare the oscillators.
    void setReverbModulation(Reverb::Modulation modulation) noexcept { m_reverb.setModulation(modulation); }
    // Before the audio thread starts. Tests render exact tails to compare the flushed ones.
    void setTails(Tails tails) noexcept { m_bank.setTails(tails); }

    // Counts kernel hand-overs; tile players key their per-kernel caches on it. Audio thread.
    std::uint64_t getKernelGeneration() const noexcept { return m_kernelGeneration; }

    // Read-only views for tests and diagnostics (audio thread state; read it only while it is idle).
    std::int64_t getPosition() const noexcept { return m_position; }
    std::array<float, kNumSmoothed> getSmoothed() const noexcept;
    float getClockFollowRate() const noexcept { return m_clockFollowRate; }
    // A tile's play position and whether it plays.
    float getTilePosition(std::size_t index) const noexcept { return m_bank.getPosition(m_tiles[index], index); }
    bool isTilePlaying(std::size_t index) const noexcept { return m_bank.isPlaying(m_tiles[index], index); }
    // The tile's chain replays a settled cycle instead of running (see TileBank).
    bool isTileResting(std::size_t index) const noexcept { return m_bank.isResting(index); }
    // What the tile added to the buses in the last frame.
    TileBank::Output getTileOutput(std::size_t index) const noexcept { return m_bank.getOutput(index); }

private:
    void takePendingKernel() noexcept;
    // One step of every smoothed value; false when the globals kept their values.
    bool smooth(const AudioKernel& kernel) noexcept;
    [[gnu::noinline]] void stepGlobals(const AudioKernel& kernel) noexcept;
    // Takes the gains and the effects' settings from the smoothed globals.
    void applyGlobals() noexcept;
    // Raises the level meters by the peaks since they were last raised.
    void raiseMeters() noexcept;
    void followClock(std::int64_t phase, std::int64_t loopLength, std::optional<std::uint64_t> clockPulse,
                     std::int64_t gap) noexcept;

    Dependencies& m_dependencies;
    UiInfo m_uiInfo;
    std::int64_t m_previousLoopLength = 0;
    std::int64_t m_position = 0;
    // The smoothed values that are not the tiles' (those the bank keeps): the globals, then the four
    // entries after the last tile, with their increments.
    static constexpr std::size_t kNumSmoothedOthers = kNumSmoothedGlobals + 4;
    static constexpr std::size_t kSpareOffset = tileSmoothedOffset(kMaxKernelTiles);
    static_assert(kSpareOffset + 4 == kNumSmoothed);
    alignas(16) std::array<float, kNumSmoothedOthers> m_smoothed{};
    alignas(16) std::array<float, kNumSmoothedOthers> m_increments{};
    bool m_smoothingSettled = false;  // the last smoothing step changed none of these values
    float m_clockFollowPhase = 0.0f;
    float m_clockFollowRate = 0.0f;
    // Frames still to be skipped (positive) or repeated (negative) for the error measured at the last
    // pulse. Once it is spent the correction stops, so a clock that went away cannot drift the loop.
    std::int64_t m_clockFollowRemaining = 0;
    Reverb m_reverb;
    Delay m_delay;
    std::chrono::system_clock::time_point m_lastFirstTap{};
    std::vector<Tile> m_tiles;
    TileBank m_bank;
    Tile m_prelistenTile{true};
    OutputRing m_ring;
    std::uint64_t m_ringIndex = 0;  // writeCount mod the ring size, without a division per frame
    std::atomic<AudioKernel*> m_pendingKernel{nullptr};
    AudioKernel* m_currentKernel = nullptr;
    std::atomic<AudioKernel*> m_retiredKernel{nullptr};
    std::unique_ptr<AudioKernel> m_spareKernel;  // main thread only
    std::uint64_t m_kernelGeneration = 0;
    std::chrono::system_clock::time_point m_lastPrelistenRequest{};
    // Line left, line right, microphone, guitar side by side: one filter step for all four.
    using InputLanes = float __attribute__((vector_size(4 * sizeof(float))));
    DCBlocker<InputLanes> m_inputFilter{};
    // The level meters' peaks since they were last raised, four values a vector: they are raised as
    // often as the tiles' (counted from the first frame), so a reader once per period sees every frame
    // of it, without atomic loads and stores for each of them in every frame.
    using MeterLanes = InputLanes;
    static constexpr std::size_t kMeterVectors = 5;
    MeterLanes m_meterPeaks[kMeterVectors]{};
    std::uint64_t m_framesUntilMeters = TileBank::kMeterFrames;

    Tools::CachedDecibelFactor m_mainVolume;
    Tools::CachedDecibelFactor m_prelistenVolume;
    Tools::CachedDecibelFactor m_prelistenMix;
    Tools::CachedDecibelFactor m_reverbReturn;
    Tools::CachedDecibelFactor m_delayReturn;
    float m_reverbGain = 0.0f;  // the return's factor and its switch
    float m_delayGain = 0.0f;
    Recorder::LiveInputRecorder m_liveInputRecorder;
};

}  // namespace Dsp
