#include "dsp/processor/Delay.h"

#include "dsp/processor/DenormalGuard.h"
#include "dsp/processor/Filters.h"

#include <cmath>
#include <cstring>

namespace Dsp {

namespace {

static_assert(Delay::kMaxTime < 8388608.0f, "the read position's rounding needs times below 2^23");

float clampTime(float time) noexcept {
    if (!(time > 0.0f)) {
        return 0.0f;  // also a time that is not a number
    }
    return time < Delay::kMaxTime ? time : Delay::kMaxTime;
}

}  // namespace

Delay::Delay() : m_lines(std::make_unique<float[]>(2 * (std::size_t{kLineSize} + kGuard))) {
    m_left.line = m_lines.get();
    m_right.line = m_lines.get() + kLineSize + kGuard;
}

[[gnu::always_inline]] inline void Delay::glide() noexcept {
    // In single precision the glide's step falls below half a unit in the last place while frames
    // from the target (a 24,000-frame time would stall 4 frames short, the longest one 10 ms short), and
    // the line would be read between frames for ever. In double precision it comes within a millionth
    // of a frame, and the step that no longer moves the time lands it on the target.
    const Doubles targets = m_targets;
    const Doubles times = m_times;
    // Times on their targets glide nowhere.
    if (!anyLane(times != targets)) {
        return;
    }
    const Doubles glided = times + Doubles{kGlide, kGlide} * (targets - times);
    m_times = glided == times ? targets : glided;
    const auto left = static_cast<float>(m_times[0]);
    const auto right = static_cast<float>(m_times[1]);
    if (left != m_left.readTime) {
        takeReadPosition(m_left, 0, left);
    }
    if (right != m_right.readTime) {
        takeReadPosition(m_right, 1, right);
    }
}

void Delay::takeReadPosition(Channel& channel, int lane, float time) noexcept {
    channel.readTime = time;
    // Nearest integer to time − 0.5 with halves away from zero; never below 0, so a time of 0
    // reads the frame just written instead of the oldest one in the line.
    // std::lround without the library call: the time lies in [0, kMaxTime], far below 2^23,
    // where the truncation and the fraction it leaves are exact.
    const float x = time - 0.5f;
    long i = static_cast<long>(x);
    const float fraction = x - static_cast<float>(i);
    if (fraction >= 0.5f) {
        ++i;
    } else if (fraction <= -0.5f) {
        --i;
    }
    if (i < 0) {
        i = 0;
    }
    const float t = time - static_cast<float>(i);
    channel.readFrames = static_cast<std::uint32_t>(i);
    m_powers[0][lane] = t;
    m_powers[1][lane] = t * t;
    m_powers[2][lane] = t * t * t;
}

[[gnu::always_inline]] inline float Delay::process(const Channel& channel, int lane, float b0,
                                                   float a1) noexcept {
    const std::uint32_t w = m_writeIndex;
    const std::uint32_t k = channel.readFrames;
    const float t = m_powers[0][lane];
    const float t2 = m_powers[1][lane];
    const float t3 = m_powers[2][lane];
    const float* line = channel.line;
    const float y0 = line[(w - k) & kMask];
    const float y1 = line[(w - k - 1) & kMask];
    const float y2 = line[(w - k - 2) & kMask];
    const float ym = line[(w - (k > 0 ? k - 1 : 0)) & kMask];
    const float c1 = (y1 - ym) / 2.0f;
    const float c2 = (y2 - y0) / 2.0f;
    const float value =
        y0 + t * c1 + t2 * (3.0f * (y1 - y0) - 2.0f * c1 - c2) + t3 * (2.0f * (y0 - y1) + c1 + c2);

    const float out = m_highcut.apply(lane, value, b0, b0, a1);
    m_feedback[lane] = m_highpass.apply(lane, out, kHighpassB0, kHighpassB1, kHighpassA1);
    return out;
}

// The quotient of the sine's and the cosine's series in double precision, each summed from its last
// term (below 2^-60 of the sum at x = 1.5) by Horner's rule with exact denominators: basic arithmetic
// alone, rounded alike everywhere. glibc's tanf works in single precision and is built with fused
// multiply-adds on ARM and without them on x86-64, so the two round some angles a unit apart.
float Delay::cutTangent(float x) noexcept {
    const double a = x;
    const double a2 = a * a;
    double sine = 1.0;
    for (int k = 11; k >= 1; --k) {
        sine = 1.0 - a2 / ((2.0 * k) * (2.0 * k + 1.0)) * sine;
    }
    double cosine = 1.0;
    for (int k = 12; k >= 1; --k) {
        cosine = 1.0 - a2 / ((2.0 * k - 1.0) * (2.0 * k)) * cosine;
    }
    return static_cast<float>(a * sine / cosine);
}

void Delay::set(float feedback, float crossFeedback, float timeLeft, float timeRight, float hiCut) noexcept {
    m_feedbackAmount = feedback;
    m_crossFeedback = crossFeedback;
    m_targets = Doubles{clampTime(timeLeft), clampTime(timeRight)};
    float fc = hiCut;
    if (!(fc > kLowestCut)) {
        fc = kLowestCut;
    } else if (fc > kHighestCut) {
        fc = kHighestCut;
    }
    // The cut is a smoothed value: settled most of the time, so the tangent is taken only on a change.
    if (!(fc == m_cut)) {
        m_cut = fc;
        const float m = cutTangent(fc * kPiOverRate);
        m_b0 = m / (1.0f + m);
        m_a1 = (1.0f - m) / (1.0f + m);
    }
}

void Delay::apply(float inLeft, float inRight) noexcept {
    const DenormalGuard guard;
    apply(guard, inLeft, inRight);
}

void Delay::apply(const DenormalGuard&, float inLeft, float inRight) noexcept {
    glide();
    const float b0 = m_b0;
    const float a1 = m_a1;
    const float feedback = m_feedbackAmount;
    const float crossFeedback = m_crossFeedback;
    const std::uint32_t w = m_writeIndex;
    const std::uint32_t kLeft = m_left.readFrames;
    const std::uint32_t kRight = m_right.readFrames;
    const auto write = [w](float* line, float value) {
        line[w] = value;
        if (w < kGuard) {
            line[kLineSize + w] = value;
        }
    };

    if (kLeft >= 2 && kRight >= 2) {
        // Neither side reads the frame written in this one, so both read and filter side by side
        // first; the right side's input then takes the left's new feedback as it would in turn.
        const auto [y2, y1, y0, ym] =
            pointPairs(m_left.line + ((w - kLeft - 2) & kMask), m_right.line + ((w - kRight - 2) & kMask));
        const auto c = [](float v) { return Lanes{v, v, v, v}; };
        const Lanes c1 = (y1 - ym) / c(2.0f);
        const Lanes c2 = (y2 - y0) / c(2.0f);
        const Lanes value = y0 + m_powers[0] * c1 + m_powers[1] * (c(3.0f) * (y1 - y0) - c(2.0f) * c1 - c2) +
                            m_powers[2] * (c(2.0f) * (y0 - y1) + c1 + c2);
        const Lanes out = m_highcut.apply(value, c(b0), c(b0), c(a1));
        const Lanes before = m_feedback;
        m_feedback = m_highpass.apply(out, c(kHighpassB0), c(kHighpassB1), c(kHighpassA1));
        write(m_left.line, inLeft + feedback * before[0] + crossFeedback * before[1]);
        write(m_right.line, inRight + feedback * before[1] + crossFeedback * m_feedback[0]);
        m_output = {out[0], out[1]};
    } else {
        write(m_left.line, inLeft + feedback * m_feedback[0] + crossFeedback * m_feedback[1]);
        const float outLeft = process(m_left, 0, b0, a1);
        write(m_right.line, inRight + feedback * m_feedback[1] + crossFeedback * m_feedback[0]);
        const float outRight = process(m_right, 1, b0, a1);
        m_output = {outLeft, outRight};
    }
    m_writeIndex = (m_writeIndex + 1) & kMask;
}

}  // namespace Dsp
