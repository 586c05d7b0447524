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
        if (c.tolerance == 0) {
            EXPECT_EQ(Tools::dBToFactor(c.dB), c.factor);
        } else {
            EXPECT_NEAR(Tools::dBToFactor(c.dB), c.factor, c.tolerance);
        }
    }
}

TEST(DecibelTest, EveryEntryIsThePowerOfTen) {
    for (int dB = -59; dB <= 90; ++dB) {
        SCOPED_TRACE(dB);
        EXPECT_EQ(Tools::dBToFactor(static_cast<float>(dB)), std::pow(10.0f, static_cast<float>(dB) / 20.0f));
    }
}

}  // namespace
