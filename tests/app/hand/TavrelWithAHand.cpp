// The device program with a hand on it, for the tests that kill it: once the program runs, the hand
// changes the model through the core API as a front end would (tempo 133, step 20 of tile 0 set),
// logs "Changed the model" and from then on keeps turning the main volume, so that the state file is
// being stored again and again when the kill comes. TAVREL_TEST_RESOURCES names the folder of the
// screen's resources.
#include "MainDependencies.h"
#include "Startup.h"

#include "core/Api.h"
#include "tools/CommandLine.h"
#include "tools/Log.h"
#include "ui/touch-ui/Resources.h"

#include <glibmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    boost::program_options::variables_map options;
    if (auto status = Tools::parseCommandLine(argc, argv, options, std::cout))
        return *status;
    // The tests hand over the screen's resources as this build installs them, so that the program
    // never depends on a copy installed on the machine.
    if (const char* resources = std::getenv("TAVREL_TEST_RESOURCES")) {
        Ui::setResourceSearchPath({resources});
        Ui::setFontSearchPath({resources});
    }

    sigc::connection knob;
    int turns = 0;
    Startup::Hooks hooks;
    hooks.observer = [&knob](std::string_view event) {
        // The hand lets go before the program saves and tears down.
        if (event == "step save" || event == "step teardown")
            knob.disconnect();
    };
    hooks.onRunning = [&knob, &turns](MainDependencies& graph) {
        Core::Api::Interface& api = *graph.getCoreApi();
        api.setParameter(Core::GlobalParameterId::Tempo, Core::ParameterValue{133.0f});
        api.setParameter(Core::Address(0), 20, Core::StepParameterId::IsSet, Core::ParameterValue{true});
        Tools::Log::info("Changed the model");
        knob = Glib::signal_timeout().connect(
            [&api, &turns] {
                api.setParameter(Core::GlobalParameterId::Volume,
                                 Core::ParameterValue{-float(++turns % 40) * 0.5f});
                return true;
            },
            5);
    };
    const int status = Startup::run(options, hooks);
    knob.disconnect();
    return status;
}
