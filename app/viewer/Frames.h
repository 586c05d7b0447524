#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Viewer {

// UTF-8 checked a byte at a time, so that a character may be split between frames: overlong
// forms, surrogates and code points above U+10FFFF are refused as well as stray bytes.
class Utf8Check {
public:
    // False at the first byte that no valid text could hold there.
    bool take(std::uint8_t byte);
    // No character is left open.
    bool complete() const { return m_left == 0; }

private:
    std::uint8_t m_left = 0;  // continuation bytes the open character still needs
    std::uint8_t m_low = 0x80;
    std::uint8_t m_high = 0xBF;  // the range of the next continuation byte
};

// The frames a browser sends on the viewer's WebSocket (RFC 6455), read as they arrive in pieces
// of any size. The viewer takes no data from a browser: data frames are checked and dropped as
// they pass, without being held. Control frames come back whole, unmasked, for the server to
// answer. A frame that breaks the protocol ends the reading: the server closes with 1002, or with
// 1007 for a text message that is not UTF-8.
class FrameReader {
public:
    struct Event {
        // InvalidText: a text message that is not UTF-8, known at its first wrong byte or, for one cut
        // short inside a character, at its last frame.
        enum class Kind { Ping, Pong, Close, ProtocolError, InvalidText };
        Kind kind;
        // A ping's or pong's payload; for a close, its status code and reason as sent.
        std::vector<std::uint8_t> payload;
    };

    // Reads `size` bytes on from where the last call stopped; appends what they complete to
    // `events`. After a close or a protocol error nothing more is read.
    void feed(const std::uint8_t* data, std::size_t size, std::vector<Event>& events);

    bool finished() const { return m_finished; }

private:
    bool headerComplete() const;
    // Checks a complete header and sets up its payload; false on a protocol error.
    bool startPayload();
    // False once the frame's end shows a text message cut short inside a character.
    bool finishFrame(std::vector<Event>& events);

    std::uint8_t m_header[14] = {};
    std::size_t m_headerSize = 0;
    std::uint64_t m_payloadLeft = 0;
    std::uint64_t m_payloadOffset = 0;
    std::uint8_t m_opcode = 0;
    bool m_control = false;
    bool m_fin = false;
    std::vector<std::uint8_t> m_controlPayload;
    // A data message whose last frame has not come yet: only continuations may follow it.
    bool m_inMessage = false;
    // The data message under way is text: its payload is unmasked and checked as it passes.
    bool m_text = false;
    Utf8Check m_utf8;
    bool m_finished = false;
};

// The frames the server answers with: a pong echoing a ping's payload, and a close carrying a
// status code (none when `code` is empty).
std::vector<std::uint8_t> makePongFrame(const std::vector<std::uint8_t>& payload);
std::vector<std::uint8_t> makeCloseFrame(std::optional<std::uint16_t> code);

// The close code that answers a browser's close frame: its own code echoed, none when it gave
// none, 1002 when its payload is no valid close (one byte, or a code no endpoint may send), or 1007
// when its reason is not UTF-8.
std::optional<std::uint16_t> closeReply(const std::vector<std::uint8_t>& payload);

}  // namespace Viewer
