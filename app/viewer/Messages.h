#pragma once

#include "viewer/WebSocketServer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace Viewer {

// The three messages browsers receive. The first byte names the kind; every 16-bit field is
// little-endian.
//   hello      1, width, height, bytes per pixel                                  (6 bytes)
//   LED list   2, n, then n entries of index, red, green, blue                    (2 + 4n bytes)
//   rectangle  3, x, y, width, height, then height rows of width pixels, packed  (9 + P bytes)
enum class MessageKind : std::uint8_t { Hello = 1, LedList = 2, Rectangle = 3 };

struct LedColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};
// Calls its argument once for each (index, colour) to put in the list.
using LedEnumeration = std::function<void(const std::function<void(std::size_t, LedColor)>&)>;

Message helloMessage(std::uint16_t width, std::uint16_t height, std::uint8_t bytesPerPixel);
Message ledsMessage(std::size_t count, const LedEnumeration& enumerate);
// The pixels are copied whole after the header, whatever their length.
Message rectangleMessage(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                         std::span<const std::uint8_t> pixels);

}  // namespace Viewer
