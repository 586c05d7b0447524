#include "dsp/processor/Tile.h"

#include "dsp/processor/Processor.h"
#include "tools/Decibel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>

namespace Dsp {

namespace {

using P = SmoothedPerTile;

float at(const float* s, SmoothedPerTile entry) noexcept {
    return s[index(entry)];
}

std::int64_t floorMod(std::int64_t value, std::int64_t modulus) noexcept {
    const std::int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

float finiteOrZero(float value) noexcept {
    return std::isfinite(value) ? value : 0.0f;
}

Core::RecordingSource liveSource(AudioKernel::LiveInput input, bool& known) noexcept {
    known = true;
    switch (input) {
        case AudioKernel::LiveInput::Guitar:
            return Core::RecordingSource::Guitar;
        case AudioKernel::LiveInput::Microphone:
            return Core::RecordingSource::Mic;
        case AudioKernel::LiveInput::LineIn:
            return Core::RecordingSource::Line;
    }
    known = false;
    return Core::RecordingSource::Main;
}

// std::trunc for every float, without a library call on targets that lack a rounding instruction.
inline float truncateScalar(float x) noexcept {
    if (std::fabs(x) < 8388608.0f) {  // below 2^23; larger floats are whole already, NaN passes through
        return static_cast<float>(static_cast<std::int32_t>(x));
    }
    return x;
}

// std::fmod(r, step), exactly: the quotient is found in double precision, where q × step and the
// difference are exact for the quotients a bit reducer meets, and corrected by one step if the
// rounded division was off by one. Anything else takes the library's way.
// `inverse` is 1 ÷ step in double precision, computed once per change of the step; the quotient it
// gives may be one off, which the correction below absorbs.
inline float exactRemainder(float r, float step, double inverse) noexcept {
    if (!(step > 0.0f) || !(std::fabs(r) < 1e6f)) {
        return std::fmod(r, step);
    }
    const double q = std::trunc(static_cast<double>(r) * inverse);
    if (!(std::fabs(q) < 16777216.0)) {
        return std::fmod(r, step);
    }
    const double s = step;
    double rem = static_cast<double>(r) - q * s;
    if (r >= 0.0f) {
        if (rem < 0.0) {
            rem += s;
        } else if (rem >= s) {
            rem -= s;
        }
    } else {
        if (rem > 0.0) {
            rem -= s;
        } else if (rem <= -s) {
            rem += s;
        }
    }
    return static_cast<float>(rem);
}

using D2 = double __attribute__((vector_size(16)));
using L2 = long long __attribute__((vector_size(16)));

// exactRemainder on both channels at once, in double lanes and without branches, for the common case;
// false (and nothing written) where a lane needs the library's way, which the caller then takes.
inline bool exactRemainders(F2 r, float step, double inverse, F2& result) noexcept {
    if (!(step > 0.0f) || !(absolute(r)[0] < 1e6f) || !(absolute(r)[1] < 1e6f)) {
        return false;
    }
    const D2 rd = __builtin_convertvector(r, D2);
    // The scalar form takes the library's way for quotients from 2^24 on; below, the truncating
    // conversion through 32-bit integers is exact (one instruction for both lanes on SSE2 and NEON).
    const D2 x = rd * inverse;
    const D2 limit{16777216.0, 16777216.0};
    const L2 inRange = (x < limit) & (x > -limit);
    if (!(inRange[0] && inRange[1])) {
        return false;
    }
    const D2 q = __builtin_convertvector(__builtin_convertvector(x, I2), D2);
    const D2 s{static_cast<double>(step), static_cast<double>(step)};
    const D2 zero{};
    const D2 rem = rd - q * s;
    // Selected, not added as zero, so a remainder of −0 keeps its sign as in the scalar form.
    const D2 ifPositive = rem < zero ? rem + s : (rem >= s ? rem - s : rem);
    const D2 ifNegative = rem > zero ? rem - s : (rem <= -s ? rem + s : rem);
    result = __builtin_convertvector(rd >= zero ? ifPositive : ifNegative, F2);
    return true;
}

float clampUnit(float value) noexcept {
    if (!(value > 0.0f)) {
        return 0.0f;
    }
    return value < 1.0f ? value : 1.0f;
}

}  // namespace

namespace {

// The fitted sine wave shaper on both channels: a triangle of period 8 in d fed through an odd
// polynomial close to sin(π·t), clipping (fold 0) or folding (fold 1) beyond |d| = 2, then bent by the
// asymmetry towards 2y² − 1.
inline F2 shapeInline(F2 d, float fold, float asym) noexcept {
    const F2 u = d / splat(8.0f);
    const F2 v = u - splat(0.25f);
    const F2 n = truncate(v < F2{} ? v - splat(0.5f) : v + splat(0.5f));
    const F2 t = splat(0.5f) - absolute(splat(2.0f) * (v - n));
    const F2 t2 = t * t;
    const F2 sine = t * (splat(3.14159f) + t2 * (splat(-5.13274f) + t2 * splat(2.26548f)));
    const F2 sign = u < F2{} ? splat(-1.0f) : splat(1.0f);
    const F2 folded = sign + splat(fold) * (sine - sign);
    const F2 y = absolute(u) > splat(0.25f) ? folded : sine;
    return splat(1.0f - asym) * y + splat(asym) * (splat(2.0f) * y * y - splat(1.0f));
}

}  // namespace

float shape(float d, float fold, float asym) noexcept {
    return shapeInline(splat(d), fold, asym)[0];
}

float fmodExact(float r, float step) noexcept {
    return exactRemainder(r, step, 1.0 / static_cast<double>(step));
}

float Tile::CachedFactor::get(float level) noexcept {
    if (level != dB) {  // also for a first level, against the NaN it starts with
        dB = level;
        factor = Tools::dBToFactor(level);
    }
    return factor;
}

Tile::Tile(bool isPrelistenPlayer) noexcept : m_isPrelistenPlayer(isPrelistenPlayer) {}

void Tile::setManualTrigger(float gain) noexcept {
    m_manualGain.store(gain, std::memory_order_relaxed);
    m_manualPending.store(true, std::memory_order_release);
}

void Tile::triggerPrelisten(const AudioKernel::Tile& kernelTile) noexcept {
    m_trigger = kernelTile.manualTrigger;
    m_position = static_cast<float>(m_trigger.start);
    m_playing = true;
}

std::int64_t Tile::sequencedTriggers(const AudioKernel::Tile& k, std::int64_t position,
                                     bool& triggered) noexcept {
    const std::int64_t loopLength = k.loopLength > 0 ? k.loopLength : 1;
    const std::int64_t phase = floorMod(position, loopLength);
    const auto& triggers = k.triggers;
    if (triggers.empty()) {
        m_cacheTile = nullptr;
        return loopLength;
    }

    std::map<long, AudioKernel::Trigger>::const_iterator next;
    if (m_cacheTile == &k && (phase == m_cachePhase || phase == m_cachePhase + 1)) {
        next = m_cacheNext;
        if (next != triggers.end() && next->first < phase) {
            ++next;
        }
    } else {
        next = triggers.lower_bound(phase);
    }
    m_cacheTile = &k;
    m_cachePhase = phase;
    m_cacheNext = next;

    if (next == triggers.end()) {
        // The first trigger of the next pass through the loop.
        auto first = triggers.begin();
        if (first->first < 0) {
            first = triggers.lower_bound(0);
        }
        return first == triggers.end() ? loopLength : loopLength - phase + first->first;
    }
    if (next->first == phase) {
        m_trigger = next->second;
        m_position = static_cast<float>(m_trigger.start);
        m_playing = true;
        triggered = true;
        return 0;
    }
    return next->first - phase;
}

F2 Tile::sourceFrame(const DoAudioParams& params) noexcept {
    const AudioKernel::Tile& k = params.kernelTile;
    if (const auto* frames = std::get_if<std::shared_ptr<AudioKernel::Frames>>(&k.source)) {
        if (!m_playing || !*frames) {
            return F2{};
        }
        const auto& samples = **frames;
        const auto n = static_cast<std::int64_t>(samples.size());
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
        __builtin_prefetch(samples.data() + (k.reverse ? at - std::min<std::size_t>(at, 32) : at + 32));
        float level = -60.0f;
        for (const auto& segment : k.envelope) {
            if (segment.from <= i) {
                level = segment.slope * m_position + segment.offset;
                break;
            }
        }
        const float factor = Tools::dBToFactor(level);
        // A decoded file may hold non-finite values; one of them would poison the filters and the
        // reverb and delay lines for good.
        return F2{finiteOrZero(frame.left), finiteOrZero(frame.right)} * splat(factor);
    }
    if (const auto* input = std::get_if<AudioKernel::LiveInput>(&k.source)) {
        if (m_isPrelistenPlayer) {
            return F2{};
        }
        bool known = false;
        const Core::RecordingSource source = liveSource(*input, known);
        if (!known) {
            return F2{};
        }
        return toF2(params.processor.getLiveInputRecorder().getLast(source));
    }
    return F2{};
}

inline bool Tile::advanceDownsample() noexcept {
    const float before = truncateScalar(m_downsamplePhase);
    m_downsamplePhase += m_chain.downsample;
    if (m_downsamplePhase > 10.0f) {
        m_downsamplePhase -= 10.0f;
    }
    return truncateScalar(m_downsamplePhase) != before;
}

F2 Tile::crush(F2 z) noexcept {
    if (!(m_chain.bitReduction >= kBitReductionThreshold)) {
        m_heldStable = true;
        return z;
    }
    const float step = m_chain.bitReduction;
    const F2 r = (z + splat(1.0f) + splat(m_chain.bitReductionOffset)) * splat(1.0f + 0.499f * step);
    const double inverse = m_chain.bitReductionInverse;
    F2 remainder;
    if (!exactRemainders(r, step, inverse, remainder)) {
        remainder = F2{exactRemainder(r[0], step, inverse), exactRemainder(r[1], step, inverse)};
    }
    const F2 q = r - remainder - splat(1.0f);
    const F2 clamped = q < splat(-1.0f) ? splat(-1.0f) : (q > splat(1.0f) ? splat(1.0f) : q);

    if (advanceDownsample() || !m_chain.holding) {
        m_chain.held = clamped;
        m_chain.holding = true;
    }
    // Whether or not the phase would have let the value through, the held one stays.
    m_heldStable = std::memcmp(&clamped, &m_chain.held, sizeof clamped) == 0;
    return m_chain.held;
}

// The frame is computed in stages. `doAudio` runs them back to back for one tile; `doAudioAll` runs
// each stage over all tiles before the next one. The arithmetic is the same, but the long chain of
// dependent operations of one tile no longer stalls the processor: the short chains of many tiles
// overlap in its out-of-order window, which makes the tile section several times faster.

void Tile::stageSource(const DoAudioParams& params) noexcept {
    const AudioKernel::Tile& k = params.kernelTile;
    const float* s = params.smoothed;
    m_triggered = false;
    m_result = 0;

    // 1, 2: triggers.
    if (params.sequenced && params.running) {
        const std::uint64_t generation = params.processor.getKernelGeneration();
        if (generation != m_cacheGeneration) {
            m_cacheTile = nullptr;
            m_cacheGeneration = generation;
        }
        m_result = sequencedTriggers(k, params.position, m_triggered);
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

    if (quietThisFrame(params) && m_skipping) {
        // The cycle's next frame replays; only the downsampling phase moves on as the crusher would.
        if (m_chain.bitReduction >= kBitReductionThreshold) {
            advanceDownsample();
        }
        return;
    }

    // 3, 4: source and gain.
    m_x = sourceFrame(params) * splat(m_gainFactor.get(at(s, P::gain)));
}

bool Tile::quietThisFrame(const DoAudioParams& params) noexcept {
    const AudioKernel::Tile& k = params.kernelTile;
    const std::uint64_t generation = params.processor.getKernelGeneration();
    m_quietNow = !m_isPrelistenPlayer && !m_playing && !m_triggered && !params.smoothingMoved &&
                 generation == m_quietGeneration && &k == m_quietKernelTile &&
                 !std::holds_alternative<AudioKernel::LiveInput>(k.source);
    if (!m_quietNow) {
        if (m_skipping) {
            // Resume from the state the last replayed frame would have left.
            m_chain = m_cycleStates[m_skipNext ^ 1];
            m_skipping = false;
        }
        m_quietRun = 0;
        m_quietGeneration = generation;
        m_quietKernelTile = &k;
    }
    return m_quietNow;
}

void Tile::recordQuietFrame(const Contribution& contribution) noexcept {
    // Three consecutive frames out of every 64 are kept and compared: a tile that never settles
    // exactly (filters can wander in their last bits for ever) costs little, one that does rests
    // within 64 frames.
    const std::uint64_t k = m_quietRun++ % 64;
    if (k >= 3) {
        return;
    }
    m_quietStates[k] = m_chain;
    m_quietContributions[k] = contribution;
    m_quietHeldStable[k] = m_heldStable;
    if (k < 2 || !m_quietHeldStable[1] || !m_quietHeldStable[2] ||
        std::memcmp(&m_quietStates[2], &m_quietStates[0], sizeof(Chain)) != 0) {
        return;
    }
    // The frame after the third repeats the second, the one after that the third, and so on.
    m_cycleStates[0] = m_quietStates[1];
    m_cycleContributions[0] = m_quietContributions[1];
    m_cycleStates[1] = m_quietStates[2];
    m_cycleContributions[1] = m_quietContributions[2];
    m_skipNext = 0;
    m_skipping = true;
}

void Tile::stageShape(const DoAudioParams& params) noexcept {
    const float* s = params.smoothed;
    // 5: high-pass, cross-faded by the filter switch.
    m_a = crossFade(at(s, P::filterOn), m_chain.highpass.apply(m_x, s + index(P::highpassA1)), m_x);
    // 6, 7, 8: drive, shaper, DC removal.
    m_d = m_a * splat(m_driveFactor.get(at(s, P::drive)));
    m_z = m_chain.shaperFilter.apply(shapeInline(m_d, at(s, P::shaperFold), at(s, P::shaperAsym)));
}

void Tile::stageCrush(const DoAudioParams& params) noexcept {
    const AudioKernel::Tile& k = params.kernelTile;
    const float* s = params.smoothed;
    // 9: crusher settings change only where the shaped signal crosses zero, so a change never clicks.
    const float shapedSum = m_z[0] + m_z[1];
    if ((shapedSum < 0.0f) != (m_chain.lastShapedSum < 0.0f) || !m_chain.captured) {
        if (k.bitReduction != m_chain.bitReduction || !m_chain.captured) {
            m_chain.bitReductionInverse = 1.0 / static_cast<double>(k.bitReduction);
        }
        m_chain.bitReduction = k.bitReduction;
        m_chain.bitReductionOffset = k.bitReductionOffset;
        m_chain.downsample = k.downsample;
        m_chain.captured = true;
    }
    m_chain.lastShapedSum = shapedSum;

    // 10, 11, 12: crusher, DC removal, attenuation, distortion cross-fade.
    m_w = m_chain.crushFilter.apply(crush(m_z)) * splat(m_attenuateFactor.get(at(s, P::attenuate)));
    m_m = crossFade(at(s, P::distortionOn), m_w, m_a);
}

void Tile::stageFilter(const DoAudioParams& params) noexcept {
    const float* s = params.smoothed;
    // 13: peak and low-pass.
    const F2 l =
        m_chain.lowpass.apply(m_chain.peak.apply(m_m, s + index(P::peakA1)), s + index(P::lowpassA1));
    m_f = crossFade(at(s, P::filterOn), l, m_m);
}

std::int64_t Tile::stageOutput(const DoAudioParams& params) noexcept {
    const AudioKernel::Tile& k = params.kernelTile;
    const float* s = params.smoothed;

    Contribution c;
    if (m_skipping) {
        c = m_cycleContributions[m_skipNext];
        m_skipNext ^= 1;
    } else {
        // 14, 15, 16: volume, balance, trigger gains.
        const float balance = at(s, P::balance);
        const F2 balanced{balance > 0.0f ? 1.0f - balance : 1.0f, balance < 0.0f ? 1.0f + balance : 1.0f};
        c.pre = m_f * splat(m_volumeFactor.get(at(s, P::volume))) * balanced *
                F2{m_trigger.gainLeft, m_trigger.gainRight};
        // 17: mute.
        c.post = c.pre * splat(at(s, P::unmuted));
        // 20: sends.
        const float reverbAmount =
            clampUnit(m_reverbSendFactor.get(at(s, P::reverbSend)) + m_trigger.reverbSend);
        c.reverb = splat(reverbAmount) * (c.pre * splat(at(s, P::reverbSendPreMute)) +
                                          c.post * splat(at(s, P::reverbSendPostMute)));
        const float delayAmount = clampUnit(m_delaySendFactor.get(at(s, P::delaySend)) + m_trigger.delaySend);
        c.delay = splat(delayAmount) *
                  (c.pre * splat(at(s, P::delaySendPreMute)) + c.post * splat(at(s, P::delaySendPostMute)));
        c.distortionIn = m_d;
        c.distortionOut = m_w;
        if (m_quietNow) {
            recordQuietFrame(c);
        }
    }
    const F2 pre = c.pre;
    const F2 post = c.post;
    if (k.prelisten) {
        params.buses.prelisten.left += pre[0];
        params.buses.prelisten.right += pre[1];
    }

    // 18: position.
    if (params.running) {
        if (m_playing) {
            m_position += m_trigger.rate;
        }
    } else {
        m_playing = false;
    }

    // 19: UI record.
    if (TileUiInfo* ui = params.uiInfo) {
        ui->level.raise(toFrame(post));
        std::int64_t n = std::numeric_limits<std::int64_t>::max();
        if (const auto* frames = std::get_if<std::shared_ptr<AudioKernel::Frames>>(&k.source)) {
            n = *frames ? static_cast<std::int64_t>((*frames)->size()) : 0;
        }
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
        ui->distortionInputLevel.raise(toFrame(c.distortionIn));
        ui->distortionOutputLevel.raise(toFrame(c.distortionOut));
    }

    // Buses, in tile order.
    params.buses.reverbSend = toFrame(toF2(params.buses.reverbSend) + c.reverb);
    params.buses.delaySend = toFrame(toF2(params.buses.delaySend) + c.delay);
    params.buses.main = toFrame(toF2(params.buses.main) + post);
    if (k.selected) {
        params.buses.selection = toFrame(toF2(params.buses.selection) + post);
    }
    return m_result;
}

std::int64_t Tile::doAudio(const DoAudioParams& params) noexcept {
    stageSource(params);
    if (!m_skipping) {
        stageShape(params);
        stageCrush(params);
        stageFilter(params);
    }
    return stageOutput(params);
}

void Tile::doAudioAll(Tile* tiles, std::size_t count, const AllParams& all, std::int64_t* results) noexcept {
    auto params = [&](std::size_t i) {
        return DoAudioParams{all.processor,      all.buses,       all.smoothed + tileSmoothedOffset(i),
                             all.kernelTiles[i], all.position,    true,
                             all.running,        all.uiInfos + i, all.smoothingMoved};
    };
    for (std::size_t i = 0; i < count; ++i) {
        tiles[i].stageSource(params(i));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!tiles[i].m_skipping) {
            tiles[i].stageShape(params(i));
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!tiles[i].m_skipping) {
            tiles[i].stageCrush(params(i));
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!tiles[i].m_skipping) {
            tiles[i].stageFilter(params(i));
        }
    }
    // Last, in tile order, so the buses sum exactly as tile after tile would.
    for (std::size_t i = 0; i < count; ++i) {
        results[i] = tiles[i].stageOutput(params(i));
    }
}

}  // namespace Dsp
