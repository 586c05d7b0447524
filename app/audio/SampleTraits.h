#pragma once

#include "dsp/processor/Frames.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Audio {

static_assert(std::endian::native == std::endian::little, "the raw frames are little-endian in memory");

namespace Detail {
// Clamped into [-1, 1]; NaN becomes silence, since converting it to an integer is undefined.
inline float clampUnit(float value) {
    if (std::isnan(value))
        return 0.0f;
    return std::clamp(value, -1.0f, 1.0f);
}
}  // namespace Detail

// The sample formats the back end tries, in this order. Each says how one raw interleaved frame of
// four samples looks and converts one sample each way, in single precision with its full scale F:
// capture multiplies by the single-precision reciprocal of F, playback clamps to [-1, 1],
// multiplies by F and truncates toward zero.
namespace Detail {
// A format of one little-endian integer a sample.
template <typename Integer, snd_pcm_format_t Format, float FullScale>
struct IntegerSamples {
    static constexpr snd_pcm_format_t FORMAT = Format;
    static constexpr float FULL_SCALE = FullScale;
    using Frame = std::array<Integer, 4>;

    static float toFloat(const Frame& frame, std::size_t channel) {
        return float(frame[channel]) * (1.0f / FULL_SCALE);
    }
    static void fromFloat(Frame& frame, std::size_t channel, float value) {
        frame[channel] = Integer(clampUnit(value) * FULL_SCALE);
    }
};
}  // namespace Detail

// Full scale is the largest single-precision value below 2^31, so that 1.0 times it still fits.
struct S32 : Detail::IntegerSamples<std::int32_t, SND_PCM_FORMAT_S32_LE, 2147483520.0f> {};

struct S24 {
    static constexpr snd_pcm_format_t FORMAT = SND_PCM_FORMAT_S24_3LE;
    static constexpr float FULL_SCALE = 8388607.0f;
    // Three bytes a sample, least significant first.
    using Frame = std::array<std::uint8_t, 12>;

    static float toFloat(const Frame& frame, std::size_t channel) {
        const std::uint8_t* s = &frame[channel * 3];
        std::int32_t value =
            std::int32_t(std::uint32_t(s[0]) | std::uint32_t(s[1]) << 8 | std::uint32_t(s[2]) << 16);
        if (value & 0x800000)
            value -= 0x1000000;
        return float(value) * (1.0f / FULL_SCALE);
    }
    static void fromFloat(Frame& frame, std::size_t channel, float value) {
        const auto sample = std::uint32_t(std::int32_t(Detail::clampUnit(value) * FULL_SCALE));
        std::uint8_t* s = &frame[channel * 3];
        s[0] = sample & 0xFF;
        s[1] = (sample >> 8) & 0xFF;
        s[2] = (sample >> 16) & 0xFF;
    }
};

struct S16 : Detail::IntegerSamples<std::int16_t, SND_PCM_FORMAT_S16_LE, 32767.0f> {};

// Capture channels 0 microphone, 1 guitar, 2 and 3 line in; the engine wants line in first.
template <typename SampleTrait>
void toInFrames(const typename SampleTrait::Frame* raw, Dsp::InFrame* in, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        in[i].lineLeft = SampleTrait::toFloat(raw[i], 2);
        in[i].lineRight = SampleTrait::toFloat(raw[i], 3);
        in[i].microphone = SampleTrait::toFloat(raw[i], 0);
        in[i].guitar = SampleTrait::toFloat(raw[i], 1);
    }
}

// Playback channels 0 and 1 headphones, 2 and 3 main outputs; the engine gives the main pair first.
template <typename SampleTrait>
void fromOutFrames(const Dsp::OutFrame* out, typename SampleTrait::Frame* raw, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        SampleTrait::fromFloat(raw[i], 0, out[i].headphoneLeft);
        SampleTrait::fromFloat(raw[i], 1, out[i].headphoneRight);
        SampleTrait::fromFloat(raw[i], 2, out[i].mainLeft);
        SampleTrait::fromFloat(raw[i], 3, out[i].mainRight);
    }
}

}  // namespace Audio
