#pragma once

#include "dsp/processor/Filters.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Dsp {

// Sines of kTwoPi × phase for N phase accumulators (N even) without a library call per
// frame: each oscillator turns a (cosine, sine) pair by its accumulator's step, in double precision,
// and restarts from the phase itself whenever asked (every few hundred frames), so the rounding of the
// turns stays far below a float's and never drifts. The phases stay where they are, in the caller.
template <std::size_t N>
class SineOscillators {
public:
    static_assert(N % 2 == 0);
    // The phases are read and the sines written four at a time: the arrays passed hold this many.
    static constexpr std::size_t kPadded = (N + 3) / 4 * 4;
    static constexpr float kTwoPi = 6.2831855f;

    SineOscillators() noexcept { m_stepCosine.fill(D2{1.0, 1.0}); }  // a standing phase turns by 0

    // For each phase of `after`, reached from `before` in this frame: the float nearest to the sine
    // of kTwoPi × phase as float arithmetic rounds the angle, and the float next to it on the side of
    // that sine. A sine that errs by less than a unit in the last place (the C library's does) is one
    // of the two, so where both give the same result so does the library's. `anchor` takes sine and
    // cosine of the phases afresh; the first call must anchor. Each array holds kPadded values; those
    // past N are of no use.
    void advance(const float* before, const float* after, bool anchor, float* nearest,
                 float* neighbour) noexcept {
        for (std::size_t q = 0; q < kPadded / 4; ++q) {
            // The pairs of double lanes this group of four has: two, or one for the last of an N
            // that is not a multiple of 4.
            const std::size_t halves = N - 4 * q >= 4 ? 2 : 1;
            const std::size_t lanes = 2 * halves;
            V4 phase;
            std::memcpy(&phase, after + 4 * q, sizeof phase);
            const D2 phaseDouble[2] = {low(phase), high(phase)};
            D2* const sine = &m_sine[2 * q];
            D2* const cosine = &m_cosine[2 * q];
            if (anchor) {
                for (std::size_t l = 0; l < lanes; ++l) {
                    const double angle = kTwoPiDouble * phaseDouble[l / 2][l % 2];
                    sine[l / 2][l % 2] = std::sin(angle);
                    cosine[l / 2][l % 2] = std::cos(angle);
                }
            } else {
                // An accumulator that adds a constant and wraps by subtracting 1 makes steps that are
                // exact as float differences, so the float difference tells when the step changed.
                V4 previous;
                std::memcpy(&previous, before + 4 * q, sizeof previous);
                const V4 d = phase - previous;
                if (anyLane(d != m_step[q])) [[unlikely]] {
                    m_step[q] = d;
                    for (std::size_t l = 0; l < lanes; ++l) {
                        // Across a wrap the step is negative, a turn by almost a whole circle.
                        const double turn =
                            kTwoPiDouble * (phaseDouble[l / 2][l % 2] - static_cast<double>(previous[l]));
                        m_stepSine[2 * q + l / 2][l % 2] = std::sin(turn);
                        m_stepCosine[2 * q + l / 2][l % 2] = std::cos(turn);
                    }
                }
                for (std::size_t h = 0; h < halves; ++h) {
                    const D2 c = m_stepCosine[2 * q + h];
                    const D2 s = m_stepSine[2 * q + h];
                    const D2 turned = sine[h] * c + cosine[h] * s;
                    cosine[h] = cosine[h] * c - sine[h] * s;
                    sine[h] = turned;
                }
            }
            // The float product is up to 2.4e-7 away from the angle held here; the turn by that
            // difference (known exactly: the product of two floats is exact in double) is added, to
            // first order: the second is below 3e-14.
            const V4 rounded = kTwoPi * phase;
            V4 r, rest;
            const D2 t0 = sine[0] + (low(rounded) - kTwoPiDouble * phaseDouble[0]) * cosine[0];
            if (halves == 2) {
                const D2 t1 = sine[1] + (high(rounded) - kTwoPiDouble * phaseDouble[1]) * cosine[1];
                r = join(t0, t1);
                rest = join(t0 - low(r), t1 - high(r));
            } else {
                r = first(t0);
                rest = first(t0 - low(r));
            }
            // One unit in the last place away from zero where the sine lies beyond r, towards it
            // otherwise.
            const I4 away = rest * r > 0.0f;
            I4 bits;
            std::memcpy(&bits, &r, sizeof bits);
            bits = bits - 1 - (away + away);
            std::memcpy(nearest + 4 * q, &r, sizeof r);
            std::memcpy(neighbour + 4 * q, &bits, sizeof bits);
        }
    }

private:
    using V4 = float __attribute__((vector_size(4 * sizeof(float))));
    using I4 = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));
    using D2 = double __attribute__((vector_size(2 * sizeof(double))));
    // The angle is kTwoPi × phase with the product unrounded.
    static constexpr double kTwoPiDouble = kTwoPi;

    // Lanes 0, 1 and 2, 3 of a float vector in double precision, and two such pairs back in one.
    // GCC's generic conversions of half vectors go through memory on x86, so SSE2 spells them out.
#if defined(__SSE2__)
    static D2 low(V4 v) noexcept {
        return _mm_cvtps_pd(v);
    }
    static D2 high(V4 v) noexcept {
        return _mm_cvtps_pd(_mm_movehl_ps(v, v));
    }
    static V4 join(D2 a, D2 b) noexcept {
        return _mm_movelh_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b));
    }
    static V4 first(D2 a) noexcept {
        return _mm_cvtpd_ps(a);
    }
#else
    static D2 low(V4 v) noexcept {
        return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), D2);
    }
    static D2 high(V4 v) noexcept {
        return __builtin_convertvector(__builtin_shufflevector(v, v, 2, 3), D2);
    }
    static V4 join(D2 a, D2 b) noexcept {
        return __builtin_shufflevector(__builtin_convertvector(a, F2), __builtin_convertvector(b, F2), 0, 1,
                                       2, 3);
    }
    static V4 first(D2 a) noexcept {
        const F2 f = __builtin_convertvector(a, F2);
        return __builtin_shufflevector(f, F2{}, 0, 1, 2, 3);
    }
#endif

    std::array<D2, kPadded / 2> m_sine{};
    std::array<D2, kPadded / 2> m_cosine{};
    // The last phase step of each accumulator and the turn it makes. A step changes only when a phase
    // crosses a power of two or wraps, so its sine and cosine are rarely taken.
    std::array<V4, kPadded / 4> m_step{};
    std::array<D2, kPadded / 2> m_stepSine{};
    std::array<D2, kPadded / 2> m_stepCosine{};
};

}  // namespace Dsp
