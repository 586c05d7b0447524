#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace Samples {
// Runs decode jobs one at a time on a single worker thread, first in first out.
class DecodeQueue {
public:
    struct Entry {
        explicit Entry(std::function<void(const std::atomic<bool>&)>&& j) : job(std::move(j)) {}

        std::function<void(const std::atomic<bool>&)> job;
        std::atomic<bool> cancel{false};
    };

    DecodeQueue();
    ~DecodeQueue();

    DecodeQueue(const DecodeQueue&) = delete;
    DecodeQueue& operator=(const DecodeQueue&) = delete;

    std::shared_ptr<Entry> add(std::function<void(const std::atomic<bool>&)>&& job);

    // A waiting job runs next; a running, finished or removed one is left alone.
    void moveToFront(const std::shared_ptr<Entry>& entry);

    // Returns once the job is neither waiting nor running.
    void cancelAndWait(const std::shared_ptr<Entry>& entry);

private:
    void work(std::stop_token stop);
    std::shared_ptr<Entry> waitForJob(std::unique_lock<std::mutex>& lock, std::stop_token& stop);

    std::mutex m_mutex;
    std::condition_variable_any m_workAvailable;
    std::condition_variable m_jobFinished;
    std::deque<std::shared_ptr<Entry>> m_waiting;
    std::shared_ptr<Entry> m_running;
    std::jthread m_worker;
};
}  // namespace Samples
