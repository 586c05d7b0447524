#pragma once

#include "dsp/processor/Filters.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Dsp {

// Sines of kTwoPi × phase for N phase accumulators (N even) without a library call per
// frame: each oscillator turns a (cosine, sine) pair by its accumulator's step, in double precision,
// and restarts from the phase itself whenever asked (every few hundred frames), so the rounding of the
// turns stays far below a float's and never drifts. The phases stay where they are, in the caller.
template <std::size_t N>
class SineOscillators {
public:
    static_assert(N % 2 == 0);
    static constexpr float kTwoPi = 6.2831855f;

    SineOscillators() noexcept { m_stepCosine.fill(D2{1.0, 1.0}); }  // a standing phase turns by 0

    // For each phase of `after`, reached from `before` in this frame: the float nearest to the sine
    // of kTwoPi × phase as float arithmetic rounds the angle, and the float next to it on the side of
    // that sine. A sine that errs by less than a unit in the last place (the C library's does) is one
    // of the two, so where both give the same result so does the library's. `anchor` takes sine and
    // cosine of the phases afresh; the first call must anchor.
    void advance(const float* before, const float* after, bool anchor, float* nearest,
                 float* neighbour) noexcept {
        for (std::size_t h = 0; h < N / 2; ++h) {
            F2 phase;
            std::memcpy(&phase, after + 2 * h, sizeof phase);
            const D2 phaseDouble = __builtin_convertvector(phase, D2);
            if (anchor) {
                for (int l = 0; l < 2; ++l) {
                    const double angle = kTwoPiDouble * phaseDouble[l];
                    m_sine[h][l] = std::sin(angle);
                    m_cosine[h][l] = std::cos(angle);
                }
            } else {
                // An accumulator that adds a constant and wraps by subtracting 1 makes steps that are
                // exact as float differences, so the float difference tells when the step changed.
                F2 previous;
                std::memcpy(&previous, before + 2 * h, sizeof previous);
                const F2 d = phase - previous;
                if (anyLane(d != m_step[h])) [[unlikely]] {
                    for (int l = 0; l < 2; ++l) {
                        // Across a wrap the step is negative, a turn by almost a whole circle.
                        const double turn = kTwoPiDouble * (phaseDouble[l] - static_cast<double>(previous[l]));
                        m_step[h][l] = d[l];
                        m_stepSine[h][l] = std::sin(turn);
                        m_stepCosine[h][l] = std::cos(turn);
                    }
                }
                const D2 s = m_sine[h] * m_stepCosine[h] + m_cosine[h] * m_stepSine[h];
                m_cosine[h] = m_cosine[h] * m_stepCosine[h] - m_sine[h] * m_stepSine[h];
                m_sine[h] = s;
            }
            // The float product is up to 2.4e-7 away from the angle held here; the turn by that
            // difference (known exactly: the product of two floats is exact in double) is added, to
            // first order: the second is below 3e-14.
            const D2 e = __builtin_convertvector(kTwoPi * phase, D2) - kTwoPiDouble * phaseDouble;
            const D2 t = m_sine[h] + e * m_cosine[h];
            const F2 r = __builtin_convertvector(t, F2);
            const F2 rest = __builtin_convertvector(t - __builtin_convertvector(r, D2), F2);
            // One unit in the last place away from zero where the sine lies beyond r, towards it
            // otherwise.
            const I2 away = rest * r > 0.0f;
            I2 bits;
            std::memcpy(&bits, &r, sizeof bits);
            bits = bits - 1 - (away + away);
            std::memcpy(nearest + 2 * h, &r, sizeof r);
            std::memcpy(neighbour + 2 * h, &bits, sizeof bits);
        }
    }

private:
    using I2 = std::int32_t __attribute__((vector_size(2 * sizeof(std::int32_t))));
    using D2 = double __attribute__((vector_size(2 * sizeof(double))));
    // The angle is kTwoPi × phase with the product unrounded.
    static constexpr double kTwoPiDouble = kTwoPi;

    std::array<D2, N / 2> m_sine{};
    std::array<D2, N / 2> m_cosine{};
    // The last phase step of each accumulator and the turn it makes. A step changes only when a phase
    // crosses a power of two or wraps, so its sine and cosine are rarely taken.
    std::array<F2, N / 2> m_step{};
    std::array<D2, N / 2> m_stepSine{};
    std::array<D2, N / 2> m_stepCosine{};
};

}  // namespace Dsp
