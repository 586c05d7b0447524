// The service as its own process, beside clients that hold their connections open without ever
// finishing a request or that trickle a body: how long a normal request then waits for its answer;
// how much memory the service takes while one client sends an endless request line, and while
// eight clients download the log of a 300 MB journal at once.
#include "debug-log/Connections.h"
#include "debug-log/Fixtures.h"
#include "debug-log/Journal.h"
#include "support/Loopback.h"
#include "support/ProcessMemory.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

// Eight clients each announce a body of a megabyte and send one byte of it every four seconds;
// beside them, twenty normal requests one after the other.
void BM_NormalRequestBesideEightTricklingBodies(benchmark::State& state) {
    constexpr int kTricklers = 8;
    Service service;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<int> refused{0};
        std::vector<std::thread> trickling;
        for (int c = 0; c < kTricklers; ++c)
            trickling.emplace_back([&] {
                const int fd = connectLoopback(service.port, 1);
                if (fd < 0)
                    return;
                sendAll(fd, "POST /api/log HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n");
                char answer[32] = {};
                while (!done && sendAll(fd, "x")) {
                    if (::recv(fd, answer, sizeof answer - 1, 0) > 0) {
                        refused.fetch_add(std::string(answer).rfind("HTTP/1.1 413 ", 0) == 0 ? 1 : 0);
                        break;
                    }
                    const auto next = Clock::now() + std::chrono::seconds(4);
                    while (!done && Clock::now() < next)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                ::close(fd);
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<double> answers;
        for (int i = 0; i < 20; ++i)
            answers.push_back(timedGet(service.port));
        done = true;
        for (auto& t : trickling)
            t.join();
        std::sort(answers.begin(), answers.end());
        state.counters["answer_median_ms"] = answers[answers.size() / 2] * 1e3;
        state.counters["answer_max_ms"] = answers.back() * 1e3;
        state.counters["failed"] = double(std::count(answers.begin(), answers.end(), -1.0));
        state.counters["bodies_refused_413"] = refused.load();
    }
}
BENCHMARK(BM_NormalRequestBesideEightTricklingBodies)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A journalctl first on PATH that prints 300 MB of journal lines, whatever it is asked.
class BigJournal {
public:
    BigJournal() {
        std::filesystem::create_directories(m_dir / "bin");
        DebugLogTest::writeExecutable(m_dir / "bin" / "journalctl",
                                      "#!/bin/sh\nyes '2023-11-14T22:13:20+0000 device tavrel[812]: 12:00:00.000 Info:  "
                                      "hw-ui temperature: sensor= 5 celsius= 41.5' | head -c 314572800\n");
        m_path.emplace(m_dir / "bin");
    }

private:
    TestSupport::TempDir m_dir;
    std::optional<DebugLogTest::PathPrefix> m_path;
};

// Eight downloads of the whole log at once, read as fast as loopback carries them: the service's
// peak memory above what it holds idle. As many as the service streams at a time get the journal
// cut at the cap, with the note; the others are refused at once.
void BM_EightJournalDownloadsOf300MB(benchmark::State& state) {
    constexpr int kClients = 8;
    const int streams = static_cast<int>(DebugLog::Connections::Limits{}.maxStreams);
    BigJournal journal;
    Service service;
    const std::string note = DebugLog::cutNote(DebugLog::s_outputLimit);
    for (auto _ : state) {
        const double idle = static_cast<double>(TestSupport::residentBytes(service.pid));
        TestSupport::resetPeakResident(service.pid);
        std::atomic<int> complete{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> clients;
        const auto start = Clock::now();
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                httplib::Client client("127.0.0.1", service.port);
                client.set_read_timeout(std::chrono::seconds(120));
                std::size_t bytes = 0;
                std::string tail;
                auto result = client.Get("/api/log.txt?from=0", [&](const char* data, size_t length) {
                    bytes += length;
                    tail.append(data, length);
                    if (tail.size() > 2 * note.size())
                        tail.erase(0, tail.size() - note.size());
                    return true;
                });
                if (result && result->status == 503) {
                    refused.fetch_add(1);
                    return;
                }
                // Cut within a line, the note begins a line of its own.
                const std::size_t cut = bytes - DebugLog::s_outputLimit - note.size();
                if (result && result->status == 200 && bytes >= DebugLog::s_outputLimit + note.size() && cut <= 1 &&
                    tail.size() >= note.size() && tail.compare(tail.size() - note.size(), note.size(), note) == 0)
                    complete.fetch_add(1);
            });
        for (auto& t : clients)
            t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double peak = static_cast<double>(TestSupport::peakResidentBytes(service.pid));
        state.counters["idle_MB"] = idle / 1e6;
        state.counters["peak_above_idle_MB"] = (peak - idle) / 1e6;
        state.counters["complete_answers"] = complete.load();
        state.counters["refused_503"] = refused.load();
        state.counters["seconds"] = seconds;
        if (complete.load() != streams || refused.load() != kClients - streams)
            state.SkipWithError("an answer was neither the journal cut at the cap nor a refusal");
    }
}
BENCHMARK(BM_EightJournalDownloadsOf300MB)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
}  // namespace
