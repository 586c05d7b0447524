#pragma once

#include "dsp/processor/DenormalGuard.h"
#include "samples/StereoFrame.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Dsp {

// The global send delay: separate left and right times, feedback and cross-feedback, a one-pole high
// cut on what is heard and fed back, and a 50 Hz high-pass so the feedback loop carries no DC. The
// lines are allocated once at their full size (about 87 s), so no tempo ever needs a reallocation.
class Delay {
public:
    static constexpr std::uint32_t kLineSize = 1u << 22;
    static constexpr std::uint32_t kMask = kLineSize - 1;
    // Longest time a read may use: the oldest of the four interpolation points must not wrap onto the
    // frame just written.
    static constexpr float kMaxTime = static_cast<float>(kLineSize - 4);
    static constexpr float kPiOverRate = 6.544985e-05f;
    static constexpr float kLowestCut = 1.953125f;
    static constexpr float kHighestCut = 22588.234375f;
    static constexpr float kGlide = 0.00026179937f;  // 2π × 2 Hz ÷ 48000

    Delay();

    Delay(const Delay&) = delete;
    Delay& operator=(const Delay&) = delete;

    // The settings, until they are set again. Times are in frames and clamped to [0, kMaxTime]; the
    // high cut is in Hz.
    void set(float feedback, float crossFeedback, float timeLeft, float timeRight, float hiCut) noexcept;

    // One frame with the settings last set.
    void apply(float inLeft, float inRight) noexcept;
    // The same within the caller's guard, which already flushes denormals.
    void apply(const DenormalGuard& guard, float inLeft, float inRight) noexcept;

    // One frame with these settings.
    void apply(float inLeft, float inRight, float feedback, float crossFeedback, float timeLeft,
               float timeRight, float hiCut) noexcept {
        set(feedback, crossFeedback, timeLeft, timeRight, hiCut);
        apply(inLeft, inRight);
    }

    const Samples::StereoFrame& getOutput() const noexcept { return m_output; }

    // tan(x) for the high cut's angles, 0 < x < 1.5, rounded to float: the same on every processor and
    // C library, which the library's own single-precision tangent is not.
    static float cutTangent(float x) noexcept;

private:
    // Left and right in lanes 0 and 1 (the others are of no use): both sides run the same arithmetic.
    using Lanes = float __attribute__((vector_size(4 * sizeof(float))));

    struct OnePole {
        Lanes x1{};
        Lanes y1{};

        Lanes apply(Lanes x, Lanes b0, Lanes b1, Lanes a1) noexcept {
            const Lanes y = b0 * x + b1 * x1 + a1 * y1;
            x1 = x;
            y1 = y;
            return y;
        }
        // The same for one side alone.
        float apply(int lane, float x, float b0, float b1, float a1) noexcept {
            const float y = b0 * x + b1 * x1[lane] + a1 * y1[lane];
            x1[lane] = x;
            y1[lane] = y;
            return y;
        }
    };

    using Doubles = double __attribute__((vector_size(2 * sizeof(double))));  // left, right

    struct Channel {
        // The time as read, in whole frames (and the fraction beyond them in m_powers).
        float readTime = 0.0f;
        std::uint32_t readFrames = 0;
        float* line = nullptr;
    };

    // Glides both times and takes the read positions of those that moved.
    void glide() noexcept;
    // Takes the read position of the side in `lane` for its time.
    void takeReadPosition(Channel& channel, int lane, float time) noexcept;
    // Reads the side's line, filters; returns the heard output and updates the feedback.
    float process(const Channel& channel, int lane, float b0, float a1) noexcept;

    static constexpr float kHighpassB0 = 0.99673814f;
    static constexpr float kHighpassB1 = -0.99673814f;
    static constexpr float kHighpassA1 = 0.99347627f;
    // Lines repeat their first values after their end, so the four points of a read are four floats
    // in a row.
    static constexpr std::uint32_t kGuard = 3;

    Samples::StereoFrame m_output{};
    Doubles m_times{};  // frames, gliding towards the targets
    Doubles m_targets{};
    Channel m_left;
    Channel m_right;
    // The fraction t of each side's read position beyond its whole frames, as t, t², t³ (those of a
    // time of 0 at first).
    Lanes m_powers[3]{};
    OnePole m_highpass;
    OnePole m_highcut;
    Lanes m_feedback{};  // what each side feeds back
    std::uint32_t m_writeIndex = 0;
    float m_feedbackAmount = 0.0f;
    float m_crossFeedback = 0.0f;
    float m_cut = -1.0f;  // the clamped cut the coefficients below belong to; never a valid cut at first
    float m_b0 = 0.0f;
    float m_a1 = 0.0f;
    std::unique_ptr<float[]> m_lines;
};

}  // namespace Dsp
