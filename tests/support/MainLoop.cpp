#include "support/MainLoop.h"

#include <glib.h>

namespace TestSupport {

namespace {
constexpr guint kRecheckMilliseconds = 2;

gboolean keepSource(gpointer) {
    return G_SOURCE_CONTINUE;
}
}  // namespace

bool runMainLoopUntil(const std::function<bool()>& predicate, std::chrono::milliseconds deadline) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + deadline;
    // Wakes the blocking iteration regularly, so that the deadline and changes made by other
    // threads are noticed even when nothing else is ready.
    GSource* wakeUp = g_timeout_source_new(kRecheckMilliseconds);
    g_source_set_callback(wakeUp, &keepSource, nullptr, nullptr);
    g_source_attach(wakeUp, nullptr);
    bool held = predicate();
    while (!held && Clock::now() < end) {
        g_main_context_iteration(nullptr, TRUE);
        held = predicate();
    }
    g_source_destroy(wakeUp);
    g_source_unref(wakeUp);
    return held;
}

void runMainLoopFor(std::chrono::milliseconds duration) {
    runMainLoopUntil([] { return false; }, duration);
}

void runPendingMainLoopEvents() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace TestSupport
