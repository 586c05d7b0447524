#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Viewer {

// The frames a browser sends on the viewer's WebSocket (RFC 6455), read as they arrive in pieces
// of any size. The viewer takes no data from a browser: data frames are checked and dropped as
// they pass, without being held. Control frames come back whole, unmasked, for the server to
// answer. A frame that breaks the protocol ends the reading: the server closes with 1002.
class FrameReader {
public:
    struct Event {
        enum class Kind { Ping, Pong, Close, ProtocolError };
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
    void finishFrame(std::vector<Event>& events);

    std::uint8_t m_header[14] = {};
    std::size_t m_headerSize = 0;
    std::uint64_t m_payloadLeft = 0;
    std::uint64_t m_payloadOffset = 0;
    std::uint8_t m_opcode = 0;
    bool m_control = false;
    std::vector<std::uint8_t> m_controlPayload;
    // A data message whose last frame has not come yet: only continuations may follow it.
    bool m_inMessage = false;
    bool m_finished = false;
};

// The frames the server answers with: a pong echoing a ping's payload, and a close carrying a
// status code (none when `code` is empty).
std::vector<std::uint8_t> makePongFrame(const std::vector<std::uint8_t>& payload);
std::vector<std::uint8_t> makeCloseFrame(std::optional<std::uint16_t> code);

// The close code that answers a browser's close frame: its own code echoed, none when it gave
// none, or 1002 when its payload is no valid close (one byte, or a code no endpoint may send).
std::optional<std::uint16_t> closeReply(const std::vector<std::uint8_t>& payload);

}  // namespace Viewer
