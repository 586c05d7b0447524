#include "Startup.h"

#include "ArtistsLibrary.h"
#include "ProgramLocks.h"
#include "core/Api.h"
#include "core/Json.h"
#include "core/StateSaveDocument.h"
#include "core/Tavrel.h"
#include "samples/Interface.h"
#include "samples/SampleFile.h"
#include "system/DisplayBacklight.h"
#include "tools/BackgroundSaveJob.h"
#include "tools/CommandLine.h"
#include "tools/CrashBacktrace.h"
#include "tools/Files.h"
#include "tools/Log.h"
#include "tools/MediaEnvironment.h"
#include "tools/Watchdog.h"
#include "ui/hw-ui/HwUI.h"
#include "ui/hw-ui/LegacyUI.h"
#include "ui/touch-ui/screen/ComposeUi.h"
#include "viewer/Service.h"

#include <giomm/init.h>
#include <glib-unix.h>
#include <glibmm/error.h>
#include <glibmm/init.h>
#include <glibmm/main.h>
#include <reactive/Deferrer.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

namespace Startup {
namespace {

// What a termination signal does: quits the screen root, which ends the UI loop.
std::function<void()> s_quit;
bool s_quitting = false;

gboolean quit_on_signal(gpointer) {
    // A second signal while the program already shuts down is swallowed here, so that it cannot end
    // the process in the middle of the save; the sources stay attached until the teardown is over.
    if (s_quitting)
        return G_SOURCE_CONTINUE;
    s_quitting = true;
    try {
        Tools::Log::info("Received termination signal");
        if (s_quit)
            s_quit();
    } catch (const std::exception& e) {
        Tools::Log::error("Could not quit:", e.what());
    } catch (...) {
        Tools::Log::error("Could not quit: unknown exception");
    }
    return G_SOURCE_CONTINUE;
}

class SignalSources {
public:
    SignalSources() {
        m_sigterm = g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
        m_sigint = g_unix_signal_add(SIGINT, quit_on_signal, nullptr);
    }
    ~SignalSources() {
        g_source_remove(m_sigint);
        g_source_remove(m_sigterm);
    }
    SignalSources(const SignalSources&) = delete;
    SignalSources& operator=(const SignalSources&) = delete;

private:
    guint m_sigterm = 0;
    guint m_sigint = 0;
};

// True while the sample of a tile is still decoding. Only the tiles play: a snapshot's samples
// are decoded when the snapshot is loaded.
bool tileSamplesDecoding(MainDependencies& graph) {
    Core::Api::Interface& api = *graph.getCoreApi();
    Samples::Interface& library = *graph.getSampleLibrary();
    for (int tile = 0; tile < graph.numTiles; ++tile) {
        const Core::ParameterValue value =
            api.getParameter(Core::Address(std::uint32_t(tile)), Core::TileParameterId::Sample);
        const auto* source = std::get_if<Core::SampleSource>(&value);
        const auto* path = source ? std::get_if<std::filesystem::path>(source) : nullptr;
        if (path && !path->empty() && !library.get(*path).isComplete())
            return true;
    }
    return false;
}

// The audio thread plays the loop from its first period on, but the main loop runs only after the
// back end has confirmed the device a second later, and what the loaded state sounds like reaches
// the engine through main-loop sources alone (a finished decode, the kernel timer). Without this
// the first second of the loop would play the empty initial kernel. So the main context runs here
// until the tiles' samples are decoded or the limit is over, and the engine holds the current
// kernel before the audio starts. A sample still decoding after the limit joins the loop later,
// as any newly chosen sample does.
void handOverFirstKernel(MainDependencies& graph, std::chrono::milliseconds limit) {
    bool overdue = false;
    sigc::connection deadline = Glib::signal_timeout().connect(
        [&overdue] {
            overdue = true;
            return false;
        },
        unsigned(limit.count()));
    auto context = Glib::MainContext::get_default();
    while (!overdue && tileSamplesDecoding(graph))
        context->iteration(true);
    deadline.disconnect();
    graph.getCore()->updateAudioKernel();
}

}  // namespace

int run(const boost::program_options::variables_map& options, const Hooks& hooks) {
    const auto step = [&hooks](const char* name) {
        if (hooks.observer)
            hooks.observer(std::string("step ") + name);
    };
    const bool hasStateFile = options.count("init") != 0;
    const std::filesystem::path stateFile = hasStateFile ? options["init"].as<std::string>() : std::string();
    // Before anything is made or written.
    const ProgramLocks locks(options);
    if (locks.heldByAnother())
        return 2;

    Glib::init();
    Gio::init();
    sigc::connection watchdog = Tools::startWatchdog();

    int status = 0;
    bool failed = false;
    s_quitting = false;
    // Destroyed in reverse order: the signal sources last, so that a signal during the teardown
    // is still swallowed.
    std::unique_ptr<SignalSources> signalSources;
    // Opened by the termination signal: nothing reactive re-runs while the program saves and tears
    // down. Closed only once everything is gone, so a later run in the same process (the tests do
    // that) starts with reactive propagation as a fresh process does.
    std::unique_ptr<Reactive::Deferrer> quitScope;
    std::unique_ptr<MainDependencies> graph;
    // The control boards' front ends reach the controller through the graph and go before it.
    std::unique_ptr<Ui::Hw::HwUI> usbBoard;
    std::unique_ptr<Ui::Hw::LegacyUI> legacyBoard;
    std::unique_ptr<Tools::BackgroundSaveJob<Core::StateSaveDocument>> stateSaver;
    // The savers whose latest document is not on disk at the end.
    std::vector<Tools::SaveOutcome> unsaved;
    std::unique_ptr<Core::DisplayBacklight> backlight;
    std::unique_ptr<Viewer::Service> viewer;
    std::unique_ptr<Ui::ComposeUi> screen;
    const auto report = [&hooks](const char* event) {
        if (hooks.observer)
            hooks.observer(event);
    };
    try {
        graph = std::make_unique<MainDependencies>(36, options, hooks.observer);
        step("graph");
        Tools::installCrashBacktrace(graph->getDebugDir() / "tavrel-backtrace.txt");
        step("crash-backtrace");

        graph->createMidiControllers();
        graph->getCore();
        graph->getUiController();
        graph->createMidiUi();
        graph->getSync();
        graph->runAlsaControlGlue();
        backlight = std::make_unique<Core::DisplayBacklight>(*graph);

        usbBoard = std::make_unique<Ui::Hw::HwUI>(*graph);
        report("create hw-ui");
        legacyBoard = std::make_unique<Ui::Hw::LegacyUI>(*graph);
        report("create legacy-ui");

        {
            Reactive::Deferrer scope;
            if (hasStateFile) {
                step("load");
                graph->getCoreApi()->load(stateFile);
            }
        }

        handOverFirstKernel(*graph, c_sampleWaitLimit);
        step("first-kernel");

        graph->getAudioInOut();
        step("audio");

        if (hasStateFile) {
            // The exit save alone would lose the whole session to a kill or a power cut.
            Core::Tavrel& core = *graph->getCore();
            stateSaver = std::make_unique<Tools::BackgroundSaveJob<Core::StateSaveDocument>>(
                c_stateSavePeriod, stateFile, [&core, &report] {
                    report("make state document");
                    return Core::StateSaveDocument{Core::stateToJson(core.getDataModel())};
                });
        }

        screen = std::make_unique<Ui::ComposeUi>(*graph);
        step("screen");
        s_quit = [&screen, &quitScope] {
            // The screen root's own scope, opened inside this one, stays inactive for good.
            quitScope = std::make_unique<Reactive::Deferrer>();
            screen->quit();
        };

        if (options.count("viewer-port")) {
            const std::filesystem::path viewerDir = options.count("viewer-dir")
                                                        ? options["viewer-dir"].as<std::string>()
                                                        : std::string("/usr/share/tavrel/viewer");
            viewer = std::make_unique<Viewer::Service>(options["viewer-port"].as<std::uint16_t>(), viewerDir,
                                                       *graph);
            report("create viewer");
            step("viewer");
        }

        signalSources = std::make_unique<SignalSources>();
        step("signals");

        if (hooks.onRunning)
            Glib::signal_idle().connect_once([&hooks, &graph] { hooks.onRunning(*graph); });
        graph->setRunning(true);
        step("run");
        status = screen->run();
        graph->setRunning(false);
        s_quit = nullptr;

        if (hasStateFile) {
            step("save");
            // The saver's last store comes first, so that the file ends with the exit save, which
            // says itself when it fails.
            stateSaver->finish();
            // Where no file may stand (a FIFO, a folder), the saver said so once when it was made.
            if (stateSaver->abandoned())
                unsaved.push_back(stateSaver->outcome());
            else
                graph->getCoreApi()->save(stateFile);
            // A program that stored to the file meanwhile may store over the exit save as well.
            if (const Tools::SaveOutcome outcome = stateSaver->outcome(); outcome.undoneByAnother)
                unsaved.push_back(outcome);
        }
    } catch (const std::exception& e) {
        Tools::Log::error(e.what());
        failed = true;
    } catch (const Glib::Error& e) {
        // A viewer port that cannot be opened, for one.
        Tools::Log::error(e.what().raw());
        failed = true;
    } catch (...) {
        Tools::Log::error("Start-up failed with an unknown exception");
        failed = true;
    }
    if (failed)
        status = 2;
    // After a failure the state file stays as it was found: the saver goes without its last store.
    if (failed && stateSaver)
        stateSaver->abandon();
    // The settings and the beat library are stored at the end of a failed start too. Their savers
    // make their last stores now, before anything is torn down, so that what they left is known.
    if (graph)
        for (auto& outcome : graph->finishSaving())
            if (!outcome.onDisk)
                unsaved.push_back(std::move(outcome));
    // A take that the card has not got whole is lost with the process, as an unsaved document is.
    if (graph)
        for (auto& take : graph->finishStoringTakes())
            unsaved.push_back(std::move(take));
    // A document that did not reach the disk ends the session as one whose exit save failed: said,
    // and not with the status of a run that kept everything.
    for (const Tools::SaveOutcome& outcome : unsaved) {
        Tools::Log::error("The session is not saved to", outcome.path, ":", outcome.whyNot);
        status = 2;
    }
    s_quit = nullptr;
    step("teardown");
    // The viewer taps the screen root's display: it goes first, the reverse of their construction.
    if (viewer) {
        viewer.reset();
        report("delete viewer");
    }
    if (screen) {
        screen.reset();
        report("delete screen");
    }
    stateSaver.reset();
    backlight.reset();
    if (legacyBoard) {
        legacyBoard.reset();
        report("delete legacy-ui");
    }
    if (usbBoard) {
        usbBoard.reset();
        report("delete hw-ui");
    }
    graph.reset();
    signalSources.reset();
    watchdog.disconnect();
    quitScope.reset();
    return status;
}

int main(int argc, char* argv[]) {
    // Started with a standard descriptor closed, the next file or pipe opened would take its
    // number, and a log line or a child's input would land in it.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            (void)open("/dev/null", O_RDWR);  // takes the lowest free number, which is fd
    // The journal reads standard output; each line must reach it as it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Pipes and sockets report EPIPE instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    Tools::Log::info("Tavrel build from", __DATE__, __TIME__);
    // Before any thread starts and before anything starts GStreamer.
    Tools::prepareMediaEnvironment();

    ArtistsLibrary::prepare();

    boost::program_options::variables_map options;
    if (auto status = Tools::parseCommandLine(argc, argv, options, std::cout))
        return *status;
    return run(options);
}

}  // namespace Startup
