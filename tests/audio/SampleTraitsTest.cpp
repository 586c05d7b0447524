/*
 * Checks the conversion between the device's S16, S24 and S32 samples and the engine's floats,
 * first sample by sample in each direction, then for whole frames with their channel order. Most
 * expected values are exact integers or ratios to full scale, so a change in scaling, rounding or
 * byte order shows up.
 */
#include "audio/SampleTraits.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Audio::S16;
using Audio::S24;
using Audio::S32;

// Fills channel 0 only, least significant byte first; the other channels stay zero.
S24::Frame s24Frame(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    S24::Frame frame{};
    frame[0] = b0, frame[1] = b1, frame[2] = b2;
    return frame;
}

TEST(SampleTraits, CaptureSamplesScaleByTheReciprocalOfFullScale) {
    EXPECT_FLOAT_EQ(S24::toFloat(s24Frame(0xFF, 0xFF, 0x7F), 0), 1.0f);
    EXPECT_FLOAT_EQ(S24::toFloat(s24Frame(0xFF, 0xFF, 0xFF), 0), -1.0f / 8388607.0f);
    EXPECT_FLOAT_EQ(S24::toFloat(s24Frame(0x00, 0x00, 0x80), 0), -8388608.0f / 8388607.0f);
    EXPECT_FLOAT_EQ(S24::toFloat(s24Frame(0x00, 0x00, 0x00), 0), 0.0f);

    EXPECT_FLOAT_EQ(S16::toFloat(S16::Frame{32767, 0, 0, 0}, 0), 1.0f);
    EXPECT_FLOAT_EQ(S16::toFloat(S16::Frame{-32768, 0, 0, 0}, 0), -32768.0f / 32767.0f);
    EXPECT_LT(S16::toFloat(S16::Frame{-32768, 0, 0, 0}, 0), -1.0f);

    // Values slightly beyond full scale reach the engine unchanged.
    const float s32Max = S32::toFloat(S32::Frame{std::numeric_limits<std::int32_t>::max(), 0, 0, 0}, 0);
    EXPECT_GT(s32Max, 1.0f);
    // Floats just above 1 are about 1.19e-7 apart, so this tolerance accepts only the first float
    // above 1.
    EXPECT_NEAR(s32Max, 1.0000001f, 1e-7f);
}

TEST(SampleTraits, PlaybackClampsTruncatesAndSilencesNaN) {
    struct Case {
        float value;
        std::int32_t s32;
        std::int32_t s24;
        std::int16_t s16;
    };
    // 2147483520 is 2^31 - 128, the largest float below 2^31; 2^31 itself would not fit the
    // integer. The negative limits mirror the positive ones, so clamping yields -32767 and not
    // -32768.
    const Case cases[] = {
        {1.5f, 2147483520, 8388607, 32767},
        {1.0f, 2147483520, 8388607, 32767},
        {-2.0f, -2147483520, -8388607, -32767},
        {0.5f, 1073741760, 4194303, 16383},  // truncated toward zero
        {-0.5f, -1073741760, -4194303, -16383},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0},
        {std::numeric_limits<float>::infinity(), 2147483520, 8388607, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        S32::Frame s32{};
        S32::fromFloat(s32, 1, c.value);
        EXPECT_EQ(s32[1], c.s32);
        S16::Frame s16{};
        S16::fromFloat(s16, 3, c.value);
        EXPECT_EQ(s16[3], c.s16);
        S24::Frame s24{};
        S24::fromFloat(s24, 2, c.value);
        // Channel 2 starts at byte 2 * 3 = 6 of the packed frame.
        std::int32_t stored =
            std::int32_t(std::uint32_t(s24[6]) | std::uint32_t(s24[7]) << 8 | std::uint32_t(s24[8]) << 16);
        // Extends the sign from 24 bits: 0x800001 is 8388609, and less 16777216 that is -8388607.
        if (stored & 0x800000)
            stored -= 0x1000000;
        EXPECT_EQ(stored, c.s24);
    }
    S24::Frame full{};
    S24::fromFloat(full, 0, 1.5f);
    EXPECT_EQ(full[0], 0xFF);
    EXPECT_EQ(full[1], 0xFF);
    EXPECT_EQ(full[2], 0x7F);
}

TEST(SampleTraits, ChannelPairsSwapBetweenDeviceAndEngine) {
    const S16::Frame raw[2] = {{100, 200, 300, 400}, {-1, -2, -3, -4}};
    Dsp::InFrame in[2];
    Audio::toInFrames<S16>(raw, in, 2);
    // Device channels 2/3 are line in, 0 microphone, 1 guitar.
    EXPECT_FLOAT_EQ(in[0].lineLeft, 300.0f / 32767.0f);
    EXPECT_FLOAT_EQ(in[0].lineRight, 400.0f / 32767.0f);
    EXPECT_FLOAT_EQ(in[0].microphone, 100.0f / 32767.0f);
    EXPECT_FLOAT_EQ(in[0].guitar, 200.0f / 32767.0f);
    EXPECT_FLOAT_EQ(in[1].lineRight, -4.0f / 32767.0f);

    const Dsp::OutFrame out[1] = {{0.25f, 0.5f, -0.25f, -0.5f}};
    S16::Frame played[1]{};
    Audio::fromOutFrames<S16>(out, played, 1);
    // Main outputs go to device channels 2/3, headphones to 0/1.
    EXPECT_EQ(played[0][0], std::int16_t(-0.25f * 32767.0f));
    // The cast truncates toward zero as playback does: -16383.5 becomes -16383.
    EXPECT_EQ(played[0][1], std::int16_t(-0.5f * 32767.0f));
    EXPECT_EQ(played[0][2], std::int16_t(0.25f * 32767.0f));
    EXPECT_EQ(played[0][3], std::int16_t(0.5f * 32767.0f));
}

}  // namespace
