// Load on "/api/measurements": 50 concurrent loopback clients of 200 requests each, over a
// journal of 100,000 entries spread across eight days, read by the real journalctl through a
// wrapper first on PATH. Also the extraction and exports alone, without the child process.
#include "debug-log/Exports.h"
#include "debug-log/Journal.h"
#include "debug-log/Measurements.h"
#include "debug-log/Server.h"
#include "support/JournalRemote.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include <httplib.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace {
constexpr int s_entries = 100000;
// Eight days of 86,400 seconds; with s_entries that is one entry about every 6.9 seconds.
constexpr std::int64_t s_spanSeconds = 691200;

// The kind of line cycles with i, three readings and then one unrelated line. For i = 9 the
// remainder is 1, which gives a power line for rail 9 % 6 = 3.
std::string message(int i, std::mt19937& random) {
    std::uniform_real_distribution<double> noise(0.0, 1.0);
    switch (i % 4) {
        case 0:
            return "12:00:00.000 Info:  hw-ui temperature: sensor=  " + std::to_string(i % 7) +
                   "   celsius=  " + std::to_string(40 + noise(random) * 5) + " ";
        case 1:
            return "12:00:00.000 Info:  hw-ui power: rail=  " + std::to_string(i % 6) +
                   "   busVoltage=  " + std::to_string(5 + noise(random) * 0.1) +
                   "   current=  " + std::to_string(noise(random)) + " ";
        case 2:
            return "12:00:00.000 Info:  fan-control temp_c " + std::to_string(50 + noise(random)) +
                   " speed_pct 30 ";
        default:
            return "12:00:00.000 Info:  some other line " + std::to_string(i);
    }
}

// Writes the entries twice: as a journal for the server benchmark and as JSON text for the
// in-process ones. `ok` covers the journal alone, so the in-process benchmarks also run where the
// journal converter is missing.
struct Fixture {
    std::filesystem::path dir;
    std::string jsonText;  // the default window's answer, for the in-process benchmarks
    bool ok = false;

    Fixture() {
        // The process id keeps two runs at the same time out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("debug-log-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "bin");
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        // A fixed seed gives the same readings in every run; only the timestamps follow the clock.
        std::mt19937 random(7);
        std::ofstream exportFile(dir / "entries.export");
        const auto windowStart = now - 21600;
        for (int i = 0; i < s_entries; ++i) {
            // Multiplies before dividing to keep the fraction: i = 50,000 lands exactly four days
            // back. Dividing first would cut the step to 6 seconds and the span to under seven
            // days. The product needs the 64-bit type.
            const std::int64_t t = now - s_spanSeconds + (s_spanSeconds * i) / s_entries;
            const auto text = message(i, random);
            // The journal's export format: one field per line, a blank line after each entry, and
            // times in microseconds, hence the factor of a million.
            exportFile << "__REALTIME_TIMESTAMP=" << t * 1000000 << "\n__MONOTONIC_TIMESTAMP=" << i + 1
                       << "\n_BOOT_ID=0123456789abcdef0123456789abcdef\n_SYSTEMD_UNIT="
                       << (i % 4 == 3 ? "other.service" : "tavrel-app.service") << "\nMESSAGE=" << text
                       << "\n\n";
            // Keeps the last six hours and leaves out the other unit's lines. Six hours are 1/32
            // of the span, so about 3,125 entries fall inside and some 2,340 are kept.
            if (t >= windowStart && i % 4 != 3)
                jsonText +=
                    nlohmann::json{{"__REALTIME_TIMESTAMP", std::to_string(t * 1000000)}, {"MESSAGE", text}}
                        .dump() +
                    "\n";
        }
        // Flushes the buffered rest to disk before the converter reads the file.
        exportFile.close();
        const auto remote = TestSupport::journalRemotePath();
        if (remote.empty())
            return;
        const auto journal = (dir / "bench.journal").string();
        DebugLog::runCommand({remote, "--output=" + journal, (dir / "entries.export").string()});
        {
            std::ofstream wrapper(dir / "bin" / "journalctl");
            // The absolute path matters: a bare name would find this wrapper again through PATH.
            // "$@" passes the caller's arguments on unchanged.
            wrapper << "#!/bin/sh\nexec /usr/bin/journalctl --file='" << journal << "' \"$@\"\n";
        }
        std::filesystem::permissions(dir / "bin" / "journalctl", std::filesystem::perms::owner_all);
        // The wrapper's folder goes in front and the old value stays behind it, so other programs
        // are still found. The change holds for the whole process.
        const char* path = std::getenv("PATH");
        ::setenv("PATH", ((dir / "bin").string() + ":" + (path ? path : "")).c_str(), 1);
        ok = std::filesystem::exists(journal);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

// Built on first use and shared by the benchmarks, since filling the journal is slow. Its folder
// is removed at program exit.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_MeasurementsUnderLoad(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) {
        state.SkipWithError("systemd-journal-remote is not installed");
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    const int perClient = static_cast<int>(state.range(1));
    httplib::Server http;
    DebugLog::Server("127.0.0.1", 0, "/nonexistent").configure(http);
    // The system picks a free port, so the benchmark can't collide with a running server.
    const int port = http.bind_to_any_port("127.0.0.1");
    // Listening blocks until the server is stopped, so it needs its own thread.
    std::thread serving([&] { http.listen_after_bind(); });
    // Keeps the server's start-up out of the measured time.
    while (!http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Shared by the client threads, hence atomic.
    std::atomic<long> failures{0};
    std::atomic<long> bytes{0};
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                // One client per thread, so the requests run side by side rather than over one
                // shared connection.
                httplib::Client client("127.0.0.1", port);
                client.set_connection_timeout(std::chrono::seconds(10));
                client.set_read_timeout(std::chrono::seconds(120));
                for (int r = 0; r < perClient; ++r) {
                    auto res = client.Get("/api/measurements");
                    // `res` is tested first because a failed connection leaves no status to read.
                    // A body under 100 bytes counts as a failure too, so a nearly empty answer
                    // with status 200 doesn't pass.
                    if (!res || res->status != 200 || res->body.size() < 100)
                        failures.fetch_add(1);
                    else
                        bytes.fetch_add(static_cast<long>(res->body.size()));
                }
            });
        }
        for (auto& t : threads)
            t.join();
    }
    // Must come before the join: it is what makes the listening thread return.
    http.stop();
    serving.join();
    // For the arguments {50, 10} and one iteration this is 500.
    const double requests = double(clients) * perClient * double(state.iterations());
    state.counters["requests"] = requests;
    state.counters["errors"] = double(failures.load());
    // The library divides this by the elapsed time: 500 requests in 5 seconds show as 100.
    state.counters["req_per_s"] = benchmark::Counter(requests, benchmark::Counter::kIsRate);
    // A mean over all requests; failed ones add no bytes and so lower it.
    state.counters["body_bytes"] = double(bytes.load()) / requests;
    if (failures.load() != 0)
        state.SkipWithError("requests failed");
}
// The full load takes minutes, bound by journalctl's own start-up per request; the short one
// gives the rate. Run the full one with --benchmark_filter=UnderLoad/50/200.
BENCHMARK(BM_MeasurementsUnderLoad)
    ->Args({1, 40})
    ->Args({50, 10})
    ->Args({50, 200})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_ParseSixHours(benchmark::State& state) {
    const auto& text = fixture().jsonText;
    std::size_t samples = 0;
    for (auto _ : state)
        samples = DebugLog::parseJournalJson(text).size();
    state.counters["samples"] = double(samples);
}
BENCHMARK(BM_ParseSixHours)->Unit(benchmark::kMillisecond);

void BM_ExportsSixHours(benchmark::State& state) {
    const auto samples = DebugLog::parseJournalJson(fixture().jsonText);
    // The window ends at the last sample rather than at the current time, because the fixture may
    // have been built a while ago. The text runs from oldest to newest, so the last sample is the
    // latest.
    const std::int64_t to = samples.empty() ? 0 : samples.back().timeMs;
    for (auto _ : state) {
        auto json = DebugLog::exportJson(samples, to - 21600000, to);
        // Six hours in milliseconds at a step of 5,000 are 4,320 steps.
        auto csv = DebugLog::exportCsv(samples, to - 21600000, to, 5000);
        benchmark::DoNotOptimize(json);
        benchmark::DoNotOptimize(csv);
    }
}
BENCHMARK(BM_ExportsSixHours)->Unit(benchmark::kMillisecond);

// The eight-day CSV: 138,241 rows whatever the sample count.
void BM_CsvEightDays(benchmark::State& state) {
    const auto samples = DebugLog::parseJournalJson(fixture().jsonText);
    const std::int64_t to = samples.empty() ? 0 : samples.back().timeMs;
    for (auto _ : state) {
        // 691,200,000 ms in steps of 5,000 are 138,240 steps, plus one row because both ends
        // count. The samples cover only the last six hours, so most rows have no reading near
        // them.
        auto csv = DebugLog::exportCsv(samples, to - s_spanSeconds * 1000, to, 5000);
        benchmark::DoNotOptimize(csv);
    }
}
BENCHMARK(BM_CsvEightDays)->Unit(benchmark::kMillisecond);
}  // namespace
