#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace Viewer {

// One message to browsers: immutable once made, shared by every queue that holds it.
using Message = std::shared_ptr<const std::vector<std::uint8_t>>;
// The messages that bring a browser from nothing to the current state, in order.
using StateFunction = std::function<std::vector<Message>()>;

// The frame of one unmasked binary WebSocket message, in the shortest length form that fits.
Message makeBinaryFrame(const std::vector<std::uint8_t>& payload);

// The viewer's single TCP port. A request without a WebSocket key gets a static file, read from
// the file as the client takes it, and the connection closes; a valid handshake opens a stream of
// binary frames: first the full state, then every broadcast. The browser's own frames are read
// and checked: a ping gets its pong, a close its close, a broken frame a close with 1002. Each
// browser has its own queue; one that falls 8 MiB behind loses its queue and gets the full state
// again instead of making the device buffer without bound, and one that has not taken what was
// queued for it within the drain bound has stopped reading and is dropped. Everything runs on the
// main thread's GLib main loop.
class WebSocketServer {
public:
    // What the network may use of the device at most.
    struct Limits {
        std::size_t maxClients = 32;
        // Connections beyond the clients wait, unread, for a slot, at most for a head's deadline;
        // beyond these the newest is refused.
        std::size_t maxWaiting = 8;
        // A browser sends its head at once; a peer that dribbles it holds a connection for nothing.
        std::chrono::milliseconds headDeadline = std::chrono::seconds(10);
        // How long anything queued for a client may wait to be written. The whole-screen state of
        // 4 MB still makes it at 0.8 MB/s, a poor Wi-Fi link; a viewer further behind than this
        // shows a stale screen, and a peer that stopped reading gives its slot back this soon.
        std::chrono::milliseconds drainBound = std::chrono::seconds(5);
    };

    // Port 0 takes any free port (see `port`). A port that cannot be bound throws Glib::Error.
    WebSocketServer(std::uint16_t port, std::filesystem::path viewerDir, Limits limits);
    WebSocketServer(std::uint16_t port, std::filesystem::path viewerDir)
        : WebSocketServer(port, std::move(viewerDir), Limits{}) {}
    ~WebSocketServer();

    WebSocketServer(const WebSocketServer&) = delete;
    WebSocketServer& operator=(const WebSocketServer&) = delete;

    void onStateNeeded(StateFunction stateFunction);
    // Whether a browser is connected and in step with the stream.
    bool hasClients() const;
    // Every open stream gets the full state again.
    void resyncAll();
    // Frames the message once and queues it for every browser in step.
    void broadcast(Message message);

    std::uint16_t port() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Viewer
