/*
 * Copies queued messages into one buffer, leaving the queue itself untouched.
 */
#include "usb/Protocol.h"

namespace Usb {

std::size_t packFrame(const std::deque<std::vector<std::uint8_t>>& queue, std::vector<std::uint8_t>& frame) {
    frame.clear();
    std::size_t count = 0;
    for (const auto& message : queue) {
        if (frame.size() >= kMaxOutTransfer) {
            break;
        }
        // Ten 6-byte SetLed messages fill 60 bytes; an eleventh would make 66, so it waits.
        if (!frame.empty() && frame.size() + message.size() > kMaxOutTransfer) {
            break;
        }
        frame.insert(frame.end(), message.begin(), message.end());
        ++count;
    }
    return count;
}

}  // namespace Usb
