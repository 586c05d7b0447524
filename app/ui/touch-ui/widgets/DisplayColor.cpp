#include "ui/touch-ui/widgets/DisplayColor.h"

#include <array>
#include <cstdint>

namespace Ui {

Compose::Color displayColor(const ColorTable&, Color color) {
    // Off, white, yellow, orange, red, magenta, blue, light blue, light green, green.
    static constexpr std::array<std::uint32_t, 10> screen = {
        0x000000, 0xFFFFFF, 0xFFD400, 0xFF7A00, 0xFF2A2A, 0xE040FB, 0x2962FF, 0x40C4FF, 0x76FF03, 0x00C853};
    const auto index = static_cast<std::size_t>(color);
    const std::uint32_t rgb = index < screen.size() ? screen[index] : screen[0];
    return Compose::Color{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 1.0f};
}

}  // namespace Ui
