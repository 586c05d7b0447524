// The smoothing of the tiles' values and the settings derived from them.

#include "dsp/processor/TileBank.h"

#include "tools/Decibel.h"

#include <array>
#include <bit>

namespace Dsp {

namespace {

using P = SmoothedPerTile;

constexpr std::uint32_t kAllRows = (std::uint32_t{1} << kNumSmoothedPerTile) - 1;

Lanes all(float v) noexcept {
    return broadcast<Lanes>(v);
}

// The table entry of each lane's level as `Tools::dBToFactor` picks it: truncated toward zero,
// clamped to the table, not a number as 0 dB.
LaneMask decibelEntries(Lanes dB) noexcept {
    using Tools::Detail::kMaxDecibel;
    using Tools::Detail::kMinDecibel;
    const Lanes low = all(static_cast<float>(kMinDecibel));
    const Lanes high = all(static_cast<float>(kMaxDecibel));
    Lanes x = dB != dB ? Lanes{} : dB;
    x = x <= low ? low : x;
    x = x >= high ? high : x;
    return __builtin_convertvector(x, LaneMask) - kMinDecibel;
}

// The value limited to 0 … 1 per lane, as `clampUnit`.
Lanes clampUnitLanes(Lanes v) noexcept {
    const Lanes limited = v < all(1.0f) ? v : all(1.0f);
    return v > Lanes{} ? limited : Lanes{};
}

// Which row of the decibel entries a level in dB keeps, or kDecibelEntries for a value of another kind.
constexpr std::size_t decibelSlot(P entry) noexcept {
    switch (entry) {
    case P::volume: return 0;
    case P::gain: return 1;
    case P::reverbSend: return 2;
    case P::delaySend: return 3;
    case P::drive: return 4;
    case P::attenuate: return 5;
    default: return 6;
    }
}

}  // namespace

void TileBank::startSmoothing(std::size_t tiles) noexcept {
    for (std::size_t t = 0; t < kGroups * kBankLanes; ++t) {
        m_tileLanes[t / kBankLanes][t % kBankLanes] = t < tiles ? -1 : 0;
    }
    static constexpr std::array<float, kMaxKernelTiles * kNumSmoothedPerTile> zeros{};
    jumpTo(zeros.data());
}

void TileBank::jumpTo(const float* values) noexcept {
    setTargets(values);
    for (std::size_t g = 0; g < kGroups; ++g) {
        SmoothedRows& rows = m_smoothed[g];
        for (std::size_t e = 0; e < kNumSmoothedPerTile; ++e) {
            rows.current[e] = rows.target[e];
        }
        // Every level is looked up again.
        for (LaneMask& entries : m_decibelEntries[g]) {
            entries = LaneMask{} - 1;
        }
        if (anyLane(m_tileLanes[g])) {
            for (std::size_t e = 0; e < kNumSmoothedPerTile; ++e) {
                deriveSetting(g, e);
            }
        }
    }
}

void TileBank::setTargets(const float* targets) noexcept {
    for (std::size_t t = 0; t < kMaxKernelTiles; ++t) {
        SmoothedRows& rows = m_smoothed[t / kBankLanes];
        const std::size_t l = t % kBankLanes;
        const float* s = targets + t * kNumSmoothedPerTile;
        for (std::size_t e = 0; e < kNumSmoothedPerTile; ++e) {
            rows.target[e][l] = s[e];
        }
    }
    // The next step runs every row once, and keeps running those it moves.
    m_gliding.fill(kAllRows);
}

void TileBank::setIncrements(const float* increments) noexcept {
    for (std::size_t t = 0; t < kMaxKernelTiles; ++t) {
        SmoothedRows& rows = m_smoothed[t / kBankLanes];
        const std::size_t l = t % kBankLanes;
        const float* s = increments + t * kNumSmoothedPerTile;
        for (std::size_t e = 0; e < kNumSmoothedPerTile; ++e) {
            rows.increment[e][l] = s[e];
        }
    }
    m_gliding.fill(kAllRows);
}

void TileBank::smooth() noexcept {
    for (std::size_t g = 0; g < kGroups; ++g) {
        std::uint32_t rows = m_gliding[g];
        if (rows == 0) {
            continue;
        }
        SmoothedRows& r = m_smoothed[g];
        const bool played = anyLane(m_tileLanes[g]);
        while (rows != 0) {
            const auto e = static_cast<std::size_t>(std::countr_zero(rows));
            rows &= rows - 1;
            const Lanes current = r.current[e];
            const Lanes next = smoothingStep(current, r.target[e], r.increment[e]);
            r.current[e] = next;
            // A step that changed no value changes none later either, until the target or the
            // increment changes: the row rests.
            if (!anyLane(next != current)) {
                m_gliding[g] &= ~(std::uint32_t{1} << e);
            }
            // A zero that changed its sign counts here too, so the settings always hold the values.
            if (played && anyLane((LaneMask)next != (LaneMask)current)) {
                deriveSetting(g, e);
            }
        }
    }
}

void TileBank::getSmoothed(std::size_t tile, float* values) const noexcept {
    const SmoothedRows& rows = m_smoothed[tile / kBankLanes];
    const std::size_t l = tile % kBankLanes;
    for (std::size_t e = 0; e < kNumSmoothedPerTile; ++e) {
        values[e] = rows.current[e][l];
    }
}

void TileBank::deriveSetting(std::size_t g, std::size_t e) noexcept {
    Settings& p = m_settings[g];
    const Lanes v = m_smoothed[g].current[e];
    const LaneMask tiles = m_tileLanes[g];
    const Lanes one = all(1.0f);
    const auto set = [tiles](Lanes& setting, Lanes value) { setting = tiles ? value : setting; };
    const auto entry = static_cast<P>(e);
    if (const std::size_t slot = decibelSlot(entry); slot < kDecibelEntries) {
        const LaneMask entries = decibelEntries(v);
        LaneMask& last = m_decibelEntries[g][slot];
        if (!anyLane(entries != last)) {
            return;  // the factors stay
        }
        last = entries;
        Lanes factor;
        for (std::size_t l = 0; l < kBankLanes; ++l) {
            factor[l] = Tools::Detail::g_decibelFactors[entries[l]];
        }
        TriggerLanes& c = m_triggers[g];
        switch (entry) {
        case P::volume: set(p.volume, factor); break;
        case P::gain: set(p.gain, factor); break;
        case P::reverbSend:
            set(p.reverbFactor, factor);
            set(c.reverbAmount, clampUnitLanes(p.reverbFactor + c.reverbSend));
            break;
        case P::delaySend:
            set(p.delayFactor, factor);
            set(c.delayAmount, clampUnitLanes(p.delayFactor + c.delaySend));
            break;
        case P::drive: set(p.drive, factor); break;
        default: set(p.attenuate, factor); break;
        }
        m_settingsMoved[g] = true;
        return;
    }
    switch (entry) {
    case P::balance:
        set(p.balanceLeft, v > Lanes{} ? one - v : one);
        set(p.balanceRight, v < Lanes{} ? one + v : one);
        break;
    case P::reverbSendPreMute: set(p.reverbPre, v); break;
    case P::reverbSendPostMute: set(p.reverbPost, v); break;
    case P::delaySendPreMute: set(p.delayPre, v); break;
    case P::delaySendPostMute: set(p.delayPost, v); break;
    case P::unmuted: set(p.unmuted, v); break;
    case P::lowpassA1:
    case P::lowpassA2:
    case P::lowpassB0:
    case P::lowpassB1:
    case P::lowpassB2: set(p.lowpass[e - index(P::lowpassA1)], v); break;
    case P::peakA1:
    case P::peakA2:
    case P::peakB0:
    case P::peakB1:
    case P::peakB2: set(p.peak[e - index(P::peakA1)], v); break;
    case P::highpassA1:
    case P::highpassA2:
    case P::highpassB0:
    case P::highpassB1:
    case P::highpassB2: set(p.highpass[e - index(P::highpassA1)], v); break;
    case P::shaperFold: set(p.fold, v); break;
    case P::shaperAsym:
        set(p.asym, v);
        set(p.straight, one - v);
        break;
    case P::filterOn:
        set(p.filterOn, v);
        set(p.filterOff, one - v);
        break;
    case P::distortionOn:
        set(p.distortionOn, v);
        set(p.distortionOff, one - v);
        break;
    default: break;
    }
    m_settingsMoved[g] = true;
}

}  // namespace Dsp
