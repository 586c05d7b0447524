#pragma once

#include "samples/StereoFrame.h"

namespace Dsp {

// A stereo pair as one two-lane vector: left and right go through the same arithmetic in one
// instruction (SSE on x86, NEON on ARM). Each lane computes exactly what the scalar code would.
using F2 = float __attribute__((vector_size(8)));

inline F2 toF2(Samples::StereoFrame f) noexcept {
    return F2{f.left, f.right};
}

inline Samples::StereoFrame toFrame(F2 v) noexcept {
    return {v[0], v[1]};
}

inline F2 splat(float v) noexcept {
    return F2{v, v};
}

// Stereo one-pole DC blocker (about 20 Hz). The tiny offset subtracted from the output flips its sign
// every frame, so a silent input never leaves the filter settling into denormal numbers.
struct DCFilter {
    static constexpr Samples::StereoFrame DENORM{1.1920929e-07f, 1.1920929e-07f};
    static constexpr float c_hp20A = 0.99738544f;

    F2 previousInput{};
    F2 previousOutput{};
    F2 offset{DENORM.left, DENORM.right};

    void reset() noexcept { *this = DCFilter{}; }

    F2 apply(F2 in) noexcept {
        const F2 out = splat(c_hp20A) * (previousOutput + in - previousInput) - offset;
        previousInput = in;
        previousOutput = out;
        offset = -offset;
        return out;
    }

    Samples::StereoFrame apply(Samples::StereoFrame in) noexcept { return toFrame(apply(toF2(in))); }
};

// Direct Form I state of one stereo biquad.
struct BiquadState {
    F2 x1{}, x2{}, y1{}, y2{};

    // Coefficients normalised by a0, in the order a1, a2, b0, b1, b2 (the kernel's layout).
    F2 apply(F2 x, const float* c) noexcept {
        const F2 y =
            splat(c[2]) * x + splat(c[3]) * x1 + splat(c[4]) * x2 - splat(c[0]) * y1 - splat(c[1]) * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// w·a + (1 − w)·b per channel: the cross-fades between a processed and a bypassed signal.
inline F2 crossFade(float w, F2 a, F2 b) noexcept {
    return splat(w) * a + splat(1.0f - w) * b;
}

using I2 = int __attribute__((vector_size(8)));

// |v| per lane: the sign bit cleared, as std::fabs does.
inline F2 absolute(F2 v) noexcept {
    return (F2)((I2)v & I2{0x7fffffff, 0x7fffffff});
}

// std::trunc per lane, for every float: values from 2^23 on are whole already and pass unchanged, as
// does NaN. Avoids a library call on targets without a rounding instruction.
inline F2 truncate(F2 v) noexcept {
    const auto small = absolute(v) < splat(8388608.0f);
    const F2 whole = __builtin_convertvector(__builtin_convertvector(small ? v : F2{}, I2), F2);
    return small ? whole : v;
}

}  // namespace Dsp
