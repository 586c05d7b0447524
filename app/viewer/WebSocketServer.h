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
// again instead of making the device buffer without bound. One that takes no byte of what it is
// sent for the drain bound has stopped reading and is dropped; a slow one stays as long as it
// reads. Everything runs on the main thread's GLib main loop.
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
        // How long a client that has bytes to take may take none. However slow its link, a
        // browser that reads takes some within this; a Wi-Fi link's retransmissions and roaming
        // pause it for a few seconds at most. Below the head deadline, so a connection waiting
        // for a slot gets the one a stalled peer gives back.
        std::chrono::milliseconds drainBound = std::chrono::seconds(5);
    };

    // How often the clients are looked at for the drain bound: a client that stopped taking
    // bytes is dropped at most this long after the bound.
    static constexpr std::chrono::milliseconds kDrainCheckPeriod{100};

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
