#include "dsp/processor/TileBank.h"

#include "dsp/processor/Processor.h"
#include "tools/Decibel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <variant>

namespace Dsp {

namespace {

using P = SmoothedPerTile;

Lanes all(float v) noexcept {
    return broadcast<Lanes>(v);
}

constexpr float kBitReductionThreshold = 1.1920929e-07f;

using Quad = float __attribute__((vector_size(4 * sizeof(float))));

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

}  // namespace

TileBank::TileBank() noexcept {
    for (std::size_t g = 0; g < kGroups; ++g) {
        m_frameOutputs[g] = &m_outputs[g];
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
        }
    }
}

void TileBank::updateAmounts(std::size_t tile) noexcept {
    const std::size_t g = tile / kBankLanes;
    const std::size_t l = tile % kBankLanes;
    TriggerLanes& c = m_triggers[g];
    c.reverbAmount[l] = clampUnit(m_settings[g].reverbFactor[l] + c.reverbSend[l]);
    c.delayAmount[l] = clampUnit(m_settings[g].delayFactor[l] + c.delaySend[l]);
}

void TileBank::takeKernel(const AudioKernel::Tile* kernelTiles, std::size_t count) noexcept {
    for (std::size_t g = 0; g < kGroups; ++g) {
        wake(g);
    }
    m_idle.fill(Idle::no);
    for (std::size_t t = 0; t < kGroups * kBankLanes; ++t) {
        CrusherSettings& c = m_crusherSettings[t / kBankLanes];
        const std::size_t l = t % kBankLanes;
        m_playedLanes[t / kBankLanes][l] = t < count ? -1 : 0;
        m_prelistenLanes[t / kBankLanes][l] = t < count && kernelTiles[t].prelisten ? -1 : 0;
        if (t < count) {
            m_selected[t] = kernelTiles[t].selected;
            const AudioKernel::Tile& k = kernelTiles[t];
            SourceInfo& source = m_sources[t];
            const auto* frames = std::get_if<std::shared_ptr<AudioKernel::Frames>>(&k.source);
            source.samples = frames && *frames ? (*frames)->data() : nullptr;
            source.frames = frames && *frames ? static_cast<std::int64_t>((*frames)->size()) : 0;
            source.shownFrames = Tile::shownFrames(k);
            source.other = frames == nullptr;
            source.live = std::holds_alternative<AudioKernel::LiveInput>(k.source);
            source.inert = k.triggers.empty() && !source.live;
            c.bitReduction[l] = k.bitReduction;
            c.bitReductionOffset[l] = k.bitReductionOffset;
            c.bitReductionScale[l] = 1.0f + 0.499f * k.bitReduction;
            c.downsample[l] = k.downsample;
        }
    }
}

inline LaneMask TileBank::advanceDownsample(std::size_t g, LaneMask active) noexcept {
    const Lanes before = truncate(m_downsamplePhase[g]);
    Lanes phase = m_downsamplePhase[g] + m_chains[g].downsample;
    phase = phase > all(10.0f) ? phase - all(10.0f) : phase;
    m_downsamplePhase[g] = active ? phase : m_downsamplePhase[g];
    return truncate(phase) != before;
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
            const Lanes h = c.highpass[ch].apply(x, p.highpass[0], p.highpass[1], p.highpass[2],
                                                 p.highpass[3], p.highpass[4]);
            a[g][ch] = crossFadeLanes(p.filterOn, p.filterOff, h, x);
            const Lanes d = a[g][ch] * p.drive;
            o.distortionIn[ch] = d;
            z[g][ch] = c.shaperFilter[ch].apply(shapeLanes(d, p.fold, p.asym, p.straight));
        }
    });

    eachRunning([&](std::size_t g, const Settings& p, Chain& c, Outputs& o) {
        const LaneMask played = m_playedLanes[g];

        // Crusher settings change only where the shaped signal crosses zero.
        const Lanes shapedSum = z[g][0] + z[g][1];
        const LaneMask crossing =
            (((shapedSum < Lanes{}) != (c.lastShapedSum < Lanes{})) | ~c.captured) & played;
        if (anyLane(crossing)) {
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
            }
        }
        c.lastShapedSum = shapedSum;

        // The crusher: bit reduction by the exact remainder, then the downsampling hold.
        const LaneMask active = c.bitReduction >= all(kBitReductionThreshold);
        const LaneMask take = active & (advanceDownsample(g, active) | ~c.holding);
        c.holding |= active;

        // The remainder is needed where a lane takes a new value, and on a quiet frame, whose
        // comparison of the held values (bit for bit) decides whether the group may rest.
        const bool quantise = m_quiet[g] || anyLane(take);
        LaneMask stable = ~LaneMask{};
        for (int ch = 0; ch < 2; ++ch) {
            if (quantise) {
                const Lanes r = (z[g][ch] + all(1.0f) + c.bitReductionOffset) * c.bitReductionScale;
                const Lanes remainder = exactRemainderLanes(r, c.bitReduction, c.bitReductionInverse,
                                                            active & played, c.remainderBound);
                const Lanes q = r - remainder - all(1.0f);
                const Lanes clamped = q < all(-1.0f) ? all(-1.0f) : (q > all(1.0f) ? all(1.0f) : q);
                stable &= (MaskOf<Lanes>)clamped == (MaskOf<Lanes>)c.held[ch];
                c.held[ch] = take ? clamped : c.held[ch];
            }
            const Lanes crushed = active ? c.held[ch] : z[g][ch];

            // DC removal, attenuation, distortion cross-fade.
            const Lanes w = c.crushFilter[ch].apply(crushed) * p.attenuate;
            o.distortionOut[ch] = w;
            m[g][ch] = crossFadeLanes(p.distortionOn, p.distortionOff, w, a[g][ch]);
        }
        m_heldStable[g] = !anyLane(active & ~stable);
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
            const Lanes pk =
                c.peak[ch].apply(m[g][ch], p.peak[0], p.peak[1], p.peak[2], p.peak[3], p.peak[4]);
            const Lanes l =
                c.lowpass[ch].apply(pk, p.lowpass[0], p.lowpass[1], p.lowpass[2], p.lowpass[3], p.lowpass[4]);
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
        if (m_quiet[g]) {
            recordQuietFrame(g);
        }
    }
}

void TileBank::replay(std::size_t g) noexcept {
    Rest& rest = m_rests[g];
    advanceDownsample(g, m_chains[g].bitReduction >= all(kBitReductionThreshold));
    m_frameOutputs[g] = &rest.cycleOutputs[rest.next];
    rest.next ^= 1;
}

void TileBank::wake(std::size_t g) noexcept {
    Rest& rest = m_rests[g];
    if (rest.resting) {
        m_chains[g] = rest.cycleStates[rest.next ^ 1];
        rest.resting = false;
    }
    rest.quietRun = 0;
}

void TileBank::recordQuietFrame(std::size_t g) noexcept {
    // Three consecutive frames out of every 64 are kept and compared: a group that never settles
    // exactly (filters can wander in their last bits for ever) costs little, one that does rests
    // within 64 frames.
    Rest& rest = m_rests[g];
    const std::uint64_t k = rest.quietRun++ % 64;
    if (k >= 3) {
        return;
    }
    rest.states[k] = m_chains[g];
    rest.outputs[k] = m_outputs[g];
    rest.heldStable[k] = m_heldStable[g];
    if (k < 2 || !rest.heldStable[1] || !rest.heldStable[2] ||
        std::memcmp(&rest.states[2], &rest.states[0], sizeof(Chain)) != 0) {
        return;
    }
    // The frame after the third repeats the second, the one after that the third, and so on.
    rest.cycleStates[0] = rest.states[1];
    rest.cycleOutputs[0] = rest.outputs[1];
    rest.cycleStates[1] = rest.states[2];
    rest.cycleOutputs[1] = rest.outputs[2];
    rest.next = 0;
    rest.raised = 0;
    rest.resting = true;
}

std::int64_t TileBank::play(Tile* tiles, std::size_t count, const FrameParams& all,
                            std::int64_t* untilNext) noexcept {
    const std::uint64_t generation = all.processor.getKernelGeneration();
    if (count != m_count || all.kernelTiles != m_kernelTiles || generation != m_kernelGeneration) {
        // The peaks so far belong to the tiles of the kernel before.
        publishMeters(all.uiInfos);
        m_count = count;
        m_kernelTiles = all.kernelTiles;
        m_kernelGeneration = generation;
        takeKernel(all.kernelTiles, count);
    }
    const bool sequenced = all.running;
    if (sequenced != m_sequenced) {
        m_sequenced = sequenced;
        m_idle.fill(Idle::no);
    }
    m_quiet.fill(true);

    // Triggers and the sample read, tile by tile.
    for (std::size_t t = 0; t < count; ++t) {
        Tile& tile = tiles[t];
        if (m_idle[t] != Idle::no && !tile.m_manualPending.load(std::memory_order_relaxed)) {
            continue;  // the frame would leave everything as it is
        }
        const AudioKernel::Tile& k = all.kernelTiles[t];
        tile.stageTriggers(k, all.position, sequenced, generation);
        const std::size_t g = t / kBankLanes;
        const std::size_t l = t % kBankLanes;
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
            m_quiet[g] = false;
        }
        F2 source{};
        if (info.live) {
            source = tile.sourceFrame(k, all.processor);
        } else if (tile.m_playing && info.samples) {
            source = tile.sampleFrame(k, info.samples, info.frames, generation);
        }
        m_sourceLeft[g][l] = source[0];
        m_sourceRight[g][l] = source[1];
        m_idle[t] = info.inert && !tile.m_playing && !tile.m_triggered ? Idle::unpublished : Idle::no;
    }

    const std::size_t groups = (count + kBankLanes - 1) / kBankLanes;
    for (std::size_t g = 0; g < groups; ++g) {
        if (m_settingsMoved[g]) {
            m_quiet[g] = false;
            m_settingsMoved[g] = false;
        }
        if (!m_quiet[g]) {
            wake(g);
        }
    }
    // Whether every group replays its cycle this frame: then the tiles' whole contribution to the
    // buses repeats every second frame (see `BusCycle`).
    bool allResting = true;
    for (std::size_t g = 0; g < groups; ++g) {
        allResting &= m_rests[g].resting;
    }
    runChain(groups, allResting);

    // Meters: the running peaks, per lane as `PeakCell::raise` keeps them (a NaN never raises). Lanes
    // past the count are never published, and a new count publishes and clears all lanes first.
    for (std::size_t g = 0; g < groups; ++g) {
        Rest& rest = m_rests[g];
        if (rest.resting) {
            // Both frames of the cycle are in the peaks already: raising them again changes nothing.
            if (rest.raised == 2) {
                continue;
            }
            ++rest.raised;
        }
        const Outputs& o = *m_frameOutputs[g];
        Peaks& peaks = m_peaks[g];
        const auto keep = [](Lanes& peak, Lanes value) {
            const Lanes v = absolute(value);
            peak = v > peak ? v : peak;
        };
        for (int ch = 0; ch < 2; ++ch) {
            keep(peaks.post[ch], o.post[ch]);
            keep(peaks.distortionIn[ch], o.distortionIn[ch]);
            keep(peaks.distortionOut[ch], o.distortionOut[ch]);
        }
    }
    // Counted from the first frame, whatever else publishes: a reader once per period sees every
    // frame of it.
    if (--m_framesUntilMeters == 0) {
        m_framesUntilMeters = kMeterFrames;
        publishMeters(all.uiInfos);
    }

    // Buses and positions, in tile order so the buses sum exactly as tile after tile would. The sums
    // stay in registers: the published positions are stores the compiler could not tell apart from
    // the caller's buses.
    MixBuses buses = all.buses;
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    if (!allResting) {
        m_busCycle.replayedFrames = 0;
    } else {
        BusCycle::Entry& entry = m_busCycle.entries[m_busCycle.replayedFrames++ % 2];
        if (m_busCycle.replayedFrames > 2 && entry.before == BusCycle::sums(buses)) {
            // No tile plays, so none moves its position or publishes another one; only the frames
            // until the next trigger are left to hand on.
            for (std::size_t t = 0; t < count; ++t) {
                least = std::min(least, tiles[t].m_result);
            }
            if (untilNext != nullptr) {
                for (std::size_t t = 0; t < count; ++t) {
                    untilNext[t] = tiles[t].m_result;
                }
            }
            BusCycle::store(entry.after, all.buses);
            return least;
        }
        entry.before = BusCycle::sums(buses);
    }
    // Each tile's contribution as two quads, laid out as the buses are: (main, delay send) and
    // (reverb send, prelisten). The sums run tile after tile, a lane per bus channel.
    Quad mainDelay, reverbPrelisten;
    std::memcpy(&mainDelay, &buses.main, sizeof mainDelay);
    std::memcpy(&reverbPrelisten, &buses.reverbSend, sizeof reverbPrelisten);
    F2 selection = toF2(buses.selection);
    const Lanes none = broadcast<Lanes>(-0.0f);  // adds nothing, not even to a −0
    std::int64_t* results = untilNext != nullptr ? untilNext : m_results.data();
    for (std::size_t g = 0; g < groups; ++g) {
        const Outputs& o = *m_frameOutputs[g];
        const LaneMask prelisten = m_prelistenLanes[g];
        Quad first[kBankLanes], second[kBankLanes];
        transposeQuads(o.post[0], o.post[1], o.delay[0], o.delay[1], first);
        transposeQuads(o.reverb[0], o.reverb[1], prelisten ? o.pre[0] : none, prelisten ? o.pre[1] : none,
                       second);
        const std::size_t lanes = std::min(kBankLanes, count - g * kBankLanes);
        for (std::size_t l = 0; l < lanes; ++l) {
            const std::size_t t = g * kBankLanes + l;
            mainDelay += first[l];
            reverbPrelisten += second[l];
            if (m_selected[t]) {
                selection += __builtin_shufflevector(first[l], first[l], 0, 1);
            }
            std::int64_t result;
            if (m_idle[t] == Idle::published) {
                result = tiles[t].m_result;
            } else {
                result = tiles[t].stageAdvance(m_sources[t].shownFrames, all.running, all.uiInfos + t);
                m_idle[t] = m_idle[t] == Idle::unpublished ? Idle::published : Idle::no;
            }
            results[t] = result;
            least = std::min(least, result);
        }
    }
    std::memcpy(static_cast<void*>(&buses.main), &mainDelay, sizeof mainDelay);
    std::memcpy(static_cast<void*>(&buses.reverbSend), &reverbPrelisten, sizeof reverbPrelisten);
    buses.selection = toFrame(selection);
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
            const Peaks& peaks = m_peaks[t / kBankLanes];
            const std::size_t l = t % kBankLanes;
            TileUiInfo& ui = uiInfos[t];
            ui.level.raise({peaks.post[0][l], peaks.post[1][l]});
            ui.distortionInputLevel.raise({peaks.distortionIn[0][l], peaks.distortionIn[1][l]});
            ui.distortionOutputLevel.raise({peaks.distortionOut[0][l], peaks.distortionOut[1][l]});
        }
    }
    m_peaks.fill(Peaks{});
    for (Rest& rest : m_rests) {
        rest.raised = 0;
    }
}

}  // namespace Dsp
