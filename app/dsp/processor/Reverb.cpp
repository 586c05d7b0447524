/*
 * Computes a stereo reverb one frame at a time. A frame passes through a pre-delay, a low cut, a
 * chain of diffusers and eight delay lines of modulated length that feed back into each other; a
 * mix of the line reads then goes through a chorus and joins the dry signal. The delay memories
 * share one block and one running frame counter. Settings only move target values; the frame code
 * glides the current values towards them, so changes after the first frame come in gradually. The
 * chorus can also run by itself, on a frame number from the caller.
 */
#include "dsp/processor/Reverb.h"

#include "dsp/processor/DenormalGuard.h"
#include "dsp/processor/Filters.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Dsp {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kDiffusion = 0.55f;

// Clamps to [0, 1]; a value that is not a number counts as 0.
float unit(float value) noexcept {
    // Negated on purpose: comparisons with NaN are false, so `value <= 0.0f` would let it through
    // and the last line would turn it into 1.
    if (!(value > 0.0f)) {
        return 0.0f;
    }
    return value < 1.0f ? value : 1.0f;
}

using V4 = float __attribute__((vector_size(4 * sizeof(float))));
using I4 = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));

V4 load(const float* values) noexcept {
    V4 v;
    std::memcpy(&v, values, sizeof v);
    return v;
}

using U4 = std::uint32_t __attribute__((vector_size(4 * sizeof(std::uint32_t))));

// Memories read by `cubicReadLanes` repeat their first kGuard values after their end, so the four
// points of a read are always four floats in a row.
constexpr std::uint32_t kGuard = 3;

// `index` must already be masked below `size`. Without the copies, a read whose oldest point is
// the last frame would run into the next memory instead of frames 0, 1 and 2.
void writeGuarded(float* memory, std::uint32_t size, std::uint32_t index, float value) noexcept {
    memory[index] = value;
    if (index < kGuard) {
        memory[size + index] = value;
    }
}

// Where the memories lie in the reverb's block, in floats.
constexpr std::uint32_t kDiffusersStart = 2 * Reverb::kPreDelaySize;
// A diffuser stage keeps the left and the right frame of a moment side by side, and every frame twice,
// a memory's size apart: a read behind the write position needs no wrap.
constexpr std::uint32_t kDiffuserStride = 2 * 2 * Reverb::kDiffuserSize;
constexpr std::uint32_t kLinesStart = kDiffusersStart + Reverb::kStages * kDiffuserStride;
// The guard makes the stride no power of two, so positions are masked within a line first and the
// line's start is added afterwards.
constexpr std::uint32_t kLineStride = Reverb::kLineSize + kGuard;
constexpr std::uint32_t kChorusStart = kLinesStart + Reverb::kLines * kLineStride;
constexpr std::uint32_t kChorusStride = Reverb::kChorusSize + kGuard;
constexpr std::uint32_t kMemorySize = kChorusStart + 2 * kChorusStride;

// The pre-delay keeps the left and the right frame of a moment side by side.
constexpr std::uint32_t preDelayAt(int channel, std::uint32_t frame) noexcept {
    return 2 * frame + static_cast<std::uint32_t>(channel);
}
constexpr std::uint32_t diffuserAt(int stage) noexcept {
    return kDiffusersStart + static_cast<std::uint32_t>(stage) * kDiffuserStride;
}
constexpr std::uint32_t lineAt(int line) noexcept {
    return kLinesStart + static_cast<std::uint32_t>(line) * kLineStride;
}
constexpr std::uint32_t chorusAt(int channel) noexcept {
    return kChorusStart + static_cast<std::uint32_t>(channel) * kChorusStride;
}

// The Hermite (Catmull–Rom) polynomial through ym, y0, y1, y2 at t in [0, 1).
[[gnu::always_inline]] inline V4 hermite(V4 ym, V4 y0, V4 y1, V4 y2, V4 t) noexcept {
    const auto c = [](float v) { return V4{v, v, v, v}; };
    // At t = 0 this gives y0 and at t = 1 it gives y1, so a gliding delay crosses from one whole
    // frame to the next without a jump.
    return y0 + t * (c(0.5f) * (y1 - ym) + t * ((ym - c(2.5f) * y0 + c(2.0f) * y1 - c(0.5f) * y2) +
                                                t * (c(1.5f) * (y0 - y1) + c(0.5f) * (y2 - ym))));
}

// Four-point Hermite reads at fractional delays D ≥ 1 behind write position w, lane l from the memory
// at starts[l] of the block at delay[l].
[[gnu::always_inline]] inline V4 cubicReadLanes(const float* block, U4 starts, std::uint32_t mask,
                                                std::uint32_t w, V4 delay) noexcept {
    // The delays are positive and far below 2^31: the signed conversion truncates as the unsigned one.
    const I4 i = __builtin_convertvector(delay, I4);
    // For w = 10 and a delay of 3.25, i is 3 and t is 0.25. The oldest point is frame 5, so y2,
    // y1, y0, ym are frames 5, 6, 7, 8, and the result lies a quarter of the way from frame 7 back
    // to frame 6. A delay below 1 would make ym a frame not yet written.
    const V4 t = delay - __builtin_convertvector(i, V4);
    // The oldest of the four points: y2, y1, y0, ym follow it in the memory.
    const U4 oldest = ((U4{w, w, w, w} - __builtin_convertvector(i, U4) - 2u) & mask) + starts;
    V4 p[4];
    for (int l = 0; l < 4; ++l) {
        std::memcpy(&p[l], block + oldest[l], sizeof p[l]);
    }
    // Transposes the four reads: each p holds one lane's points in time order, while the
    // polynomial needs one vector per point with a lane for each memory.
    const V4 low01 = __builtin_shufflevector(p[0], p[1], 0, 4, 1, 5);
    const V4 low23 = __builtin_shufflevector(p[2], p[3], 0, 4, 1, 5);
    const V4 high01 = __builtin_shufflevector(p[0], p[1], 2, 6, 3, 7);
    const V4 high23 = __builtin_shufflevector(p[2], p[3], 2, 6, 3, 7);
    const V4 y2 = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
    const V4 y1 = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
    const V4 y0 = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
    const V4 ym = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
    return hermite(ym, y0, y1, y2, t);
}

// The same for two memories (lanes 0 and 1; the others are of no use).
[[gnu::always_inline]] inline V4 cubicReadPair(const float* block, std::uint32_t start0, std::uint32_t start1,
                                               std::uint32_t mask, std::uint32_t w, V4 delay) noexcept {
    const I4 i = __builtin_convertvector(delay, I4);
    const V4 t = delay - __builtin_convertvector(i, V4);
    const U4 oldest = (U4{w, w, w, w} - __builtin_convertvector(i, U4) - 2u) & mask;
    const auto [y2, y1, y0, ym] = pointPairs(block + start0 + oldest[0], block + start1 + oldest[1]);
    return hermite(ym, y0, y1, y2, t);
}

// Coefficient of the filter step `state += k * (x - state)` at 48000 frames a second. It lies
// between 0 and 1 for positive frequencies: 350 Hz gives about 0.045, 24000 Hz about 0.957.
float onePoleCoefficient(float frequency) noexcept {
    return 1.0f - std::exp(-kTwoPi * frequency / 48000.0f);
}

// Sines computed here replace single lanes of the oscillators' results, so both must scale a phase
// by the same constant.
static_assert(SineOscillators<4>::kTwoPi == kTwoPi);

}  // namespace

Reverb::Reverb() {
    m_memory = std::make_unique<float[]>(kMemorySize);  // value-initialised: zero
    for (int i = 0; i < kLines; ++i) {
        // Starts the lines an eighth of a cycle apart (0, 0.125, up to 0.875), so their lengths do
        // not swing together.
        m_linePhases[i] = static_cast<float>(i) / 8.0f;
    }
}

void Reverb::setModulation(Modulation modulation) noexcept {
    if (modulation != m_modulation) {
        m_modulation = modulation;
        // The oscillators are not advanced while exact sines are in use, so their state is stale
        // by the time they are needed again; the pending flags force a fresh anchor on the next
        // frame that uses them.
        m_lineAnchorPending = true;
        m_chorusAnchorPending = true;
    }
}

void Reverb::retarget(const std::array<float, 5>& arguments) noexcept {
    // Kept as passed in, before any clamping.
    m_lastArguments = arguments;
    auto [size, chorus, angle, preDelay, colour] = arguments;
    m_glidesSettled = false;

    size = unit(size);
    chorus = unit(chorus);
    angle = unit(angle);
    colour = unit(colour);
    if (!(preDelay > 0.0f)) {
        preDelay = 0.0f;
    } else if (preDelay > kMaxPreDelay) {
        preDelay = kMaxPreDelay;
    }

    const float size2 = size * size;
    // The decay factor runs from 1 at size 0 over about 1.3 at size 0.5 to 80 at size 1. A line's
    // gain depends on its length so that all lines fade equally fast: the gains multiply to about
    // 0.001 after decay × 12000 frames, which is 0.25 s at size 0 and 20 s at size 1.
    const float decay = std::pow(80.0f, size2 * size2);
    for (int i = 0; i < kLines; ++i) {
        m_target[Glides::lineGains + i] =
            std::exp(-6.9077554f * kLineLengths[i] / (decay * 0.25f * 48000.0f));
    }

    // The lower half of the colour range opens the damping from 350 to 24000 Hz with the low cut
    // resting at 25 Hz; the upper half raises the low cut to 1500 Hz with the damping left open.
    // At 0.25 the damping sits near 2900 Hz, at 0.75 the low cut near 194 Hz.
    const float c = 2.0f * colour;
    const float dampingFrequency = 350.0f * std::pow(68.571426f, c < 1.0f ? c : 1.0f);
    const float lowCutFrequency = 25.0f * std::pow(60.0f, c > 1.0f ? c - 1.0f : 0.0f);
    m_target[Glides::damping] = onePoleCoefficient(dampingFrequency);
    m_target[Glides::lowCut] = onePoleCoefficient(lowCutFrequency);

    m_target[Glides::chorusAmount] = chorus;
    // A fraction of the line length: 0.2 % at chorus 0, so the lines still move, and 6 % at chorus
    // 1.
    m_target[Glides::modulationDepth] = 0.002f + 0.058f * chorus;

    // The squares of the two weights add up to 1, so turning the angle crossfades the two output
    // mixes without changing their summed power.
    m_target[Glides::sineWeight] = std::sin(angle * kHalfPi);
    m_target[Glides::cosineWeight] = std::cos(angle * kHalfPi);

    m_target[Glides::preDelayLeft] = preDelay;
    m_target[Glides::preDelayRight] = kPreDelayRightFactor * preDelay;

    // Before the first frame there is nothing to glide from, so settings made by then apply at
    // once.
    if (m_first) {
        m_current = m_target;
    }
}

void Reverb::apply(float a, float b, float c, float d, float e, float f) noexcept {
    // For callers that hold no guard. The other overload takes one by reference only to make its
    // caller have one alive.
    const DenormalGuard guard;
    apply(guard, a, b, c, d, e, f);
}

void Reverb::apply(const DenormalGuard&, float a, float b, float c, float d, float e, float f) noexcept {
    // The counter runs on and is masked for each memory, which needs power-of-two sizes.
    // Differences that wrap below zero still mask to the right frame.
    const std::uint32_t w = m_writeCounter;
    constexpr std::uint32_t preMask = kPreDelaySize - 1;
    constexpr std::uint32_t diffuserMask = kDiffuserSize - 1;
    constexpr std::uint32_t lineMask = kLineSize - 1;

    float* const block = m_memory.get();
    const V4 input = V4{a, b, 0.0f, 0.0f} * c * d;
    // Stored before the read below, so a pre-delay of 0 hears this very frame.
    std::memcpy(block + preDelayAt(0, w & preMask), &input, 2 * sizeof(float));

    // Every value glides on its own, so all of them can glide here. A glide that no longer moves a
    // value has reached its fixed point, and no later one moves it until `set` changes a target.
    if (!m_glidesSettled) {
        MaskOf<V4> moved{};
        const V4 glide{kGlide, kGlide, kGlide, kGlide};
        // Steps in fours, so both arrays must hold a multiple of four floats.
        for (std::size_t q = 0; q < Glides::count; q += 4) {
            const V4 before = load(m_current.data() + q);
            const V4 value = before + glide * (load(m_target.data() + q) - before);
            std::memcpy(m_current.data() + q, &value, sizeof value);
            moved |= value != before;
        }
        m_glidesSettled = !anyLane(moved);
        // The split into whole frames and fraction is kept in members, since it changes only while
        // the values glide.
        const float delays[2] = {m_current[Glides::preDelayLeft], m_current[Glides::preDelayRight]};
        for (int ch = 0; ch < 2; ++ch) {
            const auto i = static_cast<std::uint32_t>(delays[ch]);
            m_preDelayFrames[ch] = i;
            m_preDelayFractions[ch] = delays[ch] - static_cast<float>(i);
        }
    }

    const std::uint32_t behindLeft = w - m_preDelayFrames[0];
    const std::uint32_t behindRight = w - m_preDelayFrames[1];
    const V4 newer{block[preDelayAt(0, behindLeft & preMask)], block[preDelayAt(1, behindRight & preMask)],
                   0.0f, 0.0f};
    const V4 older{block[preDelayAt(0, (behindLeft - 1) & preMask)],
                   block[preDelayAt(1, (behindRight - 1) & preMask)], 0.0f, 0.0f};
    // Linear interpolation: a pre-delay of 2.25 takes 0.75 of the frame two back and 0.25 of the
    // frame three back.
    const V4 x = newer + m_preDelayFractions * (older - newer);
    const float lowCut = m_current[Glides::lowCut];
    // The states follow the content below the cut frequency; subtracting them afterwards leaves
    // the rest.
    m_lowCutStates += V4{lowCut, lowCut, lowCut, lowCut} * (x - m_lowCutStates);

    // Left and right in lanes 0 and 1.
    V4 pair = x - m_lowCutStates;
    const V4 diffusion{kDiffusion, kDiffusion, kDiffusion, kDiffusion};
    for (int stage = 0; stage < kStages; ++stage) {
        float* const m = block + diffuserAt(stage) + 2 * (w & diffuserMask);
        // Reads the frame one stage delay back. Adding the memory's size reaches into the second
        // copy, so the index stays inside the doubled memory wherever the write position stands.
        const V4 u{m[2 * (kDiffuserSize - kDiffuserLeft[stage])],
                   m[2 * (kDiffuserSize - kDiffuserRight[stage]) + 1], 0.0f, 0.0f};
        // With the same coefficient fed back here and forward below, the stage is an all-pass: it
        // smears the signal in time but leaves the level of each frequency alone.
        const V4 v = pair - diffusion * u;
        std::memcpy(m, &v, 2 * sizeof(float));
        std::memcpy(m + 2 * kDiffuserSize, &v, 2 * sizeof(float));
        pair = u + diffusion * v;
    }

    const std::array<float, kLines> previousPhases = m_linePhases;
    for (int h = 0; h < kLines / 4; ++h) {
        static constexpr std::array<float, kLines> kIncrements = [] {
            std::array<float, kLines> increments{};
            for (int i = 0; i < kLines; ++i) {
                increments[i] = kLineRates[i] / 48000.0f;
            }
            return increments;
        }();
        const V4 phase = load(m_linePhases.data() + 4 * h) + load(kIncrements.data() + 4 * h);
        // One subtraction is enough, because a phase below 1 grows by far less than 1 a frame.
        const V4 wrapped = phase >= 1.0f ? phase - 1.0f : phase;
        std::memcpy(m_linePhases.data() + 4 * h, &wrapped, sizeof wrapped);
    }
    const float depth = m_current[Glides::modulationDepth];
    // One formula for vectors and single floats, so a lane recomputed alone follows the same
    // arithmetic as its neighbours.
    const auto lineDelay = [depth](auto length, auto sine) { return length * (1.0f + depth * sine); };
    alignas(16) float lineDelays[kLines];
    if (m_modulation == Modulation::exactSines) {
        for (int i = 0; i < kLines; ++i) {
            lineDelays[i] = lineDelay(kLineLengths[i], std::sin(kTwoPi * m_linePhases[i]));
        }
    } else {
        // Anchors anew at regular frame counts, which the mask finds only if kAnchorFrames is a
        // power of two.
        const bool anchor = m_lineAnchorPending || (w & (kAnchorFrames - 1)) == 0;
        m_lineAnchorPending = false;
        alignas(16) float nearest[kLines];
        alignas(16) float neighbour[kLines];
        m_lineOscillators.advance(previousPhases.data(), m_linePhases.data(), anchor, nearest, neighbour);
        for (int h = 0; h < kLines / 4; ++h) {
            const V4 length = load(kLineLengths.data() + 4 * h);
            const V4 delay = lineDelay(length, load(nearest + 4 * h));
            const V4 other = lineDelay(length, load(neighbour + 4 * h));
            std::memcpy(lineDelays + 4 * h, &delay, sizeof delay);
            // The oscillators give two candidate sines per line. Where both lead to the same
            // delay, that delay stands; only a lane where they differ pays for an exact sine.
            if (anyLane(delay != other)) {
                for (int l = 0; l < 4; ++l) {
                    const int i = 4 * h + l;
                    if (delay[l] != other[l]) {
                        lineDelays[i] = lineDelay(kLineLengths[i], std::sin(kTwoPi * m_linePhases[i]));
                    }
                }
            }
        }
    }
    static_assert(kLines == 8);
    const V4 reads[2] = {
        cubicReadLanes(block, U4{lineAt(0), lineAt(1), lineAt(2), lineAt(3)}, lineMask, w, load(lineDelays)),
        cubicReadLanes(block, U4{lineAt(4), lineAt(5), lineAt(6), lineAt(7)}, lineMask, w,
                       load(lineDelays + 4))};
    float r[kLines];
    std::memcpy(r, reads, sizeof r);
    float sum = 0.0f;
    for (int i = 0; i < kLines; ++i) {
        sum += r[i];
    }

    const float quarterSum = sum / 4.0f;
    const V4 quarter{quarterSum, quarterSum, quarterSum, quarterSum};
    const float dampingCoefficient = m_current[Glides::damping];
    const V4 damping{dampingCoefficient, dampingCoefficient, dampingCoefficient, dampingCoefficient};
    // Even lines take the left side and odd lines the right.
    const V4 fed = V4{0.6f, 0.6f, 0.6f, 0.6f} * __builtin_shufflevector(pair, pair, 0, 1, 0, 1);
    for (int h = 0; h < 2; ++h) {
        const V4 gain = load(m_current.data() + Glides::lineGains + 4 * h);
        // The tiny constant keeps the line states off subnormal values, which are slow to compute
        // with, once the input is silent.
        const V4 v = (reads[h] - quarter) * gain + fed + V4{1e-18f, 1e-18f, 1e-18f, 1e-18f};
        V4 state = load(m_lineStates.data() + 4 * h);
        // The filtered state is what goes back into the line, so high frequencies lose more on
        // each round.
        state += damping * (v - state);
        std::memcpy(m_lineStates.data() + 4 * h, &state, sizeof state);
        // All lines share the write position, so one test tells whether their guards take the value too.
        const std::uint32_t k = w & lineMask;
        for (int l = 0; l < 4; ++l) {
            block[lineAt(4 * h + l) + k] = state[l];
        }
        if (k < kGuard) {
            for (int l = 0; l < 4; ++l) {
                block[lineAt(4 * h + l) + kLineSize + k] = state[l];
            }
        }
    }

    const float cw = m_current[Glides::cosineWeight];
    const float sw = m_current[Glides::sineWeight];
    float left = 0.4f * (cw * (r[0] + r[3] - r[5] - r[6]) + sw * (r[0] - r[3] + r[4] - r[7]));
    float right = 0.4f * (cw * (r[1] - r[2] - r[4] + r[7]) + sw * (r[1] - r[2] + r[5] - r[6]));

    ++m_writeCounter;
    // Gets the old `w`, so the chorus writes at this frame's position although the counter has
    // moved on.
    chorus(left, right, w);

    m_first = false;
    // The dry part is the input as passed in, not scaled by `c` and `d`.
    m_output = {e * a + f * left, e * b + f * right};
}

// Leaves the write counter alone, so the caller must step `w` by one a frame. Memories and phases
// are the ones `apply` uses, so running both for one frame would advance the phases twice.
void Reverb::applyChorus(float& left, float& right, std::uint32_t w, float glide) noexcept {
    m_current[Glides::chorusAmount] +=
        glide * (m_target[Glides::chorusAmount] - m_current[Glides::chorusAmount]);
    m_glidesSettled = false;  // a glide of its own may leave the amount off its fixed point
    chorus(left, right, w);
}

[[gnu::always_inline]] inline void Reverb::chorus(float& left, float& right, std::uint32_t w) noexcept {
    constexpr std::uint32_t mask = kChorusSize - 1;
    float* const block = m_memory.get();
    writeGuarded(block + chorusAt(0), kChorusSize, w & mask, left);
    writeGuarded(block + chorusAt(1), kChorusSize, w & mask, right);

    const float k = m_current[Glides::chorusAmount];

    alignas(16) float before[4];
    std::memcpy(before, m_chorusPhases.data(), sizeof before);
    {
        // The two sides turn at slightly different rates, so their voices drift against each
        // other.
        const V4 phase = load(before) + V4{1.4791666e-05f, 1.9583333e-05f, 0.0f, 0.0f};
        const V4 wrapped = phase >= 1.0f ? phase - 1.0f : phase;
        std::memcpy(m_chorusPhases.data(), &wrapped, sizeof wrapped);
    }
    // At full amount the delay swings between 100 and 860 frames around 480, well clear of the
    // minimum of 1 for the cubic read.
    const float depth = 380.0f * k;
    const auto chorusDelay = [depth](auto sine) { return 480.0f + depth * sine; };
    V4 delays;
    if (m_modulation == Modulation::exactSines) {
        delays = V4{chorusDelay(std::sin(kTwoPi * m_chorusPhases[0])),
                    chorusDelay(std::sin(kTwoPi * m_chorusPhases[1])), 0.0f, 0.0f};
    } else {
        const bool anchor = m_chorusAnchorPending || (w & (kAnchorFrames - 1)) == 0;
        m_chorusAnchorPending = false;
        alignas(16) float nearest[4];
        alignas(16) float neighbour[4];
        m_chorusOscillators.advance(before, m_chorusPhases.data(), anchor, nearest, neighbour);
        delays = chorusDelay(load(nearest));
        // Only the voices' lanes count.
        if (anyLane((delays != chorusDelay(load(neighbour))) & MaskOf<V4>{-1, -1, 0, 0})) {
            for (int c = 0; c < 2; ++c) {
                if (delays[c] != chorusDelay(neighbour[c])) {
                    delays[c] = chorusDelay(std::sin(kTwoPi * m_chorusPhases[c]));
                }
            }
        }
    }

    const V4 reads = cubicReadPair(block, chorusAt(0), chorusAt(1), mask, w, delays);

    // Saves the square root while the amount rests.
    if (k != m_chorusNormAmount) {
        m_chorusNormAmount = k;
        // Keeps the loudness about level when the voice is added: at k = 1 the sum of two
        // unrelated signals of equal power is divided by about 1.414.
        m_chorusNorm = std::sqrt(1.0f + k * k);
    }
    const float norm = m_chorusNorm;
    // Both sides in one division; the other lanes divide ones.
    const V4 mixed =
        (V4{left, right, 1.0f, 1.0f} + V4{k, k, 0.0f, 0.0f} * reads) / V4{norm, norm, norm, norm};
    left = mixed[0];
    right = mixed[1];
}

}  // namespace Dsp
