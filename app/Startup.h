#pragma once

#include "MainDependencies.h"

#include <boost/program_options/variables_map.hpp>

#include <chrono>
#include <functional>

// The device program from its command line to its exit status.
namespace Startup {

struct Hooks {
    // Told every service the graph creates and deletes (see MainDependencies), each start-up
    // and shutdown step as "step <name>", and "make state document" each time the running state
    // saver makes its document.
    MainDependencies::ServiceObserver observer;
    // Called from the main loop once it runs, with the running graph.
    std::function<void(MainDependencies&)> onRunning;
};

// How often the state file follows the model while the program runs: a kill or a power cut loses
// at most about this much of the session.
inline constexpr std::chrono::milliseconds c_stateSavePeriod{1000};

// How long the start-up waits for the samples of the loaded state to decode before the audio
// starts, so that the loop sounds as it was saved from its first step.
inline constexpr std::chrono::milliseconds c_sampleWaitLimit{1000};

// Builds the object graph for 36 tiles, loads the state file, starts the audio back end, runs the
// main loop until SIGTERM or SIGINT, saves and tears everything down in order. Returns 0 after a
// normal run; after a failure it logs an Error line, tears down what was built, leaves the state
// file as it was found and returns 2. A session whose state could not be stored at exit (the exit
// save failed, or no file may stand at the path) also ends with an Error line and 2, and so does one
// whose settings or beat library did not reach the disk, or whose stores another program undid.
// The state file, the beat library, the settings folder and the screen file are locked for the
// whole run (ProgramLocks): when another process holds one, one Error line names it and that
// process, and 2 is returned before anything but the locks is made or written.
int run(const boost::program_options::variables_map& options, const Hooks& hooks = {});

// The whole program: the build line, the media libraries kept off the disk (before any thread
// starts), the artists' library, the command line, then `run`.
int main(int argc, char* argv[]);

}  // namespace Startup
