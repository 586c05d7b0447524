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
        bool smoothingMoved = true;  // some smoothed value changed this frame
    };

    // What `doAudioAll` needs to play tiles 0 … count − 1 of a kernel, sequenced.
    struct AllParams {
        const Processor& processor;
        MixBuses& buses;
        const float* smoothed;  // all 1136 current values
        const AudioKernel::Tile* kernelTiles;
        std::int64_t position;
        bool running;
        TileUiInfo* uiInfos;
        bool smoothingMoved = true;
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

    // One frame of `count` sequenced tiles, exactly as `doAudio` on each in turn would play it.
    static void doAudioAll(Tile* tiles, std::size_t count, const AllParams& params,
                           std::int64_t* results) noexcept;

    bool isPlaying() const noexcept { return m_playing; }
    float getPosition() const noexcept { return m_position; }
    // The tile sounds nothing new and replays its settled cycle instead of running the chain.
    bool isResting() const noexcept { return m_skipping; }

private:
    void stageSource(const DoAudioParams& params) noexcept;
    void stageShape(const DoAudioParams& params) noexcept;
    void stageCrush(const DoAudioParams& params) noexcept;
    void stageFilter(const DoAudioParams& params) noexcept;
    std::int64_t stageOutput(const DoAudioParams& params) noexcept;

    std::int64_t sequencedTriggers(const AudioKernel::Tile& k, std::int64_t position,
                                   bool& triggered) noexcept;
    F2 sourceFrame(const DoAudioParams& params) noexcept;
    F2 crush(F2 z) noexcept;
    // Moves the downsampling phase on by one frame; true when its whole part changed.
    bool advanceDownsample() noexcept;

    // Everything of the chain that one frame hands to the next, except the downsampling phase; kept
    // together, without padding, so a state can be copied and compared as bytes.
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
        std::uint8_t holding = 0;
        std::uint8_t captured = 0;
        std::uint8_t unused[6] = {};
    };
    static_assert(sizeof(Chain) == 3 * sizeof(BiquadState) + 8 + 2 * sizeof(DCFilter) + 8 + 16 + 8);

    // What one frame of a quiet tile adds to the buses and shows on its meters.
    struct Contribution {
        F2 pre{}, post{}, reverb{}, delay{}, distortionIn{}, distortionOut{};
    };

    bool quietThisFrame(const DoAudioParams& params) noexcept;
    void recordQuietFrame(const Contribution& contribution) noexcept;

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

    // A tile that sounds nothing (no sample playing, no live input) and whose inputs stay the same
    // settles into a cycle of two frames: the DC blockers' alternating offsets flip its tiny output
    // every frame. Once its whole state after a frame equals the state two frames before, every later
    // frame repeats one of the last two exactly, so the chain is skipped and the two frames'
    // contributions are replayed until something changes; the tile then resumes from the stored state.
    std::uint64_t m_quietRun = 0;  // consecutive quiet frames played in full
    std::uint64_t m_quietGeneration = 0;
    const AudioKernel::Tile* m_quietKernelTile = nullptr;
    Chain m_quietStates[3];
    Contribution m_quietContributions[3];
    bool m_quietHeldStable[3] = {};
    bool m_heldStable = false;  // this frame's crusher output equals the value held
    bool m_quietNow = false;    // this frame is one of those
    bool m_skipping = false;
    std::uint8_t m_skipNext = 0;  // which of the cycle's two frames comes next
    Chain m_cycleStates[2];
    Contribution m_cycleContributions[2];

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
