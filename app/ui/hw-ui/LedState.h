#pragma once

#include <array>
#include <cstdint>
#include <functional>

class Dependencies;

namespace Ui::Hw {

// The 108 LEDs of a control board: steps 0 to 63, navigation buttons 64 to 71, knob k's ring
// 72 + 4k to 75 + 4k, context buttons 100 to 107. Every consumer owns its own instance with its
// own sink, which hears only about LEDs whose bytes really changed. Main thread only.
class LedState {
public:
    // Green, red, blue: the order in which both boards take the channels.
    struct Color {
        std::uint8_t green = 0;
        std::uint8_t red = 0;
        std::uint8_t blue = 0;

        friend bool operator==(const Color&, const Color&) = default;
    };
    using Sink = std::function<void(unsigned long, Color)>;

    static constexpr unsigned long kLedCount = 108;

    LedState(Dependencies& dependencies, Sink sink);

    LedState(const LedState&) = delete;
    LedState& operator=(const LedState&) = delete;

    Color at(unsigned long index) const;
    unsigned long size() const { return kLedCount; }
    void forEachLed(const std::function<void(unsigned long, Color)>& f) const;

    void set(unsigned char step, Color color);
    // An index of 108 or more is ignored.
    void push(unsigned long index, Color color);

private:
    Dependencies& m_dependencies;
    Sink m_sink;
    std::array<Color, kLedCount> m_leds{};
};

// The user's LED brightness setting caps every request; no factor is ever below 0.05.
float limitBrightness(Dependencies& dependencies, float requested);

}  // namespace Ui::Hw
