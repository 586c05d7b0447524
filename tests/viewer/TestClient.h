#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ViewerTest {

// A raw TCP peer of the viewer's port on the test's own thread: every call returns at once, so the
// test runs the main loop (where the server lives) while it waits for bytes.
class TestClient {
public:
    // `receiveBuffer` > 0 shrinks the socket's receive buffer, for a browser that falls behind.
    explicit TestClient(std::uint16_t port, int receiveBuffer = 0);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    void send(const std::string& bytes);
    // Reads what has arrived, or at most `most` bytes of it; false once the server closed the
    // connection.
    bool pump(std::size_t most = SIZE_MAX);
    bool closed() const { return m_closed; }
    std::string& received() { return m_received; }

    // Sends a WebSocket handshake with that key (and the given extra header lines).
    void handshake(const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==", const std::string& extra = "");
    // Splits off the HTTP head (through its empty line), once it is complete.
    std::optional<std::string> takeHead();
    // Splits off the next complete server frame's payload.
    std::optional<std::vector<std::uint8_t>> takeFrame();
    // The same with the frame's first byte (FIN, reserved bits and opcode).
    std::optional<std::pair<std::uint8_t, std::vector<std::uint8_t>>> takeRawFrame();

    // A frame as a browser sends it: `first` is its first byte, the payload masked unless told not.
    static std::string clientFrame(std::uint8_t first, const std::string& payload, bool masked = true);

private:
    int m_fd = -1;
    bool m_closed = false;
    std::string m_received;
};

// Runs the main loop, reading the clients, until `count` frames came to `client` (appended to
// `frames`) or the deadline passed.
bool waitForFrames(TestClient& client, std::vector<std::vector<std::uint8_t>>& frames, std::size_t count,
                   std::chrono::milliseconds deadline = std::chrono::seconds(5));
std::optional<std::string> waitForHead(TestClient& client,
                                       std::chrono::milliseconds deadline = std::chrono::seconds(5));

}  // namespace ViewerTest
