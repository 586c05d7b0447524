// The board's LEDs on a page change: the controller selects another page, the LED computations
// that read it re-run, and every LED that changed is queued as the board's message and packed
// into 64-byte transfers, as the USB link sends them.
#include "core/Api.h"
#include "reactive/Reactive.h"
#include "support/graph/TestDependencies.h"
#include "ui/controller/Controller.h"
#include "ui/hw-ui/LedState.h"
#include "usb/Protocol.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

namespace {
// A board's LED model whose changes are queued as SetLed messages, and the packing of the queue
// into transfers.
struct Board {
    explicit Board(TestSupport::TestDependencies& graph)
        : leds(graph, [this](unsigned long index, Ui::Hw::LedState::Color color) {
              const auto encoded =
                  Usb::encodeMessage(Usb::OutMessage{Usb::SetLed{.index = static_cast<std::uint8_t>(index),
                                                                 .green = color.green,
                                                                 .red = color.red,
                                                                 .blue = color.blue}});
              queue.emplace_back(encoded.view().begin(), encoded.view().end());
          }) {
        leds.observe(computations);
        queue.clear();
    }

    void send() {
        messages += static_cast<long>(queue.size());
        while (!queue.empty()) {
            const std::size_t taken = Usb::packFrame(queue, frame);
            queue.erase(queue.begin(), queue.begin() + static_cast<long>(taken));
            benchmark::DoNotOptimize(frame.data());
            ++transfers;
        }
    }

    void report(benchmark::State& state) const {
        state.counters["leds_sent"] =
            benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kAvgIterations);
        state.counters["transfers"] =
            benchmark::Counter(static_cast<double>(transfers), benchmark::Counter::kAvgIterations);
    }

    std::deque<std::vector<std::uint8_t>> queue;
    Ui::Hw::LedState leds;
    Reactive::Computations computations;
    std::vector<std::uint8_t> frame;
    long messages = 0;
    long transfers = 0;
};

// Two pages of different toolboxes, so the soft buttons, the rings and the navigation LEDs change;
// the step computations do not read the page.
void BM_PageChangeLeds(benchmark::State& state) {
    TestSupport::TestDependencies graph;
    Ui::Controller& controller = *graph.getUiController();
    Board board(graph);
    const Ui::Page pages[] = {Ui::Page::Channel, Ui::Page::Global};
    std::size_t next = 0;
    for (auto _ : state) {
        {
            Reactive::Deferrer scope;
            controller.selectPage(pages[next]);
        }
        next ^= 1;
        board.send();
    }
    board.report(state);
}
BENCHMARK(BM_PageChangeLeds)->Unit(benchmark::kMicrosecond);

// The brightness setting is read by every LED computation: all 87 re-run and every lit LED changes.
void BM_BrightnessChangeAllLeds(benchmark::State& state) {
    TestSupport::TestDependencies graph;
    auto& core = *graph.getCoreApi();
    {
        Reactive::Deferrer scope;
        for (unsigned char s = 0; s < 64; s += 2)
            core.setParameter(Core::Address(0), s, Core::StepParameterId::IsSet, true);
    }
    Board board(graph);
    const float levels[] = {0.5f, 1.0f};
    std::size_t next = 0;
    for (auto _ : state) {
        {
            Reactive::Deferrer scope;
            core.setParameter(Core::SettingParameterId::LedBrightness, Core::ParameterValue{levels[next]});
        }
        next ^= 1;
        board.send();
    }
    board.report(state);
}
BENCHMARK(BM_BrightnessChangeAllLeds)->Unit(benchmark::kMicrosecond);
}  // namespace
