#pragma once

#include "dsp/AudioKernel.h"
#include "dsp/processor/Filters.h"
#include "dsp/processor/Tile.h"
#include "dsp/processor/UiInfo.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace Dsp {

class Processor;

// Tiles side by side in one vector: four on SSE2 and NEON, eight where the compiler targets AVX.
#if defined(__AVX__)
inline constexpr std::size_t kBankLanes = 8;
#else
inline constexpr std::size_t kBankLanes = 4;
#endif
using Lanes = float __attribute__((vector_size(sizeof(float) * kBankLanes)));
using LaneMask = MaskOf<Lanes>;
// Four floats: a tile's contribution to two of the buses' pairs (see `TileBank::play`).
using Quad = float __attribute__((vector_size(4 * sizeof(float))));

// What a tile that stopped sounding leaves in its filters. `flushed`, as the instrument plays: once
// every state of its filters and DC blockers has decayed far below what anyone could hear, they are set
// to exact zero, so the tile soon repeats itself and rests instead of running out its tails for tens of
// thousands of frames (or for ever, in the limit cycles of float arithmetic). `exact`: the arithmetic
// alone, every tail to its end (for tests, to compare).
enum class Tails : std::uint8_t { flushed, exact };

// The chain of every tile player (high-pass, drive, shaper, crusher, attenuation, peak and low-pass,
// volume, balance, mute and sends), run for all tiles at once: lane l of group g is tile
// g × kBankLanes + l of a slot, left and right channels in separate vectors, the tiles' smoothed settings
// transposed the same way. Every lane computes exactly what `Tile::doAudio` computes for its tile (with
// exact tails; see `Tails`); triggers, the sample read and the buses stay with the tile players, the
// buses summed in tile order. Tiles change slots so that the tiles at rest share groups (see `regroup`).
// Audio thread only.
class TileBank {
public:
    static constexpr std::size_t kGroups = (kMaxKernelTiles + kBankLanes - 1) / kBankLanes;
    static constexpr std::size_t kSlots = kGroups * kBankLanes;

    struct FrameParams {
        const Processor& processor;
        MixBuses& buses;
        const AudioKernel::Tile* kernelTiles;
        std::int64_t position;
        bool running;
        TileUiInfo* uiInfos;
    };

    TileBank() noexcept;

    // Holds pointers into itself.
    TileBank(const TileBank&) = delete;
    TileBank& operator=(const TileBank&) = delete;

    // Before the first frame, or between frames.
    void setTails(Tails tails) noexcept { m_tails = tails; }

    // The tiles' smoothed values, kept here in the lanes of their settings so that a frame steps only
    // the values still gliding and derives only the settings they move. Every call takes the 31
    // values of each of the kernel's tiles in a row, as `AudioKernel::smoothed` holds them from
    // `tileSmoothedOffset(0)` on. Only the first `tiles` tiles (those the processor plays) get settings.
    void startSmoothing(std::size_t tiles) noexcept;
    // Values taken as they are, without a glide.
    void jumpTo(const float* values) noexcept;
    void setTargets(const float* targets) noexcept;
    void setIncrements(const float* increments) noexcept;
    // One frame: each gliding value one increment closer to its target, landing on it exactly.
    void smooth() noexcept;
    // The tile's 31 current values, in a row.
    void getSmoothed(std::size_t tile, float* values) const noexcept;

    // Whether the group the tile plays in rests (see `Rest`).
    bool isResting(std::size_t tile) const noexcept { return m_rests[m_slotOf[tile] / kBankLanes].resting; }

    // What the tile added to the buses in the last frame (for tests).
    struct Output {
        Samples::StereoFrame pre, post, reverb, delay;
    };
    Output getOutput(std::size_t tile) const noexcept;

    // The play position and whether it plays, of `tile`, the tile player of that number: its control may
    // be held here rather than in the player (see `Control`).
    float getPosition(const Tile& tile, std::size_t index) const noexcept;
    bool isPlaying(const Tile& tile, std::size_t index) const noexcept;

    // One frame of tiles 0 … count − 1, sequenced; `untilNext[t]` (unless null) receives what
    // `Tile::doAudio` returns, and the least of them is returned (the largest value for no tile).
    // The tiles' level meters are published every `kMeterFrames` frames and when the kernel changes,
    // and with them the positions of the tiles the bank holds (see `Control`); the tile players publish
    // theirs every frame.
    std::int64_t play(Tile* tiles, std::size_t count, const FrameParams& params,
                      std::int64_t* untilNext) noexcept;

    // Raises the tiles' level meters by the peaks since they were last published, and publishes the
    // play positions of the tiles the bank holds.
    void publishMeters(TileUiInfo* uiInfos) noexcept;

    // Several times per period of 192 or 128 frames, far more often than any display reads a meter or
    // a position.
    static constexpr std::uint64_t kMeterFrames = 64;

    // A silent tile's filter and DC-blocker states are flushed to zero once every one of them, weighed
    // by the gain from it to the tile's output, is below `kFlushLevel`, and below `kFlushCeiling`
    // whatever the gain: the tile's output then differs from its exact tail by less than the level,
    // far below any converter's noise. Tiles that fall silent together (the transport stopping) have
    // tails of the same sign, which add up on the buses: the first flush after a sound, which cuts the
    // tail, waits while the tails cut in the last few hundred frames, as they would still sound,
    // would add up to more than `kFlushBudget`.
    static constexpr float kFlushLevel = 5e-6f;
    static constexpr float kFlushCeiling = 1e-4f;
    static constexpr float kFlushBudget = 1e-5f;

private:
    // A tile's settings, derived from its smoothed values.
    struct Settings {
        Lanes highpass[5], peak[5], lowpass[5];  // a1, a2, b0, b1, b2
        Lanes filterOn, filterOff, distortionOn, distortionOff;
        Lanes gain, drive, fold, asym, straight, attenuate;
        Lanes volume, balanceLeft, balanceRight, unmuted;
        Lanes reverbFactor, reverbPre, reverbPost, delayFactor, delayPre, delayPost;
    };

    // A biquad's last two inputs and outputs (Direct Form I) in two slots that swap roles every frame:
    // slot `phase` (see `chainPhase`) holds the last frame's, the other the frame's before, which the
    // new values then overwrite; nothing moves down by one.
    struct BiquadRing {
        Lanes x[2]{}, y[2]{};
    };
    // A DC blocker's last input and output (see `DCBlocker`); the sign of its tiny offset follows
    // the phase, + on phase 0, as a blocker starts.
    struct DCState {
        Lanes previousInput{}, previousOutput{};
    };

    // What one frame of the chain hands to the next, except the downsampling phase and the phase of
    // the frame; vectors alone, so states compare lane by lane.
    struct Chain {
        BiquadRing highpass[2], peak[2], lowpass[2];
        DCState shaperFilter[2], crushFilter[2];
        Lanes held[2]{};
        Lanes lastShapedSum{};
        Lanes bitReduction, bitReductionOffset{}, bitReductionScale, downsample;
        LaneMask holding{}, captured{};
        // 1 ÷ bitReduction in double precision, two lanes to an element, as the remainder takes it.
        D2 bitReductionInverse[kBankLanes / 2];
        D2 remainderBound[kBankLanes / 2];    // of bitReduction, likewise
        D2 bitReductionStep[kBankLanes / 2];  // bitReduction itself, likewise
    };
    static_assert(sizeof(Chain) == 6 * sizeof(BiquadRing) + 4 * sizeof(DCState) + 9 * sizeof(Lanes) +
                                       3 * (kBankLanes / 2) * sizeof(D2));
    // The phase of this frame's chain, 0 or 1, changing with every frame (see `BiquadRing`): the same
    // for every group, as each plays or replays every frame.
    std::uint32_t chainPhase() const noexcept { return static_cast<std::uint32_t>(m_frames - 1) & 1; }

    // The current triggers' gains and sends, and the send amounts: the sends' factors plus the
    // trigger's, clamped; they change with either.
    struct TriggerLanes {
        Lanes gainLeft, gainRight, reverbSend{}, delaySend{};
        Lanes reverbAmount{}, delayAmount{};
    };

    // One frame's values the tile players take over.
    struct Outputs {
        Lanes pre[2], post[2], reverb[2], delay[2], distortionIn[2], distortionOut[2];
    };

    // The peaks of a group's outputs since the meters were last published: output, distortion input
    // and output, left and right, as magnitudes.
    struct Peaks {
        Lanes post[2]{}, distortionIn[2]{}, distortionOut[2]{};
    };

    // The crusher settings of the kernel's tiles, taken at a zero crossing.
    struct CrusherSettings {
        Lanes bitReduction, bitReductionOffset, bitReductionScale, downsample;
    };

    // A tile that sounds nothing (no sample playing, no live input, no trigger) and whose settings stay
    // the same settles into a cycle of two frames: the DC blockers' alternating offsets flip its tiny
    // output every frame. Once its lane of the chain state after a frame equals the lane two frames
    // before, and its crusher keeps holding the same values, every later frame repeats one of the last
    // two exactly: the lane has settled. A group whose lanes have all settled rests: the chain is
    // skipped and the two frames' outputs replayed until something changes; the group then resumes
    // from the state the last replayed frame left. Three consecutive frames out of every 64 are kept
    // and compared (see `windowStage`): a lane that never settles exactly (filters can wander in their
    // last bits for ever) costs little, one that does is found within 64 frames.
    struct Rest {
        Chain states[3];
        Outputs outputs[3];
        LaneMask quiet[3]{}, stable[3]{};  // of the frames kept: quiet lanes, lanes whose crusher held
        LaneMask settled{};                // lanes found settled, and quiet since
        bool open = false;  // some lane was quiet in the first frame kept: the next two are kept too
        bool resting = false;
        bool watched = false;     // resting, or some lane settled: a lane that sounds changes something
        std::uint8_t raised = 0;  // frames of the cycle in the peaks since they were last cleared
        std::uint8_t next = 0;    // which of the cycle's two frames comes next
        Chain cycleStates[2];
        Outputs cycleOutputs[2];
        // Bit p: the cycle's outputs of the frames of parity p are in `m_tileQuads[p]`.
        std::uint8_t transposed = 0;
    };

    // The buses before and after the tiles added to them, on the two frames of a cycle in which
    // every group replays: each group's outputs repeat every second frame, so the buses the tiles
    // leave from the same buses they got repeat too, bit for bit, until a group wakes.
    // The inputs are not the tiles' to change, and not compared: live input moves them every frame.
    struct BusCycle {
        // The sums as bits, from main to selection: equal only where every value is the same float.
        using Sums = std::array<std::uint32_t, 10>;
        static Sums sums(const MixBuses& buses) noexcept;
        static void store(const Sums& sums, MixBuses& buses) noexcept;
        struct Entry {
            Sums before, after;
        };
        Entry entries[2];
        std::uint64_t replayedFrames = 0;  // consecutive frames in which every group replayed
    };

    // The control of the tiles whose frames go the common way: no trigger due and no note pending, the
    // position moving on by one frame without a wrap of the loop, the sample read within its length
    // and the envelope segment chosen last. A lane set in `held` keeps its tile's position, playing
    // state and trigger countdown here, the tile player's own copies standing still; everything else of
    // the tile (the trigger search's iterator, the envelope segment, the trigger) stays valid in the
    // player. A lane that leaves the common way hands its control back first (`release`) and the frame
    // is the tile player's; after a frame of the player a tile is taken in again (`hold`) where it may.
    struct Control {
        Lanes position{}, rate{};
        LaneMask playing{}, held{};
        LaneMask steady{};        // frames the lane may still move on with no trigger due and no wrap
        LaneMask untilNext{};     // the frames until the next trigger, as the frame hands them on
        LaneMask countdown{};     // 1 where they shrink with every frame, 0 where they stay (no triggers)
        Lanes slope{}, offset{};  // the envelope segment's, or the level of no segment
        // The positions the common way may read, from … until: floats, so that a position is compared
        // without its conversion; every position of a lane that plays nothing.
        Lanes readFrom{}, readUntil{};
        LaneMask reverse{}, frames{};  // the sample's direction (−1 backwards) and its length
        // The sample each lane reads; a lane that sounds nothing reads a silent frame.
        std::array<const Samples::StereoFrame*, kBankLanes> samples{};
        LaneMask factorEntry{};  // the entries of the decibel table last read, and their factors
        Lanes factor{};
        bool levelFixed = false;  // every lane's segment is flat, its factor read
        // Frames the group's control goes on alone: every lane is held and sounds nothing, or idle (see
        // `Idle`), so until a note, a new setting or a lane's trigger only the countdowns move.
        std::int32_t stillFrames = 0;
    };
    void hold(Tile& tile, std::size_t t, const AudioKernel::Tile& k, std::int64_t position,
              std::uint64_t generation) noexcept;
    void release(Tile& tile, std::size_t t) noexcept;
    void releaseAll(Tile* tiles) noexcept;
    // `m_countingLeast` and `m_fixedLeast` from the held lanes.
    void findHeldLeast() noexcept;
    // The positions of the held lanes that play, as their tile players would publish them.
    void publishPositions(TileUiInfo* uiInfos) const noexcept;
    // The common frame of the lanes set in `lanes`: countdowns and the sample read with its envelope;
    // the sources of every other lane are left 0. `prefetch` asks for the frames ahead.
    // Returns the lanes that sound.
    LaneMask playHeld(std::size_t g, LaneMask lanes, bool prefetch) noexcept;
    // The triggers and the source of one tile by its player.
    void playAlone(Tile& tile, std::size_t t, const FrameParams& all, bool sequenced,
                   std::uint64_t generation) noexcept;
    // The triggers and sources of a frame, the held lanes' and the tile players'; true when every group
    // replays its cycle.
    bool playControl(Tile* tiles, std::size_t count, const FrameParams& all, bool notes,
                     std::uint64_t generation) noexcept;
    // Whether a frame in which every group replays left every tile as the next would leave it: each is
    // held or idle, none plays and none counts down to a trigger.
    bool restsAsleep(std::size_t count) const noexcept;
    // The least of the tiles' results on a frame in which every group replays, and the results, unless
    // `untilNext` is null.
    std::int64_t restingResults(const Tile* tiles, std::size_t count, std::int64_t* untilNext) noexcept;
    // What the tile's frame hands on as the frames until its next trigger.
    std::int64_t resultOf(const Tile& tile, std::size_t t) const noexcept {
        const Control& c = m_control[t / kBankLanes];
        return c.held[t % kBankLanes] ? c.untilNext[t % kBankLanes] : tile.m_result;
    }

    void updateAmounts(std::size_t tile) noexcept;
    // Entry `entry` of the settings of group `g` from its smoothed values, in the lanes of played tiles.
    void deriveSetting(std::size_t g, std::size_t entry) noexcept;
    // One step of row `entry` in every group where it glides; `derive(g)` where it moved a value of a
    // played group.
    template <typename Derive>
    void stepRow(std::size_t entry, Derive derive) noexcept;
    // Calls `visit` with the function that derives the settings of the entry in group g, `derive(g)`.
    template <typename Visit>
    void visitDerivation(std::size_t entry, Visit visit) noexcept;
    // The factors of a row of levels in dB, where the table entry of a lane changed; whether one did.
    bool deriveDecibels(std::size_t g, std::size_t slot, Lanes dB, Lanes& factor) noexcept;
    // Ends the rest of a group, if it rests, and starts looking for settled lanes anew.
    void wake(std::size_t group) noexcept;
    // Which of the three frames compared (see `Rest`) this frame is to the group, or 3 for none: the
    // first three of every 64 frames played, and for a group that has just changed its tiles, the
    // next three.
    std::uint32_t windowStage(std::size_t group) const noexcept {
        const std::uint64_t k = m_frames % 64;
        return k < 3 ? static_cast<std::uint32_t>(k) : ((m_soon >> group) & 1) != 0 ? m_soonStage[group] : 3;
    }
    // After a frame the chain ran, frame `stage` of the three compared: keeps it, marks the lanes
    // settled once their cycle shows, and starts resting once all of the group's have.
    void keepFrame(std::size_t group, std::uint32_t stage) noexcept;
    // Whether the group's frame is one whose `m_heldStable` the rest check reads.
    bool checksStability(std::size_t group) const noexcept;
    // The lanes in which two chain states are the same, bit for bit.
    static LaneMask sameLanes(const Chain& a, const Chain& b) noexcept;
    // Of the group's lanes in `lanes`, those whose filter and DC-blocker states have all decayed below
    // the flush threshold (see `kFlushLevel`), with the change a flush would make to each lane's output.
    LaneMask flushable(std::size_t group, LaneMask lanes, Lanes& change) noexcept;
    // Sets the states of the running groups' silent lanes that are flushable to +0.
    void flushSilence(std::size_t groups) noexcept;
    // Moves tiles between slots so that the lanes still running share as few groups as they fill: a
    // group whose tiles have all settled rests, however many groups the others keep running.
    void regroup() noexcept;
    // Exchanges everything the bank keeps of two slots' tiles, of groups that do not rest.
    void swapSlots(std::size_t a, std::size_t b) noexcept;
    // Puts every tile back into its own slot.
    void restoreOrder() noexcept;
    // `recount`: the kernel plays another number of tiles than the last.
    void takeKernel(const AudioKernel::Tile* kernelTiles, std::size_t count, bool recount) noexcept;
    // The chain of the first `groups` groups; only replays where every one of them rests.
    void runChain(std::size_t groups, bool allResting) noexcept;
    // The frame of a resting group: its cycle's next outputs, and the downsampling phase moved on.
    void replay(std::size_t group) noexcept;
    // The replays of the frames slept (see `m_sleptFrames`), before anything looks at the groups.
    void catchUp() noexcept;
    // The downsampling phase of the crushing lanes moved on by one frame; true per lane where its whole
    // part changed.
    LaneMask advanceDownsample(std::size_t group, LaneMask active) noexcept;

    std::array<Settings, kGroups> m_settings{};
    // Entry e of the tiles' smoothed values, a row of lanes per group.
    struct SmoothedRows {
        Lanes current[kGroups], target[kGroups], increment[kGroups];
    };
    std::array<SmoothedRows, kNumSmoothedPerTile> m_smoothed{};
    // Per entry, bit g: the last step of the row of group g changed a value, or its target or increment
    // changed since. A row whose step changed nothing stays as it is until then, so it is not stepped.
    std::array<std::uint32_t, kNumSmoothedPerTile> m_gliding{};
    std::uint32_t m_glidingEntries = 0;  // bit e: some row of entry e glides
    std::uint32_t m_playedGroups = 0;    // bit g: group g has a tile the processor plays
    static_assert(kGroups <= 32 && kNumSmoothedPerTile < 32);
    // The table entries the levels in dB were last looked up at; a level gliding by a fraction of a
    // decibel per frame reaches the next entry only every few dozen frames.
    static constexpr std::size_t kDecibelEntries = 6;
    std::array<std::array<LaneMask, kDecibelEntries>, kGroups> m_decibelEntries{};
    std::array<LaneMask, kGroups> m_tileLanes{};  // lanes of the tiles the processor plays
    std::array<Chain, kGroups> m_chains;
    std::array<Lanes, kGroups> m_downsamplePhase{};
    // Its whole part, as the last frame of the chain left it (a rest's end takes it anew).
    std::array<Lanes, kGroups> m_downsampleWhole{};
    std::array<TriggerLanes, kGroups> m_triggers;
    // The lanes whose crusher output of this frame equals the values held; known where a lane takes a
    // value or the rest check reads it (see `checksStability`).
    std::array<LaneMask, kGroups> m_heldStable{};
    // This frame's lanes that sound nothing (no sample read, no live input): their decayed states may
    // be flushed. Quiet lanes are those of them not triggered either, in a group whose settings stay.
    std::array<LaneMask, kGroups> m_silentLanes{};
    std::array<LaneMask, kGroups> m_quietLanes{};
    // Lanes whose tail has not been cut since they last sounded or changed their settings.
    std::array<LaneMask, kGroups> m_uncut{};
    // The tails cut lately, as large as they would still sound: they decay with the DC blockers, the
    // slowest part of a tail.
    float m_cutTails = 0.0f;
    std::uint64_t m_frames = 0;         // frames played
    std::uint64_t m_cutTailsFrame = 0;  // the frame `m_cutTails` was last decayed in
    std::array<bool, kGroups> m_settingsMoved{};
    std::array<Rest, kGroups> m_rests{};
    std::array<Lanes, kGroups> m_sourceLeft{}, m_sourceRight{};
    std::array<Outputs, kGroups> m_outputs{};
    // The frame's outputs of each group: its own, or those its cycle replays.
    std::array<const Outputs*, kGroups> m_frameOutputs{};
    std::array<CrusherSettings, kGroups> m_crusherSettings{};
    // Every played lane of the group holds the kernel's crusher settings: a zero crossing changes none.
    std::array<bool, kGroups> m_crusherSettled{};
    std::array<Peaks, kGroups> m_peaks{};
    BusCycle m_busCycle{};
    std::uint64_t m_framesUntilMeters = kMeterFrames;
    // What the tile players need of each kernel tile's source, looked up once per kernel.
    struct SourceInfo {
        const Samples::StereoFrame* samples = nullptr;  // a sample to play, else null
        std::int64_t frames = 0;                        // its length
        std::int64_t shownFrames = 0;                   // Tile::shownFrames
        bool other = false;                             // no sample: live input or nothing
        bool live = false;                              // live input
        bool inert = false;                             // no trigger in the map, not live input
        bool reverse = false;
    };
    // A tile whose kernel tile is inert, that plays nothing and has no note pending repeats the same
    // frame, its trigger result and published position included, until a note comes or the kernel
    // changes: it is skipped. `unpublished` is the first such frame, whose position is still stored.
    enum class Idle : std::uint8_t { no, unpublished, published };
    std::array<Idle, kMaxKernelTiles> m_idle{};
    bool m_sequenced = false;
    std::array<SourceInfo, kMaxKernelTiles> m_sources{};
    std::array<LaneMask, kGroups> m_playedLanes{};     // lanes of tiles below the frame's count
    std::array<LaneMask, kGroups> m_prelistenLanes{};  // lanes of tiles heard in prelisten
    // Tiles out of their own slots: what each tile adds to the buses, as `play` sums them in tile
    // order, by the parity of the frame: a resting group's repeat every second frame.
    Quad m_tileQuads[2][kSlots][2];
    // The selected tiles in order, `m_selectedCount` of them.
    std::array<std::uint8_t, kMaxKernelTiles> m_selectedTiles{};
    std::size_t m_selectedCount = 0;
    std::array<bool, kMaxKernelTiles> m_selected{};
    std::uint32_t m_prelistenGroups = 0;  // bit g: group g has a tile heard in prelisten
    std::uint32_t m_selectedGroups = 0;   // bit g: group g has a selected tile
    std::array<Control, kGroups> m_control{};
    // Per held tile, the trigger phase plus the frames until the next trigger when it was taken in:
    // their sum stays the same while the phase moves on and the distance shrinks.
    std::array<std::int64_t, kMaxKernelTiles> m_phaseAndUntil{};
    // The least frames until the next trigger of the held lanes that count down, and of those whose
    // count stays, or `kNoLane` for none: the first shrinks by one with every frame of the control, as
    // their countdowns do. Stale after a lane was released, until `findHeldLeast` looks again.
    static constexpr std::int64_t kNoLane = std::numeric_limits<std::int64_t>::max();
    std::int64_t m_countingLeast = kNoLane;
    std::int64_t m_fixedLeast = kNoLane;
    bool m_leastStale = false;
    std::int64_t m_previousPosition = std::numeric_limits<std::int64_t>::min();
    // The last frame left every tile as the next would (see `restsAsleep`), and handed on this least.
    bool m_asleep = false;
    std::int64_t m_asleepLeast = 0;
    // Every tile not held is idle and has published its position, and this is the least of their
    // results: they repeat them until a tile leaves the common way or plays alone.
    bool m_idleLeastKnown = false;
    std::int64_t m_idleLeast = 0;
    bool m_metersRaised = false;      // every group rests, both frames of its cycle in the peaks
    std::uint64_t m_sleptFrames = 0;  // frames asleep whose replays the groups have not caught up on
    std::uint64_t m_notesSeen = 0;    // `Tile::notesGiven` when the tiles' flags were last looked at
    // What the crusher settings and played lanes were taken from.
    const AudioKernel::Tile* m_kernelTiles = nullptr;
    std::uint64_t m_kernelGeneration = 0;
    std::size_t m_count = 0;
    Tails m_tails = Tails::flushed;
    // The slot of each tile, and the tile of each slot (a slot past the tiles keeps its own number).
    // Tiles are only exchanged among the slots below the count played, so those hold the played tiles.
    std::array<std::uint8_t, kSlots> m_slotOf{};
    std::array<std::uint8_t, kSlots> m_tileOf{};
    bool m_inOrder = true;  // every tile in its own slot
    // Bit g: group g changed its tiles and compares its next three frames; `m_soonStage[g]` of them.
    std::uint32_t m_soon = 0;
    std::array<std::uint32_t, kGroups> m_soonStage{};
    bool m_regroup = false;  // a lane settled or stopped being so since the last `regroup`
};

}  // namespace Dsp
