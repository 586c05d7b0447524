#pragma once

#include "core/Types.h"

#include <array>
#include <cstdint>
#include <string_view>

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

inline constexpr std::size_t c_numColors = 10;

// The lower-case names of the palette colours, as the screen's style classes and the colour files
// spell them; indexed by the colour's number.
inline constexpr std::array<std::string_view, c_numColors> c_colorNames = {
    "off", "white", "yellow", "orange", "red", "magenta", "blue", "lightblue", "lightgreen", "green"};

// The name of a palette colour; a value outside the palette has the empty name.
constexpr std::string_view colorName(Color color) {
    const auto index = static_cast<std::size_t>(color);
    return index < c_numColors ? c_colorNames[index] : std::string_view();
}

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
