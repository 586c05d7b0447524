#include "core/Api.h"
#include "dsp/api/RealtimeInterface.h"
#include "midi/Parser.h"
#include "midi/Sync.h"
#include "support/allocation/AllocationCounter.h"
#include "support/graph/TestDependencies.h"
#include "support/midi/FakeMidi.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {
using Setting = Core::SettingParameterId;

// What the engine's realtime entry costs at least: one atomic store per pulse.
class StoringRealtime : public Dsp::Api::Realtime::Interface {
public:
    void doAudio(const Dsp::InFrame*, Dsp::OutFrame*, unsigned long, unsigned long, const MidiOut&) override {
    }
    void doMidi(const std::array<unsigned char, 3>&) override {}
    void midiSyncPulse(unsigned long pulse) override { m_pulse.store(pulse, std::memory_order_relaxed); }
    void disableSmoothing() override {}

private:
    std::atomic<unsigned long> m_pulse{0};
};

class BenchGraph : public TestSupport::TestDependencies {
public:
    Dsp::Api::Realtime::Interface* getDspRealtimeApi() override { return &realtime; }
    StoringRealtime realtime;
};

// Runs `operation` once per iteration and reports the heap allocations it made.
template <typename Operation>
void runCountingAllocations(benchmark::State& state, Operation&& operation) {
    std::size_t allocations = 0;
    for (auto _ : state) {
        TestSupport::AllocationCounter counter;
        operation();
        allocations += counter.count();
    }
    state.counters["allocs"] = static_cast<double>(allocations);
}

void configure(Core::Api::Interface& core, Core::ClockSync mode) {
    Reactive::Deferrer scope;
    core.setParameter(Setting::ClockSyncDevice, Core::MidiClockPort(Midi::Sync::Device{"Clock", 0, 0}));
    core.setParameter(Setting::ClockSyncMode, mode);
}

// The audio thread's call at a clock position, with a clock out installed and its sender waiting.
void BM_SendSyncToClockOut(benchmark::State& state) {
    TestSupport::FakeMidiPlatform fake;
    fake.addCard(0, "Clock Box", "Clock");
    BenchGraph graph;
    Midi::Sync sync(graph);
    {
        Reactive::Deferrer scope;
        graph.getCoreApi()->setParameter(Core::GlobalParameterId::Transport, Core::TransportState::Stopped);
    }
    configure(*graph.getCoreApi(), Core::ClockSync::Send);
    runCountingAllocations(state, [&] { sync.sendSync(); });
}
BENCHMARK(BM_SendSyncToClockOut);

void BM_SendSyncWithoutClockOut(benchmark::State& state) {
    BenchGraph graph;
    Midi::Sync sync(graph);
    runCountingAllocations(state, [&] { sync.sendSync(); });
}
BENCHMARK(BM_SendSyncWithoutClockOut);

// The clock-in handler for one 0xF8 of a steady 120 bpm clock, past the first measurement.
void BM_ClockInTick(benchmark::State& state) {
    TestSupport::FakeMidiPlatform fake;
    fake.addCard(0, "Clock Box", "Clock");
    BenchGraph graph;
    std::int64_t now = 0;
    Midi::Sync sync(graph, [&now] { return now; });
    configure(*graph.getCoreApi(), Core::ClockSync::Follow);
    auto* clockIn = dynamic_cast<Midi::Sync::ClockIn*>(sync.getImpl());
    const Midi::Alsa::Message tick{0xF8, 0, 0};
    for (int i = 0; i < 100; ++i) {
        now += 20'833'333;
        clockIn->onMessage(tick);
    }
    runCountingAllocations(state, [&] {
        now += 20'833'333;
        clockIn->onMessage(tick);
    });
}
BENCHMARK(BM_ClockInTick);

// One incoming byte through alsa-lib's parser: a stream of note-ons with running status and clocks.
void BM_ParseOneByte(benchmark::State& state) {
    Midi::Parser parser;
    const std::uint8_t stream[] = {0x90, 0x3C, 0x64, 0xF8, 0x3E, 0x64, 0x40, 0x00, 0xF8, 0xB0, 0x07, 0x41};
    Midi::Parser::Message message{};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.feed(stream[i], message));
        i = (i + 1) % sizeof stream;
    }
    benchmark::DoNotOptimize(message);
}
BENCHMARK(BM_ParseOneByte);
}  // namespace
