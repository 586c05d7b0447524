/*
 * Plays the browser's side of a connection over a non-blocking loopback socket, with received
 * bytes gathered in one buffer. pump appends to that buffer, and the take methods cut complete
 * pieces off its front, so the HTTP head has to be taken before the frames behind it. The two wait
 * functions turn the main loop, which is where the server gets to run, and pump between checks.
 */
#include "TestClient.h"

#include "support/MainLoop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace ViewerTest {

// The connect runs while the socket still blocks, so its result is final when it returns;
// O_NONBLOCK is set only afterwards.
TestClient::TestClient(std::uint16_t port, int receiveBuffer) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, because TCP settles its window scaling during the connection's setup.
    if (receiveBuffer > 0) {
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Loopback connects complete in the kernel's backlog even before the server accepts.
    EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << errno;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

TestClient::~TestClient() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Goes on after partial writes and retries at once when the socket is full. The main loop does not
// turn meanwhile, so the bytes should fit what the kernel buffers.
void TestClient::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error that fails the test,
        // where SIGPIPE would end the whole process.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ADD_FAILURE() << "send failed: " << errno;
            return;
        }
    }
}

// Returns true when nothing more is waiting or `most` is used up, so a close behind unread bytes
// shows only in a later call. Bytes read before the close stay in the buffer.
bool TestClient::pump(std::size_t most) {
    char buffer[65536];
    while (most > 0) {
        // With `most` at 100000, a first read that fills the buffer takes 65536 bytes and leaves
        // 34464 for the next.
        const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, most), 0);
        if (n > 0) {
            m_received.append(buffer, std::size_t(n));
            most -= std::size_t(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            m_closed = true;
            return false;
        } else {
            return true;
        }
    }
    return true;
}

void TestClient::handshake(const std::string& key, const std::string& extra) {
    // Lines in `extra` must bring their own line ends; the last one here is the empty line that
    // closes the head.
    send(
        "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: " +
        key + "\r\nSec-WebSocket-Version: 13\r\n" + extra + "\r\n");
}

std::optional<std::string> TestClient::takeHead() {
    const auto end = m_received.find("\r\n\r\n");
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string head = m_received.substr(0, end + 4);
    // Frames that arrived together with the head stay in the buffer.
    m_received.erase(0, end + 4);
    return head;
}

// Control frames come out like data frames here, and an empty payload is an empty vector, not
// nullopt.
std::optional<std::vector<std::uint8_t>> TestClient::takeFrame() {
    auto frame = takeRawFrame();
    if (!frame) {
        return std::nullopt;
    }
    return std::move(frame->second);
}

// Lengths go high byte first: 200 is written as 126, 00, C8, and 70000 as 127 followed by 00 00 00
// 00 00 01 11 70.
std::string TestClient::clientFrame(std::uint8_t first, const std::string& payload, bool masked) {
    std::string frame(1, char(first));
    const std::uint8_t mask = masked ? 0x80 : 0;
    if (payload.size() <= 125) {
        frame += char(mask | payload.size());
    } else if (payload.size() <= 65535) {
        frame += char(mask | 126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xFF);
    } else {
        frame += char(mask | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += char((std::uint64_t(payload.size()) >> shift) & 0xFF);
        }
    }
    // A fixed key keeps the bytes the same in each run. Payload byte i is XORed with key byte i %
    // 4.
    const char key[4] = {0x37, char(0xFA), 0x21, 0x3D};
    if (masked) {
        frame.append(key, 4);
    }
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame += masked ? char(payload[i] ^ key[i % 4]) : payload[i];
    }
    return frame;
}

// Takes nothing from the buffer until the whole frame is there, so it can be called again after
// each pump. It expects unmasked frames and skips no key.
std::optional<std::pair<std::uint8_t, std::vector<std::uint8_t>>> TestClient::takeRawFrame() {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_received.data());
    const std::size_t available = m_received.size();
    if (available < 2) {
        return std::nullopt;
    }
    std::size_t header = 2;
    std::uint64_t length = bytes[1] & 0x7F;
    if (length == 126) {
        header = 4;
        if (available < header) {
            return std::nullopt;
        }
        length = (std::uint64_t(bytes[2]) << 8) | bytes[3];
    } else if (length == 127) {
        header = 10;
        if (available < header) {
            return std::nullopt;
        }
        length = 0;
        for (int i = 2; i < 10; ++i) {
            length = (length << 8) | bytes[i];
        }
    }
    if (available < header + length) {
        return std::nullopt;
    }
    // Payload and first byte are copied before the erase, since `bytes` points into the buffer
    // being cut.
    std::vector<std::uint8_t> payload(bytes + header, bytes + header + length);
    const std::uint8_t first = bytes[0];
    m_received.erase(0, header + length);
    return std::pair{first, std::move(payload)};
}

bool waitForFrames(TestClient& client, std::vector<std::vector<std::uint8_t>>& frames, std::size_t count,
                   std::chrono::milliseconds deadline) {
    return TestSupport::runMainLoopUntil(
        [&] {
            client.pump();
            while (auto frame = client.takeFrame()) {
                frames.push_back(std::move(*frame));
            }
            // `count` is the size of the whole list, so frames already in it count too: with one
            // held, a count of 4 waits for three more.
            return frames.size() >= count;
        },
        deadline);
}

std::optional<std::string> waitForHead(TestClient& client, std::chrono::milliseconds deadline) {
    std::optional<std::string> head;
    TestSupport::runMainLoopUntil(
        [&] {
            client.pump();
            head = client.takeHead();
            // A close ends the wait early. The head is looked for first, so one that came just
            // before the close is still returned.
            return head.has_value() || client.closed();
        },
        deadline);
    return head;
}

}  // namespace ViewerTest
