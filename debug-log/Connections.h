#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace DebugLog {
// The service's routes. The HTTP library's own accept loop reads a request head on one of a few
// worker threads, every line with a timeout of its own and with no bound on a line's length, so a
// handful of clients sending a header line every few seconds hold every worker and one endless
// request line takes the memory. Connections reads heads itself and hands the routes only
// complete ones; this class opens the library's request processing to it.
class Routes : public httplib::Server {
public:
    using httplib::Server::process_request;
    // The library stops a streamed answer once its own listening socket is gone; here Connections
    // listens, and its socket stands in while it serves.
    void setListener(int fd) { svr_sock_ = fd; }
};

// Accepts connections and reads each request head without a thread of its own: one poll loop
// keeps every connection that is still sending its head, with one deadline for the whole head and
// a bound on its bytes. No route takes a body, so a head that announces one is answered 413 there
// and then, and the body is never waited for. A complete head goes to a pool of workers that run
// the routes, one request per connection. An answer goes on for as long as it moves, however
// slowly: a request is dropped only once it stalls, its client taking no byte, or the program it
// reads printing nothing, for the stall bound. A connection that misses its head deadline gets
// 408, one whose head is too long 431, one with a length that is no number 400, and one that finds
// every worker and the queue taken 503; each is then closed.
class Connections {
public:
    struct Limits {
        // Counted from the connection's arrival.
        std::chrono::milliseconds headDeadline{5000};
        // Long enough for a Wi-Fi link that drops for a few seconds, whose retransmissions then
        // back off to several seconds apart, and for journalctl opening a large journal on a cold
        // SD card; short enough that a client that went away frees its worker within seconds. A
        // stalled answer costs one of the few stream slots, never the pages, so patience is cheap.
        std::chrono::milliseconds stallBound{15000};
        // How often a write waiting for its client looks whether the client took bytes: a client
        // that stops is dropped at most this much later than the bound after its last byte. As
        // often a request waiting to be answered looks whether its client is still there.
        std::chrono::milliseconds stallCheck{1000};
        std::size_t maxHeadBytes = 16 * 1024;
        // Enough for the unit lists, the log answers and the measurement requests below together,
        // with two left for the pages. An idle worker costs a thread's stack and no more.
        std::size_t workers = 16;
        // Unit lists at once: each holds its worker while journalctl lists the journal's units,
        // which takes seconds on a large journal on a cold SD card. Two serve two people opening
        // the page at once.
        std::size_t maxUnitLists = 2;
        // Log answers at once: each holds its worker for as long as its client reads. Four serve
        // two people each viewing and downloading a log.
        std::size_t maxStreams = 4;
        // Measurement requests at once, answered or waiting for a turn to load their window (their
        // memory is bounded by the turns, not by this): eight browsers' charts.
        std::size_t maxMeasurements = 8;
        // Connections still sending their head; beyond it the one waiting longest is dropped.
        std::size_t maxReading = 512;
        // Complete requests waiting for a worker.
        std::size_t maxQueued = 256;
    };

    explicit Connections(Routes& routes);
    Connections(Routes& routes, Limits limits);
    ~Connections();

    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Binds and listens; false (with errno set) when that fails. Port 0 takes any free port.
    bool bind(const std::string& host, int port);
    // The bound port, -1 before a successful bind.
    int port() const { return m_port; }

    // Serves on the calling thread until stop(); false when there is nothing bound.
    bool serve();
    // From any thread; serve() returns soon after. Requests being answered are finished first.
    void stop();

private:
    struct Reading {
        int fd;
        std::chrono::steady_clock::time_point arrived;
        std::chrono::steady_clock::time_point deadline;
        std::string head;
        // Answered and shut for writing; what the client still sends is read and dropped for a
        // moment, so that closing does not reset the connection before the answer is read.
        bool draining = false;
        std::size_t drained = 0;
    };
    struct Request {
        int fd;
        std::string head;
    };

    void acceptAll();
    // Reads what `reading` has sent; true when the connection is done with (handed on or closed).
    bool readHead(Reading& reading);
    bool drain(Reading& reading);
    // Answers from the poll loop, then drains the connection before closing it.
    void refuseAndDrain(Reading& reading, const char* status);
    void enqueue(Reading&& reading);
    void work();

    Routes& m_routes;
    Limits m_limits;
    int m_listener = -1;
    int m_port = -1;
    int m_wakeUp[2] = {-1, -1};
    std::vector<Reading> m_reading;

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<Request> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
    // Stream slots held, per kind; StreamSlot counts them from the workers.
    std::atomic<std::size_t> m_unitLists{0};
    std::atomic<std::size_t> m_streams{0};
    std::atomic<std::size_t> m_measurements{0};
};

// A slot for an answer that holds its worker for longer than the service decides: as long as its
// client goes on reading, or as long as journalctl takes to list the units. Such answers together
// hold at most the pool's `Limits::maxUnitLists` workers for unit lists, `Limits::maxStreams` for
// logs and `Limits::maxMeasurements` for measurements, always leaving some for the rest. Taken and
// held on a worker thread for the life of an answer; the pool outlives its slots, since it joins
// its workers.
class StreamSlot {
public:
    enum class Kind { UnitList, Log, Measurements };

    // A slot of the pool whose worker calls this, empty when those of its kind are all held. A
    // thread that is no worker has no pool to keep free and always gets one.
    static std::optional<StreamSlot> take(Kind kind);

    StreamSlot(StreamSlot&& other) noexcept : m_held(std::exchange(other.m_held, nullptr)) {}
    StreamSlot& operator=(StreamSlot&&) = delete;
    ~StreamSlot();

private:
    explicit StreamSlot(std::atomic<std::size_t>* held) : m_held(held) {}

    std::atomic<std::size_t>* m_held;
};

// The client of the request that the calling worker answers, for a route that waits before it
// answers: whether the client has gone, having closed or reset its connection, so that nothing
// sent to it would be read; and how often such a wait looks. A thread that is no worker has no
// client that could go.
bool clientGone();
std::chrono::milliseconds clientCheck();
}  // namespace DebugLog
