#include "Startup.h"

#include "ArtistsLibrary.h"
#include "core/Api.h"
#include "core/Json.h"
#include "core/Tavrel.h"
#include "system/DisplayBacklight.h"
#include "tools/BackgroundSaveJob.h"
#include "tools/CommandLine.h"
#include "tools/CrashBacktrace.h"
#include "tools/Log.h"
#include "tools/Watchdog.h"

#include <giomm/init.h>
#include <glib-unix.h>
#include <glibmm/init.h>
#include <glibmm/main.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace Startup {
namespace {

// What a termination signal does: quits the main loop (later: the screen root).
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

}  // namespace

int run(const boost::program_options::variables_map& options, const Hooks& hooks) {
    const auto step = [&hooks](const char* name) {
        if (hooks.observer)
            hooks.observer(std::string("step ") + name);
    };
    Glib::init();
    Gio::init();
    sigc::connection watchdog = Tools::startWatchdog();

    const bool hasStateFile = options.count("init") != 0;
    const std::filesystem::path stateFile = hasStateFile ? options["init"].as<std::string>() : std::string();

    int status = 0;
    s_quitting = false;
    // Destroyed in reverse order: the signal sources last, so that a signal during the teardown
    // is still swallowed.
    std::unique_ptr<SignalSources> signalSources;
    std::unique_ptr<MainDependencies> graph;
    std::unique_ptr<Tools::BackgroundSaveJob<nlohmann::json>> stateSaver;
    std::unique_ptr<Core::DisplayBacklight> backlight;
    try {
        graph = std::make_unique<MainDependencies>(36, options, hooks.observer);
        step("graph");
        Tools::installCrashBacktrace(graph->getDebugDir() / "tavrel-backtrace.txt");
        step("crash-backtrace");

        graph->getCore();
        graph->getUiController();
        graph->getSync();
        graph->runAlsaControlGlue();
        backlight = std::make_unique<Core::DisplayBacklight>(*graph);

        {
            Reactive::Deferrer scope;
            if (hasStateFile) {
                step("load");
                graph->getCoreApi()->load(stateFile);
            }
        }

        graph->getAudioInOut();
        step("audio");

        if (hasStateFile) {
            // The exit save alone would lose the whole session to a kill or a power cut.
            Core::Tavrel& core = *graph->getCore();
            stateSaver = std::make_unique<Tools::BackgroundSaveJob<nlohmann::json>>(
                c_stateSavePeriod, stateFile, [&core] { return Core::stateToJson(core.getDataModel()); });
        }

        auto loop = Glib::MainLoop::create();
        s_quit = [loop] { loop->quit(); };
        signalSources = std::make_unique<SignalSources>();
        step("signals");

        if (hooks.onRunning)
            Glib::signal_idle().connect_once(hooks.onRunning);
        graph->setRunning(true);
        step("run");
        loop->run();
        graph->setRunning(false);
        s_quit = nullptr;

        if (hasStateFile) {
            step("save");
            // The saver's last store comes first, so that the file ends with the exit save.
            stateSaver.reset();
            graph->getCoreApi()->save(stateFile);
        }
    } catch (const std::exception& e) {
        Tools::Log::error(e.what());
        status = 2;
    } catch (...) {
        Tools::Log::error("Start-up failed with an unknown exception");
        status = 2;
    }
    s_quit = nullptr;
    step("teardown");
    stateSaver.reset();
    backlight.reset();
    graph.reset();
    signalSources.reset();
    watchdog.disconnect();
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

    ArtistsLibrary::prepare();

    boost::program_options::variables_map options;
    if (auto status = Tools::parseCommandLine(argc, argv, options, std::cout))
        return *status;
    return run(options);
}

}  // namespace Startup
