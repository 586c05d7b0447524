/*
 * Lays out the messages for browsers as plain bytes. Each builder reserves the full size, appends
 * the kind and the fields in wire order, and moves the vector into a shared constant Message.
 * WebSocketServer::broadcast later puts the WebSocket frame around it.
 */
#include "viewer/Messages.h"

namespace Viewer {

namespace {
// Shifting makes the order independent of the machine: 320 is 0x0140 and goes out as 0x40, 0x01.
void put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(std::uint8_t(value & 0xFF));
    bytes.push_back(std::uint8_t(value >> 8));
}
}  // namespace

Message helloMessage(std::uint16_t width, std::uint16_t height, std::uint8_t bytesPerPixel) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(6);
    bytes.push_back(std::uint8_t(MessageKind::Hello));
    put16(bytes, width);
    put16(bytes, height);
    bytes.push_back(bytesPerPixel);
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// count is written ahead of the entries, so enumerate must make exactly that many calls, and make
// them before it returns. The count and each index must fit in one byte.
Message ledsMessage(std::size_t count, const LedEnumeration& enumerate) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 + 4 * count);
    bytes.push_back(std::uint8_t(MessageKind::LedList));
    bytes.push_back(std::uint8_t(count));
    enumerate([&](std::size_t index, LedColor color) {
        bytes.push_back(std::uint8_t(index));
        bytes.push_back(color.red);
        bytes.push_back(color.green);
        bytes.push_back(color.blue);
    });
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

Message rectangleMessage(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                         std::span<const std::uint8_t> pixels) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(9 + pixels.size());
    bytes.push_back(std::uint8_t(MessageKind::Rectangle));
    put16(bytes, x);
    put16(bytes, y);
    put16(bytes, width);
    put16(bytes, height);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace Viewer
