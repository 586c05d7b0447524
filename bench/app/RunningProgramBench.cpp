// A knob turned on the running program: the start-up's whole object graph (the state saver, the
// settings and beat-library savers, the screen on a screen file, the board front ends, the audio on
// the virtual sound card), every tile with steps set and the channel page shown; the argument is
// how many tiles are selected, so 36 makes each turn change 36 tiles and move 36 needles. The
// board's dispatch turns knob 3 every 5 ms, as fast as its event queue hands turns over. The main thread's CPU time is measured over three store periods of turning and
// over as long a stretch without turns; a turn costs the difference, shared out among the turns.
// The reported time is that cost per turn; the counters give both stretches and the whole
// process's CPU.
#include "MainDependencies.h"
#include "Startup.h"

#include "core/Api.h"
#include "reactive/Deferrer.h"
#include "support/TempDir.h"
#include "support/ui/UiFixture.h"
#include "tools/CommandLine.h"
#include "ui/controller/Controller.h"
#include "ui/hw-ui/EventQueue.h"
#include "ui/touch-ui/Resources.h"

#include <benchmark/benchmark.h>
#include <glibmm/main.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using T = Core::TileParameterId;
using S = Core::StepParameterId;

constexpr auto kTick = 5ms;
constexpr auto kSettle = 1500ms;
constexpr auto kWindow = 3 * Startup::c_stateSavePeriod + 200ms;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

boost::program_options::variables_map optionsIn(const TestSupport::TempDir& dir) {
    std::ofstream(dir / "screen.fb");
    const std::vector<std::string> words{"tavrel",
                                         "--alsa=tavrel_virtual",
                                         "--alsa-controls=tavrel_virtual",
                                         "--init=" + (dir / "state.json").string(),
                                         "--root-dir=" + (dir / "Music").string(),
                                         "--debug-dir=" + (dir / "debug").string(),
                                         "--settings-dir=" + (dir / "settings").string(),
                                         "--beat-library=" + (dir / "beat-library.json").string(),
                                         "--framebuffer=" + (dir / "screen.fb").string(),
                                         "--screen-resolution=1280x800"};
    std::vector<const char*> argv;
    for (const auto& word : words)
        argv.push_back(word.c_str());
    boost::program_options::variables_map options;
    std::ostringstream out;
    if (Tools::parseCommandLine(int(argv.size()), argv.data(), options, out))
        throw std::runtime_error("bad options: " + out.str());
    return options;
}

// One stretch of the run: the main thread's and the process's CPU seconds over its wall time.
struct Stretch {
    double wall = 0, main = 0, process = 0;
    int turns = 0, documents = 0;
};

struct Measurement {
    Stretch idle, turning;
};

Measurement turnAKnobOnTheRunningProgram(std::uint32_t selectedTiles) {
    setenv("ALSA_CONFIG_PATH", TAVREL_ASOUND_CONF, 1);
    setenv("ALSA_PLUGIN_DIR", TAVREL_ALSA_PLUGIN_DIR, 1);
    setenv("TAVREL_VIRTUAL_CARD_PLAYBACK", "/dev/null", 1);
    Ui::setResourceSearchPath(TestSupport::installedResourceFolders());
    Ui::setFontSearchPath(TestSupport::installedResourceFolders());

    TestSupport::TempDir dir;
    Measurement result;
    int documents = 0;
    Startup::Hooks hooks;
    hooks.observer = [&documents](std::string_view event) {
        if (event == "make state document")
            ++documents;
    };
    enum class Phase { Settling, Idle, Turning } phase = Phase::Settling;
    Clock::time_point phaseStart;
    double mainAtStart = 0, processAtStart = 0;
    int documentsAtStart = 0, turns = 0, direction = 1;
    sigc::connection ticks;
    const auto begin = [&](Phase next) {
        phase = next;
        phaseStart = Clock::now();
        mainAtStart = threadSeconds();
        processAtStart = processSeconds();
        documentsAtStart = documents;
        turns = 0;
    };
    const auto end = [&](Stretch& stretch) {
        stretch.wall = std::chrono::duration<double>(Clock::now() - phaseStart).count();
        stretch.main = threadSeconds() - mainAtStart;
        stretch.process = processSeconds() - processAtStart;
        stretch.turns = turns;
        stretch.documents = documents - documentsAtStart;
    };
    hooks.onRunning = [&](MainDependencies& graph) {
        {
            Reactive::Deferrer scope;
            auto& core = *graph.getCoreApi();
            for (std::uint32_t t = 0; t < 36; ++t) {
                core.setParameter(Core::Address(t), T::Selected, t < selectedTiles ? 1UL : 0UL);
                for (unsigned char s = static_cast<unsigned char>(t % 4); s < 64; s += 4)
                    core.setParameter(Core::Address(t), s, S::IsSet, true);
            }
            graph.getUiController()->selectPage(Ui::Page::Channel);
        }
        begin(Phase::Settling);
        ticks = Glib::signal_timeout().connect(
            [&] {
                const auto elapsed = Clock::now() - phaseStart;
                switch (phase) {
                    case Phase::Settling:
                        if (elapsed >= kSettle)
                            begin(Phase::Idle);
                        return true;
                    case Phase::Idle:
                        if (elapsed >= kWindow) {
                            end(result.idle);
                            begin(Phase::Turning);
                        }
                        return true;
                    case Phase::Turning:
                        if (elapsed >= kWindow) {
                            end(result.turning);
                            std::raise(SIGTERM);
                            return false;
                        }
                        break;
                }
                const std::vector<Ui::Hw::Event> turn{
                    Usb::EncoderEvent{.id = 3, .delta = std::int16_t(direction)}};
                direction = -direction;
                Reactive::Deferrer scope;
                Ui::Hw::processEvents(turn, graph);
                ++turns;
                return true;
            },
            unsigned(kTick.count()));
    };
    const int status = Startup::run(optionsIn(dir), hooks);
    ticks.disconnect();
    if (status != 0)
        throw std::runtime_error("the program ended with " + std::to_string(status));
    return result;
}

void BM_KnobTurnOnTheRunningProgram(benchmark::State& state) {
    Measurement m;
    for (auto _ : state) {
        m = turnAKnobOnTheRunningProgram(std::uint32_t(state.range(0)));
        const double idleShare = m.idle.main / m.idle.wall * m.turning.wall;
        state.SetIterationTime((m.turning.main - idleShare) / m.turning.turns);
    }
    const double idleShare = m.idle.main / m.idle.wall * m.turning.wall;
    state.counters["main_ms_per_turn"] = (m.turning.main - idleShare) / m.turning.turns * 1e3;
    state.counters["turns_per_s"] = m.turning.turns / m.turning.wall;
    state.counters["main_idle_pct"] = 100 * m.idle.main / m.idle.wall;
    state.counters["main_turning_pct"] = 100 * m.turning.main / m.turning.wall;
    state.counters["process_idle_pct"] = 100 * m.idle.process / m.idle.wall;
    state.counters["process_turning_pct"] = 100 * m.turning.process / m.turning.wall;
    state.counters["state_documents"] = m.turning.documents;
}
BENCHMARK(BM_KnobTurnOnTheRunningProgram)
    ->Arg(1)
    ->Arg(36)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
