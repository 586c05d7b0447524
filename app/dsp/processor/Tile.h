#pragma once

#include "dsp/AudioKernel.h"
#include "dsp/processor/Filters.h"
#include "dsp/processor/UiInfo.h"
#include "samples/StereoFrame.h"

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

    bool isPlaying() const noexcept { return m_playing; }
    float getPosition() const noexcept { return m_position; }

private:
    friend class TileBank;  // plays the chain of many tiles side by side, the rest through the stages

    // What one frame of the tile adds to the buses and shows on its meters.
    struct Contribution {
        F2 pre{}, post{}, reverb{}, delay{}, distortionIn{}, distortionOut{};
    };

    // Triggers of the frame: sequenced starts and a pending manual one.
    void stageTriggers(const DoAudioParams& params) noexcept;
    void stageShape(const DoAudioParams& params) noexcept;
    void stageCrush(const DoAudioParams& params) noexcept;
    void stageFilter(const DoAudioParams& params) noexcept;
    Contribution stageGains(const DoAudioParams& params) noexcept;
    // Buses, meters and the play position, from the frame's contribution.
    std::int64_t stageOutput(const DoAudioParams& params, const Contribution& c) noexcept;

    std::int64_t sequencedTriggers(const AudioKernel::Tile& k, std::int64_t position,
                                   bool& triggered) noexcept;
    // The trigger search proper: the frames from the phase to the next trigger, starting one there.
    std::int64_t untilNext(const AudioKernel::Tile& k, std::int64_t phase, bool& triggered) noexcept;
    F2 sourceFrame(const DoAudioParams& params) noexcept;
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

    // The factor of a smoothed level in dB, converted again only when the level moved.
    struct CachedFactor {
        float dB = std::numeric_limits<float>::quiet_NaN();
        float factor = 1.0f;

        float get(float level) noexcept;
    };
    CachedFactor m_gainFactor, m_driveFactor, m_attenuateFactor, m_volumeFactor, m_reverbSendFactor,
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

    // The first trigger at or after the phase of the previous frame. The phase moves by one frame at a
    // time, so the next frame usually needs at most one step forward instead of a search of the map.
    // It is used only for the same kernel tile of the same kernel generation of the processor, so it
    // never points into a kernel that was freed.
    const AudioKernel::Tile* m_cacheTile = nullptr;
    std::uint64_t m_cacheGeneration = 0;
    std::int64_t m_cachePhase = -1;
    std::map<long, AudioKernel::Trigger>::const_iterator m_cacheNext{};
};

// The fitted sine wave shaper with fold and asymmetry, on one drive-scaled sample.
float shape(float d, float fold, float asym) noexcept;

// std::fmod(r, step) with the same result, faster for the bit reducer's operands.
float fmodExact(float r, float step) noexcept;

}  // namespace Dsp
