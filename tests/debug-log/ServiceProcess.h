#pragma once

#include "Fixtures.h"

#include "support/Loopback.h"
#include "support/ProcessMemory.h"
#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace DebugLogTest {
// FNV-1a, fed piece by piece.
inline void addToDigest(std::uint64_t& hash, const char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ULL;
}
inline constexpr std::uint64_t s_emptyDigest = 14695981039346656037ULL;

// What a client was answered: the status (-1 without an answer), the body's size and digest.
struct Fetched {
    int status = -1;
    std::size_t bytes = 0;
    std::uint64_t digest = s_emptyDigest;
};

// The service as its own process on a loopback port, with the journalctl first on PATH: its
// resident memory is what the requests make it take. Ended at destruction.
class ServiceProcess {
public:
    ServiceProcess() {
        // AddressSanitizer keeps freed blocks aside in a quarantine of 256 MB, which would count
        // every journal line's parse as held; without it the figure is that of the live blocks.
        const char* options = std::getenv("ASAN_OPTIONS");
        const std::optional<std::string> old = options ? std::optional<std::string>(options) : std::nullopt;
        ::setenv("ASAN_OPTIONS", (old.value_or("") + ":quarantine_size_mb=0").c_str(), 1);
        m_pid =
            TestSupport::spawnWithLog({DEBUG_LOG_BINARY, "--host=127.0.0.1",
                                       "--port=" + std::to_string(m_port), "--web-dir=/nonexistent-web-dir"},
                                      m_dir / "service.log");
        if (old)
            ::setenv("ASAN_OPTIONS", old->c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int fd; m_pid > 0 && (fd = TestSupport::connectLoopback(m_port, 1)) < 0;) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the service did not listen: " << readFile(m_dir / "service.log");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~ServiceProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    struct Peak {
        std::int64_t idleBytes = 0;
        std::int64_t aboveIdleBytes = 0;  // the peak resident memory above the idle one
        std::vector<Fetched> answers;
    };

    // `clients` GETs of `target` at once, each body counted and digested as it comes and never
    // held, so that only the service's memory counts.
    Peak fetchAtOnce(const std::string& target, int clients) const {
        Peak peak;
        peak.idleBytes = static_cast<std::int64_t>(TestSupport::residentBytes(m_pid));
        TestSupport::resetPeakResident(m_pid);
        peak.answers.resize(static_cast<std::size_t>(clients));
        std::vector<std::thread> threads;
        for (auto& answer : peak.answers)
            threads.emplace_back([&] {
                httplib::Client client("127.0.0.1", m_port);
                client.set_read_timeout(std::chrono::seconds(300));
                auto result = client.Get(target, [&](const char* data, std::size_t length) {
                    answer.bytes += length;
                    addToDigest(answer.digest, data, length);
                    return true;
                });
                answer.status = result ? result->status : -1;
            });
        for (auto& thread : threads)
            thread.join();
        peak.aboveIdleBytes =
            static_cast<std::int64_t>(TestSupport::peakResidentBytes(m_pid)) - peak.idleBytes;
        return peak;
    }

private:
    TestSupport::TempDir m_dir;
    int m_port = TestSupport::freeLoopbackPort();
    pid_t m_pid = -1;
};
}  // namespace DebugLogTest
