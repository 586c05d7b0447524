/*
 * One timer serves both the short first delay and the pause after each run. While it is pending,
 * doTask only swaps the stored task, and a callback that finds none leaves the timer unarmed.
 */
#include "tools/Throttler.h"

namespace Tools {

namespace {
constexpr std::chrono::nanoseconds kFirstRunDelay = std::chrono::milliseconds(1);
}

Throttler::Throttler(std::chrono::nanoseconds period)
    : m_timer([this] { delayedCallback(); }), m_period(period) {}

Throttler::~Throttler() {
    m_timer.cancel();
}

void Throttler::doTask(Task task) {
    m_pending = true;
    m_task = std::move(task);
    if (!m_timer.isPending()) {
        m_timer.refresh(kFirstRunDelay, 0);
    }
}

void Throttler::flush() {
    m_timer.cancel();
    m_pending = false;
    if (m_task) {
        // Taken out before it runs, so a task that calls doTask stores its successor without this
        // call wiping it.
        Task task = std::move(m_task);
        m_task = nullptr;
        task();
    }
}

void Throttler::cancel() {
    m_timer.cancel();
}

void Throttler::delayedCallback() {
    m_pending = false;
    if (!m_task) {
        return;
    }
    Task task = std::move(m_task);
    m_task = nullptr;
    // Armed after the run, so that a task given from inside it waits a whole period.
    try {
        task();
    } catch (...) {
        // A task that throws still starts the period before its exception travels on.
        m_timer.refresh(m_period, 0);
        throw;
    }
    m_timer.refresh(m_period, 0);
}

}  // namespace Tools
