#pragma once

#include "samples/StereoFrame.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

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

// The same value in every lane of a vector.
template <typename V>
[[gnu::always_inline]] inline V broadcast(float v) noexcept {
    V r;
    for (std::size_t i = 0; i < sizeof(V) / sizeof(float); ++i) {
        r[i] = v;
    }
    return r;
}

// The constant C in every lane of a vector, loaded from memory where it is used. GCC builds a vector
// of one constant from its scalar with a shuffle wherever it has no register left to keep it in: two
// instructions each time, where one load does, or none with the load folded into the arithmetic. The
// table is not const only so that the compiler cannot fold it back into a constant; nothing writes it.
template <typename V, auto C>
struct [[gnu::visibility("hidden")]] ConstantLanes {
    // Lane by lane: V{} + C would turn a −0 into +0.
    alignas(sizeof(V)) static inline V value = []<std::size_t... I>(std::index_sequence<I...>) {
        return V{(static_cast<void>(I), C)...};
    }(std::make_index_sequence<sizeof(V) / sizeof(V{}[0])>{});
};

template <typename V, auto C>
[[gnu::always_inline]] inline V lanesOf() noexcept {
    return ConstantLanes<V, C>::value;
}

// The four points of a cubic read from each of two memories, side by side: lanes 0 and 1 hold the
// first's and the second's (lanes 2 and 3 repeat them). `first` and `second` each point at four floats
// in a row, the oldest first: y2, y1, y0, ym.
using F4 = float __attribute__((vector_size(4 * sizeof(float))));
struct PointPairs {
    F4 y2, y1, y0, ym;
};

[[gnu::always_inline]] inline PointPairs pointPairs(const float* first, const float* second) noexcept {
    F4 p0, p1;
    std::memcpy(&p0, first, sizeof p0);
    std::memcpy(&p1, second, sizeof p1);
    const F4 low = __builtin_shufflevector(p0, p1, 0, 4, 1, 5);
    const F4 high = __builtin_shufflevector(p0, p1, 2, 6, 3, 7);
    return {low, __builtin_shufflevector(low, low, 2, 3, 2, 3), high,
            __builtin_shufflevector(high, high, 2, 3, 2, 3)};
}

// One-pole DC blocker (about 20 Hz) on every lane of V. The tiny offset subtracted from the output
// flips its sign every frame, so a silent input never leaves the filter settling into denormal numbers.
template <typename V>
struct DCBlocker {
    static constexpr float kDenormalOffset = 1.1920929e-07f;
    static constexpr float c_hp20A = 0.99738544f;

    V previousInput{};
    V previousOutput{};
    V offset = broadcast<V>(kDenormalOffset);

    // The output for `in` after `previousInput` and `previousOutput`: the one arithmetic of every
    // blocker, whatever keeps its state.
    [[gnu::always_inline]] static V output(V in, V previousInput, V previousOutput, V offset) noexcept {
        return lanesOf<V, c_hp20A>() * (previousOutput + in - previousInput) - offset;
    }

    [[gnu::always_inline]] V apply(V in) noexcept {
        const V out = output(in, previousInput, previousOutput, offset);
        previousInput = in;
        previousOutput = out;
        offset = -offset;
        return out;
    }
};

// The stereo DC blocker: left and right in the two lanes.
struct DCFilter : DCBlocker<F2> {
    static constexpr Samples::StereoFrame DENORM{kDenormalOffset, kDenormalOffset};

    void reset() noexcept { *this = DCFilter{}; }

    using DCBlocker::apply;
    Samples::StereoFrame apply(Samples::StereoFrame in) noexcept { return toFrame(apply(toF2(in))); }
};

// Direct Form I state of a biquad on every lane of V.
template <typename V>
struct BiquadLanes {
    V x1{}, x2{}, y1{}, y2{};

    // The output for `x` after the inputs x1, x2 and the outputs y1, y2 (the last first): the one
    // arithmetic of every biquad, whatever keeps its state.
    [[gnu::always_inline]] static V output(V x, V x1, V x2, V y1, V y2, V a1, V a2, V b0, V b1, V b2) noexcept {
        return b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    }

    [[gnu::always_inline]] V apply(V x, V a1, V a2, V b0, V b1, V b2) noexcept {
        const V y = output(x, x1, x2, y1, y2, a1, a2, b0, b1, b2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Direct Form I state of one stereo biquad.
struct BiquadState : BiquadLanes<F2> {
    // Coefficients normalised by a0, in the order a1, a2, b0, b1, b2 (the kernel's layout).
    F2 apply(F2 x, const float* c) noexcept {
        return BiquadLanes::apply(x, splat(c[0]), splat(c[1]), splat(c[2]), splat(c[3]), splat(c[4]));
    }
};

// The value limited to 0 … 1; not a number gives 0.
inline float clampUnit(float value) noexcept {
    if (!(value > 0.0f)) {
        return 0.0f;
    }
    return value < 1.0f ? value : 1.0f;
}

// w·a + (1 − w)·b per lane: the cross-fades between a processed and a bypassed signal. `rest` is
// 1 − w, computed once where w changes.
template <typename V>
[[gnu::always_inline]] inline V crossFadeLanes(V w, V rest, V a, V b) noexcept {
    return w * a + rest * b;
}

inline F2 crossFade(float w, F2 a, F2 b) noexcept {
    return crossFadeLanes(splat(w), splat(1.0f - w), a, b);
}

using I2 = int __attribute__((vector_size(8)));

// The integer lanes of a float vector, as its comparisons give them.
template <typename V>
using MaskOf = decltype(V{} < V{});

// |v| per lane: the sign bit cleared, as std::fabs does.
template <typename V>
[[gnu::always_inline]] inline V absolute(V v) noexcept {
    using M = MaskOf<V>;
    using Lane = std::remove_cvref_t<decltype(M{}[0])>;
    return (V)((M)v & lanesOf<M, static_cast<Lane>(~(Lane{1} << (8 * sizeof(Lane) - 1)))>());
}

// std::trunc per lane, for every float: values from 2^23 on are whole already and pass unchanged, as
// does NaN. Avoids a library call on targets without a rounding instruction.
template <typename V>
[[gnu::always_inline]] inline V truncate(V v) noexcept {
    const auto small = absolute(v) < lanesOf<V, 8388608.0f>();
#if defined(__SSE2__)
    if constexpr (std::is_same_v<V, float __attribute__((vector_size(16)))>) {
        // The instruction gives 0x80000000 for a lane out of range or not a number, where a
        // conversion in C++ would be undefined: no need to clear those lanes first.
        return small ? __builtin_convertvector(__builtin_ia32_cvttps2dq(v), V) : v;
    }
#endif
    const V whole = __builtin_convertvector(__builtin_convertvector(small ? v : V{}, MaskOf<V>), V);
    return small ? whole : v;
}

// The fitted sine wave shaper per lane: a triangle of period 8 in d fed through an odd polynomial
// close to sin(π·t), clipping (fold 0) or folding (fold 1) beyond |d| = 2, then bent by the asymmetry
// towards 2y² − 1. `straight` is 1 − asym.
template <typename V>
[[gnu::always_inline]] inline V shapeLanes(V d, V fold, V asym, V straight) noexcept {
    using M = MaskOf<V>;
    const auto signOf = [](V x) { return (M)x & (M)lanesOf<V, -0.0f>(); };
    const V u = d * lanesOf<V, 0.125f>();  // d ÷ 8, exactly
    const V v = u - lanesOf<V, 0.25f>();
    // v − 0.5 below 0, v + 0.5 from 0 on: a −0 adding −0.5 truncates to the same 0.
    const V n = truncate(v + (V)(signOf(v) | (M)lanesOf<V, 0.5f>()));
    const V t = lanesOf<V, 0.5f>() - absolute(lanesOf<V, 2.0f>() * (v - n));
    const V t2 = t * t;
    const V sine = t * (lanesOf<V, 3.14159f>() + t2 * (lanesOf<V, -5.13274f>() + t2 * lanesOf<V, 2.26548f>()));
    // −1 below 0, else 1; only where |u| > 1/4 does it count, and there the sign bit tells.
    const V sign = (V)(signOf(u) | (M)lanesOf<V, 1.0f>());
    const V folded = sign + fold * (sine - sign);
    const V y = absolute(u) > lanesOf<V, 0.25f>() ? folded : sine;
    return straight * y + asym * (lanesOf<V, 2.0f>() * y * y - lanesOf<V, 1.0f>());
}

// a > b ? a : b and a < b ? a : b per lane: b where either is not a number. One instruction each on
// SSE, where the comparison and the choice would take four.
template <typename V>
[[gnu::always_inline]] inline V greaterOf(V a, V b) noexcept {
#if defined(__SSE__)
    if constexpr (std::is_same_v<V, float __attribute__((vector_size(16)))>) {
        return __builtin_ia32_maxps(a, b);
    }
#endif
    return a > b ? a : b;
}

template <typename V>
[[gnu::always_inline]] inline V lesserOf(V a, V b) noexcept {
#if defined(__SSE__)
    if constexpr (std::is_same_v<V, float __attribute__((vector_size(16)))>) {
        return __builtin_ia32_minps(a, b);
    }
#endif
    return a < b ? a : b;
}

// Whether any lane of a mask is set.
template <typename M>
[[gnu::always_inline]] inline bool anyLane(M mask) noexcept {
    static_assert(sizeof(M) % sizeof(std::uint64_t) == 0);
#if defined(__SSE2__)
    if constexpr (sizeof(M) == 16) {
        // A comparison with zero and one instruction that gathers a bit of every byte.
        using Bytes = char __attribute__((vector_size(16)));
        return __builtin_ia32_pmovmskb128((Bytes)mask == Bytes{}) != 0xFFFF;
    }
#endif
    std::uint64_t words[sizeof(M) / sizeof(std::uint64_t)];
    std::memcpy(words, &mask, sizeof mask);
    std::uint64_t bits = 0;
    for (std::uint64_t word : words) {
        bits |= word;
    }
    return bits != 0;
}

// Whether any lane of a comparison's mask (every lane all ones or all zeros) is set: the sign bits
// tell, gathered in one instruction on SSE.
template <typename M>
[[gnu::always_inline]] inline bool anyTrue(M mask) noexcept {
#if defined(__SSE__)
    if constexpr (sizeof(M) == 16) {
        return __builtin_ia32_movmskps((float __attribute__((vector_size(16))))mask) != 0;
    }
#endif
#if defined(__AVX__)
    if constexpr (sizeof(M) == 32) {
        return __builtin_ia32_movmskps256((float __attribute__((vector_size(32))))mask) != 0;
    }
#endif
    return anyLane(mask);
}

using D2 = double __attribute__((vector_size(16)));
using L2 = long long __attribute__((vector_size(16)));

// For positive steps (two to an element, in double precision) the bound below which |r| takes the fast
// way of `exactRemainderLanes`, 0 for any other step: where |r| < 2^23 × step the quotient stays below
// 2^24 whatever the rounding of 1 ÷ step, so this range lies within the one that way checks for.
inline D2 remainderBound(D2 step) noexcept {
    const D2 zero{};
    const D2 scaled = D2{8388608.0, 8388608.0} * step;
    const D2 capped = scaled < D2{1e6, 1e6} ? scaled : D2{1e6, 1e6};
    return step > zero ? capped : zero;
}

// std::fmod(r, step) per lane, exactly, for the lanes set in `wanted` (a comparison's mask): the remainder of |r| is found
// in double precision and given the sign of r (fmod(−x, y) is −fmod(x, y), as rounding to nearest is
// symmetric). The quotient q = trunc(|r| ÷ step) comes from 1 ÷ step; q × step and the difference are
// exact for the quotients a bit reducer meets, and a quotient one off from the rounding of the
// division leaves the difference at or above the step, or below 0, which one step back or forth
// corrects. A lane whose operands lie outside that range takes the library's way. `inverse[h]` holds
// 1 ÷ step in double precision for lanes 2h and 2h + 1, computed once per change of the step. No
// branch for the common case; two lanes per double instruction (SSE2, NEON).
// `bound`, when given, holds `remainderBound` of the steps, in the pairs of `inverse`: the range is
// then one comparison. `steps`, when given, holds the steps in double precision, likewise.
template <typename V>
[[gnu::always_inline]] inline V exactRemainderLanes(V r, V step, const D2* inverse,
                                                    MaskOf<V> wanted = MaskOf<V>{} - 1,
                                                    const D2* bound = nullptr,
                                                    const D2* steps = nullptr) noexcept {
    using M = MaskOf<V>;
    using DM = MaskOf<D2>;
    // The remainder of the magnitudes of pair h, and where it is in range.
    const auto remainder = [&](D2 rd, D2 stepFromFloat, std::size_t h) {
        const D2 a = absolute(rd);
        const D2 s = steps != nullptr ? steps[h] : stepFromFloat;
        const D2 x = a * inverse[h];
        const D2 zero{};
        // The float conditions hold as well in double precision, where the conversion is exact.
        const DM ok = bound != nullptr ? a < bound[h]
                                       : (s > zero) & (a < D2{1e6, 1e6}) & (x < D2{16777216.0, 16777216.0});
        // Below 2^24 the truncating conversion through 32-bit integers is exact (one instruction on
        // SSE2 and NEON); other lanes convert zero and are replaced below.
        const D2 q = __builtin_convertvector(__builtin_convertvector(ok ? x : zero, I2), D2);
        const D2 rem = a - q * s;
        // One step down where the remainder reached the step, one up where it fell below 0;
        // subtracting +0 elsewhere keeps the remainder as it is.
        const D2 correction = (D2)((DM)s & (rem >= s)) - (D2)((DM)s & (rem < zero));
        return std::pair{rem - correction, ok};
    };
    using I4 = int __attribute__((vector_size(16)));
    V magnitude;
    M inRange;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<V, float __attribute__((vector_size(16)))>) {
        // The pairs converted from and to the halves of the register, without a way through memory.
        const V high = __builtin_ia32_movhlps(r, r);
        const V highStep = __builtin_ia32_movhlps(step, step);
        const auto [low0, ok0] = remainder(__builtin_ia32_cvtps2pd(r), __builtin_ia32_cvtps2pd(step), 0);
        const auto [low1, ok1] = remainder(__builtin_ia32_cvtps2pd(high), __builtin_ia32_cvtps2pd(highStep), 1);
        magnitude = __builtin_ia32_movlhps(__builtin_ia32_cvtpd2ps(low0), __builtin_ia32_cvtpd2ps(low1));
        inRange = __builtin_shufflevector((I4)ok0, (I4)ok1, 0, 2, 4, 6);
    } else
#endif
    {
        for (std::size_t h = 0; h < sizeof(V) / sizeof(F2); ++h) {
            F2 rh, sh;
            std::memcpy(&rh, reinterpret_cast<const char*>(&r) + h * sizeof(F2), sizeof rh);
            std::memcpy(&sh, reinterpret_cast<const char*>(&step) + h * sizeof(F2), sizeof sh);
            const auto [rem, ok] = remainder(__builtin_convertvector(rh, D2), __builtin_convertvector(sh, D2), h);
            const F2 half = __builtin_convertvector(rem, F2);
            std::memcpy(reinterpret_cast<char*>(&magnitude) + h * sizeof(F2), &half, sizeof half);
            const I2 okHalf = __builtin_shufflevector((I4)ok, (I4)ok, 0, 2);
            std::memcpy(reinterpret_cast<char*>(&inRange) + h * sizeof(I2), &okHalf, sizeof okHalf);
        }
    }
    // |r| is at least 0 and its remainder +0 or more: the sign bit of r is the result's.
    V result = (V)((M)magnitude | ((M)r & (M)lanesOf<V, -0.0f>()));
    const M outside = wanted & ~inRange;
    if (anyTrue(outside)) [[unlikely]] {
        for (std::size_t i = 0; i < sizeof(V) / sizeof(float); ++i) {
            if (outside[i]) {
                result[i] = std::fmod(r[i], step[i]);
            }
        }
    }
    return result;
}

// One frame of smoothing per lane: one increment toward the target, and onto it exactly once it is
// within one increment, so a switch that reached 1 leaves nothing of the bypassed signal.
template <typename V>
[[gnu::always_inline]] inline V smoothingStep(V current, V target, V increment) noexcept {
    const V d = target - current;
    const V negInc = -increment;
    const V step = d > increment ? increment : (d < negInc ? negInc : d);
    return (d <= increment && d >= negInc) ? target : current + step;
}

}  // namespace Dsp
