#include "tools/CommandLine.h"
#include "tools/Log.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char* argv[]) {
    // The journal reads standard output; each line must reach it as it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Tools::Log::info("Tavrel build from", __DATE__, __TIME__);

    boost::program_options::variables_map options;
    if (auto status = Tools::parseCommandLine(argc, argv, options, std::cout)) {
        return *status;
    }

    Tools::Log::warning(
        "Start-up beyond the command line is not built yet: no object graph, audio or screen; exiting.");
    // Not started is a failed start-up: a supervisor must not take it for a clean exit.
    return EXIT_FAILURE;
}
