#pragma once

#include "dsp/processor/DenormalGuard.h"
#include "dsp/processor/SineOscillators.h"
#include "samples/StereoFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Dsp {

// The global send reverb: a pre-delay, a low cut and two chains of four allpass diffusers feeding a
// feedback delay network of eight modulated lines, a stereo output matrix and a two-voice chorus.
// `set` only moves targets; `apply` glides every current value towards its target, so parameter
// changes never click. All memories are powers of two indexed by one shared, masked write counter.
class Reverb {
public:
    static constexpr int kLines = 8;
    static constexpr int kStages = 4;

    static constexpr std::uint32_t kPreDelaySize = 16384;
    static constexpr std::uint32_t kDiffuserSize = 1024;
    static constexpr std::uint32_t kLineSize = 4096;
    static constexpr std::uint32_t kChorusSize = 2048;

    static constexpr float kGlide = 0.0010411143f;  // 1 − e^(−1/960): 20 ms
    static constexpr float kMaxPreDelay = 14001.71f;
    static constexpr float kPreDelayRightFactor = 1.17f;

    static constexpr std::array<float, kLines> kLineLengths{1109, 1361, 1693, 1999, 2467, 2801, 3217, 3793};
    static constexpr std::array<float, kLines> kLineRates{0.47f, 0.61f, 0.79f, 0.93f,
                                                          1.13f, 1.31f, 1.51f, 1.73f};
    static constexpr std::array<std::uint32_t, kStages> kDiffuserLeft{113, 293, 449, 733};
    static constexpr std::array<std::uint32_t, kStages> kDiffuserRight{127, 311, 467, 787};

    // How the lines and the chorus are modulated. The exact sines cost ten library calls a frame. The
    // oscillators turn a (cosine, sine) pair by each frame's phase step and restart from the phase
    // itself every kAnchorFrames frames; where the two floats around an oscillator's sine would give
    // different delays the library's sine decides, so with a library sine that errs by less than a
    // unit in the last place both modes give the same delays.
    enum class Modulation { oscillators, exactSines };
    static constexpr std::uint32_t kAnchorFrames = 256;

    Reverb();

    Reverb(const Reverb&) = delete;
    Reverb& operator=(const Reverb&) = delete;

    // Size, chorus, angle and colour in [0, 1] (clamped), pre-delay in frames. Cheap when nothing changed.
    void set(float size, float chorus, float angle, float preDelay, float colour) noexcept {
        const std::array<float, 5> arguments{size, chorus, angle, preDelay, colour};
        // The same bits give the same targets: most frames end here.
        if (!m_first && std::memcmp(arguments.data(), m_lastArguments.data(), sizeof arguments) == 0) {
            return;
        }
        retarget(arguments);
    }

    // One frame: input a, b scaled by c × d; output e × dry + f × wet into getOutput().
    void apply(float a, float b, float c, float d, float e, float f) noexcept;
    // The same within the caller's guard, which already flushes denormals.
    void apply(const DenormalGuard& guard, float a, float b, float c, float d, float e, float f) noexcept;

    // The chorus stage of `apply`, on the network's output pair, with the write counter of the frame.
    void applyChorus(float& left, float& right, std::uint32_t w, float glide) noexcept;

    const Samples::StereoFrame& getOutput() const noexcept { return m_output; }

    void setModulation(Modulation modulation) noexcept;

private:
    // Where each gliding value lies in m_current and m_target: the lines' gains, then the others.
    struct Glides {
        enum : std::size_t {
            lineGains = 0,
            damping = kLines,
            lowCut,
            modulationDepth,
            chorusAmount,
            sineWeight,
            cosineWeight,
            preDelayLeft,
            preDelayRight,
            count
        };
    };

    void retarget(const std::array<float, 5>& arguments) noexcept;
    void chorus(float& left, float& right, std::uint32_t w) noexcept;

    Samples::StereoFrame m_output{};
    std::array<float, 5> m_lastArguments{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    bool m_first = true;
    // Every value glides from where it is towards its target by a share of the way each frame; side by
    // side, so they glide four at a time and the lines are computed four at a time.
    static_assert(Glides::count % 4 == 0);
    alignas(16) std::array<float, Glides::count> m_current{};
    alignas(16) std::array<float, Glides::count> m_target{};
    bool m_glidesSettled = false;     // the last glides moved no value
    float m_chorusNormAmount = 0.0f;  // the chorus amount m_chorusNorm was taken for
    float m_chorusNorm = 1.0f;
    std::uint32_t m_writeCounter = 0;

    // One block allocated once by the constructor; the memories lie in it at fixed offsets (see
    // Reverb.cpp), so one pointer reaches all of them.
    std::unique_ptr<float[]> m_memory;

    alignas(16) std::array<float, kLines> m_lineStates{};
    // Left and right in lanes 0 and 1.
    using Pair = float __attribute__((vector_size(4 * sizeof(float))));
    Pair m_lowCutStates{};
    // The pre-delays as read: whole frames and the fraction beyond them, taken whenever they glide.
    std::uint32_t m_preDelayFrames[2]{};
    Pair m_preDelayFractions{};
    std::array<float, kLines> m_linePhases{};
    alignas(16) std::array<float, 4> m_chorusPhases{};  // the two voices' and two standing still

    Modulation m_modulation = Modulation::oscillators;
    // The oscillators do not yet hold the phases: before the first frame and after a change of mode.
    bool m_lineAnchorPending = true;
    bool m_chorusAnchorPending = true;
    SineOscillators<kLines> m_lineOscillators;
    SineOscillators<2> m_chorusOscillators;
};

}  // namespace Dsp
