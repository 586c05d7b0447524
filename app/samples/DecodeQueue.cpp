/*
 * Callers and the worker share one mutex that guards the waiting list and the running entry, and
 * it is released while a job executes. An entry goes from the waiting list to the running slot and
 * is then dropped, while its adder keeps a pointer to reorder or cancel it. Cancelling is
 * cooperative: a running job ends early only if it reads its flag.
 */
#include "samples/DecodeQueue.h"

#include "tools/Log.h"

#include <gstreamermm/init.h>

#include <algorithm>

namespace Samples {

DecodeQueue::DecodeQueue() {
    // Every decoder builds a media pipeline on the worker; the framework must be ready before the first.
    Gst::init();
    m_worker = std::jthread([this](std::stop_token stop) { work(stop); });
}

DecodeQueue::~DecodeQueue() {
    // Sets no entry's cancel flag, so the join lasts until a running job returns by itself.
    m_worker.request_stop();
    m_workAvailable.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    std::lock_guard lock(m_mutex);
    m_waiting.clear();
}

std::shared_ptr<DecodeQueue::Entry> DecodeQueue::add(std::function<void(const std::atomic<bool>&)>&& job) {
    auto entry = std::make_shared<Entry>(std::move(job));
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(entry);
    }
    m_workAvailable.notify_one();
    return entry;
}

void DecodeQueue::moveToFront(const std::shared_ptr<Entry>& entry) {
    std::lock_guard lock(m_mutex);
    // Matches by pointer; with A, B, C waiting, moving C gives C, A, B.
    auto it = std::find(m_waiting.begin(), m_waiting.end(), entry);
    if (it == m_waiting.end() || it == m_waiting.begin()) {
        return;
    }
    m_waiting.erase(it);
    m_waiting.push_front(entry);
}

void DecodeQueue::cancelAndWait(const std::shared_ptr<Entry>& entry) {
    if (!entry) {
        return;
    }
    std::unique_lock lock(m_mutex);
    entry->cancel.store(true);
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), entry), m_waiting.end());
    // A job that cancels its own entry would wait here forever.
    m_jobFinished.wait(lock, [&] { return m_running != entry; });
}

std::shared_ptr<DecodeQueue::Entry> DecodeQueue::waitForJob(std::unique_lock<std::mutex>& lock,
                                                            std::stop_token& stop) {
    m_workAvailable.wait(lock, stop, [this] { return !m_waiting.empty(); });
    if (m_waiting.empty()) {
        return {};
    }
    // Taken and marked running under one lock, so cancelAndWait cannot miss an entry between the
    // two states.
    m_running = m_waiting.front();
    m_waiting.pop_front();
    return m_running;
}

void DecodeQueue::work(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        auto entry = waitForJob(lock, stop);
        if (!entry) {
            continue;
        }
        lock.unlock();
        try {
            entry->job(entry->cancel);
        } catch (const std::exception& e) {
            // A job failing must not take the worker (and every later decode) with it.
            Tools::Log::error("Decode job failed:", e.what());
        } catch (...) {
            Tools::Log::error("Decode job failed");
        }
        lock.lock();
        // Cleared before the notify, since the waiters compare against it.
        m_running.reset();
        m_jobFinished.notify_all();
    }
}

}  // namespace Samples
