#pragma once

#include "dsp/AudioKernel.h"
#include "dsp/processor/Filters.h"
#include "dsp/processor/UiInfo.h"
#include "samples/StereoFrame.h"
#include "tools/Decibel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>

namespace Dsp {

class Processor;

// Plays one tile per frame: starts sounds from the trigger map, MIDI notes or a prelisten request,
// reads the sample (or live input), applies envelope, filters, distortion, volume and balance, and adds
// the result to the processor's buses. Audio thread only, except `setManualTrigger`.
class Tile {
public:
    struct DoAudioParams {
        const Processor& processor;
        MixBuses& buses;
        const float* smoothed;  // the tile's 31 current values
        const AudioKernel::Tile& kernelTile;
        std::int64_t position;
        bool sequenced;
        bool running;
        TileUiInfo* uiInfo;
    };

    explicit Tile(bool isPrelistenPlayer = false) noexcept;

    Tile(const Tile&) = delete;
    Tile& operator=(const Tile&) = delete;

    // MIDI input thread: a note for this tile. The latest call before the audio thread consumes it wins.
    void setManualTrigger(float gain) noexcept;

    // Audio thread, prelisten player: start the tile's manual trigger.
    void triggerPrelisten(const AudioKernel::Tile& kernelTile) noexcept;

    // One frame; returns the frames until the tile's next trigger (0 when not sequenced or stopped).
    std::int64_t doAudio(const DoAudioParams& params) noexcept;

    // Counts the notes given to any tile player: whoever plays many tiles looks at their pending notes
    // only in a frame after it moved. A note counts after its flag is set, so a frame that sees the
    // count sees the flag.
    static std::uint64_t notesGiven() noexcept { return s_notesGiven.load(std::memory_order_acquire); }

    bool isPlaying() const noexcept { return m_playing; }
    float getPosition() const noexcept { return m_position; }

private:
    friend class TileBank;  // plays the chain of many tiles side by side, the rest through the stages

    // What one frame of the tile adds to the buses and shows on its meters.
    struct Contribution {
        F2 pre{}, post{}, reverb{}, delay{}, distortionIn{}, distortionOut{};
    };

    // Triggers of the frame: sequenced starts (when `sequenced` and running) and a pending manual one.
    void stageTriggers(const AudioKernel::Tile& k, std::int64_t position, bool sequenced,
                       std::uint64_t generation) noexcept;
    void stageShape(const DoAudioParams& params) noexcept;
    void stageCrush(const DoAudioParams& params) noexcept;
    void stageFilter(const DoAudioParams& params) noexcept;
    Contribution stageGains(const DoAudioParams& params) noexcept;
    // Buses, the published and the play position, from the frame's contribution; `frames` is what
    // `shownFrames` gives for the kernel tile.
    std::int64_t stageOutput(const AudioKernel::Tile& k, std::int64_t frames, bool running, MixBuses& buses,
                             TileUiInfo* ui, const Contribution& c) noexcept;
    // The part of `stageOutput` after the buses: the play position moves on and is published.
    std::int64_t stageAdvance(std::int64_t frames, bool running, TileUiInfo* ui) noexcept;
    // The length of the tile's sample, 0 for an empty one, the largest value for any other source.
    static std::int64_t shownFrames(const AudioKernel::Tile& k) noexcept;

    std::int64_t sequencedTriggers(const AudioKernel::Tile& k, std::int64_t position,
                                   bool& triggered) noexcept;
    // The division and the search `sequencedTriggers` avoids between triggers.
    std::int64_t searchTriggers(const AudioKernel::Tile& k, std::int64_t position, bool& triggered) noexcept;
    // The trigger search proper: the frames from the phase to the next trigger, starting one there.
    std::int64_t untilNext(const AudioKernel::Tile& k, std::int64_t phase, bool& triggered) noexcept;
    F2 sourceFrame(const AudioKernel::Tile& k, const Processor& processor) noexcept;
    // Frame of `samples` (`n` frames long, the kernel tile's sample) at the play position, enveloped.
    F2 sampleFrame(const AudioKernel::Tile& k, const Samples::StereoFrame* samples, std::int64_t n,
                   std::uint64_t generation) noexcept;
    void chooseEnvelopeSegment(const AudioKernel::Tile& k, std::int64_t i, std::uint64_t generation) noexcept;
    F2 crush(F2 z) noexcept;
    // Moves the downsampling phase on by one frame; true when its whole part changed.
    bool advanceDownsample() noexcept;

    // Everything of the chain that one frame hands to the next, except the downsampling phase.
    struct Chain {
        BiquadState highpass;
        BiquadState peak;
        BiquadState lowpass;
        F2 held{};
        DCFilter shaperFilter;
        DCFilter crushFilter;
        double bitReductionInverse = 1.0;  // 1 ÷ bitReduction, for the remainder
        float lastShapedSum = 0.0f;
        float bitReduction = 1.0f;
        float bitReductionOffset = 0.0f;
        float downsample = 1.0f;
        bool holding = false;
        bool captured = false;
    };

    float m_position = 0.0f;
    bool m_playing = false;
    Chain m_chain;
    float m_downsamplePhase = 0.0f;
    static constexpr float kBitReductionThreshold = 1.1920929e-07f;
    AudioKernel::Trigger m_trigger;
    bool m_isPrelistenPlayer;
    std::atomic<float> m_manualGain{1.0f};
    std::atomic<bool> m_manualPending{false};
    inline static std::atomic<std::uint64_t> s_notesGiven{0};

    Tools::CachedDecibelFactor m_gainFactor, m_driveFactor, m_attenuateFactor, m_volumeFactor, m_reverbSendFactor,
        m_delaySendFactor;

    // Values handed from one stage of the frame to the next.
    F2 m_x{}, m_a{}, m_d{}, m_z{}, m_w{}, m_m{}, m_f{};
    std::int64_t m_result = 0;
    bool m_triggered = false;
    // The last trigger computation's inputs and result, so the frames between two triggers need no
    // division and no search: see `stageTriggers`.
    std::int64_t m_lastPosition = -1;
    std::int64_t m_lastPhase = -1;
    std::int64_t m_lastUntilNext = 0;

    // The envelope segment of the play position, valid for positions from … until, of that kernel tile
    // in that kernel generation.
    const AudioKernel::Tile* m_envelopeTile = nullptr;
    std::uint64_t m_envelopeGeneration = 0;
    const AudioKernel::EnvelopeSegment* m_envelopeSegment = nullptr;
    std::int64_t m_envelopeFrom = 0;
    std::int64_t m_envelopeUntil = 0;

    // The first trigger at or after the phase of the previous frame. The phase moves by one frame at a
    // time, so the next frame usually needs at most one step forward instead of a search of the map.
    // It is used only for the same kernel tile of the same kernel generation of the processor, so it
    // never points into a kernel that was freed.
    const AudioKernel::Tile* m_cacheTile = nullptr;
    std::uint64_t m_cacheGeneration = 0;
    std::int64_t m_cachePhase = -1;
    AudioKernel::Triggers::const_iterator m_cacheNext{};
};

inline std::int64_t Tile::sequencedTriggers(const AudioKernel::Tile& k, std::int64_t position,
                                            bool& triggered) noexcept {
    const std::int64_t loopLength = k.loopLength > 0 ? k.loopLength : 1;
    if (k.triggers.empty()) {
        m_cacheTile = nullptr;
        return loopLength;
    }
    if (m_cacheTile == &k && position == m_lastPosition + 1 && m_lastUntilNext > 1 &&
        m_lastPhase + 1 < loopLength) {
        // The next trigger lies at least two frames past the last phase, and the phase moves on by one
        // without wrapping: nothing starts, and the distance shrinks by one. The iterator stays valid.
        m_lastPosition = position;
        m_cachePhase = ++m_lastPhase;
        return --m_lastUntilNext;
    }
    return searchTriggers(k, position, triggered);
}

inline void Tile::stageTriggers(const AudioKernel::Tile& k, std::int64_t position, bool sequenced,
                                std::uint64_t generation) noexcept {
    m_triggered = false;
    m_result = 0;

    // 1, 2: triggers.
    if (sequenced) {
        if (generation != m_cacheGeneration) {
            m_cacheTile = nullptr;
            m_cacheGeneration = generation;
        }
        m_result = sequencedTriggers(k, position, m_triggered);
        // A plain load first: the locked exchange costs more than the rest of the trigger handling, and
        // notes are rare. Exchanging keeps a note that arrives right after the check for the next frame.
        if (m_manualPending.load(std::memory_order_relaxed) &&
            m_manualPending.exchange(false, std::memory_order_acquire)) {
            const float manualGain = m_manualGain.load(std::memory_order_relaxed);
            m_trigger = k.manualTrigger;
            m_trigger.gainLeft *= manualGain;
            m_trigger.gainRight *= manualGain;
            m_position = static_cast<float>(m_trigger.start);
            m_playing = true;
            m_triggered = true;
        }
    } else {
        m_cacheTile = nullptr;
    }
}

inline F2 Tile::sampleFrame(const AudioKernel::Tile& k, const Samples::StereoFrame* samples, std::int64_t n,
                            std::uint64_t generation) noexcept {
    // Out of range ends playback; the checks before the conversion keep it defined for any float.
    if (!(m_position >= 0.0f) || m_position >= 9.0e18f) {
        m_playing = false;
        return F2{};
    }
    const auto i = static_cast<std::int64_t>(m_position);  // not negative: truncation is floor
    if (i >= n) {
        m_playing = false;
        return F2{};
    }
    const auto at = static_cast<std::size_t>(k.reverse ? n - 1 - i : i);
    const Samples::StereoFrame& frame = samples[at];
    // Thirty-six tiles read thirty-six streams, more than the hardware prefetcher follows: ask for
    // the frames a few cache lines ahead in the direction of play.
    __builtin_prefetch(samples + (k.reverse ? at - std::min<std::size_t>(at, 32) : at + 32));
    if (&k != m_envelopeTile || generation != m_envelopeGeneration || i < m_envelopeFrom ||
        i >= m_envelopeUntil) {
        chooseEnvelopeSegment(k, i, generation);
    }
    const float level =
        m_envelopeSegment ? m_envelopeSegment->slope * m_position + m_envelopeSegment->offset : -60.0f;
    const float factor = Tools::dBToFactor(level);
    // A decoded file may hold non-finite values; one of them would poison the filters and the
    // reverb and delay lines for good.
    const F2 value{frame.left, frame.right};
    return (absolute(value) <= splat(std::numeric_limits<float>::max()) ? value : F2{}) * splat(factor);
}

inline std::int64_t Tile::stageAdvance(std::int64_t frames, bool running, TileUiInfo* ui) noexcept {
    // 18: position.
    if (running) {
        if (m_playing) {
            m_position += m_trigger.rate;
        }
    } else {
        m_playing = false;
    }

    // 19: UI record; the levels are raised by the caller (see `raiseLevels`).
    if (ui) {
        const std::int64_t n = frames;
        std::int64_t shown = n;
        if (m_playing) {
            shown = 0;
            if (m_position > 0.0f) {
                shown = m_position >= 9.0e18f ? n : static_cast<std::int64_t>(m_position);
            }
            shown = shown < n ? shown : n;
        }
        ui->position.store(shown, std::memory_order_relaxed);
        if (m_triggered) {
            ui->triggered.store(true, std::memory_order_relaxed);
        }
    }
    return m_result;
}

inline std::int64_t Tile::stageOutput(const AudioKernel::Tile& k, std::int64_t frames, bool running,
                                      MixBuses& buses, TileUiInfo* ui, const Contribution& c) noexcept {
    const F2 pre = c.pre;
    const F2 post = c.post;
    if (k.prelisten) {
        buses.prelisten.left += pre[0];
        buses.prelisten.right += pre[1];
    }
    const std::int64_t result = stageAdvance(frames, running, ui);

    // Buses, in tile order.
    buses.reverbSend = toFrame(toF2(buses.reverbSend) + c.reverb);
    buses.delaySend = toFrame(toF2(buses.delaySend) + c.delay);
    buses.main = toFrame(toF2(buses.main) + post);
    if (k.selected) {
        buses.selection = toFrame(toF2(buses.selection) + post);
    }
    return result;
}

// The fitted sine wave shaper with fold and asymmetry, on one drive-scaled sample.
float shape(float d, float fold, float asym) noexcept;

// std::fmod(r, step) with the same result, faster for the bit reducer's operands.
float fmodExact(float r, float step) noexcept;

}  // namespace Dsp
