#include "tools/BackgroundJob.h"

#include "reactive/Reactive.h"
#include "support/MainLoop.h"
#include "support/SharedLogCapture.h"

#include <glibmm/fileutils.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using TestSupport::runMainLoopUntil;
using TestSupport::runPendingMainLoopEvents;

TEST(BackgroundJobTest, DoneFlagTurnsTrueOnTheMainLoopAndWakesReaders) {
    Tools::BackgroundJob job([](const std::atomic<bool>&) {});
    job.wait();
    EXPECT_TRUE(job.isFinished());
    // The reactive flag is only ever written by the main loop.
    EXPECT_FALSE(job.isDone());

    int runs = 0;
    bool seen = false;
    Reactive::Computations readers;
    readers.add([&] {
        ++runs;
        seen = job.isDone();
    });
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(runMainLoopUntil([&] { return seen; }, 10s));
    EXPECT_EQ(runs, 2);

    // Asking again after the end returns at once.
    job.cancel();
    job.cancel();
    job.wait();
}

TEST(BackgroundJobTest, AnyFailureIsLoggedAndEndsTheJob) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string logged;
    };
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("disk full"); },
         "Background job failed: disk full \n"},
        {"GLib error", [] { throw Glib::FileError(Glib::FileError::NO_SPACE_LEFT, "no room"); },
         "Background job failed: no room \n"},
        {"anything else", [] { throw 42; }, "Background job failed: unknown exception \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::SharedLogCapture capture;
        Tools::BackgroundJob job([&](const std::atomic<bool>&) { c.fail(); });
        EXPECT_TRUE(runMainLoopUntil([&] { return job.isDone(); }, 10s));
        EXPECT_THAT(capture.err(), HasSubstr(c.logged));
    }
}

TEST(BackgroundJobTest, DestroyingARunningJobCancelsAndWaitsForIt) {
    std::atomic<bool> returned{false};
    auto job = std::make_unique<Tools::BackgroundJob>([&](const std::atomic<bool>& cancelled) {
        while (!cancelled) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(20ms);  // a last piece of work after the request
        returned = true;
    });
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(job->isFinished());
    job.reset();
    EXPECT_TRUE(returned);
    // The end was handed to the main loop for a job that is gone: it must come to nothing.
    runPendingMainLoopEvents();
}

// The owner on the main thread asks a job to end and goes on, while the job's last piece of work
// (a recording writing out its queue to a stalled card) still runs; the done flag says when it ends.
TEST(BackgroundJobTest, ARequestToCancelReturnsWhileTheJobStillEnds) {
    std::atomic<bool> cancelSeen{false};
    std::atomic<bool> release{false};
    Tools::BackgroundJob job([&](const std::atomic<bool>& cancelled) {
        while (!cancelled) {
            std::this_thread::sleep_for(1ms);
        }
        cancelSeen = true;
        // Bounded, so that a request that waited for the job would end the test, not hang it.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!release && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    });
    job.requestCancel();
    EXPECT_FALSE(job.isFinished()) << "the request waited for the job";
    ASSERT_TRUE(runMainLoopUntil([&] { return cancelSeen.load(); }, 10s)) << "the job saw the request";
    EXPECT_FALSE(job.isDone());

    release = true;
    EXPECT_TRUE(runMainLoopUntil([&] { return job.isDone(); }, 10s));
    job.requestCancel();
    job.cancel();
}

TEST(BackgroundJobTest, AnotherThreadSeesTheEndWithoutTheMainLoop) {
    // The bounce job polls its recording job from its own thread; the main loop may be busy.
    Tools::BackgroundJob recording([](const std::atomic<bool>&) { std::this_thread::sleep_for(10ms); });
    bool seen = false;
    std::thread poller([&] {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!recording.isDone() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        seen = recording.isDone();
    });
    poller.join();
    EXPECT_TRUE(seen);
}

TEST(BackgroundJobTest, ReaderMayDestroyTheJobWhenItEnds) {
    // A controller drops its job as soon as it sees the end.
    std::unique_ptr<Tools::BackgroundJob> job =
        std::make_unique<Tools::BackgroundJob>([](const std::atomic<bool>&) {});
    Reactive::Var<bool> ended{false};
    Reactive::Computations readers;
    readers.add([&] {
        if (job && job->isDone()) {
            ended.set(true);
        }
    });
    Reactive::Computations owner;
    owner.add([&] {
        if (ended.get()) {
            job.reset();
        }
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return job == nullptr; }, 10s));
}

}  // namespace
