#pragma once

#include <chrono>
#include <functional>

namespace TestSupport {

// Runs the default GLib main context until the predicate holds or the deadline passes; returns
// whether the predicate held. The predicate is checked after every dispatch and at least every few
// milliseconds, so it may watch state that other threads change.
bool runMainLoopUntil(const std::function<bool()>& predicate, std::chrono::milliseconds deadline);

// Runs the default main context for the given time, whatever happens.
void runMainLoopFor(std::chrono::milliseconds duration);

// Dispatches what is ready now without blocking.
void runPendingMainLoopEvents();

// Runs a GLib main loop on the default context as the program's UI loop does: the loop keeps the
// context acquired for its whole run, not only while one iteration dispatches, so a thread that
// waits for the default context waits until the loop ends. `start` is called from the loop's first
// callback with the function that ends the loop. Returns whether the loop was ended by that
// function; the loop itself ends at the deadline otherwise. A loop whose callback is still blocked
// a few seconds after the deadline has frozen: the process ends with a message, since nothing
// else can free a thread stuck inside a callback.
bool runProgramMainLoop(const std::function<void(const std::function<void()>& quit)>& start,
                        std::chrono::milliseconds deadline);

}  // namespace TestSupport
