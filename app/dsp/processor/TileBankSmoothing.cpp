// The smoothing of the tiles' values and the settings derived from them.

#include "dsp/processor/TileBank.h"

#include "tools/Decibel.h"

#include <array>
#include <bit>
#include <cstring>

namespace Dsp {

namespace {

using P = SmoothedPerTile;

constexpr std::uint32_t kAllGroups = (std::uint32_t{1} << TileBank::kGroups) - 1;
constexpr std::uint32_t kAllEntries = (std::uint32_t{1} << kNumSmoothedPerTile) - 1;

Lanes all(float v) noexcept {
    return broadcast<Lanes>(v);
}

// Whether every lane of a mask is set.
[[gnu::always_inline]] inline bool allLanes(LaneMask mask) noexcept {
    std::uint64_t words[sizeof mask / sizeof(std::uint64_t)];
    std::memcpy(words, &mask, sizeof mask);
    std::uint64_t all = ~std::uint64_t{0};
    for (std::uint64_t word : words) {
        all &= word;
    }
    return all == ~std::uint64_t{0};
}

// Whether two vectors hold the same bits in every lane.
template <typename V>
[[gnu::always_inline]] inline bool sameBits(V a, V b) noexcept {
    return allLanes((LaneMask)a == (LaneMask)b);
}

// The table entry of each lane's level as `Tools::dBToFactor` picks it: truncated toward zero,
// clamped to the table, not a number as 0 dB.
[[gnu::always_inline]] inline LaneMask decibelEntries(Lanes dB) noexcept {
    using Tools::Detail::kMaxDecibel;
    using Tools::Detail::kMinDecibel;
    const Lanes low = all(static_cast<float>(kMinDecibel));
    const Lanes high = all(static_cast<float>(kMaxDecibel));
    if (allLanes(dB > low && dB < high)) [[likely]] {
        return __builtin_convertvector(dB, LaneMask) - kMinDecibel;
    }
    Lanes x = dB == dB ? dB : Lanes{};
    x = x <= low ? low : x;
    x = x >= high ? high : x;
    return __builtin_convertvector(x, LaneMask) - kMinDecibel;
}

// The value limited to 0 … 1 per lane, as `clampUnit`.
Lanes clampUnitLanes(Lanes v) noexcept {
    const Lanes limited = v < all(1.0f) ? v : all(1.0f);
    return v > Lanes{} ? limited : Lanes{};
}

}  // namespace

void TileBank::startSmoothing(std::size_t tiles) noexcept {
    m_playedGroups = 0;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const bool played = m_tileOf[slot] < tiles;
        m_tileLanes[slot / kBankLanes][slot % kBankLanes] = played ? -1 : 0;
        if (played) {
            m_playedGroups |= std::uint32_t{1} << (slot / kBankLanes);
        }
    }
    static constexpr std::array<float, kMaxKernelTiles * kNumSmoothedPerTile> zeros{};
    jumpTo(zeros.data());
}

void TileBank::jumpTo(const float* values) noexcept {
    setTargets(values);
    // The next step runs every row once, and keeps running those it moves.
    m_gliding.fill(kAllGroups);
    m_glidingEntries = kAllEntries;
    for (std::size_t g = 0; g < kGroups; ++g) {
        for (SmoothedRows& rows : m_smoothed) {
            rows.current[g] = rows.target[g];
        }
        // Every level is looked up again.
        for (LaneMask& entries : m_decibelEntries[g]) {
            entries = LaneMask{} - 1;
        }
        if ((m_playedGroups >> g) & 1) {
            for (std::size_t e = 0; e < kNumSmoothedPerTile; ++e) {
                deriveSetting(g, e);
            }
        }
    }
}

void TileBank::setTargets(const float* targets) noexcept {
    for (std::size_t t = 0; t < kMaxKernelTiles; ++t) {
        const float* s = targets + t * kNumSmoothedPerTile;
        const std::size_t slot = m_slotOf[t];
        for (std::size_t e = 0; e < kNumSmoothedPerTile; ++e) {
            m_smoothed[e].target[slot / kBankLanes][slot % kBankLanes] = s[e];
        }
    }
    // A row already at its new target stays there: unless it is infinite or not a number (the
    // difference is then not a number too, and so is the step), or an increment below zero or not a
    // number moves it off again.
    for (std::size_t e = 0; e < kNumSmoothedPerTile; ++e) {
        const SmoothedRows& r = m_smoothed[e];
        for (std::size_t g = 0; g < kGroups; ++g) {
            const LaneMask stays = r.target[g] - r.current[g] == Lanes{} && r.increment[g] >= Lanes{};
            if (!sameBits(r.target[g], r.current[g]) || !sameBits(stays, LaneMask{} - 1)) {
                m_gliding[e] |= std::uint32_t{1} << g;
            }
        }
        if (m_gliding[e] != 0) {
            m_glidingEntries |= std::uint32_t{1} << e;
        }
    }
}

void TileBank::setIncrements(const float* increments) noexcept {
    for (std::size_t t = 0; t < kMaxKernelTiles; ++t) {
        const float* s = increments + t * kNumSmoothedPerTile;
        const std::size_t slot = m_slotOf[t];
        for (std::size_t e = 0; e < kNumSmoothedPerTile; ++e) {
            m_smoothed[e].increment[slot / kBankLanes][slot % kBankLanes] = s[e];
        }
    }
    m_gliding.fill(kAllGroups);
    m_glidingEntries = kAllEntries;
}

template <typename Derive>
[[gnu::always_inline]] inline void TileBank::stepRow(std::size_t e, Derive derive) noexcept {
    SmoothedRows& r = m_smoothed[e];
    const auto step = [&](std::size_t g) {
        const Lanes current = r.current[g];
        const Lanes next = smoothingStep(current, r.target[g], r.increment[g]);
        r.current[g] = next;
        // Compared as bits: a step that left the row as it was leaves it so until the target or the
        // increment changes, and a zero that changed its sign reaches the settings too.
        if (sameBits(next, current)) {
            m_gliding[e] &= ~(std::uint32_t{1} << g);
        } else if ((m_playedGroups >> g) & 1) {
            derive(g);
            m_settingsMoved[g] = true;
        }
    };
    std::uint32_t groups = m_gliding[e];
    if (groups == kAllGroups) {
        // A knob turned on every tile at once: no search for the gliding groups.
        for (std::size_t g = 0; g < kGroups; ++g) {
            step(g);
        }
    } else {
        while (groups != 0) {
            const auto g = static_cast<std::size_t>(std::countr_zero(groups));
            groups &= groups - 1;
            step(g);
        }
    }
    if (m_gliding[e] == 0) {
        m_glidingEntries &= ~(std::uint32_t{1} << e);
    }
}

void TileBank::smooth() noexcept {
    std::uint32_t entries = m_glidingEntries;
    while (entries != 0) {
        const auto e = static_cast<std::size_t>(std::countr_zero(entries));
        entries &= entries - 1;
        visitDerivation(e, [this, e](auto derive) { stepRow(e, derive); });
    }
}

void TileBank::getSmoothed(std::size_t tile, float* values) const noexcept {
    const std::size_t slot = m_slotOf[tile];
    for (std::size_t e = 0; e < kNumSmoothedPerTile; ++e) {
        values[e] = m_smoothed[e].current[slot / kBankLanes][slot % kBankLanes];
    }
}

void TileBank::deriveSetting(std::size_t g, std::size_t e) noexcept {
    visitDerivation(e, [g](auto derive) { derive(g); });
    m_settingsMoved[g] = true;
}

[[gnu::always_inline]] inline bool TileBank::deriveDecibels(std::size_t g, std::size_t slot, Lanes dB,
                                                            Lanes& factor) noexcept {
    const LaneMask entries = decibelEntries(dB);
    LaneMask& last = m_decibelEntries[g][slot];
    if (sameBits(entries, last)) [[likely]] {
        return false;  // the factors stay
    }
    last = entries;
    Lanes looked;
    for (std::size_t l = 0; l < kBankLanes; ++l) {
        looked[l] = Tools::Detail::g_decibelFactors[entries[l]];
    }
    factor = m_tileLanes[g] ? looked : factor;
    return true;
}

template <typename Visit>
[[gnu::always_inline]] inline void TileBank::visitDerivation(std::size_t e, Visit visit) noexcept {
    const Lanes one = all(1.0f);
    // Only the lanes of played tiles take a setting; the others keep theirs.
    const auto set = [this](std::size_t g, Lanes& setting, Lanes value) {
        setting = m_tileLanes[g] ? value : setting;
    };
    const auto value = [this, e](std::size_t g) { return m_smoothed[e].current[g]; };
    const auto copy = [&](auto field) {
        visit([&, field](std::size_t g) { set(g, m_settings[g].*field, value(g)); });
    };
    const auto decibels = [&](auto field, std::size_t slot) {
        visit([&, field, slot](std::size_t g) { deriveDecibels(g, slot, value(g), m_settings[g].*field); });
    };
    const auto coefficient = [&](auto field, std::size_t i) {
        visit([&, field, i](std::size_t g) { set(g, (m_settings[g].*field)[i], value(g)); });
    };
    const auto complement = [&](auto field, auto rest) {
        visit([&, field, rest](std::size_t g) {
            const Lanes v = value(g);
            set(g, m_settings[g].*field, v);
            set(g, m_settings[g].*rest, one - v);
        });
    };
    // The send amounts follow the factor: clamped sums of the factor and the current trigger's send.
    const auto send = [&](auto factor, auto triggerSend, auto amount, std::size_t slot) {
        visit([&, factor, triggerSend, amount, slot](std::size_t g) {
            Settings& p = m_settings[g];
            if (deriveDecibels(g, slot, value(g), p.*factor)) {
                TriggerLanes& c = m_triggers[g];
                set(g, c.*amount, clampUnitLanes(p.*factor + c.*triggerSend));
            }
        });
    };
    using S = Settings;
    using T = TriggerLanes;
    switch (static_cast<P>(e)) {
    case P::balance:
        visit([&](std::size_t g) {
            const Lanes v = value(g);
            set(g, m_settings[g].balanceLeft, v > Lanes{} ? one - v : one);
            set(g, m_settings[g].balanceRight, v < Lanes{} ? one + v : one);
        });
        break;
    case P::volume: decibels(&S::volume, 0); break;
    case P::gain: decibels(&S::gain, 1); break;
    case P::reverbSend: send(&S::reverbFactor, &T::reverbSend, &T::reverbAmount, 2); break;
    case P::reverbSendPreMute: copy(&S::reverbPre); break;
    case P::reverbSendPostMute: copy(&S::reverbPost); break;
    case P::delaySend: send(&S::delayFactor, &T::delaySend, &T::delayAmount, 3); break;
    case P::delaySendPreMute: copy(&S::delayPre); break;
    case P::delaySendPostMute: copy(&S::delayPost); break;
    case P::unmuted: copy(&S::unmuted); break;
    case P::lowpassA1:
    case P::lowpassA2:
    case P::lowpassB0:
    case P::lowpassB1:
    case P::lowpassB2: coefficient(&S::lowpass, e - index(P::lowpassA1)); break;
    case P::peakA1:
    case P::peakA2:
    case P::peakB0:
    case P::peakB1:
    case P::peakB2: coefficient(&S::peak, e - index(P::peakA1)); break;
    case P::highpassA1:
    case P::highpassA2:
    case P::highpassB0:
    case P::highpassB1:
    case P::highpassB2: coefficient(&S::highpass, e - index(P::highpassA1)); break;
    case P::drive: decibels(&S::drive, 4); break;
    case P::shaperFold: copy(&S::fold); break;
    case P::shaperAsym: complement(&S::asym, &S::straight); break;
    case P::attenuate: decibels(&S::attenuate, 5); break;
    case P::filterOn: complement(&S::filterOn, &S::filterOff); break;
    case P::distortionOn: complement(&S::distortionOn, &S::distortionOff); break;
    }
}

}  // namespace Dsp
