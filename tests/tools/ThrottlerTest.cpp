#include "tools/Expiration.h"
#include "tools/Throttler.h"

#include "support/MainLoop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using TestSupport::runMainLoopFor;
using TestSupport::runMainLoopUntil;

double millisSince(Clock::time_point start, Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - start).count();
}

// Tasks given at 0 and 100 ms with a 1 s period, and a third 1.4 s after the second ran, when the
// period that run started is over. The later tasks come from timers of low priority, which a loop
// that finds them due together with the throttler's own timer (a loaded machine turns it late)
// dispatches after it, so that the throttler has seen its period end before the third task comes.
// GLib never fires early, so the lower bounds are tight. A run 1 ms after its task and one a
// period after it are told apart at half a period, which leaves a late loop half a second.
TEST(ThrottlerTest, RunsFirstTaskAfterOneMillisecondThenOncePerPeriod) {
    constexpr auto kPeriod = 1000ms;
    Tools::Throttler throttler(kPeriod);
    struct Run {
        int task;
        Clock::time_point at;
    };
    std::vector<Run> runs;
    std::vector<Clock::time_point> given(3);
    std::optional<Tools::Expiration> third;
    std::function<void(int)> give = [&](int task) {
        given[task] = Clock::now();
        throttler.doTask([&, task] {
            runs.push_back({task, Clock::now()});
            if (task == 1) {
                third.emplace([&] { give(2); }, kPeriod + 400ms, G_PRIORITY_LOW);
            }
        });
    };
    give(0);
    Tools::Expiration second([&] { give(1); }, 100ms, G_PRIORITY_LOW);

    ASSERT_TRUE(runMainLoopUntil([&] { return runs.size() == 3; }, 20s));
    EXPECT_EQ(runs[0].task, 0);
    EXPECT_EQ(runs[1].task, 1);
    EXPECT_EQ(runs[2].task, 2);

    const double period = std::chrono::duration<double, std::milli>(kPeriod).count();
    const double first = millisSince(given[0], runs[0].at);
    EXPECT_GE(first, 1.0);
    EXPECT_LT(first, period / 2) << "the first task waited for a period";
    // The task at 100 ms waits for the end of the period that the first run started.
    const double between = millisSince(runs[0].at, runs[1].at);
    EXPECT_GE(between, period);
    EXPECT_LT(between, 1.5 * period) << "the second task waited for more than the period";
    // By then the throttler has fallen idle, so the third task runs 1 ms after it was given.
    EXPECT_GE(millisSince(runs[1].at, given[2]), period + 400.0);
    const double last = millisSince(given[2], runs[2].at);
    EXPECT_GE(last, 1.0);
    EXPECT_LT(last, period / 2) << "the throttler did not fall idle";
    EXPECT_FALSE(throttler.isPending());
}

TEST(ThrottlerTest, TasksGivenTogetherRunOnlyTheLatestOnce) {
    Tools::Throttler throttler(100ms);
    std::vector<int> runs;
    for (int i = 1; i <= 10; ++i) {
        throttler.doTask([&runs, i] { runs.push_back(i); });
    }
    EXPECT_TRUE(throttler.isPending());
    ASSERT_TRUE(runMainLoopUntil([&] { return !runs.empty(); }, 10s));
    runMainLoopFor(150ms);
    EXPECT_EQ(runs, std::vector<int>{10});
    EXPECT_FALSE(throttler.isPending());
}

TEST(ThrottlerTest, TaskGivenFromInsideARunWaitsAPeriod) {
    Tools::Throttler throttler(80ms);
    Clock::time_point firstRun{};
    Clock::time_point secondRun{};
    throttler.doTask([&] {
        firstRun = Clock::now();
        throttler.doTask([&] { secondRun = Clock::now(); });
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return secondRun != Clock::time_point{}; }, 10s));
    EXPECT_GE(secondRun - firstRun, 80ms);
}

TEST(ThrottlerTest, FlushRunsTheStoredTaskAtOnce) {
    Tools::Throttler throttler(1s);
    throttler.flush();  // nothing stored: nothing happens
    EXPECT_FALSE(throttler.isPending());

    int calls = 0;
    throttler.doTask([&] { ++calls; });
    throttler.flush();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(throttler.isPending());

    // No period was started: the next task again runs about 1 ms after it is given.
    throttler.doTask([&] { ++calls; });
    ASSERT_TRUE(runMainLoopUntil([&] { return calls == 2; }, 10s));
}

TEST(ThrottlerTest, CancelKeepsTheTaskPendingUntilFlushed) {
    Tools::Throttler throttler(10ms);
    int calls = 0;
    throttler.doTask([&] { ++calls; });
    throttler.cancel();
    EXPECT_TRUE(throttler.isPending());
    runMainLoopFor(30ms);
    EXPECT_EQ(calls, 0);
    throttler.flush();
    EXPECT_EQ(calls, 1);
}

TEST(ThrottlerTest, DestroyingDropsThePendingTaskUnrun) {
    int calls = 0;
    {
        Tools::Throttler throttler(10ms);
        throttler.doTask([&] { ++calls; });
    }
    runMainLoopFor(30ms);
    EXPECT_EQ(calls, 0);
}

}  // namespace
