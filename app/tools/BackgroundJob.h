#pragma once

#include "reactive/Var.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace Tools {

// Runs a function on a thread of its own. The function polls the cancel flag it is given and
// returns early once it is set. When it has ended (normally or by any exception, which is logged as
// "Background job failed:") the reactive done flag turns true on the main loop.
//
// Owned through a unique pointer; the destructor cancels and waits for the function to return.
class BackgroundJob {
public:
    using Function = std::function<void(const std::atomic<bool>& cancelled)>;

    // Starts the thread at once; a thread that cannot be started is the constructor's system error.
    explicit BackgroundJob(Function function);
    ~BackgroundJob();

    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Sets the cancel flag, then blocks until the function has returned.
    void cancel();
    // Sets the cancel flag and returns at once: the function may still run for as long as its last
    // piece of work takes (a recording drains its queue to a stalled card), and the done flag says
    // when it has ended. For an owner on the main thread that must not wait for it.
    void requestCancel() noexcept;
    void wait();

    // On the main thread a reactive read of the done flag, so a computation that asks re-runs when
    // the job ends. On any other thread (a job waiting for another job) it answers isFinished(),
    // which does not wait for the main loop, so a job can poll another while the loop stands still.
    bool isDone() const;
    // Set on the job's own thread as soon as the function has ended; safe from any thread.
    bool isFinished() const noexcept { return m_finished.load(std::memory_order_acquire); }

private:
    struct HandOver;
    void run(const Function& function);
    static int deliverDone(void* handOver);
    static void releaseHandOver(void* handOver);

    std::atomic<bool> m_cancel{false};
    Reactive::Var<bool> m_done{false};
    std::atomic<bool> m_finished{false};
    // Shared with the main-loop callback that sets the done flag, which may arrive after we are gone.
    std::shared_ptr<HandOver> m_handOver;
    std::future<void> m_future;
};

}  // namespace Tools
