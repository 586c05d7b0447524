/*
 * Drives GLib's default main context from a test in two ways. The first turns it one iteration at
 * a time on the caller's thread and asks a predicate in between; the second runs a real GMainLoop,
 * with sources that start the work and enforce the deadline, and a watchdog thread for a callback
 * that never returns.
 */
#include "support/MainLoop.h"

#include <glib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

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
    // Below every source of the program, so that a loaded machine, on which it is due at every
    // turn, never holds back an idle source or a low-priority timer.
    g_source_set_priority(wakeUp, G_PRIORITY_LOW + 100);
    g_source_set_callback(wakeUp, &keepSource, nullptr, nullptr);
    g_source_attach(wakeUp, nullptr);
    // Asked before any iteration, so a condition that already holds dispatches nothing, and a
    // deadline of zero still gets one check.
    bool held = predicate();
    while (!held && Clock::now() < end) {
        g_main_context_iteration(nullptr, TRUE);
        // Asked again even if the deadline passed during the dispatch, so what that last turn
        // brought about still counts.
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
    // Goes on until a turn dispatches nothing, so events that callbacks make ready on the way are
    // dispatched too.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

bool runProgramMainLoop(const std::function<void(const std::function<void()>& quit)>& start,
                        std::chrono::milliseconds deadline) {
    constexpr std::chrono::seconds c_frozenAfter{10};
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool quitByStart = false;
    // Refers to locals of this function, so `start` may keep it for later callbacks but not beyond
    // the end of the loop.
    const std::function<void()> quit = [&] {
        quitByStart = true;
        g_main_loop_quit(loop);
    };
    struct Context {
        const std::function<void(const std::function<void()>&)>* start;
        const std::function<void()>* quit;
    } context{&start, &quit};
    // `start` has to run inside the loop: a quit before g_main_loop_run would be lost, as the run
    // marks the loop as running again.
    GSource* startSource = g_idle_source_new();
    g_source_set_callback(
        startSource,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Context*>(data);
            (*c->start)(*c->quit);
            return G_SOURCE_REMOVE;
        },
        &context, nullptr);
    g_source_attach(startSource, nullptr);
    GSource* deadlineSource = g_timeout_source_new(guint(deadline.count()));
    // Ahead of default priority, so a steady stream of ready sources cannot put the deadline off.
    g_source_set_priority(deadlineSource, G_PRIORITY_HIGH);
    g_source_set_callback(
        deadlineSource,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(deadlineSource, nullptr);

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // With a deadline of 5 s this waits 15 s. It needs its own thread, as the deadline source
        // cannot fire while a callback blocks the loop.
        if (!ended.wait_for(lock, deadline + c_frozenAfter, [&] { return done; })) {
            std::fprintf(stderr,
                         "The main loop froze: a callback has not returned %lld s after the deadline\n",
                         static_cast<long long>(c_frozenAfter.count()));
            std::fflush(stderr);
            std::abort();
        }
    });
    g_main_loop_run(loop);
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the watchdog cannot miss the notification between checking
        // `done` and going to sleep.
        done = true;
    }
    ended.notify_one();
    watchdog.join();
    for (GSource* source : {startSource, deadlineSource}) {
        // After an early quit the deadline source is still attached; left there, it would fire in
        // a later run with a pointer to a freed loop.
        g_source_destroy(source);
        g_source_unref(source);
    }
    g_main_loop_unref(loop);
    return quitByStart;
}

}  // namespace TestSupport
