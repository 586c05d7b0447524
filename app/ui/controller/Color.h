#pragma once

#include "core/Types.h"

#include <cstdint>

namespace Ui {
// The palette of tiles, LEDs and style classes. Turning a palette colour into an LED or screen
// colour (and scaling it by a brightness) is the reader's work.
enum class Color : std::uint32_t {
    Off,
    White,
    Yellow,
    Orange,
    Red,
    Magenta,
    Blue,
    LightBlue,
    LightGreen,
    Green,
};

// A tile colour as a palette colour; values outside the tile colours read white.
constexpr Color uiColorOf(Core::Color color) {
    switch (color) {
        case Core::Color::Yellow:
            return Color::Yellow;
        case Core::Color::Orange:
            return Color::Orange;
        case Core::Color::Red:
            return Color::Red;
        case Core::Color::Blue:
            return Color::Blue;
        case Core::Color::LightBlue:
            return Color::LightBlue;
        case Core::Color::Green:
            return Color::Green;
        case Core::Color::Magenta:
            return Color::Magenta;
        default:
            return Color::White;
    }
}
}  // namespace Ui
