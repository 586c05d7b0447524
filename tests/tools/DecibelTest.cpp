/*
 * Checks Tools::dBToFactor, which turns decibels into an amplitude factor, against tables of
 * expected values and against the ratio between entries. The first test covers the edges of the
 * input: fractions, both ends of the range, infinities and NaN. The second covers the whole
 * decibels from -59 to 90, some against written-out digits and the rest through pairs twenty
 * apart.
 */
#include "tools/Decibel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(DecibelTest, WholeDecibelsFromTheTable) {
    struct Case {
        float dB;
        float factor;
        float tolerance;  // 0: exact
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 1.0f, 0},
        {-0.9f, 1.0f, 0},  // truncation toward zero, not rounding
        {0.9f, 1.0f, 0},
        {-6.0f, 0.501187f, 1e-6f},
        {-6.5f, 0.501187f, 1e-6f},
        {6.0f, 1.995262f, 1e-6f},
        {20.0f, 10.0f, 0},
        {-59.5f, 0.001122f, 1e-6f},
        {-60.0f, 0.0f, 0},  // silence, not 0.001
        {-61.0f, 0.0f, 0},
        {-1000.0f, 0.0f, 0},
        {59.9f, std::pow(10.0f, 59.0f / 20.0f), 0},
        {90.0f, 31622.78f, 0.01f},
        {200.0f, 31622.78f, 0.01f},
        {1e30f, 31622.78f, 0.01f},
        {-1e30f, 0.0f, 0},
        {inf, 31622.78f, 0.01f},
        {-inf, 0.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0},  // counts as 0 dB
        {-std::numeric_limits<float>::quiet_NaN(), 1.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dB);
        // EXPECT_EQ compares the floats exactly, so 59.9 must give the very float that std::pow
        // gives for 59 / 20.
        if (c.tolerance == 0) {
            EXPECT_EQ(Tools::dBToFactor(c.dB), c.factor);
        } else {
            EXPECT_NEAR(Tools::dBToFactor(c.dB), c.factor, c.tolerance);
        }
    }
}

// Amplitude factors of whole decibels, written out to nine digits rather than computed.
TEST(DecibelTest, EntriesAreTheirAmplitudeFactors) {
    struct Case {
        int dB;
        double factor;
    };
    const Case cases[] = {
        {-59, 0.00112201845}, {-40, 0.01},     {-20, 0.1},      {-6, 0.501187234}, {-3, 0.707945784},
        {-1, 0.891250938},    {1, 1.12201845}, {3, 1.41253754}, {6, 1.99526231},   {10, 3.16227766},
        {20, 10.0},           {40, 100.0},     {60, 1000.0},    {80, 10000.0},     {90, 31622.7766},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dB);
        // The tolerance is relative because the factors span seven powers of ten: 3e-7 allows
        // about 0.0095 at 90 dB but only 3.4e-10 at -59 dB.
        EXPECT_NEAR(Tools::dBToFactor(static_cast<float>(c.dB)), c.factor, c.factor * 3e-7);
    }
    // Every other entry: twenty decibels apart is a factor of ten.
    for (int dB = -59; dB + 20 <= 90; ++dB) {
        SCOPED_TRACE(dB);
        // Both floats are widened before the division, so the quotient adds no float rounding of
        // its own. The last pair is 70 and 90.
        const double ratio = static_cast<double>(Tools::dBToFactor(static_cast<float>(dB + 20))) /
                             static_cast<double>(Tools::dBToFactor(static_cast<float>(dB)));
        EXPECT_NEAR(ratio, 10.0, 10.0 * 1.5e-6);  // a float exponent of k / 20 is itself rounded
    }
}

}  // namespace
