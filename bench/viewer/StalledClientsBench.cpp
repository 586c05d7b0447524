// Thirty-two browsers that finish the handshake and then never read, beside a browser that joins
// right after them: how long until the browser has its first frame, set against the drain bound
// that frees the stalled browsers' slots. And thirty-two stalled downloads of a 30 MB file: how
// much memory the server then holds. All on loopback, the server on this thread.
#include "support/ProcessMemory.h"
#include "viewer/WebSocketServer.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Viewer::Message;

const std::string kHandshake =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// A peer of the server's port; `receiveBuffer` > 0 makes it a small reader that soon stalls.
class Peer {
public:
    Peer(std::uint16_t port, const std::string& request, int receiveBuffer = 0) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~Peer() { close(m_fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ok() const { return m_ok; }
    // Reads what came; true once the 101 reply and one whole frame after it are in.
    bool hasFirstFrame() {
        char buffer[1 << 16];
        for (ssize_t n; (n = recv(m_fd, buffer, sizeof buffer, 0)) > 0;) {
            m_received.append(buffer, std::size_t(n));
        }
        const auto head = m_received.find("\r\n\r\n");
        if (head == std::string::npos || m_received.size() < head + 6) {
            return false;
        }
        const auto* frame = reinterpret_cast<const std::uint8_t*>(m_received.data() + head + 4);
        std::size_t header = 2;
        std::uint64_t length = frame[1] & 0x7F;
        if (length == 126) {
            header = 4;
            length = (std::uint64_t(frame[2]) << 8) | frame[3];
        } else if (length == 127) {
            header = 10;
            if (m_received.size() < head + 4 + header) {
                return false;
            }
            length = 0;
            for (int i = 2; i < 10; ++i) {
                length = (length << 8) | frame[i];
            }
        }
        return m_received.size() >= head + 4 + header + length;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    std::string m_received;
};

void pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void runFor(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        pump();
        g_usleep(1000);
    }
}

Message bytes(std::size_t size, std::uint8_t fill) {
    return std::make_shared<const std::vector<std::uint8_t>>(size, fill);
}

// The browser arrives `lateMs` after the stalled ones; the screen changes a strip every 16 ms.
void BM_BrowserBesideThirtyTwoStalled(benchmark::State& state) {
    constexpr int kStalled = 32;
    const auto late = std::chrono::milliseconds(state.range(0));
    const Viewer::WebSocketServer::Limits limits;
    for (auto _ : state) {
        Viewer::WebSocketServer server(0, std::filesystem::temp_directory_path());
        // What a browser gets on joining: hello, the whole 1280 x 800 x 4 screen, the LEDs.
        server.onStateNeeded([] {
            return std::vector<Message>{bytes(6, 1), bytes(9 + 1280 * 800 * 4, 3), bytes(434, 2)};
        });
        std::vector<std::unique_ptr<Peer>> stalled;
        for (int i = 0; i < kStalled; ++i) {
            stalled.push_back(std::make_unique<Peer>(server.port(), kHandshake, 4096));
            runFor(std::chrono::milliseconds(1));
        }
        const auto stalledAt = Clock::now();
        const auto strip = bytes(9 + 1280 * 100 * 4, 4);
        auto activity = [&](std::chrono::milliseconds duration) {
            const auto end = Clock::now() + duration;
            while (Clock::now() < end) {
                server.broadcast(strip);
                runFor(std::chrono::milliseconds(16));
            }
        };
        activity(late);
        Peer browser(server.port(), kHandshake);
        const auto joined = Clock::now();
        bool served = false;
        while (!served && Clock::now() - joined < std::chrono::seconds(30)) {
            server.broadcast(strip);
            const auto end = Clock::now() + std::chrono::milliseconds(16);
            while (!served && Clock::now() < end) {
                pump();
                served = browser.hasFirstFrame();
                g_usleep(200);
            }
        }
        const auto now = Clock::now();
        const double afterStall = std::chrono::duration<double>(now - stalledAt).count();
        const double bound = std::chrono::duration<double>(limits.drainBound).count();
        state.counters["first_frame_after_join_s"] = std::chrono::duration<double>(now - joined).count();
        state.counters["first_frame_after_stall_s"] = afterStall;
        state.counters["drain_bound_s"] = bound;
        state.counters["after_the_bound_s"] = afterStall - bound;
        if (!served) {
            state.SkipWithError("the browser never got its first frame");
        }
    }
}
BENCHMARK(BM_BrowserBesideThirtyTwoStalled)->Arg(0)->Arg(2000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Thirty-two clients ask for a 30 MB file and never read it: the memory the server takes for them.
void BM_ThirtyTwoStalledDownloads(benchmark::State& state) {
    constexpr int kClients = 32;
    const auto dir = std::filesystem::temp_directory_path() / ("viewer-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream file(dir / "model.glb", std::ios::binary);
        const std::string block(1 << 20, 'm');
        for (int i = 0; i < 30; ++i) {
            file << block;
        }
    }
    for (auto _ : state) {
        Viewer::WebSocketServer server(0, dir);
        runFor(std::chrono::milliseconds(50));
        const double before = double(TestSupport::residentBytes());
        TestSupport::resetPeakResident();
        {
            std::vector<std::unique_ptr<Peer>> clients;
            for (int i = 0; i < kClients; ++i) {
                clients.push_back(
                    std::make_unique<Peer>(server.port(), "GET /model.glb HTTP/1.1\r\nHost: x\r\n\r\n", 4096));
                runFor(std::chrono::milliseconds(2));
            }
            runFor(std::chrono::seconds(1));
        }
        state.counters["peak_above_before_MB"] = (double(TestSupport::peakResidentBytes()) - before) / 1e6;
        state.counters["file_MB"] = 30 * 1.048576;
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ThirtyTwoStalledDownloads)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
