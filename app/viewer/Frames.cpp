/*
 * Reads a browser's WebSocket frames from a byte stream and builds the short frames sent in
 * answer. FrameReader::feed collects a header byte by byte, has startPayload check it, passes the
 * payload through in whatever pieces arrive, and lets finishFrame end the frame and report control
 * frames. Its state lives between calls, so a frame may be split anywhere. Utf8Check serves both
 * text messages and the reason in a close frame. An error or a close sets m_finished, after which
 * feed ignores its input.
 */
#include "viewer/Frames.h"

#include <algorithm>

namespace Viewer {

namespace {

// FIN, the reserved bits and the opcode share a frame's first byte. kMask has the same value as
// kFin but belongs to the second byte, above the 7-bit length.
constexpr std::uint8_t kFin = 0x80;
constexpr std::uint8_t kReservedBits = 0x70;
constexpr std::uint8_t kMask = 0x80;
constexpr std::uint8_t kContinuation = 0x0;
constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kBinary = 0x2;
constexpr std::uint8_t kClose = 0x8;
constexpr std::uint8_t kPing = 0x9;
constexpr std::uint8_t kPong = 0xA;
constexpr std::size_t kMaxControlPayload = 125;
constexpr std::uint16_t kProtocolError = 1002;
constexpr std::uint16_t kInvalidData = 1007;

// `size` must not exceed kMaxControlPayload: the length goes into one byte, where 126 and 127
// announce a longer length field and the top bit means masking. Frames from a server go out
// unmasked.
std::vector<std::uint8_t> controlFrame(std::uint8_t opcode, const std::uint8_t* payload, std::size_t size) {
    std::vector<std::uint8_t> frame;
    frame.reserve(2 + size);
    frame.push_back(std::uint8_t(kFin | opcode));
    frame.push_back(std::uint8_t(size));
    frame.insert(frame.end(), payload, payload + size);
    return frame;
}

// Codes an endpoint may put in a close frame: the defined ones of RFC 6455 and its registry, and
// the ranges left to libraries and applications. 1005, 1006 and 1015 only ever stand for a close
// without a code or a connection lost.
bool isSendableCode(std::uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

// For E2 82 AC, the lead byte E2 asks for two continuation bytes, 82 and AC fill them, and
// complete() is true again. After a false result the state is not reset, so callers stop there.
bool Utf8Check::take(std::uint8_t byte) {
    if (m_left > 0) {
        if (byte < m_low || byte > m_high) {
            return false;
        }
        --m_left;
        // A narrowed range holds only for the first continuation byte; the following ones may be
        // anything from 0x80 to 0xBF.
        m_low = 0x80;
        m_high = 0xBF;
        return true;
    }
    if (byte < 0x80) {
        return true;
    }
    // The lead byte fixes the length and, where a short form or a surrogate would come out, a
    // narrower range for the first continuation byte (RFC 3629's table).
    struct Lead {
        std::uint8_t first, last, left, low, high;
    };
    static constexpr Lead kLeads[] = {
        {.first = 0xC2, .last = 0xDF, .left = 1, .low = 0x80, .high = 0xBF},
        {.first = 0xE0, .last = 0xE0, .left = 2, .low = 0xA0, .high = 0xBF},  // no overlong form
        {.first = 0xE1, .last = 0xEC, .left = 2, .low = 0x80, .high = 0xBF},
        {.first = 0xED, .last = 0xED, .left = 2, .low = 0x80, .high = 0x9F},  // no surrogate
        {.first = 0xEE, .last = 0xEF, .left = 2, .low = 0x80, .high = 0xBF},
        {.first = 0xF0, .last = 0xF0, .left = 3, .low = 0x90, .high = 0xBF},  // no overlong form
        {.first = 0xF1, .last = 0xF3, .left = 3, .low = 0x80, .high = 0xBF},
        {.first = 0xF4, .last = 0xF4, .left = 3, .low = 0x80, .high = 0x8F},  // up to U+10FFFF
    };
    for (const Lead& lead : kLeads) {
        if (byte >= lead.first && byte <= lead.last) {
            m_left = lead.left;
            m_low = lead.low;
            m_high = lead.high;
            return true;
        }
    }
    // No row covers 0x80 to 0xC1 or 0xF5 to 0xFF: stray continuation bytes, leads of overlong
    // two-byte forms, and leads beyond U+10FFFF.
    return false;
}

// The second byte decides the header's size: 0xFE means masked with length code 126, so 2 + 2 + 4
// = 8 bytes. The largest is 2 + 8 + 4 = 14, the size of m_header. The result stays true during the
// payload, which is how feed tells the two phases apart.
bool FrameReader::headerComplete() const {
    if (m_headerSize < 2) {
        return false;
    }
    const std::uint8_t length = m_header[1] & 0x7F;
    const std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
    // The mask bit is checked once the header is complete; a header without it is refused then.
    const std::size_t mask = (m_header[1] & kMask) ? 4 : 0;
    return m_headerSize >= 2 + extended + mask;
}

bool FrameReader::startPayload() {
    const std::uint8_t first = m_header[0];
    const std::uint8_t second = m_header[1];
    m_opcode = first & 0x0F;
    const bool fin = (first & kFin) != 0;
    m_fin = fin;
    // No extension was agreed on, so no reserved bit may be set; a client must mask every frame.
    if ((first & kReservedBits) != 0 || (second & kMask) == 0) {
        return false;
    }
    std::uint64_t length = second & 0x7F;
    if (length == 126) {
        // Longer lengths come high byte first: 0x01 0x00 is 256.
        length = (std::uint64_t(m_header[2]) << 8) | m_header[3];
    } else if (length == 127) {
        length = 0;
        for (int i = 2; i < 10; ++i) {
            length = (length << 8) | m_header[i];
        }
        // The protocol requires the top bit of a 64-bit length to be zero.
        if (length >> 63) {
            return false;
        }
    }
    m_control = (m_opcode & 0x8) != 0;
    switch (m_opcode) {
        case kContinuation:
            if (!m_inMessage) {
                return false;
            }
            m_inMessage = !fin;
            break;
        case kText:
        case kBinary:
            if (m_inMessage) {
                return false;
            }
            m_inMessage = !fin;
            m_text = m_opcode == kText;
            // Reset only when a message starts; a continuation keeps the checker, so a character
            // may cross the frame border.
            m_utf8 = Utf8Check();
            break;
        case kClose:
        case kPing:
        case kPong:
            // Control frames may arrive between the parts of a message, so this case leaves
            // m_inMessage, m_text and m_utf8 alone. They may not be split themselves.
            if (!fin || length > kMaxControlPayload) {
                return false;
            }
            break;
        default:
            return false;
    }
    m_payloadLeft = length;
    m_payloadOffset = 0;
    m_controlPayload.clear();
    return true;
}

bool FrameReader::finishFrame(std::vector<Event>& events) {
    // Sends feed back to collecting a header for the next frame.
    m_headerSize = 0;
    if (!m_control) {
        return !(m_text && m_fin && !m_utf8.complete());
    }
    switch (m_opcode) {
        case kPing:
            events.push_back({Event::Kind::Ping, std::move(m_controlPayload)});
            break;
        case kPong:
            events.push_back({Event::Kind::Pong, std::move(m_controlPayload)});
            break;
        default:
            events.push_back({Event::Kind::Close, std::move(m_controlPayload)});
            m_finished = true;
            break;
    }
    m_controlPayload.clear();
    return true;
}

void FrameReader::feed(const std::uint8_t* data, std::size_t size, std::vector<Event>& events) {
    std::size_t at = 0;
    while (!m_finished && at < size) {
        if (!headerComplete()) {
            m_header[m_headerSize++] = data[at++];
            if (!headerComplete()) {
                continue;
            }
            if (!startPayload()) {
                events.push_back({Event::Kind::ProtocolError, {}});
                m_finished = true;
                return;
            }
            // A frame without payload is finished at once. Waiting for the next round would hold
            // back an empty ping until more bytes arrived.
            if (m_payloadLeft > 0) {
                continue;
            }
        } else {
            // Stops at the end of this frame, as the same buffer may already hold the next one.
            const std::size_t take = std::size_t(std::min<std::uint64_t>(m_payloadLeft, size - at));
            // The masking key is the last four bytes of the header, whatever the header's length.
            const std::uint8_t* key = m_header + m_headerSize - 4;
            if (m_control) {
                for (std::size_t i = 0; i < take; ++i) {
                    // The key position counts from the start of the payload, not of this piece:
                    // after a first piece of 5 bytes, the next one begins with key[1].
                    m_controlPayload.push_back(std::uint8_t(data[at + i] ^ key[(m_payloadOffset + i) % 4]));
                }
            } else if (m_text) {
                for (std::size_t i = 0; i < take; ++i) {
                    if (!m_utf8.take(std::uint8_t(data[at + i] ^ key[(m_payloadOffset + i) % 4]))) {
                        events.push_back({Event::Kind::InvalidText, {}});
                        m_finished = true;
                        return;
                    }
                }
            }
            at += take;
            m_payloadOffset += take;
            m_payloadLeft -= take;
            if (m_payloadLeft > 0) {
                continue;
            }
        }
        if (!finishFrame(events)) {
            events.push_back({Event::Kind::InvalidText, {}});
            m_finished = true;
            return;
        }
    }
}

std::vector<std::uint8_t> makePongFrame(const std::vector<std::uint8_t>& payload) {
    // Pings reported by FrameReader are never longer than this limit, so their payload is echoed
    // whole.
    return controlFrame(kPong, payload.data(), std::min(payload.size(), kMaxControlPayload));
}

std::vector<std::uint8_t> makeCloseFrame(std::optional<std::uint16_t> code) {
    if (!code) {
        return controlFrame(kClose, nullptr, 0);
    }
    // The code goes high byte first: 1002 is sent as 03 EA.
    const std::uint8_t payload[2] = {std::uint8_t(*code >> 8), std::uint8_t(*code & 0xFF)};
    return controlFrame(kClose, payload, 2);
}

std::optional<std::uint16_t> closeReply(const std::vector<std::uint8_t>& payload) {
    if (payload.empty()) {
        return std::nullopt;
    }
    if (payload.size() == 1) {
        return kProtocolError;
    }
    const std::uint16_t code = std::uint16_t((payload[0] << 8) | payload[1]);
    if (!isSendableCode(code)) {
        return kProtocolError;
    }
    Utf8Check reason;
    // The reason starts after the two bytes of the code; without one the loop does not run and the
    // code is echoed.
    for (std::size_t i = 2; i < payload.size(); ++i) {
        if (!reason.take(payload[i])) {
            return kInvalidData;
        }
    }
    // A reason that ends in the middle of a character is refused as well.
    return reason.complete() ? code : kInvalidData;
}

}  // namespace Viewer
