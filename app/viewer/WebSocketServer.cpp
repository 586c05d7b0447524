#include "viewer/WebSocketServer.h"

#include "tools/Log.h"
#include "tools/Throttler.h"
#include "viewer/Files.h"
#include "viewer/Frames.h"
#include "viewer/Handshake.h"

#include <giomm.h>
#include <glibmm.h>

#include <sys/ioctl.h>
#if __has_include(<linux/sockios.h>)
#include <linux/sockios.h>
#endif

#include <algorithm>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace Viewer {

namespace {

constexpr std::size_t kRequestReadPiece = 4096;
constexpr std::size_t kRequestHeadLimit = 65536;
constexpr std::size_t kFrameReadPiece = 1024;
constexpr std::size_t kByteCap = 8388608;
constexpr auto kResyncPeriod = std::chrono::milliseconds(250);
// A static file goes out in pieces of this size, each read as the one before has been taken.
constexpr std::size_t kFilePiece = 65536;
constexpr auto kDrainCheckPeriod = WebSocketServer::kDrainCheckPeriod;
constexpr std::uint16_t kProtocolError = 1002;
constexpr std::uint16_t kInvalidData = 1007;

using Clock = std::chrono::steady_clock;

// GIO cannot carry an exception out of a completion; one failing client must not stop the others.
using Tools::Log::guarded;

Message rawMessage(std::string_view text) {
    return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

Message rawMessage(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

Message forbidden() {
    constexpr std::string_view kBody = "this viewer only streams to its own page\n";
    return rawMessage("HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: " +
                      std::to_string(kBody.size()) + "\r\nConnection: close\r\n\r\n" + std::string(kBody));
}

}  // namespace

Message makeBinaryFrame(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(payload.size() + 10);
    frame.push_back(0x82);
    const std::uint64_t length = payload.size();
    if (length <= 125) {
        frame.push_back(std::uint8_t(length));
    } else if (length <= 65535) {
        frame.push_back(126);
        frame.push_back(std::uint8_t(length >> 8));
        frame.push_back(std::uint8_t(length));
    } else {
        frame.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(std::uint8_t(length >> shift));
        }
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(frame));
}

// One browser connection. Every pending read and write holds a strong reference, so the client
// and the bytes under an operation outlive it; the server reaches a client only through its list.
class Client : public std::enable_shared_from_this<Client> {
public:
    Client(Glib::RefPtr<Gio::SocketConnection> connection, const Files& files,
           std::function<void()> resyncSoon)
        : m_connection(std::move(connection)),
          m_cancellable(Gio::Cancellable::create()),
          m_resyncSoon(std::move(resyncSoon)),
          m_files(files) {}

    ~Client() { m_headDeadline.disconnect(); }

    void start(std::chrono::milliseconds headDeadline) {
        std::weak_ptr<Client> weak = weak_from_this();
        m_headDeadline = Glib::signal_timeout().connect(
            [weak] {
                if (auto self = weak.lock()) {
                    guarded("Viewer head deadline failed:", [&] { self->close(); });
                }
                return false;
            },
            unsigned(headDeadline.count()));
        readRequest();
    }

    void readRequest() {
        auto buffer = std::make_shared<std::vector<char>>(kRequestReadPiece, 0);
        auto self = shared_from_this();
        m_connection->get_input_stream()->read_async(
            buffer->data(), buffer->size(),
            [self, buffer](Glib::RefPtr<Gio::AsyncResult>& result) {
                guarded("Viewer request read failed:", [&] { self->onRequestRead(result, *buffer); });
            },
            m_cancellable, Glib::PRIORITY_DEFAULT);
    }

    void onRequestRead(Glib::RefPtr<Gio::AsyncResult>& result, const std::vector<char>& buffer) {
        gssize count = 0;
        try {
            count = m_connection->get_input_stream()->read_finish(result);
        } catch (const Glib::Error& error) {
            if (!m_cancellable->is_cancelled()) {
                Tools::Log::info("Viewer client went away during handshake:", error.what());
            }
            close();
            return;
        }
        if (count <= 0) {
            close();
            return;
        }
        if (m_closed) {
            return;
        }
        m_request.append(buffer.data(), std::size_t(count));
        const auto end = m_request.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (m_request.size() > kRequestHeadLimit) {
                close();
            } else {
                readRequest();
            }
            return;
        }
        m_headDeadline.disconnect();
        const std::string head = m_request.substr(0, end);
        // A browser waits for the answer to its handshake before it sends a frame; what follows
        // the head here is no part of the stream.
        m_request.clear();
        const Handshake::Head scanned = Handshake::scanHead(head);
        const Handshake::Refusal refusal = scanned.key.empty() ? Handshake::Refusal::None : Handshake::check(scanned);
        if (scanned.key.empty()) {
            serveFile(head);
        } else if (refusal != Handshake::Refusal::None) {
            m_closeAfterSend = true;
            enqueue(rawMessage(Handshake::refusalReply(refusal)));
        } else if (!Handshake::originMatchesHost(scanned)) {
            Tools::Log::info("Viewer refused a stream to a page of another host:", *scanned.origin);
            m_closeAfterSend = true;
            enqueue(forbidden());
        } else {
            acceptWebSocket(scanned.key);
        }
    }

    void serveFile(const std::string& head) {
        m_closeAfterSend = true;
        Files::Reply reply = m_files.reply(head, kFilePiece);
        m_fileRest = std::move(reply.rest);
        enqueue(rawMessage(std::move(reply.start)));
    }

    void acceptWebSocket(const std::string& key) {
        m_upgraded = true;
        m_queue.clear();
        m_queuedBytes = 0;
        m_needsResync = true;
        m_resyncSoon();
        enqueue(
            rawMessage("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                       "Upgrade\r\nSec-WebSocket-Accept: " +
                       Handshake::acceptValue(key) + "\r\n\r\n"));
        readFrames();
    }

    void readFrames() {
        auto buffer = std::make_shared<std::vector<char>>(kFrameReadPiece, 0);
        auto self = shared_from_this();
        m_connection->get_input_stream()->read_async(
            buffer->data(), buffer->size(),
            [self, buffer](Glib::RefPtr<Gio::AsyncResult>& result) {
                guarded("Viewer frame read failed:", [&] { self->onFramesRead(result, *buffer); });
            },
            m_cancellable, Glib::PRIORITY_DEFAULT);
    }

    void onFramesRead(Glib::RefPtr<Gio::AsyncResult>& result, const std::vector<char>& buffer) {
        gssize count = 0;
        try {
            count = m_connection->get_input_stream()->read_finish(result);
        } catch (const Glib::Error& error) {
            if (!m_cancellable->is_cancelled()) {
                Tools::Log::info("Viewer client hung up:", error.what());
            }
            close();
            return;
        }
        if (m_closed) {
            return;
        }
        if (count <= 0) {
            close();
            return;
        }
        std::vector<FrameReader::Event> events;
        m_frames.feed(reinterpret_cast<const std::uint8_t*>(buffer.data()), std::size_t(count), events);
        for (const FrameReader::Event& event : events) {
            onFrame(event);
        }
        // After a close, from either side, nothing the browser sends matters any more.
        if (!m_frames.finished()) {
            readFrames();
        }
    }

    void onFrame(const FrameReader::Event& event) {
        switch (event.kind) {
            case FrameReader::Event::Kind::Ping:
                // Only the latest ping needs its pong; one not yet sent is replaced.
                m_pendingPong = rawMessage(makePongFrame(event.payload));
                writeNext();
                break;
            case FrameReader::Event::Kind::Pong:
                break;
            case FrameReader::Event::Kind::Close:
                closeStream(closeReply(event.payload));
                break;
            case FrameReader::Event::Kind::ProtocolError:
                Tools::Log::info("Viewer closes a stream that broke the WebSocket protocol");
                closeStream(kProtocolError);
                break;
            case FrameReader::Event::Kind::InvalidText:
                Tools::Log::info("Viewer closes a stream that sent text that is not UTF-8");
                closeStream(kInvalidData);
                break;
        }
    }

    // Sends the close frame as the last thing, then closes the connection.
    void closeStream(std::optional<std::uint16_t> code) {
        m_closing = true;
        m_closeAfterSend = true;
        m_queue.clear();
        m_queuedBytes = 0;
        m_pendingPong.reset();
        m_closeFrame = rawMessage(makeCloseFrame(code));
        writeNext();
    }

    void enqueue(Message message) {
        m_queuedBytes += message->size();
        m_queue.push_back(std::move(message));
        writeNext();
    }

    bool nothingToSend() const {
        return m_queue.empty() && !m_pendingPong && !m_closeFrame && m_fileRest.left() == 0;
    }

    void writeNext() {
        if (m_writing || m_closed) {
            return;
        }
        // A control frame goes before queued messages, never into the middle of one.
        if (m_closeFrame && m_queue.empty()) {
            m_inFlight = std::move(m_closeFrame);
            m_closeFrame.reset();
        } else if (m_pendingPong) {
            m_inFlight = std::move(m_pendingPong);
            m_pendingPong.reset();
        } else if (!m_queue.empty()) {
            m_inFlight = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= m_inFlight->size();
        } else if (m_fileRest.left() > 0) {
            std::vector<std::uint8_t> piece;
            if (!m_fileRest.next(piece, kFilePiece)) {
                // The reply announced more than the file now gives; the browser sees it cut.
                close();
                return;
            }
            m_inFlight = rawMessage(std::move(piece));
        } else {
            return;
        }
        m_writing = true;
        m_inFlightWritten = 0;
        // The client owes nothing before it has something to take: its clock starts with the write.
        m_lastTaken = Clock::now();
        writeRest();
    }

    // Each write takes what the socket has room for, so every completion shows the client taking
    // bytes; one write of the whole message would show nothing until its last byte.
    void writeRest() {
        auto self = shared_from_this();
        m_connection->get_output_stream()->write_async(
            m_inFlight->data() + m_inFlightWritten, m_inFlight->size() - m_inFlightWritten,
            [self](Glib::RefPtr<Gio::AsyncResult>& result) {
                guarded("Viewer write failed:", [&] { self->onWritten(result); });
            },
            m_cancellable, Glib::PRIORITY_DEFAULT);
    }

    void onWritten(Glib::RefPtr<Gio::AsyncResult>& result) {
        gssize count = 0;
        try {
            count = m_connection->get_output_stream()->write_finish(result);
        } catch (const Glib::Error& error) {
            m_writing = false;
            m_inFlight.reset();
            if (!m_cancellable->is_cancelled()) {
                Tools::Log::info("Viewer client disconnected:", error.what());
            }
            close();
            return;
        }
        if (count <= 0 || m_closed) {
            // A socket takes at least a byte or fails; nothing is left to write to one that did
            // neither, nor to a client closed meanwhile.
            m_writing = false;
            m_inFlight.reset();
            close();
            return;
        }
        m_lastTaken = Clock::now();
        m_inFlightWritten += std::size_t(count);
        if (m_inFlightWritten < m_inFlight->size()) {
            writeRest();
            return;
        }
        m_writing = false;
        m_inFlight.reset();
        if (m_closeAfterSend && nothingToSend()) {
            close();
        } else {
            writeNext();
        }
    }

    // True when this client has had bytes to take and took none for longer than `bound`. Bytes
    // the kernel holds for it count as well as a write in flight: a peer that stopped reading with
    // the last message in its buffers, or whose link is gone, holds its slot as long otherwise.
    bool pastDrainBound(Clock::time_point now, std::chrono::milliseconds bound) {
        if (m_closed) {
            return false;
        }
        const bool owed = noteUnacknowledged(now) || m_writing;
        return owed && now - m_lastTaken > bound;
    }

    // Whether the kernel holds bytes for the client that it has not acknowledged. The kernel
    // buffers megabytes for a fast link and wakes a waiting write only once a third of that has
    // gone, which takes a slow link longer than the bound; the bytes the peer has acknowledged
    // since the last look show it reading in between.
    bool noteUnacknowledged(Clock::time_point now) {
#ifdef SIOCOUTQ
        int unacknowledged = 0;
        if (::ioctl(m_connection->get_socket()->get_fd(), SIOCOUTQ, &unacknowledged) != 0) {
            return false;
        }
        if (unacknowledged < m_unacknowledged) {
            m_lastTaken = now;
        }
        m_unacknowledged = unacknowledged;
        return unacknowledged > 0;
#else
        (void)now;
        return false;
#endif
    }

    void close() {
        if (m_closed) {
            return;
        }
        m_closed = true;
        m_headDeadline.disconnect();
        m_queue.clear();
        m_queuedBytes = 0;
        m_pendingPong.reset();
        m_closeFrame.reset();
        m_fileRest = FileRest();
        m_cancellable->cancel();
        m_resyncSoon();
    }

    void detach() {
        m_resyncSoon = [] {};
        close();
    }

    bool isStreaming() const { return m_upgraded && !m_closed && !m_closing; }
    bool isLive() const { return isStreaming() && !m_needsResync; }

    Glib::RefPtr<Gio::SocketConnection> m_connection;
    std::string m_request;
    Glib::RefPtr<Gio::Cancellable> m_cancellable;
    std::function<void()> m_resyncSoon;
    const Files& m_files;
    std::deque<Message> m_queue;
    Message m_inFlight;
    std::size_t m_inFlightWritten = 0;
    // When the client last took bytes: the socket took part of a write, or the peer acknowledged
    // some of what the kernel held for it.
    Clock::time_point m_lastTaken;
    // What the kernel held unacknowledged for the client at the last look.
    int m_unacknowledged = 0;
    Message m_pendingPong;
    Message m_closeFrame;
    FileRest m_fileRest;
    FrameReader m_frames;
    std::size_t m_queuedBytes = 0;
    std::size_t m_byteCap = kByteCap;
    sigc::connection m_headDeadline;
    bool m_needsResync = false;
    bool m_writing = false;
    bool m_upgraded = false;
    bool m_closing = false;
    bool m_closed = false;
    bool m_closeAfterSend = false;
};

struct WebSocketServer::Impl {
    Impl(std::uint16_t requestedPort, std::filesystem::path viewerDir, Limits limits)
        : m_files(std::move(viewerDir)),
          m_service((Gio::init(), Gio::SocketService::create())),
          m_stateNeeded([] { return std::vector<Message>{}; }),
          m_throttler(kResyncPeriod),
          m_limits(limits) {
        if (requestedPort == 0) {
            m_port = m_service->add_any_inet_port();
        } else {
            m_service->add_inet_port(requestedPort);
            m_port = requestedPort;
        }
        m_service->signal_incoming().connect(
            [this](const Glib::RefPtr<Gio::SocketConnection>& connection, const Glib::RefPtr<Glib::Object>&) {
                guarded("Viewer could not take a connection:", [&] { onIncoming(connection); });
                return true;
            },
            false);
        m_service->start();
        Tools::Log::info("Viewer server listening on port", m_port);
    }

    void onIncoming(const Glib::RefPtr<Gio::SocketConnection>& connection) {
        pruneClosed();
        admitWaiting();
        if (m_clients.size() < m_limits.maxClients) {
            admit(connection);
        } else if (m_waiting.size() < m_limits.maxWaiting) {
            // Unread until a slot frees: a browser waits in its connect instead of backing off.
            m_waiting.push_back({connection, Clock::now()});
            watchClients();
        } else {
            if (!m_refusing) {
                Tools::Log::info("Viewer refuses connections while", m_clients.size(), "are open");
                m_refusing = true;
            }
            connection->close();
        }
    }

    void admit(const Glib::RefPtr<Gio::SocketConnection>& connection) {
        m_refusing = false;
        auto client = std::make_shared<Client>(connection, m_files, [this] { resyncSoon(); });
        m_clients.push_back(client);
        client->start(m_limits.headDeadline);
        watchClients();
    }

    // Waiting connections take the free slots in their order of arrival; one that has waited as
    // long as a head may take is closed.
    void admitWaiting() {
        const auto now = Clock::now();
        while (!m_waiting.empty() &&
               (m_clients.size() < m_limits.maxClients || now - m_waiting.front().since > m_limits.headDeadline)) {
            const bool expired = now - m_waiting.front().since > m_limits.headDeadline;
            const auto connection = std::move(m_waiting.front().connection);
            m_waiting.pop_front();
            if (expired) {
                connection->close();
            } else {
                admit(connection);
            }
        }
    }

    void watchClients() {
        if (!m_drainCheck.connected()) {
            m_drainCheck = Glib::signal_timeout().connect(
                [this] {
                    bool keep = false;
                    guarded("Viewer drain check failed:", [&] { keep = dropStalledClients(); });
                    return keep;
                },
                unsigned(kDrainCheckPeriod.count()));
        }
    }

    // A client that has taken no byte for the drain bound has stopped reading: it gives up its slot
    // and its queue. Runs while there are clients.
    bool dropStalledClients() {
        const auto now = Clock::now();
        for (const auto& client : m_clients) {
            if (client->pastDrainBound(now, m_limits.drainBound)) {
                Tools::Log::info("Viewer drops a client that took nothing for",
                                 std::chrono::duration_cast<std::chrono::milliseconds>(m_limits.drainBound).count(),
                                 "ms");
                client->close();
            }
        }
        pruneClosed();
        admitWaiting();
        return !m_clients.empty() || !m_waiting.empty();
    }

    void resyncSoon() {
        m_throttler.doTask([this] { resyncNow(); });
    }

    void resyncNow() {
        pruneClosed();
        const bool anyWaiting = std::any_of(m_clients.begin(), m_clients.end(),
                                            [](const auto& client) { return client->m_needsResync; });
        if (!anyWaiting) {
            return;
        }
        std::vector<Message> framed;
        for (const Message& message : m_stateNeeded()) {
            framed.push_back(makeBinaryFrame(*message));
        }
        for (const auto& client : m_clients) {
            if (client->isStreaming() && client->m_needsResync) {
                client->m_needsResync = false;
                for (const Message& message : framed) {
                    client->enqueue(message);
                }
                client->m_byteCap = client->m_queuedBytes + kByteCap;
            }
        }
    }

    void pruneClosed() {
        m_clients.remove_if([](const auto& client) { return client->m_closed; });
    }

    void markForResync(Client& client) {
        client.m_queue.clear();
        client.m_queuedBytes = 0;
        client.m_needsResync = true;
        client.m_resyncSoon();
    }

    Files m_files;
    Glib::RefPtr<Gio::SocketService> m_service;
    std::list<std::shared_ptr<Client>> m_clients;
    StateFunction m_stateNeeded;
    Tools::Throttler m_throttler;
    Limits m_limits;
    std::uint16_t m_port = 0;
    bool m_refusing = false;
    sigc::connection m_drainCheck;
    struct Waiting {
        Glib::RefPtr<Gio::SocketConnection> connection;
        Clock::time_point since;
    };
    std::deque<Waiting> m_waiting;
};

WebSocketServer::WebSocketServer(std::uint16_t port, std::filesystem::path viewerDir, Limits limits)
    : m_impl(std::make_unique<Impl>(port, std::move(viewerDir), limits)) {}

WebSocketServer::~WebSocketServer() {
    m_impl->m_drainCheck.disconnect();
    m_impl->m_service->stop();
    // A stopped service still holds its listening socket until its pending accept completes in a
    // later main-loop pass; closed now, the port is free for a server made right after this one.
    m_impl->m_service->close();
    // Closing cancels every pending read and write; their completions come later and must find
    // the clients closed and inert, never this server.
    for (const auto& client : m_impl->m_clients) {
        client->detach();
    }
    for (const auto& waiting : m_impl->m_waiting) {
        waiting.connection->close();
    }
}

void WebSocketServer::onStateNeeded(StateFunction stateFunction) {
    m_impl->m_stateNeeded = std::move(stateFunction);
}

bool WebSocketServer::hasClients() const {
    return std::any_of(m_impl->m_clients.begin(), m_impl->m_clients.end(),
                       [](const auto& client) { return client->isLive(); });
}

void WebSocketServer::resyncAll() {
    m_impl->pruneClosed();
    for (const auto& client : m_impl->m_clients) {
        if (client->isStreaming()) {
            m_impl->markForResync(*client);
        }
    }
}

void WebSocketServer::broadcast(Message message) {
    m_impl->pruneClosed();
    if (!hasClients()) {
        return;
    }
    const Message frame = makeBinaryFrame(*message);
    for (const auto& client : m_impl->m_clients) {
        if (!client->isLive()) {
            continue;
        }
        if (client->m_queuedBytes + frame->size() > client->m_byteCap) {
            m_impl->markForResync(*client);
        } else {
            client->enqueue(frame);
        }
    }
}

std::uint16_t WebSocketServer::port() const {
    return m_impl->m_port;
}

}  // namespace Viewer
