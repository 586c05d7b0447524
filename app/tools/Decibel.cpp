#include "tools/Decibel.h"

namespace Tools {
namespace Detail {

float g_decibelFactors[kMaxDecibel - kMinDecibel + 1];

namespace {
struct DecibelTableFiller {
    DecibelTableFiller() {
        g_decibelFactors[0] = 0.0f;
        for (int k = 1; k <= kMaxDecibel - kMinDecibel; ++k) {
            float exponent = static_cast<float>(k + kMinDecibel) / 20.0f;
            g_decibelFactors[k] = std::pow(10.0f, exponent);
        }
    }
};
// Ahead of every ordinary static initialiser, so levels computed during start-up see the table.
__attribute__((init_priority(101))) DecibelTableFiller s_filler;
}  // namespace

}  // namespace Detail
}  // namespace Tools
