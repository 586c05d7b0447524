// Broadcasting one whole 1280 x 800 x 4 screen to 1 and to 16 browsers on loopback: the frame is
// built once and its bytes are shared by every browser's queue. Counted: the bytes allocated inside
// the broadcast call (about one screen whatever the number of browsers), and the time until every
// browser has read the whole frame (the readers run on the same thread as the server).
#include "viewer/WebSocketServer.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bytes requested from the heap while `t_counting` is set, on this thread.
thread_local bool t_counting = false;
thread_local std::size_t t_bytes = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (t_counting) {
        t_bytes += size;
    }
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// A browser that only reads: connects, hands shake, then counts the bytes that arrive.
class Reader {
public:
    explicit Reader(std::uint16_t port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const std::string head =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        m_ok = m_ok && send(m_fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~Reader() { close(m_fd); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool ok() const { return m_ok; }
    std::size_t received() const { return m_received; }
    void read() {
        static char buffer[1 << 16];
        for (ssize_t n; (n = recv(m_fd, buffer, sizeof buffer, 0)) > 0;) {
            m_received += std::size_t(n);
        }
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    std::size_t m_received = 0;
};

// Runs the main context and the readers until each has `bytes` or the seconds passed.
bool deliver(std::vector<std::unique_ptr<Reader>>& readers, std::size_t bytes, int seconds = 2) {
    const gint64 deadline = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        bool all = true;
        for (auto& reader : readers) {
            reader->read();
            all = all && reader->received() >= bytes;
        }
        if (all) {
            return true;
        }
        if (g_get_monotonic_time() > deadline) {
            return false;
        }
    }
}

void broadcastScreen(benchmark::State& state) {
    const auto clients = std::size_t(state.range(0));
    const auto dir = std::filesystem::temp_directory_path();
    Viewer::WebSocketServer server(0, dir);
    // A browser is live, and gets broadcasts, once its state went out: one small frame here.
    server.onStateNeeded(
        [] { return std::vector<Viewer::Message>{std::make_shared<const std::vector<std::uint8_t>>(3, 1)}; });
    std::vector<std::unique_ptr<Reader>> readers;
    for (std::size_t i = 0; i < clients; ++i) {
        readers.push_back(std::make_unique<Reader>(server.port()));
        // The listener's backlog is short: let the server accept before the next connect.
        for (int k = 0; k < 100 && g_main_context_iteration(nullptr, FALSE); ++k) {
        }
    }
    const std::size_t joined = std::string_view(
                                   "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                   "Connection: Upgrade\r\nSec-WebSocket-Accept: "
                                   "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n")
                                   .size() +
                               2 + 3;  // the 101 reply, then the state frame
    if (!deliver(readers, joined, 10)) {
        state.SkipWithError("the browsers did not join");
        return;
    }
    const auto screen = std::make_shared<const std::vector<std::uint8_t>>(9 + 1280 * 800 * 4, 0x5A);
    const std::size_t frameBytes = screen->size() + 10;
    std::size_t sent = 0, allocated = 0;
    for (auto _ : state) {
        t_bytes = 0;
        t_counting = true;
        server.broadcast(screen);
        t_counting = false;
        allocated = t_bytes;
        sent += frameBytes;
        if (!deliver(readers, joined + sent)) {
            state.SkipWithError("a browser fell behind");
            return;
        }
    }
    state.SetBytesProcessed(std::int64_t(sent * clients));
    state.counters["allocated/broadcast"] = double(allocated);
    state.counters["screen_bytes"] = double(screen->size());
}
BENCHMARK(broadcastScreen)->Name("BM_BroadcastWholeScreen")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
