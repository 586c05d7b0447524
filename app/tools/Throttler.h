#pragma once

#include "tools/Expiration.h"

#include <chrono>
#include <functional>

namespace Tools {

// Runs the latest of a stream of tasks 1 ms after the stream starts, then at most once per period;
// a period without a task lets it fall idle. Main thread only; a task must not destroy its throttler.
class Throttler {
public:
    using Task = std::function<void()>;

    explicit Throttler(std::chrono::nanoseconds period);
    ~Throttler();

    Throttler(const Throttler&) = delete;
    Throttler& operator=(const Throttler&) = delete;

    // Replaces (and drops unrun) any stored task.
    void doTask(Task task);
    // Runs the stored task now; the next task after a flush again runs 1 ms after it is given.
    void flush();
    // Disarms only: a stored task stays pending until the next doTask or flush.
    void cancel();
    bool isPending() const { return m_pending; }

    void delayedCallback();

private:
    Expiration m_timer;
    std::chrono::nanoseconds m_period;
    Task m_task;
    bool m_pending = false;
};

}  // namespace Tools
