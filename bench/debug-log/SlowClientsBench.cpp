// The service as its own process, beside clients that hold their connections open without ever
// finishing a request: how long a normal request then waits for its answer, and how much memory
// the service takes while one client sends an endless request line.
#include "support/Loopback.h"
#include "support/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

using TestSupport::connectLoopback;
using TestSupport::sendAll;

// A whole GET of the page over a fresh connection; seconds until the status line came, or -1.
double timedGet(int port) {
    const auto start = Clock::now();
    const int fd = connectLoopback(port, 30);
    if (fd < 0)
        return -1;
    char buffer[64];
    const bool ok = sendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") &&
                    ::recv(fd, buffer, sizeof buffer, 0) > 0;
    ::close(fd);
    return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

struct Service {
    pid_t pid = -1;
    int port = TestSupport::freeLoopbackPort();

    Service() {
        const std::string portArg = "--port=" + std::to_string(port);
        pid = ::fork();
        if (pid == 0) {
            ::execl(DEBUG_LOG_BINARY, DEBUG_LOG_BINARY, "--host=127.0.0.1", portArg.c_str(),
                    "--web-dir=" DEBUG_LOG_WEB_DIR, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200 && timedGet(port) < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Service() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

// Sixteen clients each send a request line and then one header line every three seconds.
void BM_NormalRequestBesideSixteenSlowClients(benchmark::State& state) {
    constexpr int kSlowClients = 16;
    Service service;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::vector<std::thread> slow;
        for (int c = 0; c < kSlowClients; ++c)
            slow.emplace_back([&] {
                const int fd = connectLoopback(service.port);
                if (fd < 0)
                    return;
                sendAll(fd, "GET / HTTP/1.1\r\n");
                for (int line = 0; !done; ++line) {
                    const auto next = Clock::now() + std::chrono::seconds(3);
                    while (!done && Clock::now() < next)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    if (!sendAll(fd, "X-Slow-" + std::to_string(line) + ": 1\r\n"))
                        break;
                }
                ::close(fd);
            });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double seconds = timedGet(service.port);
        done = true;
        for (auto& t : slow)
            t.join();
        state.counters["answer_s"] = seconds;
    }
}
BENCHMARK(BM_NormalRequestBesideSixteenSlowClients)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// One client sends "GET /" and then 400 MB of a path that never ends.
void BM_EndlessRequestLine(benchmark::State& state) {
    constexpr size_t kBytes = 400UL << 20;
    Service service;
    for (auto _ : state) {
        TestSupport::resetPeakResident(service.pid);
        const int fd = connectLoopback(service.port);
        const std::string chunk(1 << 20, 'a');
        size_t sent = 0;
        if (fd >= 0 && sendAll(fd, "GET /"))
            while (sent < kBytes && sendAll(fd, chunk))
                sent += chunk.size();
        ::close(fd);
        // Give the service a moment to finish with what it had read.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state.counters["sent_MB"] = static_cast<double>(sent) / 1e6;
        state.counters["service_peak_MB"] =
            static_cast<double>(TestSupport::peakResidentBytes(service.pid)) / 1e6;
        state.counters["normal_answer_s"] = timedGet(service.port);
    }
}
BENCHMARK(BM_EndlessRequestLine)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
}  // namespace
