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

}  // namespace TestSupport
