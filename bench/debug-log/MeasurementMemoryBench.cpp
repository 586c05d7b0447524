// Memory of the measurement routes over eight days of a chatty device: a journalctl first on PATH
// prints 1,000,000 metrics entries, 4,000,000 samples, whatever it is asked. The service runs as
// its own process; one client, then eight at once, fetch a route's answer for the eight days and
// read it as fast as loopback carries it. Reported: the service's memory idle and its peak above
// idle, and the answer's size and digest, which stay the same whatever the routes hold in memory.
#include "debug-log/Fixtures.h"
#include "debug-log/ServiceProcess.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

namespace {
using Clock = std::chrono::steady_clock;

constexpr int s_entries = 1000000;
constexpr std::int64_t s_endSeconds = 1700000000;
constexpr std::int64_t s_spanSeconds = 691200;

// Journal entries as `journalctl -o json` prints them, one metrics line each with all four keys.
// The values come from integers, so that the text, and with it every answer, is the same on any
// machine.
class MetricsJournal {
public:
    MetricsJournal() {
        std::filesystem::create_directories(m_dir / "bin");
        const auto entries = m_dir / "entries.json";
        {
            std::ofstream out(entries, std::ios::binary);
            std::mt19937 random(57);
            const std::int64_t startUs = (s_endSeconds - s_spanSeconds) * 1000000;
            const std::int64_t stepUs = s_spanSeconds * 1000000 / s_entries;
            std::string line;
            for (int i = 0; i < s_entries; ++i) {
                // One after the other: the order in which a call's arguments are evaluated is open.
                const auto cpu = random() % 100;
                const auto cpuFraction = random() % 1000;
                const auto temp = 40 + random() % 30;
                const auto tempFraction = random() % 10;
                const auto used = 1000 + random() % 2000;
                line.clear();
                fmt::format_to(
                    std::back_inserter(line),
                    "{{\"__REALTIME_TIMESTAMP\":\"{}\",\"_SYSTEMD_UNIT\":\"tavrel-metrics.service\","
                    "\"MESSAGE\":\"tavrel-metrics cpu={}.{:03} temp={}.{} memUsed={} memTotal=3800\"}}\n",
                    startUs + i * stepUs, cpu, cpuFraction, temp, tempFraction, used);
                out << line;
            }
        }
        DebugLogTest::writeExecutable(m_dir / "bin" / "journalctl",
                                      "#!/bin/sh\nexec cat '" + entries.string() + "'\n");
        m_path.emplace(m_dir / "bin");
    }

private:
    TestSupport::TempDir m_dir;
    std::optional<DebugLogTest::PathPrefix> m_path;
};

MetricsJournal& journal() {
    static MetricsJournal instance;
    return instance;
}

const char* const s_targets[] = {
    "/api/measurements?from=0&to=1700000000",
    "/api/measurements.csv?from=0&to=1700000000",
};

// Arguments: the route (0 the chart document, 1 the CSV table) and the number of clients at once.
void BM_MeasurementRouteMemory(benchmark::State& state) {
    journal();
    const std::string target = s_targets[state.range(0)];
    const auto clients = static_cast<int>(state.range(1));
    const DebugLogTest::ServiceProcess service;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto peak = service.fetchAtOnce(target, clients);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto& answers = peak.answers;
        state.counters["idle_MB"] = static_cast<double>(peak.idleBytes) / 1e6;
        state.counters["peak_above_idle_MB"] = static_cast<double>(peak.aboveIdleBytes) / 1e6;
        state.counters["seconds"] = seconds;
        state.counters["answer_MB"] = static_cast<double>(answers[0].bytes) / 1e6;
        // A failed answer is told in the label, not as an error, so that the figures still show.
        int failed = 0;
        for (const auto& answer : answers)
            if (answer.status != 200 || answer.bytes != answers[0].bytes ||
                answer.digest != answers[0].digest)
                ++failed;
        state.SetLabel(failed == 0 ? fmt::format("digest {:016x}", answers[0].digest)
                                   : fmt::format("{} of {} answers failed or differed (status {})", failed,
                                                 clients, answers[0].status));
    }
}
BENCHMARK(BM_MeasurementRouteMemory)
    ->ArgNames({"route", "clients"})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
}  // namespace
