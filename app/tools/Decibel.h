#pragma once

#include <cmath>
#include <limits>

namespace Tools {

namespace Detail {
// 10^(dB/20) for every whole decibel from -60 (entry 0, exactly 0: silence) to +90 (entry 150).
// Filled before any other static initialiser runs; read-only afterwards.
inline constexpr int kMinDecibel = -60;
inline constexpr int kMaxDecibel = 90;
extern float g_decibelFactors[kMaxDecibel - kMinDecibel + 1];
}  // namespace Detail

// Linear gain of a level in decibels, truncated toward zero to a whole decibel and clamped to
// -60 ... +90. Not a number counts as 0 dB. No lock, no allocation, no system call: audio-thread safe.
inline float dBToFactor(float dB) noexcept {
    if (std::isnan(dB)) {
        return Detail::g_decibelFactors[-Detail::kMinDecibel];
    }
    // Clamping before the conversion keeps it defined for infinities and huge values.
    if (dB <= static_cast<float>(Detail::kMinDecibel)) {
        return Detail::g_decibelFactors[0];
    }
    if (dB >= static_cast<float>(Detail::kMaxDecibel)) {
        return Detail::g_decibelFactors[Detail::kMaxDecibel - Detail::kMinDecibel];
    }
    return Detail::g_decibelFactors[static_cast<int>(dB) - Detail::kMinDecibel];
}

// The factor of a smoothed level in decibels, converted again only when the level moved: most frames
// it has not. The first level always converts, against the not-a-number it starts with.
struct CachedDecibelFactor {
    float dB = std::numeric_limits<float>::quiet_NaN();
    float factor = 1.0f;

    float get(float level) noexcept {
        if (level != dB) {
            dB = level;
            factor = dBToFactor(level);
        }
        return factor;
    }
};

}  // namespace Tools
