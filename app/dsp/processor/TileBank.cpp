#include "dsp/processor/TileBank.h"

#include "dsp/processor/Processor.h"
#include "tools/Decibel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <variant>

namespace Dsp {

namespace {

using P = SmoothedPerTile;

Lanes all(float v) noexcept {
    return broadcast<Lanes>(v);
}

// The downsampling phase moved on by `step`, 10 taken off where it passed 10: subtracting +0 elsewhere
// leaves every value, −0 included, as it is.
[[gnu::always_inline]] inline Lanes movedPhase(Lanes phase, Lanes step) noexcept {
    const Lanes moved = phase + step;
    return moved - (Lanes)((LaneMask)(moved > lanesOf<Lanes, 10.0f>()) & (LaneMask)lanesOf<Lanes, 10.0f>());
}

constexpr float kBitReductionThreshold = 1.1920929e-07f;

// `BiquadLanes::apply` on the ring's state, `last` the slot of the last frame's values; coefficients
// a1, a2, b0, b1, b2.
[[gnu::always_inline]] inline Lanes applyBiquad(auto& ring, std::uint32_t last, Lanes x,
                                                const Lanes* c) noexcept {
    const std::uint32_t before = last ^ 1;
    const Lanes y = BiquadLanes<Lanes>::output(x, ring.x[last], ring.x[before], ring.y[last], ring.y[before],
                                               c[0], c[1], c[2], c[3], c[4]);
    ring.x[before] = x;
    ring.y[before] = y;
    return y;
}

// `DCBlocker::apply` on the state, with the offset of the phase: + on phase 0, − on phase 1.
constexpr Lanes kDCOffsets[2] = {Lanes{} + DCBlocker<Lanes>::kDenormalOffset,
                                 Lanes{} - DCBlocker<Lanes>::kDenormalOffset};

[[gnu::always_inline]] inline Lanes applyDC(auto& state, std::uint32_t phase, Lanes in) noexcept {
    const Lanes out =
        DCBlocker<Lanes>::output(in, state.previousInput, state.previousOutput, kDCOffsets[phase]);
    state.previousInput = in;
    state.previousOutput = out;
    return out;
}

// The least float at or above a whole number from 0 to 2^30: a float position p lies at or above it
// exactly where p ≥ n, and below it exactly where p < n. For p ≥ 0 these are the comparisons of p's whole
// part with n.
float atOrAbove(std::int64_t n) noexcept {
    const float f = static_cast<float>(n);
    return static_cast<double>(f) < static_cast<double>(n) ? std::nextafter(f, 2.0f * f) : f;
}

// What a held lane that sounds nothing reads, so the reads of a group need no branch per lane.
constexpr Samples::StereoFrame kSilence{};

// Quad h of a vector of lanes: lanes 4h … 4h + 3.
[[gnu::always_inline]] inline Quad quarter(const Lanes& v, std::size_t h) noexcept {
    Quad q;
    std::memcpy(&q, reinterpret_cast<const char*>(&v) + h * sizeof(Quad), sizeof q);
    return q;
}

// Lane l of four rows, as the quad columns[l] = {a[l], b[l], c[l], d[l]}.
[[gnu::always_inline]] inline void transposeQuads(const Lanes& a, const Lanes& b, const Lanes& c,
                                                  const Lanes& d, Quad* columns) noexcept {
    for (std::size_t h = 0; h < kBankLanes / 4; ++h) {
        const Quad qa = quarter(a, h), qb = quarter(b, h), qc = quarter(c, h), qd = quarter(d, h);
        const Quad ab01 = __builtin_shufflevector(qa, qb, 0, 4, 1, 5);
        const Quad ab23 = __builtin_shufflevector(qa, qb, 2, 6, 3, 7);
        const Quad cd01 = __builtin_shufflevector(qc, qd, 0, 4, 1, 5);
        const Quad cd23 = __builtin_shufflevector(qc, qd, 2, 6, 3, 7);
        columns[4 * h] = __builtin_shufflevector(ab01, cd01, 0, 1, 4, 5);
        columns[4 * h + 1] = __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7);
        columns[4 * h + 2] = __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5);
        columns[4 * h + 3] = __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7);
    }
}

// Whether any group's settings moved, without a branch per group.
bool anyMoved(const std::array<bool, TileBank::kGroups>& moved) noexcept {
    std::uint8_t bytes[TileBank::kGroups];
    std::memcpy(bytes, moved.data(), sizeof bytes);
    std::uint8_t any = 0;
    for (std::uint8_t byte : bytes) {
        any |= byte;
    }
    return any != 0;
}

// Exchanges lane `la` of every vector of `a` with lane `lb` of the same vector of `b`, for structures
// made of vectors of four-byte lanes alone.
template <typename S>
void swapLanes(S& a, std::size_t la, S& b, std::size_t lb) noexcept {
    static_assert(sizeof(S) % sizeof(Lanes) == 0 && std::is_trivially_copyable_v<S>);
    auto* pa = reinterpret_cast<unsigned char*>(&a);
    auto* pb = reinterpret_cast<unsigned char*>(&b);
    for (std::size_t v = 0; v < sizeof(S) / sizeof(Lanes); ++v) {
        unsigned char* x = pa + v * sizeof(Lanes) + la * sizeof(float);
        unsigned char* y = pb + v * sizeof(Lanes) + lb * sizeof(float);
        unsigned char kept[sizeof(float)];
        std::memcpy(kept, x, sizeof kept);
        std::memcpy(x, y, sizeof kept);
        std::memcpy(y, kept, sizeof kept);
    }
}

// The same for lanes of double precision, two to an element.
void swapDoubleLanes(D2* a, std::size_t la, D2* b, std::size_t lb) noexcept {
    auto* x = reinterpret_cast<unsigned char*>(a) + la * sizeof(double);
    auto* y = reinterpret_cast<unsigned char*>(b) + lb * sizeof(double);
    unsigned char kept[sizeof(double)];
    std::memcpy(kept, x, sizeof kept);
    std::memcpy(x, y, sizeof kept);
    std::memcpy(y, kept, sizeof kept);
}

// Whether every lane of a mask is set.
[[gnu::always_inline]] inline bool allLanes(LaneMask mask) noexcept {
    return !anyLane(~mask);
}

int laneCount(LaneMask mask) noexcept {
    int n = 0;
    for (std::size_t l = 0; l < kBankLanes; ++l) {
        n += mask[l] != 0 ? 1 : 0;
    }
    return n;
}

}  // namespace

TileBank::TileBank() noexcept {
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        m_slotOf[slot] = static_cast<std::uint8_t>(slot);
        m_tileOf[slot] = static_cast<std::uint8_t>(slot);
    }
    for (std::size_t g = 0; g < kGroups; ++g) {
        m_frameOutputs[g] = &m_outputs[g];
        m_control[g].samples.fill(&kSilence);
        m_control[g].factorEntry = LaneMask{} - 1;  // no entry of the table
    }
    for (TriggerLanes& trigger : m_triggers) {
        trigger.gainLeft = all(1.0f);
        trigger.gainRight = all(1.0f);
    }
    for (Chain& chain : m_chains) {
        // As a tile player starts: no bit reduction captured yet, the default trigger.
        chain.bitReduction = all(1.0f);
        chain.bitReductionScale = all(1.0f + 0.499f * 1.0f);
        chain.downsample = all(1.0f);
        for (std::size_t h = 0; h < kBankLanes / 2; ++h) {
            chain.bitReductionInverse[h] = D2{1.0, 1.0};
            chain.remainderBound[h] = remainderBound(D2{1.0, 1.0});
            chain.bitReductionStep[h] = D2{1.0, 1.0};
        }
    }
}

void TileBank::updateAmounts(std::size_t tile) noexcept {
    const std::size_t g = m_slotOf[tile] / kBankLanes;
    const std::size_t l = m_slotOf[tile] % kBankLanes;
    TriggerLanes& c = m_triggers[g];
    c.reverbAmount[l] = clampUnit(m_settings[g].reverbFactor[l] + c.reverbSend[l]);
    c.delayAmount[l] = clampUnit(m_settings[g].delayFactor[l] + c.delaySend[l]);
}

void TileBank::takeKernel(const AudioKernel::Tile* kernelTiles, std::size_t count, bool recount) noexcept {
    for (std::size_t g = 0; g < kGroups; ++g) {
        wake(g);
        m_uncut[g] = ~LaneMask{};
        // The crusher settings may change with the kernel: a settled lane may move again.
        m_rests[g].settled = LaneMask{};
        m_rests[g].watched = false;
    }
    if (recount) {
        restoreOrder();
    }
    m_idle.fill(Idle::no);
    m_idleLeastKnown = false;
    m_crusherSettled.fill(false);
    m_prelistenGroups = 0;
    m_selectedGroups = 0;
    m_selectedCount = 0;
    for (std::size_t t = 0; t < count; ++t) {
        if (kernelTiles[t].selected) {
            m_selectedTiles[m_selectedCount++] = static_cast<std::uint8_t>(t);
        }
    }
    for (Control& control : m_control) {
        control.stillFrames = 0;
    }
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const std::size_t t = m_tileOf[slot];
        const std::size_t g = slot / kBankLanes;
        CrusherSettings& c = m_crusherSettings[g];
        const std::size_t l = slot % kBankLanes;
        m_playedLanes[g][l] = t < count ? -1 : 0;
        m_prelistenLanes[g][l] = t < count && kernelTiles[t].prelisten ? -1 : 0;
        if (t < count) {
            m_selected[t] = kernelTiles[t].selected;
            m_selectedGroups |= kernelTiles[t].selected ? 1u << g : 0u;
            m_prelistenGroups |= kernelTiles[t].prelisten ? 1u << g : 0u;
            const AudioKernel::Tile& k = kernelTiles[t];
            SourceInfo& source = m_sources[t];
            const auto* frames = std::get_if<std::shared_ptr<AudioKernel::Frames>>(&k.source);
            source.samples = frames && *frames ? (*frames)->data() : nullptr;
            source.frames = frames && *frames ? static_cast<std::int64_t>((*frames)->size()) : 0;
            source.shownFrames = Tile::shownFrames(k);
            source.other = frames == nullptr;
            source.live = std::holds_alternative<AudioKernel::LiveInput>(k.source);
            source.inert = k.triggers.empty() && !source.live;
            source.reverse = k.reverse;
            c.bitReduction[l] = k.bitReduction;
            c.bitReductionOffset[l] = k.bitReductionOffset;
            c.bitReductionScale[l] = 1.0f + 0.499f * k.bitReduction;
            c.downsample[l] = k.downsample;
        }
    }
}

float TileBank::getPosition(const Tile& tile, std::size_t index) const noexcept {
    const std::size_t slot = m_slotOf[index];
    const Control& c = m_control[slot / kBankLanes];
    return c.held[slot % kBankLanes] ? c.position[slot % kBankLanes] : tile.getPosition();
}

bool TileBank::isPlaying(const Tile& tile, std::size_t index) const noexcept {
    const std::size_t slot = m_slotOf[index];
    const Control& c = m_control[slot / kBankLanes];
    return c.held[slot % kBankLanes] ? c.playing[slot % kBankLanes] != 0 : tile.isPlaying();
}

TileBank::Output TileBank::getOutput(std::size_t tile) const noexcept {
    const std::size_t slot = m_slotOf[tile];
    const std::size_t g = slot / kBankLanes;
    const std::size_t l = slot % kBankLanes;
    const Rest& rest = m_rests[g];
    // Frames slept are replayed only when something needs them (see `catchUp`).
    const Outputs& o = rest.resting && m_sleptFrames > 0
                           ? rest.cycleOutputs[rest.next ^ (m_sleptFrames & 1) ^ 1]
                           : *m_frameOutputs[g];
    const auto pair = [l](const Lanes* v) { return Samples::StereoFrame{v[0][l], v[1][l]}; };
    return {pair(o.pre), pair(o.post), pair(o.reverb), pair(o.delay)};
}

void TileBank::hold(Tile& tile, std::size_t t, const AudioKernel::Tile& k, std::int64_t position,
                    std::uint64_t generation) noexcept {
    const SourceInfo& info = m_sources[t];
    if (!m_sequenced || info.live || (tile.m_playing && info.samples == nullptr)) {
        return;
    }
    constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
    std::int64_t steady = kMost;
    std::int32_t countdown = 0;
    if (!k.triggers.empty()) {
        if (tile.m_cacheTile != &k || tile.m_lastPosition != position) {
            return;
        }
        const std::int64_t loopLength = k.loopLength > 0 ? k.loopLength : 1;
        steady = std::min({tile.m_lastUntilNext - 1, loopLength - 1 - tile.m_lastPhase, kMost});
        countdown = 1;
    }
    if (steady <= 0 || tile.m_result < 0 || tile.m_result > kMost) {
        return;
    }
    // Whole sample positions up to 2^30 convert exactly through 32-bit lanes.
    constexpr std::int64_t kFarthest = std::int64_t{1} << 30;
    float slope = 0.0f;
    float offset = -60.0f;  // no segment: silence, as the player reads it
    std::int64_t from = 0;
    std::int64_t until = 0;
    if (tile.m_playing) {
        if (tile.m_envelopeTile != &k || tile.m_envelopeGeneration != generation) {
            return;
        }
        if (const AudioKernel::EnvelopeSegment* segment = tile.m_envelopeSegment) {
            slope = segment->slope;
            offset = segment->offset;
        }
        from = std::max<std::int64_t>(tile.m_envelopeFrom, 0);
        until = std::min({tile.m_envelopeUntil, info.frames, kFarthest});
        if (from >= until || info.frames > kMost) {
            return;
        }
    }
    Control& c = m_control[m_slotOf[t] / kBankLanes];
    const std::size_t l = m_slotOf[t] % kBankLanes;
    c.position[l] = tile.m_position;
    c.rate[l] = tile.m_trigger.rate;
    c.playing[l] = tile.m_playing ? -1 : 0;
    c.held[l] = -1;
    c.steady[l] = static_cast<std::int32_t>(steady);
    c.untilNext[l] = static_cast<std::int32_t>(tile.m_result);
    c.countdown[l] = countdown;
    c.slope[l] = slope;
    c.offset[l] = offset;
    c.levelFixed = false;
    c.readFrom[l] = tile.m_playing ? atOrAbove(from) : -std::numeric_limits<float>::infinity();
    c.readUntil[l] = tile.m_playing ? atOrAbove(until) : std::numeric_limits<float>::infinity();
    c.reverse[l] = info.reverse ? -1 : 0;
    c.stillFrames = 0;
    c.frames[l] = static_cast<std::int32_t>(std::min(info.frames, kMost));
    c.samples[l] = tile.m_playing ? info.samples : &kSilence;
    m_phaseAndUntil[t] = tile.m_lastPhase + tile.m_lastUntilNext;
    std::int64_t& least = countdown != 0 ? m_countingLeast : m_fixedLeast;
    least = std::min(least, tile.m_result);
}

void TileBank::release(Tile& tile, std::size_t t) noexcept {
    Control& c = m_control[m_slotOf[t] / kBankLanes];
    const std::size_t l = m_slotOf[t] % kBankLanes;
    tile.m_position = c.position[l];
    tile.m_playing = c.playing[l] != 0;
    tile.m_result = c.untilNext[l];
    tile.m_triggered = false;
    if (c.countdown[l] != 0) {
        // As the player's own frames between two triggers would have left it.
        tile.m_lastPosition = m_previousPosition;
        tile.m_lastUntilNext = c.untilNext[l];
        tile.m_lastPhase = m_phaseAndUntil[t] - c.untilNext[l];
        tile.m_cachePhase = tile.m_lastPhase;
    }
    c.held[l] = 0;
    c.stillFrames = 0;
    m_idleLeastKnown = false;
    c.samples[l] = &kSilence;
    c.slope[l] = 0.0f;  // leaves the other lanes' flat levels fixed
    m_leastStale = true;
}

void TileBank::releaseAll(Tile* tiles) noexcept {
    for (std::size_t g = 0; g < kGroups; ++g) {
        if (!anyLane(m_control[g].held)) {
            continue;
        }
        for (std::size_t l = 0; l < kBankLanes; ++l) {
            if (m_control[g].held[l]) {
                const std::size_t t = m_tileOf[g * kBankLanes + l];
                release(tiles[t], t);
            }
        }
    }
    m_countingLeast = m_fixedLeast = kNoLane;
    m_leastStale = false;
}

void TileBank::findHeldLeast() noexcept {
    constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
    LaneMask counting = LaneMask{} + kMost, fixed = LaneMask{} + kMost;
    bool anyCounting = false, anyFixed = false;
    for (std::size_t g = 0; g < (m_count + kBankLanes - 1) / kBankLanes; ++g) {
        const Control& c = m_control[g];
        const LaneMask countingLanes = c.held & (c.countdown != 0);
        const LaneMask fixedLanes = c.held & ~countingLanes;
        anyCounting |= anyLane(countingLanes);
        anyFixed |= anyLane(fixedLanes);
        const LaneMask a = countingLanes ? c.untilNext : LaneMask{} + kMost;
        const LaneMask b = fixedLanes ? c.untilNext : LaneMask{} + kMost;
        counting = a < counting ? a : counting;
        fixed = b < fixed ? b : fixed;
    }
    m_countingLeast = m_fixedLeast = kNoLane;
    for (std::size_t l = 0; l < kBankLanes; ++l) {
        if (anyCounting) {
            m_countingLeast = std::min<std::int64_t>(m_countingLeast, counting[l]);
        }
        if (anyFixed) {
            m_fixedLeast = std::min<std::int64_t>(m_fixedLeast, fixed[l]);
        }
    }
    m_leastStale = false;
}

inline LaneMask TileBank::playHeld(std::size_t g, LaneMask lanes, bool prefetch) noexcept {
    Control& c = m_control[g];
    c.steady -= lanes & c.countdown;  // a set lane is −1; without triggers there is no wrap to wait for
    c.untilNext -= lanes & c.countdown;
    const LaneMask sounding = lanes & c.playing;
    if (!anyLane(sounding)) {
        m_sourceLeft[g] = Lanes{};
        m_sourceRight[g] = Lanes{};
        return sounding;
    }
    // The envelope level and its factor as `Tools::dBToFactor` looks it up: not a number is 0 dB,
    // the rest truncated toward zero within −60 … +90. The level's whole decibel moves slowly: the
    // table is read again only where it moved, and on flat segments (0 × a position the common way
    // reads is 0) the level stays as it was when its lanes were taken in.
    if (!c.levelFixed) {
        const Lanes level = c.slope * c.position + c.offset;
        Lanes dB = level == level ? level : Lanes{};
        dB = lesserOf(greaterOf(dB, all(-60.0f)), all(90.0f));
        const LaneMask entry = __builtin_convertvector(dB, LaneMask) - Tools::Detail::kMinDecibel;
        if (anyLane(entry != c.factorEntry)) {
            alignas(sizeof(LaneMask)) std::int32_t entryLane[kBankLanes];
            std::memcpy(entryLane, &entry, sizeof entry);
            for (std::size_t l = 0; l < kBankLanes; ++l) {
                c.factor[l] = Tools::Detail::g_decibelFactors[entryLane[l]];
            }
            c.factorEntry = entry;
        }
        c.levelFixed = !anyLane((LaneMask)c.slope & std::numeric_limits<std::int32_t>::max());
    }
    // The frame each lane reads, backwards from the end where the sample plays reversed; a lane that
    // sounds nothing reads its first frame, of a sample or of silence.
    const LaneMask whole = __builtin_convertvector(sounding ? c.position : Lanes{}, LaneMask);
    const LaneMask at = sounding ? (whole ^ c.reverse) + (c.reverse & c.frames) : LaneMask{};
    // Read, the lanes that play move on, as the tile players do after their frames; one that plays
    // nothing shows the length of its source, as it did when it was taken in.
    c.position = sounding ? c.position + c.rate : c.position;
    // Lanes are taken apart through memory: a lane of a vector costs more to extract than to load.
    alignas(sizeof(LaneMask)) std::int32_t atLane[kBankLanes];
    std::memcpy(atLane, &at, sizeof at);
    // Left to itself the compiler would take the lanes out of the register one by one.
    __asm__("" : "+m"(atLane));
    Lanes left, right;
    for (std::size_t q = 0; q < kBankLanes / 4; ++q) {
        F2 frames[4];
        for (std::size_t i = 0; i < 4; ++i) {
            std::memcpy(&frames[i], c.samples[4 * q + i] + atLane[4 * q + i], sizeof(F2));
        }
        const Quad low = __builtin_shufflevector(frames[0], frames[1], 0, 1, 2, 3);
        const Quad high = __builtin_shufflevector(frames[2], frames[3], 0, 1, 2, 3);
        const Quad l4 = __builtin_shufflevector(low, high, 0, 2, 4, 6);
        const Quad r4 = __builtin_shufflevector(low, high, 1, 3, 5, 7);
        std::memcpy(reinterpret_cast<char*>(&left) + q * sizeof(Quad), &l4, sizeof l4);
        std::memcpy(reinterpret_cast<char*>(&right) + q * sizeof(Quad), &r4, sizeof r4);
    }
    if (prefetch) {
        // Thirty-six tiles read thirty-six streams, more than the hardware prefetcher follows: ask for
        // the frames a few cache lines ahead in the direction of play, once per line of eight frames.
        const LaneMask back = at - 32;
        const LaneMask ahead = c.reverse ? (back > 0 ? back : LaneMask{}) : at + 32;
        alignas(sizeof(LaneMask)) std::int32_t aheadLane[kBankLanes];
        std::memcpy(aheadLane, &ahead, sizeof ahead);
        for (std::size_t l = 0; l < kBankLanes; ++l) {
            __builtin_prefetch(reinterpret_cast<const char*>(c.samples[l]) +
                               static_cast<std::ptrdiff_t>(aheadLane[l]) * sizeof(Samples::StereoFrame));
        }
    }
    const Lanes factor = c.factor;
    // A decoded file may hold non-finite values (see `Tile::sampleFrame`).
    const Lanes largest = all(std::numeric_limits<float>::max());
    m_sourceLeft[g] = (absolute(left) <= largest ? left : Lanes{}) * factor;
    m_sourceRight[g] = (absolute(right) <= largest ? right : Lanes{}) * factor;
    return sounding;
}

inline LaneMask TileBank::advanceDownsample(std::size_t g, LaneMask active) noexcept {
    const Lanes phase =
        active ? movedPhase(m_downsamplePhase[g], m_chains[g].downsample) : m_downsamplePhase[g];
    m_downsamplePhase[g] = phase;
    const Lanes whole = truncate(phase);
    const LaneMask changed = whole != m_downsampleWhole[g];
    m_downsampleWhole[g] = whole;
    return changed;
}

void TileBank::runChain(std::size_t groups, bool allResting) noexcept {
    if (allResting) {
        for (std::size_t g = 0; g < groups; ++g) {
            replay(g);
        }
        return;
    }
    // Three passes over the groups, each taking every group one stage further: the long chain of
    // dependent operations of one group no longer stalls the processor, the short chains of several
    // groups overlap in its out-of-order window.
    Lanes a[kGroups][2], z[kGroups][2], m[kGroups][2];
    // Whether some group keeps this frame to compare (see `windowStage`): in most frames none does.
    const bool comparing = m_frames % 64 < 3 || m_soon != 0;
    const std::uint32_t phase = chainPhase();
    // Flushing every second frame is enough: the frame between repeats what it repeated before.
    if (m_tails == Tails::flushed && phase == 0) {
        flushSilence(groups);
    }
    const auto eachRunning = [&](auto&& stage) {
        for (std::size_t g = 0; g < groups; ++g) {
            if (!m_rests[g].resting) {
                stage(g, m_settings[g], m_chains[g], m_outputs[g]);
            }
        }
    };
    eachRunning([&](std::size_t g, const Settings& p, Chain& c, Outputs& o) {
        // Source and gain, high-pass cross-faded by the filter switch, drive, shaper, DC removal.
        for (int ch = 0; ch < 2; ++ch) {
            const Lanes x = (ch == 0 ? m_sourceLeft[g] : m_sourceRight[g]) * p.gain;
            const Lanes h = applyBiquad(c.highpass[ch], phase, x, p.highpass);
            a[g][ch] = crossFadeLanes(p.filterOn, p.filterOff, h, x);
            const Lanes d = a[g][ch] * p.drive;
            o.distortionIn[ch] = d;
            z[g][ch] = applyDC(c.shaperFilter[ch], phase, shapeLanes(d, p.fold, p.asym, p.straight));
        }
    });

    eachRunning([&](std::size_t g, const Settings& p, Chain& c, Outputs& o) {
        const LaneMask played = m_playedLanes[g];

        // Crusher settings change only where the shaped signal crosses zero; once every lane holds
        // the kernel's, a crossing changes nothing.
        const Lanes shapedSum = z[g][0] + z[g][1];
        if (!m_crusherSettled[g]) {
            const LaneMask crossing =
                (((shapedSum < Lanes{}) != (c.lastShapedSum < Lanes{})) | ~c.captured) & played;
            if (anyTrue(crossing)) {
                const CrusherSettings& k = m_crusherSettings[g];
                c.bitReduction = crossing ? k.bitReduction : c.bitReduction;
                c.bitReductionOffset = crossing ? k.bitReductionOffset : c.bitReductionOffset;
                c.bitReductionScale = crossing ? k.bitReductionScale : c.bitReductionScale;
                c.downsample = crossing ? k.downsample : c.downsample;
                c.captured |= crossing;
                for (std::size_t h = 0; h < kBankLanes / 2; ++h) {
                    const D2 step{c.bitReduction[2 * h], c.bitReduction[2 * h + 1]};
                    c.bitReductionInverse[h] = D2{1.0, 1.0} / step;
                    c.remainderBound[h] = remainderBound(step);
                    c.bitReductionStep[h] = step;
                }
                // Compared as bits: a −0 is not a +0 to the division.
                const auto same = [](Lanes a, Lanes b) { return (LaneMask)a == (LaneMask)b; };
                const LaneMask taken = c.captured & same(c.bitReduction, k.bitReduction) &
                                       same(c.bitReductionOffset, k.bitReductionOffset) &
                                       same(c.bitReductionScale, k.bitReductionScale) &
                                       same(c.downsample, k.downsample);
                m_crusherSettled[g] = !anyLane(played & ~taken);
            }
        }
        c.lastShapedSum = shapedSum;

        // The crusher: bit reduction by the exact remainder, then the downsampling hold.
        const LaneMask active = c.bitReduction >= lanesOf<Lanes, kBitReductionThreshold>();
        const LaneMask take = active & (advanceDownsample(g, active) | ~c.holding);
        c.holding |= active;

        // The remainder is needed where a lane takes a new value, and on the quiet frames whose
        // comparison of the held values (bit for bit) decides whether the group may rest.
        const bool quantise = (comparing && checksStability(g)) || anyTrue(take);
        LaneMask stable = ~LaneMask{};
        for (int ch = 0; ch < 2; ++ch) {
            if (quantise) {
                const Lanes r =
                    (z[g][ch] + lanesOf<Lanes, 1.0f>() + c.bitReductionOffset) * c.bitReductionScale;
                const Lanes remainder =
                    exactRemainderLanes(r, c.bitReduction, c.bitReductionInverse, active & played,
                                        c.remainderBound, c.bitReductionStep);
                const Lanes q = r - remainder - lanesOf<Lanes, 1.0f>();
                // q < −1 ? −1 : (q > 1 ? 1 : q), a not-a-number passing through
                const Lanes clamped = greaterOf(lanesOf<Lanes, -1.0f>(), lesserOf(lanesOf<Lanes, 1.0f>(), q));
                stable &= (MaskOf<Lanes>)clamped == (MaskOf<Lanes>)c.held[ch];
                c.held[ch] = take ? clamped : c.held[ch];
            }
            const Lanes crushed = active ? c.held[ch] : z[g][ch];

            // DC removal, attenuation, distortion cross-fade.
            const Lanes w = applyDC(c.crushFilter[ch], phase, crushed) * p.attenuate;
            o.distortionOut[ch] = w;
            m[g][ch] = crossFadeLanes(p.distortionOn, p.distortionOff, w, a[g][ch]);
        }
        if (comparing) {
            m_heldStable[g] = ~active | stable;
        }
    });

    for (std::size_t g = 0; g < groups; ++g) {
        if (m_rests[g].resting) {
            replay(g);
            continue;
        }
        const Settings& p = m_settings[g];
        Chain& c = m_chains[g];
        const TriggerLanes& trigger = m_triggers[g];
        Outputs& o = m_outputs[g];
        m_frameOutputs[g] = &o;
        for (int ch = 0; ch < 2; ++ch) {
            // Peak and low-pass, cross-faded by the filter switch.
            const Lanes pk = applyBiquad(c.peak[ch], phase, m[g][ch], p.peak);
            const Lanes l = applyBiquad(c.lowpass[ch], phase, pk, p.lowpass);
            const Lanes f = crossFadeLanes(p.filterOn, p.filterOff, l, m[g][ch]);

            // Volume, balance, trigger gains, mute, sends.
            const Lanes pre = f * p.volume * (ch == 0 ? p.balanceLeft : p.balanceRight) *
                              (ch == 0 ? trigger.gainLeft : trigger.gainRight);
            const Lanes post = pre * p.unmuted;
            o.pre[ch] = pre;
            o.post[ch] = post;
            o.reverb[ch] = trigger.reverbAmount * (pre * p.reverbPre + post * p.reverbPost);
            o.delay[ch] = trigger.delayAmount * (pre * p.delayPre + post * p.delayPost);
        }
        if (comparing) [[unlikely]] {
            if (const std::uint32_t stage = windowStage(g); stage < 3) {
                keepFrame(g, stage);
            }
        }
    }
    // The windows of groups that changed their tiles move on; the first three frames of the 64 are
    // everyone's window anyway.
    if (m_soon != 0) {
        if (m_frames % 64 < 3) {
            m_soon = 0;
        }
        for (std::uint32_t soon = m_soon; soon != 0; soon &= soon - 1) {
            const auto g = static_cast<std::size_t>(std::countr_zero(soon));
            if (++m_soonStage[g] == 3) {
                m_soon &= ~(std::uint32_t{1} << g);
            }
        }
    }
}

void TileBank::catchUp() noexcept {
    if (m_sleptFrames == 0) {
        return;
    }
    const std::uint64_t frames = m_sleptFrames;
    m_sleptFrames = 0;
    for (std::size_t g = 0; g < (m_count + kBankLanes - 1) / kBankLanes; ++g) {
        // The replays of the frames slept, as `replay` makes them one by one.
        Rest& rest = m_rests[g];
        const Chain& c = m_chains[g];
        const LaneMask active = c.bitReduction >= all(kBitReductionThreshold);
        Lanes phase = m_downsamplePhase[g];
        if (!anyLane(~active)) {
            for (std::uint64_t i = 0; i < frames; ++i) {
                phase = movedPhase(phase, c.downsample);
            }
        } else if (anyLane(active)) {
            for (std::uint64_t i = 0; i < frames; ++i) {
                phase = active ? movedPhase(phase, c.downsample) : phase;
            }
        }
        m_downsamplePhase[g] = phase;
        rest.next ^= static_cast<std::uint8_t>(frames & 1);
        m_frameOutputs[g] = &rest.cycleOutputs[rest.next ^ 1];
    }
}

inline void TileBank::replay(std::size_t g) noexcept {
    Rest& rest = m_rests[g];
    // As `advanceDownsample` moves the phase; whether its whole part changed matters to no one here.
    const Chain& c = m_chains[g];
    const Lanes phase = m_downsamplePhase[g];
    m_downsamplePhase[g] =
        c.bitReduction >= all(kBitReductionThreshold) ? movedPhase(phase, c.downsample) : phase;
    m_frameOutputs[g] = &rest.cycleOutputs[rest.next];
    rest.next ^= 1;
}

void TileBank::wake(std::size_t g) noexcept {
    Rest& rest = m_rests[g];
    if (rest.resting) {
        catchUp();
        m_chains[g] = rest.cycleStates[rest.next ^ 1];
        m_downsampleWhole[g] = truncate(m_downsamplePhase[g]);  // moved on by the replays
        rest.resting = false;
        m_crusherSettled[g] = false;  // of the state before
        m_frameOutputs[g] = &m_outputs[g];
    }
}

bool TileBank::checksStability(std::size_t g) const noexcept {
    const std::uint32_t stage = windowStage(g);
    return (stage == 1 || stage == 2) && m_rests[g].open;
}

LaneMask TileBank::sameLanes(const Chain& a, const Chain& b) noexcept {
    // Every vector of four-byte lanes, compared as bits; the values in double precision follow from the
    // bit reduction.
    constexpr std::size_t kVectors = offsetof(Chain, bitReductionInverse) / sizeof(Lanes);
    static_assert(offsetof(Chain, bitReductionInverse) % sizeof(Lanes) == 0);
    LaneMask same = ~LaneMask{};
    for (std::size_t v = 0; v < kVectors; ++v) {
        LaneMask x, y;
        std::memcpy(&x, reinterpret_cast<const unsigned char*>(&a) + v * sizeof(Lanes), sizeof x);
        std::memcpy(&y, reinterpret_cast<const unsigned char*>(&b) + v * sizeof(Lanes), sizeof y);
        same &= x == y;
    }
    return same;
}

void TileBank::keepFrame(std::size_t g, std::uint32_t k) noexcept {
    Rest& rest = m_rests[g];
    const LaneMask quiet = m_quietLanes[g];
    if (k == 0) {
        rest.open = anyLane(quiet);
    }
    if (!rest.open) {
        return;
    }
    rest.states[k] = m_chains[g];
    rest.outputs[k] = m_outputs[g];
    rest.quiet[k] = quiet;
    rest.stable[k] = m_heldStable[g];
    if (k < 2) {
        return;
    }
    // A lane quiet in all three frames whose crusher held its values in the last two, and whose state
    // after the third equals the state after the first: every later frame repeats one of the last two.
    const LaneMask settled = rest.quiet[0] & rest.quiet[1] & rest.quiet[2] & rest.stable[1] & rest.stable[2] &
                             sameLanes(rest.states[2], rest.states[0]);
    if (allLanes(settled)) {
        // The frame after the third repeats the second, the one after that the third, and so on.
        rest.cycleStates[0] = rest.states[1];
        rest.cycleOutputs[0] = rest.outputs[1];
        rest.cycleStates[1] = rest.states[2];
        rest.cycleOutputs[1] = rest.outputs[2];
        rest.next = 0;
        rest.raised = 0;
        rest.transposed = 0;
        rest.resting = true;
        rest.watched = true;
        rest.settled = settled;
        return;
    }
    if (anyLane(settled & ~rest.settled)) {
        rest.settled |= settled;
        rest.watched = true;
        m_regroup = true;
    }
}

LaneMask TileBank::flushable(std::size_t g, LaneMask lanes, Lanes& change) noexcept {
    const Chain& c = m_chains[g];
    // The largest magnitude of each kind of state: the high-pass's, the peak and low-pass filters',
    // and the DC blockers' last outputs. Not their last inputs: those are the signal itself, and a zero
    // there, under a small constant input, would let a blocker pass some 380 times that input as DC.
    Lanes highpass{}, filters{}, blockers{};
    const auto largest = [](Lanes& into, const BiquadRing& ring) {
        into = greaterOf(greaterOf(absolute(ring.x[0]), absolute(ring.x[1])), into);
        into = greaterOf(greaterOf(absolute(ring.y[0]), absolute(ring.y[1])), into);
    };
    for (int ch = 0; ch < 2; ++ch) {
        largest(highpass, c.highpass[ch]);
        largest(filters, c.peak[ch]);
        largest(filters, c.lowpass[ch]);
        blockers = greaterOf(absolute(c.shaperFilter[ch].previousOutput), blockers);
        blockers = greaterOf(absolute(c.crushFilter[ch].previousOutput), blockers);
    }
    // Each kind weighed by the gain from it to the tile's output: the peak and low-pass filters' by
    // the volume, balance and trigger gains after them; the blockers' also by the attenuation of the
    // distortion path they are on; the high-pass's by the drive as well where the distortion is on,
    // as it is heard directly where it is off.
    const Settings& p = m_settings[g];
    const TriggerLanes& trigger = m_triggers[g];
    const Lanes after = p.volume * greaterOf(absolute(p.balanceLeft * trigger.gainLeft),
                                             absolute(p.balanceRight * trigger.gainRight));
    const Lanes distorted = after * p.distortionOn * p.attenuate;
    const Lanes direct = after * p.distortionOff + distorted * p.drive;
    change = greaterOf(greaterOf(filters * after, blockers * distorted), highpass * direct);
    const LaneMask flushed =
        lanes & (change < lanesOf<Lanes, kFlushLevel>()) &
        (greaterOf(greaterOf(highpass, filters), blockers) < lanesOf<Lanes, kFlushCeiling>());
    // A tail too large to flush yet is cut when it is flushed first.
    m_uncut[g] |= lanes & ~flushed;
    return flushed;
}

void TileBank::flushSilence(std::size_t groups) noexcept {
    if (m_cutTails > 0.0f) {
        // Frame by frame, as the blockers decay: the same on every processor.
        const std::uint64_t frames = m_frames - m_cutTailsFrame;
        if (frames >= 8192) {
            m_cutTails = 0.0f;  // below 10⁻⁹ of what it was
        }
        for (std::uint64_t i = 0; i < frames && m_cutTails > 0.0f; ++i) {
            m_cutTails *= DCBlocker<Lanes>::c_hp20A;
        }
    }
    m_cutTailsFrame = m_frames;
    // Bit g: group g has lanes to flush, or to cut.
    std::uint32_t flushing = 0, cuttingGroups = 0;
    LaneMask flushed[kGroups], cutting[kGroups];
    Lanes changes[kGroups];
    for (std::size_t g = 0; g < groups; ++g) {
        if (anyLane(m_silentLanes[g]) && !m_rests[g].resting) {
            flushed[g] = flushable(g, m_silentLanes[g], changes[g]);
            // The first flush since a lane sounded cuts its tail; later ones only take what the DC
            // blockers' alternating offsets left in the last two frames.
            cutting[g] = flushed[g] & m_uncut[g];
            flushing |= anyLane(flushed[g]) ? std::uint32_t{1} << g : 0u;
            cuttingGroups |= anyLane(cutting[g]) ? std::uint32_t{1} << g : 0u;
        }
    }
    if (cuttingGroups != 0) {
        // Tile after tile, whatever their slots, so that every processor cuts the same tails.
        for (std::size_t t = 0; t < kSlots; ++t) {
            const std::size_t g = m_slotOf[t] / kBankLanes;
            const std::size_t l = m_slotOf[t] % kBankLanes;
            if ((cuttingGroups >> g & 1) == 0 || cutting[g][l] == 0) {
                continue;
            }
            if (m_cutTails + changes[g][l] <= kFlushBudget) {
                m_cutTails += changes[g][l];
            } else {
                flushed[g][l] = 0;
            }
        }
        for (std::uint32_t bits = cuttingGroups; bits != 0; bits &= bits - 1) {
            const auto g = static_cast<std::size_t>(std::countr_zero(bits));
            m_uncut[g] &= ~flushed[g];
        }
    }
    for (std::uint32_t bits = flushing; bits != 0; bits &= bits - 1) {
        const auto g = static_cast<std::size_t>(std::countr_zero(bits));
        Chain& c = m_chains[g];
        const auto zero = [lanes = flushed[g]](Lanes& v) { v = (Lanes)((LaneMask)v & ~lanes); };
        for (int ch = 0; ch < 2; ++ch) {
            for (BiquadRing* ring : {&c.highpass[ch], &c.peak[ch], &c.lowpass[ch]}) {
                zero(ring->x[0]);
                zero(ring->x[1]);
                zero(ring->y[0]);
                zero(ring->y[1]);
            }
            zero(c.shaperFilter[ch].previousOutput);
            zero(c.crushFilter[ch].previousOutput);
        }
    }
}

void TileBank::regroup() noexcept {
    m_regroup = false;
    const std::size_t groups = (m_count + kBankLanes - 1) / kBankLanes;
    std::array<LaneMask, kGroups> running{};
    std::array<int, kGroups> runningCount{}, playedCount{};
    for (std::size_t g = 0; g < groups; ++g) {
        running[g] = m_playedLanes[g] & ~m_rests[g].settled;
        runningCount[g] = laneCount(running[g]);
        playedCount[g] = laneCount(m_playedLanes[g]);
    }
    // A running lane of the emptiest group that also has settled lanes moves to the fullest such
    // group, for one of its settled lanes, until at most one group has both.
    for (;;) {
        std::size_t fullest = kGroups, emptiest = kGroups;
        for (std::size_t g = 0; g < groups; ++g) {
            if (runningCount[g] == 0 || runningCount[g] == playedCount[g]) {
                continue;
            }
            if (fullest == kGroups || runningCount[g] > runningCount[fullest]) {
                fullest = g;
            }
            if (emptiest == kGroups || runningCount[g] <= runningCount[emptiest]) {
                emptiest = g;
            }
        }
        if (fullest == emptiest) {
            return;  // none, or one
        }
        std::size_t from = 0, to = 0;
        while (!running[emptiest][from]) {
            ++from;
        }
        while (running[fullest][to] || !m_playedLanes[fullest][to]) {
            ++to;
        }
        swapSlots(emptiest * kBankLanes + from, fullest * kBankLanes + to);
        running[emptiest][from] = 0;
        running[fullest][to] = -1;
        --runningCount[emptiest];
        ++runningCount[fullest];
    }
}

void TileBank::swapSlots(std::size_t a, std::size_t b) noexcept {
    const std::size_t ga = a / kBankLanes, la = a % kBankLanes;
    const std::size_t gb = b / kBankLanes, lb = b % kBankLanes;
    swapLanes(m_settings[ga], la, m_settings[gb], lb);
    for (std::size_t e = 0; e < kNumSmoothedPerTile; ++e) {
        SmoothedRows& rows = m_smoothed[e];
        swapLanes(rows.current[ga], la, rows.current[gb], lb);
        swapLanes(rows.target[ga], la, rows.target[gb], lb);
        swapLanes(rows.increment[ga], la, rows.increment[gb], lb);
        // Both rows step again, and stop where the step changes nothing.
        const std::uint32_t both = (std::uint32_t{1} << ga) | (std::uint32_t{1} << gb);
        if ((m_gliding[e] & both) != 0) {
            m_gliding[e] |= both;
        }
    }
    swapLanes(m_decibelEntries[ga], la, m_decibelEntries[gb], lb);
    swapLanes(m_tileLanes[ga], la, m_tileLanes[gb], lb);
    swapLanes(m_playedLanes[ga], la, m_playedLanes[gb], lb);
    swapLanes(m_prelistenLanes[ga], la, m_prelistenLanes[gb], lb);

    Chain& ca = m_chains[ga];
    Chain& cb = m_chains[gb];
    for (int ch = 0; ch < 2; ++ch) {
        swapLanes(ca.highpass[ch], la, cb.highpass[ch], lb);
        swapLanes(ca.peak[ch], la, cb.peak[ch], lb);
        swapLanes(ca.lowpass[ch], la, cb.lowpass[ch], lb);
        swapLanes(ca.shaperFilter[ch], la, cb.shaperFilter[ch], lb);
        swapLanes(ca.crushFilter[ch], la, cb.crushFilter[ch], lb);
        swapLanes(ca.held[ch], la, cb.held[ch], lb);
    }
    swapLanes(ca.lastShapedSum, la, cb.lastShapedSum, lb);
    swapLanes(ca.bitReduction, la, cb.bitReduction, lb);
    swapLanes(ca.bitReductionOffset, la, cb.bitReductionOffset, lb);
    swapLanes(ca.bitReductionScale, la, cb.bitReductionScale, lb);
    swapLanes(ca.downsample, la, cb.downsample, lb);
    swapLanes(ca.holding, la, cb.holding, lb);
    swapLanes(ca.captured, la, cb.captured, lb);
    swapDoubleLanes(ca.bitReductionInverse, la, cb.bitReductionInverse, lb);
    swapDoubleLanes(ca.remainderBound, la, cb.remainderBound, lb);
    swapDoubleLanes(ca.bitReductionStep, la, cb.bitReductionStep, lb);

    swapLanes(m_downsamplePhase[ga], la, m_downsamplePhase[gb], lb);
    swapLanes(m_downsampleWhole[ga], la, m_downsampleWhole[gb], lb);
    swapLanes(m_triggers[ga], la, m_triggers[gb], lb);
    swapLanes(m_heldStable[ga], la, m_heldStable[gb], lb);
    swapLanes(m_silentLanes[ga], la, m_silentLanes[gb], lb);
    swapLanes(m_quietLanes[ga], la, m_quietLanes[gb], lb);
    swapLanes(m_uncut[ga], la, m_uncut[gb], lb);
    swapLanes(m_sourceLeft[ga], la, m_sourceLeft[gb], lb);
    swapLanes(m_sourceRight[ga], la, m_sourceRight[gb], lb);
    swapLanes(m_outputs[ga], la, m_outputs[gb], lb);
    swapLanes(m_crusherSettings[ga], la, m_crusherSettings[gb], lb);
    swapLanes(m_peaks[ga], la, m_peaks[gb], lb);
    m_crusherSettled[ga] = m_crusherSettled[gb] = false;

    Control& xa = m_control[ga];
    Control& xb = m_control[gb];
    for (auto field : {&Control::position, &Control::rate, &Control::slope, &Control::offset,
                       &Control::readFrom, &Control::readUntil, &Control::factor}) {
        swapLanes(xa.*field, la, xb.*field, lb);
    }
    for (auto field : {&Control::playing, &Control::held, &Control::steady, &Control::untilNext,
                       &Control::countdown, &Control::reverse, &Control::frames, &Control::factorEntry}) {
        swapLanes(xa.*field, la, xb.*field, lb);
    }
    std::swap(xa.samples[la], xb.samples[lb]);
    xa.levelFixed = xb.levelFixed = false;
    xa.stillFrames = xb.stillFrames = 0;

    // Lanes found settled stay so; both groups look for a cycle anew, from the next frame on.
    swapLanes(m_rests[ga].settled, la, m_rests[gb].settled, lb);
    for (std::size_t g : {ga, gb}) {
        m_soon |= std::uint32_t{1} << g;
        m_soonStage[g] = 0;
        m_rests[g].watched = anyLane(m_rests[g].settled);
    }

    std::swap(m_tileOf[a], m_tileOf[b]);
    m_slotOf[m_tileOf[a]] = static_cast<std::uint8_t>(a);
    m_slotOf[m_tileOf[b]] = static_cast<std::uint8_t>(b);
    if (m_inOrder) {
        // In order, the bus sums took the groups' outputs as they are: none was placed.
        for (Rest& rest : m_rests) {
            rest.transposed = 0;
        }
    }
    m_inOrder = true;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        m_inOrder &= m_tileOf[slot] == slot;
    }
    for (std::size_t g : {ga, gb}) {
        const std::uint32_t bit = std::uint32_t{1} << g;
        m_playedGroups = anyLane(m_tileLanes[g]) ? m_playedGroups | bit : m_playedGroups & ~bit;
        m_prelistenGroups = anyLane(m_prelistenLanes[g]) ? m_prelistenGroups | bit : m_prelistenGroups & ~bit;
        bool selected = false;
        for (std::size_t l = 0; l < kBankLanes; ++l) {
            const std::size_t t = m_tileOf[g * kBankLanes + l];
            selected |= t < m_count && m_selected[t];
        }
        m_selectedGroups = selected ? m_selectedGroups | bit : m_selectedGroups & ~bit;
    }
    m_busCycle.replayedFrames = 0;
    m_asleep = false;
}

void TileBank::restoreOrder() noexcept {
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        while (m_tileOf[slot] != slot) {
            swapSlots(slot, m_tileOf[slot]);
        }
    }
}

void TileBank::playAlone(Tile& tile, std::size_t t, const FrameParams& all, bool sequenced,
                         std::uint64_t generation) noexcept {
    const AudioKernel::Tile& k = all.kernelTiles[t];
    m_idleLeastKnown = false;
    tile.stageTriggers(k, all.position, sequenced, generation);
    const std::size_t g = m_slotOf[t] / kBankLanes;
    const std::size_t l = m_slotOf[t] % kBankLanes;
    if (tile.m_triggered) {
        TriggerLanes& c = m_triggers[g];
        c.gainLeft[l] = tile.m_trigger.gainLeft;
        c.gainRight[l] = tile.m_trigger.gainRight;
        c.reverbSend[l] = tile.m_trigger.reverbSend;
        c.delaySend[l] = tile.m_trigger.delaySend;
        updateAmounts(t);
    }
    const SourceInfo& info = m_sources[t];
    if (tile.m_playing || tile.m_triggered || info.live) {
        m_quietLanes[g][l] = 0;
    }
    F2 source{};
    if (info.live) {
        source = tile.sourceFrame(k, all.processor);
    } else if (tile.m_playing && info.samples) {
        source = tile.sampleFrame(k, info.samples, info.frames, generation);
    }
    if (info.live || tile.m_playing) {
        m_silentLanes[g][l] = 0;
    }
    m_sourceLeft[g][l] = source[0];
    m_sourceRight[g][l] = source[1];
    m_idle[t] = info.inert && !tile.m_playing && !tile.m_triggered ? Idle::unpublished : Idle::no;
}

std::int64_t TileBank::restingResults(const Tile* tiles, std::size_t count,
                                      std::int64_t* untilNext) noexcept {
    if (untilNext == nullptr && m_idleLeastKnown && !m_leastStale) {
        return std::min({m_idleLeast, m_countingLeast, m_fixedLeast});
    }
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    std::int64_t idleLeast = std::numeric_limits<std::int64_t>::max();
    bool allIdle = true;
    LaneMask heldLeast = LaneMask{} + std::numeric_limits<std::int32_t>::max();
    bool anyHeld = false;
    const std::size_t groups = (count + kBankLanes - 1) / kBankLanes;
    for (std::size_t g = 0; g < groups; ++g) {
        const Control& c = m_control[g];
        anyHeld |= anyLane(c.held);
        const LaneMask until = c.held ? c.untilNext : LaneMask{} + std::numeric_limits<std::int32_t>::max();
        heldLeast = until < heldLeast ? until : heldLeast;
        if (untilNext == nullptr && !anyLane(m_playedLanes[g] & ~c.held)) {
            continue;
        }
        for (std::size_t slot = g * kBankLanes; slot < std::min(count, (g + 1) * kBankLanes); ++slot) {
            const std::size_t t = m_tileOf[slot];
            const std::int64_t result = resultOf(tiles[t], t);
            least = std::min(least, result);
            if (untilNext != nullptr) {
                untilNext[t] = result;
            }
            if (!c.held[slot % kBankLanes]) {
                allIdle &= m_idle[t] == Idle::published;
                idleLeast = std::min(idleLeast, result);
            }
        }
    }
    for (std::size_t l = 0; anyHeld && l < kBankLanes; ++l) {
        least = std::min<std::int64_t>(least, heldLeast[l]);
    }
    m_idleLeastKnown = allIdle;
    m_idleLeast = idleLeast;
    return least;
}

bool TileBank::playControl(Tile* tiles, std::size_t count, const FrameParams& all, bool notes,
                           std::uint64_t generation) noexcept {
    const bool sequenced = all.running;
    const std::size_t groups = (count + kBankLanes - 1) / kBankLanes;
    // Whether every group replays its cycle this frame: then the tiles' whole contribution to the
    // buses repeats every second frame (see `BusCycle`).
    bool allResting = true;
    // Triggers and the sample read: the held lanes of a group side by side, the others tile by tile.
    for (std::size_t g = 0; g < groups; ++g) {
        Control& control = m_control[g];
        if (control.stillFrames > 0 && !notes && !m_settingsMoved[g]) {
            // As `playHeld` leaves the lanes, all of them going the common way, none of them sounding.
            if (const LaneMask counting = control.held & control.countdown; anyLane(counting)) {
                --control.stillFrames;
                control.steady -= counting;
                control.untilNext -= counting;
            }
            allResting &= m_rests[g].resting;
            continue;
        }
        LaneMask common{}, sounding{};
        bool alone = false;
        if (anyLane(control.held)) {
            LaneMask pending{};
            if (notes) {
                for (std::size_t l = 0; l < kBankLanes; ++l) {
                    if (control.held[l] &&
                        tiles[m_tileOf[g * kBankLanes + l]].m_manualPending.load(std::memory_order_relaxed)) {
                        pending[l] = -1;
                    }
                }
            }
            // A lane that plays nothing reads nothing: any finite position will do (an infinite one, left
            // by a sound that ran away, goes to the tile player, which plays its frames just the same).
            const Lanes p = control.position;
            const LaneMask readable = (p >= control.readFrom) & (p < control.readUntil);
            common = control.held & (control.steady > 0) & readable & ~pending;
            const LaneMask leaving = control.held & ~common;
            if (anyLane(leaving)) {
                for (std::size_t l = 0; l < kBankLanes; ++l) {
                    if (leaving[l]) {
                        const std::size_t t = m_tileOf[g * kBankLanes + l];
                        release(tiles[t], t);
                    }
                }
            }
            sounding = playHeld(g, common, (all.position & 7) == 0);
        }
        m_silentLanes[g] = ~sounding;
        m_quietLanes[g] = m_settingsMoved[g] ? LaneMask{} : ~sounding;
        m_settingsMoved[g] = false;
        if (anyLane(m_playedLanes[g] & ~common)) {
            const std::size_t lanes = std::min(kBankLanes, count - g * kBankLanes);
            for (std::size_t l = 0; l < lanes; ++l) {
                if (common[l]) {
                    continue;
                }
                const std::size_t t = m_tileOf[g * kBankLanes + l];
                if (m_idle[t] != Idle::no &&
                    !(notes && tiles[t].m_manualPending.load(std::memory_order_relaxed))) {
                    continue;  // the frame would leave everything as it is
                }
                playAlone(tiles[t], t, all, sequenced, generation);
                alone = true;
            }
        }
        if (!alone && !anyLane(sounding) && allLanes(m_quietLanes[g])) {
            // The held lanes go on the common way until the first of them may not.
            LaneMask steady =
                control.held ? control.steady : LaneMask{} + std::numeric_limits<std::int32_t>::max();
            std::int32_t least = std::numeric_limits<std::int32_t>::max();
            for (std::size_t l = 0; l < kBankLanes; ++l) {
                least = std::min(least, steady[l]);
            }
            control.stillFrames = least;
        }
        // A lane that is not quiet is no longer settled, and wakes its group.
        const LaneMask noisy = ~m_quietLanes[g];
        m_uncut[g] |= noisy;
        Rest& rest = m_rests[g];
        if (rest.watched && anyLane(noisy)) [[unlikely]] {
            wake(g);
            if (anyLane(rest.settled & noisy)) {
                rest.settled &= ~noisy;
                rest.watched = anyLane(rest.settled);
                m_regroup = true;
            }
        }
        allResting &= rest.resting;
    }
    m_previousPosition = all.position;
    if (m_countingLeast != kNoLane) {
        --m_countingLeast;  // every held lane that counts down went the common way
    }
    return allResting;
}

bool TileBank::restsAsleep(std::size_t count) const noexcept {
    for (std::size_t g = 0; g < (count + kBankLanes - 1) / kBankLanes; ++g) {
        const Control& c = m_control[g];
        if (anyLane(c.playing & c.held) || anyLane(c.countdown & c.held)) {
            return false;
        }
        for (std::size_t slot = g * kBankLanes; slot < std::min(count, (g + 1) * kBankLanes); ++slot) {
            if (!c.held[slot % kBankLanes] && m_idle[m_tileOf[slot]] != Idle::published) {
                return false;
            }
        }
    }
    return true;
}

std::int64_t TileBank::play(Tile* tiles, std::size_t count, const FrameParams& all,
                            std::int64_t* untilNext) noexcept {
    ++m_frames;
    const std::uint64_t generation = all.processor.getKernelGeneration();
    const std::uint64_t notesGiven = Tile::notesGiven();
    // Whether this frame leaves every tile as it is (see `restsAsleep`): nothing changed since the
    // last frame, which found them so.
    const bool asleep = m_asleep && count == m_count && all.kernelTiles == m_kernelTiles &&
                        generation == m_kernelGeneration && all.running && m_sequenced &&
                        all.position == m_previousPosition + 1 && notesGiven == m_notesSeen &&
                        !anyMoved(m_settingsMoved);
    if (count != m_count || all.kernelTiles != m_kernelTiles || generation != m_kernelGeneration) {
        catchUp();  // with the count of the kernel before
        // The peaks so far belong to the tiles of the kernel before.
        publishMeters(all.uiInfos);
        releaseAll(tiles);
        const bool recount = count != m_count;
        m_count = count;
        m_kernelTiles = all.kernelTiles;
        m_kernelGeneration = generation;
        takeKernel(all.kernelTiles, count, recount);
        m_asleep = false;
    }
    const bool sequenced = all.running;
    if (sequenced != m_sequenced) {
        releaseAll(tiles);
        m_sequenced = sequenced;
        m_idle.fill(Idle::no);
        m_idleLeastKnown = false;
        for (Control& control : m_control) {
            control.stillFrames = 0;
        }
        m_asleep = false;
    }
    // The held tiles' frames go the common way only while the position moves on by one.
    const bool stepped = sequenced && all.position == m_previousPosition + 1;
    if (!stepped) {
        releaseAll(tiles);
    }

    // Notes are rare: the tiles' flags are looked at only when one was given since the last look.
    const bool notes = notesGiven != m_notesSeen;
    m_notesSeen = notesGiven;

    const std::size_t groups = (count + kBankLanes - 1) / kBankLanes;
    m_asleep = false;
    bool allResting = true;
    if (asleep) {
        m_previousPosition = all.position;
    } else {
        if (m_regroup) {
            regroup();
        }
        allResting = playControl(tiles, count, all, notes, generation);
    }
    // Asleep, with both frames of every cycle in the peaks, the replays are only counted: the
    // groups catch up when anything needs them.
    const bool counted = (asleep || allResting) && m_metersRaised;
    if (counted) {
        ++m_sleptFrames;
    } else {
        catchUp();
        runChain(groups, allResting);
    }

    // Meters: the running peaks, per lane as `PeakCell::raise` keeps them (a NaN never raises). Lanes
    // past the count are never published, and a new count publishes and clears all lanes first. Each
    // group's are raised where its outputs are summed.
    bool raised = true;
    const auto raisePeaks = [this, &raised](std::size_t g, const Outputs& o) {
        Rest& rest = m_rests[g];
        if (rest.resting) {
            // Both frames of the cycle are in the peaks already: raising them again changes nothing.
            if (rest.raised == 2) {
                return;
            }
            ++rest.raised;
        }
        raised = false;
        Peaks& peaks = m_peaks[g];
        const auto keep = [](Lanes& peak, Lanes value) {
            const Lanes v = absolute(value);
            peak = greaterOf(v, peak);
        };
        for (int ch = 0; ch < 2; ++ch) {
            keep(peaks.post[ch], o.post[ch]);
            keep(peaks.distortionIn[ch], o.distortionIn[ch]);
            keep(peaks.distortionOut[ch], o.distortionOut[ch]);
        }
    };
    // Counted from the first frame, whatever else publishes: a reader once per period sees every
    // frame of it.
    const bool publishing = --m_framesUntilMeters == 0;
    if (publishing) {
        m_framesUntilMeters = kMeterFrames;
    }

    // Buses and results, in tile order so the buses sum exactly as tile after tile would. The sums
    // stay in registers: the tile players' published positions are stores the compiler could not tell
    // apart from the caller's buses.
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    if (!allResting) {
        m_busCycle.replayedFrames = 0;
    } else {
        BusCycle::Entry& entry = m_busCycle.entries[m_busCycle.replayedFrames++ % 2];
        if (m_busCycle.replayedFrames > 2 && entry.before == BusCycle::sums(all.buses)) {
            for (std::size_t g = 0; !counted && g < groups; ++g) {
                raisePeaks(g, *m_frameOutputs[g]);
            }
            m_metersRaised = raised;
            if (publishing) {
                publishMeters(all.uiInfos);
            }
            // No tile plays, so none moves its position or publishes another one; only the frames
            // until the next trigger are left to hand on.
            if (asleep && untilNext == nullptr) {
                least = m_asleepLeast;
            } else {
                least = restingResults(tiles, count, untilNext);
            }
            // The next frame may skip the control of the tiles if it would change nothing: every tile
            // is held or idle, and none plays or counts down to a trigger.
            m_asleep = asleep || restsAsleep(count);
            m_asleepLeast = least;
            BusCycle::store(entry.after, all.buses);
            return least;
        }
        entry.before = BusCycle::sums(all.buses);
    }
    MixBuses buses = all.buses;
    catchUp();  // the sums need this frame's outputs
    // Each tile's contribution as two quads, laid out as the buses are: (main, delay send) and
    // (reverb send, prelisten). The sums run tile after tile, a lane per bus channel.
    Quad mainDelay, reverbPrelisten;
    std::memcpy(&mainDelay, &buses.main, sizeof mainDelay);
    std::memcpy(&reverbPrelisten, &buses.reverbSend, sizeof reverbPrelisten);
    // The selection in the first two lanes, the others taking the delay sends' sums unused.
    Quad selection{buses.selection.left, buses.selection.right, 0.0f, 0.0f};
    const Lanes none = broadcast<Lanes>(-0.0f);  // adds nothing, not even to a −0
    const auto transpose = [&](std::size_t g, const Outputs& o, Quad* first, Quad* second) {
        transposeQuads(o.post[0], o.post[1], o.delay[0], o.delay[1], first);
        if ((m_prelistenGroups >> g & 1) != 0) {
            const LaneMask prelisten = m_prelistenLanes[g];
            transposeQuads(o.reverb[0], o.reverb[1], prelisten ? o.pre[0] : none, prelisten ? o.pre[1] : none,
                           second);
        } else {
            transposeQuads(o.reverb[0], o.reverb[1], none, none, second);
        }
    };
    // Tiles out of their own slots: each tile's quads are put in its place, and summed in tile order
    // after all.
    const std::size_t parity = m_frames & 1;
    const auto place = [&](std::size_t g, std::size_t lanes, const Quad* first, const Quad* second) {
        for (std::size_t l = 0; l < lanes; ++l) {
            Quad* quads = m_tileQuads[parity][m_tileOf[g * kBankLanes + l]];
            quads[0] = first[l];
            quads[1] = second[l];
        }
    };
    const auto eachGroup = [&](auto inOrder) {
        for (std::size_t g = 0; g < groups; ++g) {
            const Outputs& o = *m_frameOutputs[g];
            if (!counted) {
                raisePeaks(g, o);
            }
            Quad first[kBankLanes], second[kBankLanes];
            const std::size_t lanes = std::min(kBankLanes, count - g * kBankLanes);
            if constexpr (decltype(inOrder)::value) {
                transpose(g, o, first, second);
            } else if (Rest& rest = m_rests[g]; !rest.resting) {
                transpose(g, o, first, second);
                place(g, lanes, first, second);
            } else if ((rest.transposed >> parity & 1) == 0) {
                // A resting group's outputs of a parity are the same every second frame: placed once.
                transpose(g, o, first, second);
                place(g, lanes, first, second);
                rest.transposed |= static_cast<std::uint8_t>(1u << parity);
            }
            const auto sum = [&](std::size_t n, bool selected) {
                for (std::size_t l = 0; l < n; ++l) {
                    mainDelay += first[l];
                    reverbPrelisten += second[l];
                    if (selected && m_selected[g * kBankLanes + l]) {
                        selection += first[l];
                    }
                }
            };
            const bool selected = (m_selectedGroups >> g & 1) != 0;
            if constexpr (!decltype(inOrder)::value) {
            } else if (lanes == kBankLanes) {
                sum(kBankLanes, selected);  // unrolled
            } else {
                sum(lanes, selected);
            }

            // Results: the held lanes' least is kept (see `m_countingLeast`), the others come from their tile
            // players, which publish their positions too.
            Control& control = m_control[g];
            const LaneMask held = control.held;
            if (untilNext != nullptr && anyLane(held)) {
                for (std::size_t l = 0; l < lanes; ++l) {
                    if (held[l]) {
                        untilNext[m_tileOf[g * kBankLanes + l]] = control.untilNext[l];
                    }
                }
            }
            if (anyLane(m_playedLanes[g] & ~held)) {
                for (std::size_t l = 0; l < lanes; ++l) {
                    if (held[l]) {
                        continue;
                    }
                    const std::size_t t = m_tileOf[g * kBankLanes + l];
                    std::int64_t result;
                    if (m_idle[t] == Idle::published) {
                        result = tiles[t].m_result;
                    } else {
                        result =
                            tiles[t].stageAdvance(m_sources[t].shownFrames, all.running, all.uiInfos + t);
                        m_idle[t] = m_idle[t] == Idle::unpublished ? Idle::published : Idle::no;
                        hold(tiles[t], t, all.kernelTiles[t], all.position, generation);
                    }
                    if (untilNext != nullptr) {
                        untilNext[t] = result;
                    }
                    least = std::min(least, result);
                }
            }
        }
    };
    if (m_inOrder) {
        eachGroup(std::true_type{});
    } else {
        eachGroup(std::false_type{});
        const Quad(*quads)[2] = m_tileQuads[parity];
        for (std::size_t t = 0; t < count; ++t) {
            mainDelay += quads[t][0];
            reverbPrelisten += quads[t][1];
        }
        for (std::size_t i = 0; i < m_selectedCount; ++i) {
            selection += quads[m_selectedTiles[i]][0];
        }
    }
    m_metersRaised = raised;
    if (publishing) {
        publishMeters(all.uiInfos);
    }
    if (m_leastStale) {
        findHeldLeast();
    }
    least = std::min({least, m_countingLeast, m_fixedLeast});
    std::memcpy(static_cast<void*>(&buses.main), &mainDelay, sizeof mainDelay);
    std::memcpy(static_cast<void*>(&buses.reverbSend), &reverbPrelisten, sizeof reverbPrelisten);
    buses.selection = {selection[0], selection[1]};
    if (allResting) {
        m_busCycle.entries[(m_busCycle.replayedFrames - 1) % 2].after = BusCycle::sums(buses);
    }
    all.buses = buses;
    return least;
}

// The sums, main to selection, are copied as one block.
static_assert(offsetof(MixBuses, selection) - offsetof(MixBuses, main) == 8 * sizeof(float) &&
              sizeof(MixBuses) == 14 * sizeof(float));
// The bus pairs summed as quads lie side by side.
static_assert(offsetof(MixBuses, delaySend) == offsetof(MixBuses, main) + 2 * sizeof(float) &&
              offsetof(MixBuses, prelisten) == offsetof(MixBuses, reverbSend) + 2 * sizeof(float));

TileBank::BusCycle::Sums TileBank::BusCycle::sums(const MixBuses& buses) noexcept {
    Sums sums;
    std::memcpy(sums.data(), &buses.main, sizeof sums);
    return sums;
}

void TileBank::BusCycle::store(const Sums& sums, MixBuses& buses) noexcept {
    std::memcpy(static_cast<void*>(&buses.main), sums.data(), sizeof sums);
}

void TileBank::publishMeters(TileUiInfo* uiInfos) noexcept {
    if (uiInfos != nullptr) {
        for (std::size_t t = 0; t < m_count; ++t) {
            const Peaks& peaks = m_peaks[m_slotOf[t] / kBankLanes];
            const std::size_t l = m_slotOf[t] % kBankLanes;
            TileUiInfo& ui = uiInfos[t];
            ui.level.raise({peaks.post[0][l], peaks.post[1][l]});
            ui.distortionInputLevel.raise({peaks.distortionIn[0][l], peaks.distortionIn[1][l]});
            ui.distortionOutputLevel.raise({peaks.distortionOut[0][l], peaks.distortionOut[1][l]});
        }
    }
    publishPositions(uiInfos);
    m_peaks.fill(Peaks{});
    for (Rest& rest : m_rests) {
        rest.raised = 0;
    }
    m_metersRaised = false;
}

void TileBank::publishPositions(TileUiInfo* uiInfos) const noexcept {
    if (uiInfos == nullptr) {
        return;
    }
    for (std::size_t g = 0; g < (m_count + kBankLanes - 1) / kBankLanes; ++g) {
        const Control& control = m_control[g];
        const LaneMask moving = control.held & control.playing;
        if (!anyLane(moving)) {
            continue;
        }
        // The published position as `Tile::stageAdvance` gives it; −1 for a position too far for the
        // lanes.
        const Lanes p = control.position;
        const Lanes positive = p > Lanes{} ? p : Lanes{};
        const LaneMask far = positive >= broadcast<Lanes>(1073741824.0f);
        const LaneMask whole = __builtin_convertvector(far ? Lanes{} : positive, LaneMask);
        const LaneMask shown = far ? LaneMask{} - 1 : (whole < control.frames ? whole : control.frames);
        for (std::size_t slot = g * kBankLanes; slot < std::min(m_count, (g + 1) * kBankLanes); ++slot) {
            const std::size_t l = slot % kBankLanes;
            if (moving[l] == 0) {
                continue;
            }
            const std::size_t t = m_tileOf[slot];
            std::int64_t position = shown[l];
            if (position < 0) {
                const std::int64_t n = m_sources[t].shownFrames;
                const float far = control.position[l];
                position = std::min(far >= 9.0e18f ? n : static_cast<std::int64_t>(far), n);
            }
            uiInfos[t].position.store(position, std::memory_order_relaxed);
        }
    }
}

}  // namespace Dsp
