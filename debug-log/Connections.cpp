#include "debug-log/Connections.h"

#include "debug-log/Journal.h"
#include "debug-log/Measurements.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include <fcntl.h>
#include <netdb.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace DebugLog {
namespace {
using Clock = std::chrono::steady_clock;

// How long, and for how many bytes, a refused connection is drained before it is closed.
constexpr std::chrono::seconds s_linger{1};
constexpr std::size_t s_lingerBytes = 1 << 20;

// The stream slots of the pool whose worker this thread is, per kind; none on other threads.
struct Slots {
    std::atomic<std::size_t>* held = nullptr;
    std::size_t most = 0;
};
thread_local Slots t_slots[3];

// The connection of the request this thread answers, -1 when none, and how often to look at it.
struct Client {
    int fd = -1;
    std::chrono::milliseconds check{1000};
    // Whether the request may be sent an interim answer, and whether it has been.
    bool mayProbe = false;
    bool probed = false;
};
thread_local Client t_client;

// An interim answer, which an HTTP/1.1 client reads and passes over before the real one: sent to a
// client whose input has ended, it shows whether the client still takes bytes. "100 Continue"
// says no more than that the request came and is not refused yet, and every client knows it.
constexpr std::string_view s_probe = "HTTP/1.1 100 Continue\r\n\r\n";
// How long a client that closed is given to answer the probe with its reset: a round trip on a
// slow Wi-Fi link, and no more than a client that only half-closed is kept waiting by it.
constexpr std::chrono::milliseconds s_probeAnswer{250};

// Only HTTP/1.1 may be sent interim answers; one of 1.0 gets nothing but its answer.
bool takesInterimAnswers(std::string_view head) {
    auto line = head.substr(0, head.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const auto version = line.substr(line.rfind(' ') + 1);
    return version == "HTTP/1.1";
}

// What the peer has not yet acknowledged of what was sent; -1 where the socket cannot tell.
int unacknowledged(int fd) {
    int queued = 0;
    return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

// A short answer for a connection whose request never reached the routes. Best effort: the socket
// does not block, and a client that takes nothing gets nothing.
void refuse(int fd, const char* status) {
    const std::string answer =
        std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(fd);
}

bool headComplete(const std::string& head) {
    return head.find("\r\n\r\n") != std::string::npos || head.find("\n\n") != std::string::npos;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    return text.size() == lowerCase.size() &&
           std::equal(text.begin(), text.end(), lowerCase.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           });
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

enum class Body { None, Announced, BadLength };

// What a complete head says of a body: a length above 0, or any transfer coding, announces one.
Body bodyOf(std::string_view head) {
    auto end = head.find("\r\n\r\n");
    if (end == std::string_view::npos)
        end = head.find("\n\n");
    head = head.substr(0, end);
    const auto firstLineEnd = head.find('\n');
    if (firstLineEnd == std::string_view::npos)
        return Body::None;
    std::string_view rest = head.substr(firstLineEnd + 1);
    while (!rest.empty()) {
        const auto lineEnd = rest.find('\n');
        std::string_view line = rest.substr(0, lineEnd);
        rest = lineEnd == std::string_view::npos ? std::string_view{} : rest.substr(lineEnd + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const auto name = trimmed(line.substr(0, colon));
        const auto value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "transfer-encoding"))
            return Body::Announced;
        if (equalsIgnoringCase(name, "content-length")) {
            if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return Body::BadLength;
            if (value.find_first_not_of('0') != std::string_view::npos)
                return Body::Announced;
        }
    }
    return Body::None;
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (result != 0 || ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host,
                                     service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = std::atoi(service);
}

// The request for the routes: the head read by the poll loop, then the answer, written for as
// long as the client takes it. Nothing of a request follows its head (none announces a body), so
// the library never waits for more.
class HeadFirstStream : public httplib::Stream {
public:
    HeadFirstStream(int fd, std::string head, const Connections::Limits& limits)
        : m_fd(fd), m_head(std::move(head)), m_bound(limits.stallBound), m_check(limits.stallCheck) {}

    bool is_readable() const override { return m_offset < m_head.size(); }
    bool is_writable() const override { return waitWritable(); }

    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, m_head.size() - m_offset);
        std::memcpy(ptr, m_head.data() + m_offset, n);
        m_offset += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        size_t done = 0;
        while (done < size) {
            if (!waitWritable())
                return -1;
            const ssize_t n = ::send(m_fd, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return -1;
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(m_fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(m_fd, false, ip, port);
    }
    socket_t socket() const override { return m_fd; }

    // The client took nothing for the stall bound.
    bool stalled() const { return m_stalled; }

private:
    // Waits until the socket takes more. It becomes writable again only once a good part of its
    // buffer, which grows to megabytes, has gone: a slow client takes seconds for that. What the
    // client acknowledged in the meantime is its progress too, and each byte of it restarts the
    // bound. Only the time spent waiting here counts: a route that first computes its answer is
    // not waiting for its client.
    bool waitWritable() const {
        pollfd ready{m_fd, POLLOUT, 0};
        if (::poll(&ready, 1, 0) > 0)
            return true;
        // From here the answer waits for its client: if it holds a measurement turn, this is the
        // time that counts against the requests waiting for one.
        MeasurementTurn::waitingForClient(true);
        struct Done {
            ~Done() { MeasurementTurn::waitingForClient(false); }
        } done;
        auto since = Clock::now();
        int queued = -1;
        for (;;) {
            const auto now = Clock::now();
            const int nowQueued = unacknowledged(m_fd);
            if (nowQueued >= 0 && queued >= 0 && nowQueued < queued)
                since = now;
            queued = nowQueued;
            const auto left = since + m_bound - now;
            if (left <= Clock::duration::zero()) {
                m_stalled = true;
                return false;
            }
            // Rounded up, so that the last wait ends past the bound instead of spinning before it.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(left, m_check));
            pollfd entry{m_fd, POLLOUT, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(wait.count()));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    int m_fd;
    std::string m_head;
    std::chrono::milliseconds m_bound;
    std::chrono::milliseconds m_check;
    size_t m_offset = 0;
    mutable bool m_stalled = false;
};
}  // namespace

Connections::Connections(Routes& routes) : Connections(routes, Limits{}) {}

Connections::Connections(Routes& routes, Limits limits) : m_routes(routes), m_limits(limits) {
    if (::pipe2(m_wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wakeUp[0] = m_wakeUp[1] = -1;
}

Connections::~Connections() {
    stop();
    for (auto& worker : m_workers)
        worker.join();
    for (const auto& reading : m_reading)
        ::close(reading.fd);
    for (const auto& request : m_queue)
        ::close(request.fd);
    for (int fd : {m_listener, m_wakeUp[0], m_wakeUp[1]})
        if (fd >= 0)
            ::close(fd);
}

bool Connections::bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (port < 0 || port > 65535 || ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
        return false;
    for (addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                candidate->ai_protocol);
        if (fd < 0)
            continue;
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            m_listener = fd;
            break;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (m_listener < 0)
        return false;
    std::string ip;
    addressOf(m_listener, false, ip, m_port);
    return true;
}

void Connections::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_all();
    if (m_wakeUp[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeUp[1], &byte, 1);
    }
}

bool Connections::serve() {
    if (m_listener < 0)
        return false;
    for (std::size_t i = m_workers.size(); i < m_limits.workers; ++i)
        m_workers.emplace_back([this] { work(); });
    m_routes.setListener(m_listener);
    std::vector<pollfd> polled;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                break;
        }
        const auto now = Clock::now();
        // Past their deadline: the whole head had to come by then, however steadily it trickles.
        std::erase_if(m_reading, [&](const Reading& reading) {
            if (reading.deadline > now)
                return false;
            if (reading.draining)
                ::close(reading.fd);
            else
                refuse(reading.fd, "408 Request Timeout");
            return true;
        });
        auto next = now + std::chrono::seconds(60);
        for (const auto& reading : m_reading)
            next = std::min(next, reading.deadline);

        polled.clear();
        polled.push_back({m_listener, POLLIN, 0});
        polled.push_back({m_wakeUp[0], POLLIN, 0});
        for (const auto& reading : m_reading)
            polled.push_back({reading.fd, POLLIN, 0});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        if (::poll(polled.data(), polled.size(), static_cast<int>(wait)) < 0 && errno != EINTR)
            return false;

        // Connections first, the new ones after: reading them appends to m_reading.
        std::vector<int> done;
        for (size_t i = 2; i < polled.size(); ++i)
            if (polled[i].revents != 0 && readHead(m_reading[i - 2]))
                done.push_back(m_reading[i - 2].fd);
        std::erase_if(m_reading, [&](const Reading& reading) {
            return std::find(done.begin(), done.end(), reading.fd) != done.end();
        });
        if (polled[0].revents & POLLIN)
            acceptAll();
    }
    m_routes.setListener(-1);
    return true;
}

void Connections::acceptAll() {
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;  // nothing more now, or out of descriptors: the next poll tries again
        if (m_reading.size() >= m_limits.maxReading) {
            if (m_reading.front().draining)
                ::close(m_reading.front().fd);
            else
                refuse(m_reading.front().fd, "408 Request Timeout");
            m_reading.erase(m_reading.begin());
        }
        const auto now = Clock::now();
        m_reading.push_back({fd, now, now + m_limits.headDeadline, {}});
    }
}

bool Connections::readHead(Reading& reading) {
    if (reading.draining)
        return drain(reading);
    char buffer[4096];
    for (;;) {
        // Never more than one byte past the bound: that byte tells a head that is too long.
        const size_t room = m_limits.maxHeadBytes + 1 - reading.head.size();
        const ssize_t n = ::recv(reading.fd, buffer, std::min(room, sizeof buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0) {
            ::close(reading.fd);
            return true;
        }
        reading.head.append(buffer, static_cast<size_t>(n));
        if (headComplete(reading.head)) {
            switch (bodyOf(reading.head)) {
                case Body::Announced:
                    refuseAndDrain(reading, "413 Payload Too Large");
                    return false;
                case Body::BadLength:
                    refuseAndDrain(reading, "400 Bad Request");
                    return false;
                case Body::None:
                    enqueue(std::move(reading));
                    return true;
            }
        }
        if (reading.head.size() > m_limits.maxHeadBytes) {
            refuseAndDrain(reading, "431 Request Header Fields Too Large");
            return false;
        }
    }
}

void Connections::refuseAndDrain(Reading& reading, const char* status) {
    const std::string answer =
        std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    [[maybe_unused]] const ssize_t sent = ::send(reading.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::shutdown(reading.fd, SHUT_WR);
    reading.draining = true;
    reading.deadline = Clock::now() + s_linger;
    std::string().swap(reading.head);
}

bool Connections::drain(Reading& reading) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(reading.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0 || (reading.drained += static_cast<size_t>(n)) > s_lingerBytes) {
            ::close(reading.fd);
            return true;
        }
    }
}

void Connections::enqueue(Reading&& reading) {
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() < m_limits.maxQueued) {
            m_queue.push_back({reading.fd, std::move(reading.head)});
            m_queued.notify_one();
            return;
        }
    }
    refuse(reading.fd, "503 Service Unavailable");
}

void Connections::work() {
    // However the limits are set, one worker stays for the pages. The unit list comes first: it is
    // short, and without it the page offers nothing to choose.
    const std::size_t unitLists = std::min(m_limits.maxUnitLists, m_limits.workers - 1);
    const std::size_t logs = std::min(m_limits.maxStreams, m_limits.workers - 1 - unitLists);
    t_slots[static_cast<int>(StreamSlot::Kind::UnitList)] = {&m_unitLists, unitLists};
    t_slots[static_cast<int>(StreamSlot::Kind::Log)] = {&m_streams, logs};
    t_slots[static_cast<int>(StreamSlot::Kind::Measurements)] = {
        &m_measurements, std::min(m_limits.maxMeasurements, m_limits.workers - 1 - unitLists - logs)};
    setStallBound(m_limits.stallBound);
    t_client.check = m_limits.stallCheck;
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            request = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Not sent whole: its client stalled, or the answer broke off.
        bool cut = true;
        try {
            t_client.mayProbe = takesInterimAnswers(request.head);
            t_client.probed = false;
            HeadFirstStream stream(request.fd, std::move(request.head), m_limits);
            bool closed = false;
            t_client.fd = request.fd;
            cut = !m_routes.process_request(stream, true, closed, nullptr) || stream.stalled();
        } catch (const std::exception& e) {
            std::cerr << "debug-log: request failed: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "debug-log: request failed" << std::endl;
        }
        t_client.fd = -1;
        if (cut) {
            // Reset rather than closed: a closed socket would go on offering the megabytes still
            // queued to a client that takes none, for minutes, in the kernel's memory. And an
            // answer that the close ends, as an HTTP/1.0 client's, would look whole after a plain
            // close; the reset tells that client it is not.
            const linger reset{1, 0};
            ::setsockopt(request.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(request.fd);
    }
}

std::optional<StreamSlot> StreamSlot::take(Kind kind) {
    const Slots& slots = t_slots[static_cast<int>(kind)];
    if (!slots.held)
        return StreamSlot(nullptr);
    for (auto held = slots.held->load(); held < slots.most;)
        if (slots.held->compare_exchange_weak(held, held + 1))
            return StreamSlot(slots.held);
    return std::nullopt;
}

StreamSlot::~StreamSlot() {
    if (m_held)
        m_held->fetch_sub(1);
}

bool clientGone() {
    if (t_client.fd < 0)
        return false;
    // A reset shows at once, and so do both directions closed. An end of what the client sends
    // is not its going: many clients close their sending side once their request is out and
    // still read the answer. Its head has been read whole, so more bytes are a request of its own
    // after this one, which leaves it there too.
    pollfd entry{t_client.fd, POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    if (entry.revents & (POLLERR | POLLHUP | POLLNVAL))
        return true;
    if (!(entry.revents & POLLRDHUP) || !t_client.mayProbe || t_client.probed)
        return false;
    // A client that closed its whole socket sent the same end as one that closed only its
    // sending side; what it does with bytes sent to it tells them apart: it resets.
    t_client.probed = true;
    if (::send(t_client.fd, s_probe.data(), s_probe.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    entry.events = 0;  // only the reset and the hang-up, which poll always reports
    const int waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::min(t_client.check, s_probeAnswer)).count();
    return ::poll(&entry, 1, waited) > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL));
}

std::chrono::milliseconds clientCheck() {
    return t_client.check;
}
}  // namespace DebugLog
