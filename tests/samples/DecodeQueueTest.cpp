/*
 * Tests the order, cancelling and teardown of the queue by holding its worker inside one job while
 * others line up behind it. A gate job reports that it has started and then blocks until the test
 * releases it; recorder jobs append their names under a mutex, so the list shows what ran and in
 * which order. Each wait for the gate's start must come before the jobs under test are added, or
 * the worker could take them early.
 */
#include "samples/DecodeQueue.h"

#include "support/ThreadState.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A job that blocks the worker until released, so the order of the queue behind it is under control.
struct Gate {
    // Set by the worker when the job starts; a promise takes one value only, so a Gate's job can
    // run just once.
    std::promise<void> opened;
    std::promise<void> release;
    // Initialised from `release`, so it has to be declared after it.
    std::shared_future<void> releaseFuture = release.get_future().share();

    std::function<void(const std::atomic<bool>&)> job() {
        return [this](const std::atomic<bool>&) {
            opened.set_value();
            releaseFuture.wait();
        };
    }
};

struct Recorder {
    std::mutex mutex;
    std::vector<std::string> order;

    std::function<void(const std::atomic<bool>&)> job(std::string name) {
        // The name is copied because the job runs after this call has returned; the recorder
        // itself is only pointed to and must outlive the job.
        return [this, name](const std::atomic<bool>&) {
            std::lock_guard lock(mutex);
            order.push_back(name);
        };
    }
};

TEST(DecodeQueue, MoveToFrontReordersOnlyWaitingJobs) {
    Samples::DecodeQueue queue;
    Gate gate;
    auto running = queue.add(gate.job());
    gate.opened.get_future().wait();
    Recorder recorder;
    auto first = queue.add(recorder.job("first"));
    auto second = queue.add(recorder.job("second"));
    auto third = queue.add(recorder.job("third"));
    // Waiting are first, second, third; moving the last to the front gives third, first, second.
    queue.moveToFront(third);
    queue.moveToFront(running);  // running: nothing happens
    gate.release.set_value();
    // The gate's job ignores its cancel flag, so this wait would never end if the gate were still
    // shut.
    queue.cancelAndWait(running);
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Taken anew on each pass, so that the worker can get the mutex in between to append.
        std::lock_guard lock(recorder.mutex);
        if (recorder.order.size() == 3) {
            break;
        }
    }
    queue.moveToFront(first);  // finished: nothing happens
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.order, (std::vector<std::string>{"third", "first", "second"}));
}

TEST(DecodeQueue, CancelWaitingJobNeverRuns) {
    Samples::DecodeQueue queue;
    Gate gate;
    auto running = queue.add(gate.job());
    gate.opened.get_future().wait();
    Recorder recorder;
    auto waiting = queue.add(recorder.job("cancelled"));
    // Returns although the gate is still shut: a waiting job is dropped without waiting for the
    // running one.
    queue.cancelAndWait(waiting);
    EXPECT_TRUE(waiting->cancel.load());
    gate.release.set_value();
    // Queued behind the cancelled job's place, so once it is recorded, that job would have been
    // too.
    auto after = queue.add(recorder.job("after"));
    queue.cancelAndWait(running);
    auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        std::lock_guard lock(recorder.mutex);
        if (!recorder.order.empty() || std::chrono::steady_clock::now() > deadline) {
            break;
        }
    }
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.order, std::vector<std::string>{"after"});
}

TEST(DecodeQueue, CancelRunningJobWaitsUntilItReturns) {
    Samples::DecodeQueue queue;
    std::promise<void> started;
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> returned{false};
    auto entry = queue.add([&](const std::atomic<bool>& cancel) {
        started.set_value();
        while (!cancel.load()) {
            std::this_thread::sleep_for(1ms);
        }
        sawCancel = true;
        // Keeps the job running a while after it saw the flag, so a cancelAndWait that did not
        // wait would find `returned` still false.
        std::this_thread::sleep_for(20ms);
        returned = true;
    });
    started.get_future().wait();
    queue.cancelAndWait(entry);
    EXPECT_TRUE(sawCancel.load());
    EXPECT_TRUE(returned.load());
    queue.cancelAndWait(entry);  // already gone: returns at once
}

TEST(DecodeQueue, DestroyDropsWaitingJobs) {
    std::atomic<int> ran{0};
    Gate gate;
    std::thread releaser;
    {
        Samples::DecodeQueue queue;
        queue.add(gate.job());
        gate.opened.get_future().wait();
        for (int i = 0; i < 5; ++i) {
            queue.add([&](const std::atomic<bool>&) { ++ran; });
        }
        // The running job ends only after the destructor has asked the worker to stop: once this
        // thread waits for the worker to end.
        const pid_t self = pid_t(::syscall(SYS_gettid));
        // Releases from a second thread, as this one is blocked in the queue's destructor until
        // the gate opens. After 30 s it opens regardless, so the test ends rather than hangs.
        releaser = std::thread([&gate, self] {
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (!TestSupport::threadIsAsleep(self) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(100ms);
            gate.release.set_value();
        });
    }
    releaser.join();
    EXPECT_EQ(ran.load(), 0);
}

TEST(DecodeQueue, IdleQueueDestroysPromptly) {
    auto start = std::chrono::steady_clock::now();
    { Samples::DecodeQueue queue; }
    // Its worker is woken, not waited for until a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
