/*
 * Renders one tile a frame at a time: the loop position picks the trigger, the trigger sets where
 * playback starts, and the source frame then runs through shaping, crushing, filtering and gains.
 * The stages hand their signals on through member fields (m_x, m_a, m_d, m_z, m_w, m_m, m_f), so
 * they must run in the order doAudio calls them, once per frame. Trigger search remembers the last
 * map position, so consecutive frames need no new lookup. Crusher settings are held in m_chain and
 * taken over only at chosen moments.
 */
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

// C++ rounds division towards zero, so a negative value leaves a negative remainder; adding the
// modulus brings it into [0, modulus). floorMod(-3, 8) gives 5. The modulus must be positive.
std::int64_t floorMod(std::int64_t value, std::int64_t modulus) noexcept {
    const std::int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// A value outside the listed inputs clears `known`; the Main returned with it is only a filler
// that the caller must ignore.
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
    // The bound also keeps the conversion within int32, beyond which it would be undefined.
    if (std::fabs(x) < 8388608.0f) {  // below 2^23; larger floats are whole already, NaN passes through
        return static_cast<float>(static_cast<std::int32_t>(x));
    }
    return x;
}

}  // namespace

// One value in all lanes through the same lane code as stageShape, so a scalar caller gets the
// same curve.
float shape(float d, float fold, float asym) noexcept {
    return shapeLanes(splat(d), splat(fold), splat(asym), splat(1.0f - asym))[0];
}

float fmodExact(float r, float step) noexcept {
    const D2 inverse = D2{} + 1.0 / static_cast<double>(step);
    return exactRemainderLanes(splat(r), splat(step), &inverse)[0];
}

Tile::Tile(bool isPrelistenPlayer) noexcept : m_isPrelistenPlayer(isPrelistenPlayer) {}

// The gain is stored before the release store of the flag, so a thread that reads the flag with
// acquire also sees the gain. A second call before the flag is consumed replaces the first gain.
void Tile::setManualTrigger(float gain) noexcept {
    m_manualGain.store(gain, std::memory_order_relaxed);
    m_manualPending.store(true, std::memory_order_release);
    s_notesGiven.fetch_add(1, std::memory_order_release);
}

void Tile::triggerPrelisten(const AudioKernel::Tile& kernelTile) noexcept {
    m_trigger = kernelTile.manualTrigger;
    m_position = static_cast<float>(m_trigger.start);
    m_playing = true;
}

// Maps the position into the loop and returns the frames until the next trigger, 0 when one starts
// now. A loop length of zero or less counts as 1, which keeps the modulo defined. `triggered` is
// only ever set to true, so the caller must clear it beforehand.
std::int64_t Tile::searchTriggers(const AudioKernel::Tile& k, std::int64_t position,
                                  bool& triggered) noexcept {
    const std::int64_t loopLength = k.loopLength > 0 ? k.loopLength : 1;
    const std::int64_t phase = floorMod(position, loopLength);
    m_lastPosition = position;
    m_lastPhase = phase;
    m_lastUntilNext = untilNext(k, phase, triggered);
    return m_lastUntilNext;
}

std::int64_t Tile::untilNext(const AudioKernel::Tile& k, std::int64_t phase, bool& triggered) noexcept {
    const std::int64_t loopLength = k.loopLength > 0 ? k.loopLength : 1;
    const auto& triggers = k.triggers;

    AudioKernel::Triggers::const_iterator next;
    // When the phase stands still or moves on by one, the remembered trigger is still the next one
    // or was passed just now, so a single step suffices. With triggers at 4 and 9, phase 5 steps
    // from 4 to 9. Jumps and loop wraps search afresh.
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
        // Phases start at 0, so triggers with negative keys are never reached and are passed over.
        if (first->first < 0) {
            first = triggers.lower_bound(0);
        }
        // In a loop of 8 at phase 6 with the first trigger at 1, the wait is 8 - 6 + 1 = 3 frames.
        return first == triggers.end() ? loopLength : loopLength - phase + first->first;
    }
    // The trigger is copied, as its gains and sends are needed for as long as it sounds. A hit
    // during playback restarts from the new start.
    if (next->first == phase) {
        m_trigger = next->second;
        m_position = static_cast<float>(m_trigger.start);
        m_playing = true;
        triggered = true;
        return 0;
    }
    return next->first - phase;
}

F2 Tile::sourceFrame(const AudioKernel::Tile& k, const Processor& processor) noexcept {
    if (const auto* frames = std::get_if<std::shared_ptr<AudioKernel::Frames>>(&k.source)) {
        if (!m_playing || !*frames) {
            return F2{};
        }
        return sampleFrame(k, (*frames)->data(), static_cast<std::int64_t>((*frames)->size()),
                           processor.getKernelGeneration());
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
        return toF2(processor.getLiveInputRecorder().getLast(source));
    }
    return F2{};
}

void Tile::chooseEnvelopeSegment(const AudioKernel::Tile& k, std::int64_t i,
                                 std::uint64_t generation) noexcept {
    // The first segment, in array order, that starts at or before i; it stays the choice from its
    // start until the earliest start of a segment before it in the array.
    m_envelopeTile = &k;
    m_envelopeGeneration = generation;
    m_envelopeSegment = nullptr;
    m_envelopeFrom = std::numeric_limits<std::int64_t>::min();
    m_envelopeUntil = std::numeric_limits<std::int64_t>::max();
    // With starts 100, 50, 0 in array order and i = 60, the first is still ahead and sets the end
    // to 100, the second is chosen: it holds for 50 up to but not including 100. If none has
    // started, the segment stays null until the earliest start.
    for (const auto& segment : k.envelope) {
        if (segment.from <= i) {
            m_envelopeSegment = &segment;
            m_envelopeFrom = segment.from;
            return;
        }
        m_envelopeUntil = std::min(m_envelopeUntil, segment.from);
    }
}

// True when the whole part of the phase changes, which is when a new value is to be held. From
// phase 0, a downsample of 0.25 first does so on the fourth frame. Wrapping at 10 keeps the phase
// small, so the additions stay precise.
inline bool Tile::advanceDownsample() noexcept {
    const float before = truncateScalar(m_downsamplePhase);
    m_downsamplePhase += m_chain.downsample;
    if (m_downsamplePhase > 10.0f) {
        m_downsamplePhase -= 10.0f;
    }
    return truncateScalar(m_downsamplePhase) != before;
}

F2 Tile::crush(F2 z) noexcept {
    // Written as a negation so that NaN also bypasses the crusher.
    if (!(m_chain.bitReduction >= kBitReductionThreshold)) {
        return z;
    }
    const float step = m_chain.bitReduction;
    // Shifting by 1 moves [-1, 1] above zero before it is cut to multiples of the step. With step
    // 0.5, no offset and z = 0.3, r is about 1.624, the remainder 0.124, and the result 1.5 - 1 =
    // 0.5.
    const F2 r = (z + splat(1.0f) + splat(m_chain.bitReductionOffset)) * splat(1.0f + 0.499f * step);
    const D2 inverse = D2{} + m_chain.bitReductionInverse;
    const F2 remainder = exactRemainderLanes(r, splat(step), &inverse);
    const F2 q = r - remainder - splat(1.0f);
    const F2 clamped = q < splat(-1.0f) ? splat(-1.0f) : (q > splat(1.0f) ? splat(1.0f) : q);

    // advanceDownsample stands first because `||` would otherwise skip it and the phase would miss
    // a frame. Without `holding`, the first crushed frames would repeat an unset value.
    if (advanceDownsample() || !m_chain.holding) {
        m_chain.held = clamped;
        m_chain.holding = true;
    }
    return m_chain.held;
}

// The frame is computed in stages; the tile bank runs the chain's stages for many tiles side by side
// and shares the others.

void Tile::stageShape(const DoAudioParams& params) noexcept {
    const float* s = params.smoothed;
    // 3, 4: source and gain.
    m_x = sourceFrame(params.kernelTile, params.processor) * splat(m_gainFactor.get(at(s, P::gain)));
    // 5: high-pass, cross-faded by the filter switch.
    m_a = crossFade(at(s, P::filterOn), m_chain.highpass.apply(m_x, s + index(P::highpassA1)), m_x);
    // 6, 7, 8: drive, shaper, DC removal.
    m_d = m_a * splat(m_driveFactor.get(at(s, P::drive)));
    const float asym = at(s, P::shaperAsym);
    m_z = m_chain.shaperFilter.apply(
        shapeLanes(m_d, splat(at(s, P::shaperFold)), splat(asym), splat(1.0f - asym)));
}

void Tile::stageCrush(const DoAudioParams& params) noexcept {
    const AudioKernel::Tile& k = params.kernelTile;
    const float* s = params.smoothed;
    // 9: crusher settings change only where the shaped signal crosses zero, so a change never clicks.
    const float shapedSum = m_z[0] + m_z[1];
    // `captured` forces the first capture, as there is no earlier sign to compare with. Zero
    // counts as positive, so during lasting silence new settings wait.
    if ((shapedSum < 0.0f) != (m_chain.lastShapedSum < 0.0f) || !m_chain.captured) {
        // Compared before the old step is overwritten below, so the division runs only when the
        // step changes.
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
    // The other side is m_a, taken before the drive, so switching distortion off bypasses drive,
    // shaper and crusher together.
    m_m = crossFade(at(s, P::distortionOn), m_w, m_a);
}

// The fade uses the same switch as the high-pass in stageShape, and the filters run even when
// faded out, so their states follow the signal.
void Tile::stageFilter(const DoAudioParams& params) noexcept {
    const float* s = params.smoothed;
    // 13: peak and low-pass.
    const F2 l =
        m_chain.lowpass.apply(m_chain.peak.apply(m_m, s + index(P::peakA1)), s + index(P::lowpassA1));
    m_f = crossFade(at(s, P::filterOn), l, m_m);
}

Tile::Contribution Tile::stageGains(const DoAudioParams& params) noexcept {
    const float* s = params.smoothed;
    Contribution c;
    // 14, 15, 16: volume, balance, trigger gains.
    const float balance = at(s, P::balance);
    // Balance only lowers the opposite side: 0.5 gives left 0.5 and right 1, -0.25 gives left 1
    // and right 0.75.
    const F2 balanced{balance > 0.0f ? 1.0f - balance : 1.0f, balance < 0.0f ? 1.0f + balance : 1.0f};
    c.pre = m_f * splat(m_volumeFactor.get(at(s, P::volume))) * balanced *
            F2{m_trigger.gainLeft, m_trigger.gainRight};
    // 17: mute.
    c.post = c.pre * splat(at(s, P::unmuted));
    // 20: sends.
    const float reverbAmount = clampUnit(m_reverbSendFactor.get(at(s, P::reverbSend)) + m_trigger.reverbSend);
    // The pre-mute share lets a muted tile still feed the reverb, while the post-mute share falls
    // silent with it.
    c.reverb = splat(reverbAmount) *
               (c.pre * splat(at(s, P::reverbSendPreMute)) + c.post * splat(at(s, P::reverbSendPostMute)));
    // The tile's send and the trigger's own add up before the clamp, so 0.7 and 0.6 give 1.
    const float delayAmount = clampUnit(m_delaySendFactor.get(at(s, P::delaySend)) + m_trigger.delaySend);
    c.delay = splat(delayAmount) *
              (c.pre * splat(at(s, P::delaySendPreMute)) + c.post * splat(at(s, P::delaySendPostMute)));
    c.distortionIn = m_d;
    c.distortionOut = m_w;
    return c;
}

// A live input has no end, hence the largest value; an empty frames pointer counts as length 0.
std::int64_t Tile::shownFrames(const AudioKernel::Tile& k) noexcept {
    if (const auto* frames = std::get_if<std::shared_ptr<AudioKernel::Frames>>(&k.source)) {
        return *frames ? static_cast<std::int64_t>((*frames)->size()) : 0;
    }
    return std::numeric_limits<std::int64_t>::max();
}

// Triggers come first, so a note starting in this frame already sets the position, gains and sends
// used by the stages after it.
std::int64_t Tile::doAudio(const DoAudioParams& params) noexcept {
    stageTriggers(params.kernelTile, params.position, params.sequenced && params.running,
                  params.processor.getKernelGeneration());
    stageShape(params);
    stageCrush(params);
    stageFilter(params);
    const Contribution c = stageGains(params);
    if (params.uiInfo) {
        params.uiInfo->level.raise(toFrame(c.post));
        params.uiInfo->distortionInputLevel.raise(toFrame(c.distortionIn));
        params.uiInfo->distortionOutputLevel.raise(toFrame(c.distortionOut));
    }
    return stageOutput(params.kernelTile, shownFrames(params.kernelTile), params.running, params.buses,
                       params.uiInfo, c);
}

}  // namespace Dsp
