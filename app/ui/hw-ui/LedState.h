#pragma once

#include "ui/controller/ColorTable.h"
#include "ui/controller/ControlTable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class Dependencies;

namespace Reactive {
class Computations;
}

namespace Ui {
class Controller;
}

namespace Ui::Hw {

// The 108 LEDs of a control board: steps 0 to 63, navigation buttons 64 to 71, knob k's ring
// 72 + 4k to 75 + 4k, context buttons 100 to 107. Every consumer owns its own instance with its
// own sink, which hears only about LEDs whose bytes really changed. The colours follow the
// controller, the colour table, the brightness setting and the tuning preview through the
// computations `observe` registers. Main thread only.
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

    // One computation per button, knob ring and step, 87 in all, owned by the caller and to be
    // destroyed no later than this object. Each runs at once, so afterwards the sink has heard
    // of every LED that is not off.
    void observe(const Reactive::Computations& computations);

    Color at(unsigned long index) const;
    unsigned long size() const { return kLedCount; }
    void forEachLed(const std::function<void(unsigned long, Color)>& f) const;

    void set(unsigned char step, Color color);
    // A knob push button has no LED of its own: setting one does nothing.
    void set(SoftButton button, Color color);
    // All four LEDs of the ring, in ascending order.
    void set(Knob knob, Color color);
    // An index of 108 or more is ignored.
    void push(unsigned long index, Color color);

    // What the LED (or ring) of a soft button, a knob or a step (unsigned char) should show now.
    template <typename T>
    Color colorOf(T control) const;

    // The colour being tuned where the tuning preview covers this LED, else nothing.
    std::optional<Rgb> tuningColor(SoftButton button) const;
    std::optional<Rgb> tuningColor(Knob knob) const;
    std::optional<Rgb> tuningColor(unsigned char step) const;

    Controller& controller() const;

private:
    Dependencies& m_dependencies;
    Sink m_sink;
    std::array<Color, kLedCount> m_leds{};
};

// The first of the four ring LEDs of a knob.
constexpr unsigned long firstLedOf(Knob knob) {
    return 4 * (static_cast<unsigned long>(knob) + 18);
}

// Every channel scaled by the factor in single precision and truncated.
Rgb withBrightness(const Rgb& rgb, float factor);

// The user's LED brightness setting caps every request; no factor is ever below 0.05.
float limitBrightness(Dependencies& dependencies, float requested);

}  // namespace Ui::Hw
