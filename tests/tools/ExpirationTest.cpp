/*
 * Drives Tools::Expiration, a timer that calls back from the main loop, through being idle, armed,
 * fired, cancelled and repeating. Callbacks run only while a test turns the loop with one of the
 * runMainLoop helpers, so the code between two such calls sees a timer that cannot fire. Measured
 * times are checked against lower bounds, and the 10 s limits only end a wait that has failed, so
 * that a slow machine does not upset them.
 */
#include "tools/Expiration.h"

#include "support/LogCapture.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using TestSupport::runMainLoopFor;
using TestSupport::runMainLoopUntil;
using TestSupport::runPendingMainLoopEvents;

TEST(ExpirationTest, ZeroDurationStaysIdleUntilRefresh) {
    int calls = 0;
    Tools::Expiration timer([&] { ++calls; }, 0ns);
    EXPECT_FALSE(timer.isPending());
    runMainLoopFor(20ms);
    EXPECT_EQ(calls, 0);

    // Zero means something else here than in the constructor: refresh arms the timer, and the next
    // pass of the loop fires it.
    timer.refresh(0ns);
    EXPECT_TRUE(timer.isPending());
    runPendingMainLoopEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(timer.isPending());
}

TEST(ExpirationTest, DurationsAreTruncatedToWholeMilliseconds) {
    int calls = 0;
    Tools::Expiration timer([&] { ++calls; });
    // Just under a millisecond is a 0 ms timeout: ready at once.
    timer.refresh(999'999ns);
    runPendingMainLoopEvents();
    EXPECT_EQ(calls, 1);

    // Taken before the refresh, so the measured span cannot come out shorter than the timeout
    // itself.
    auto start = Clock::now();
    Clock::time_point fired;
    timer.setCallback([&] { fired = Clock::now(); });
    timer.refresh(1'500'000ns);
    ASSERT_TRUE(runMainLoopUntil([&] { return !timer.isPending(); }, 10s));
    // 1'500'000 ns is cut to 1 ms, so no more than 1 ms can be asked for.
    EXPECT_GE(fired - start, 1ms);
}

TEST(ExpirationTest, RefreshMovesTheDeadline) {
    Clock::time_point fired{};
    int calls = 0;
    Tools::Expiration timer(
        [&] {
            fired = Clock::now();
            ++calls;
        },
        40ms);
    // No turn of the loop in between, so that the first deadline cannot pass before the refresh
    // however slow the machine.
    auto refreshed = Clock::now();
    timer.refresh(60ms);
    ASSERT_TRUE(runMainLoopUntil([&] { return fired != Clock::time_point{}; }, 10s));
    EXPECT_GE(fired - refreshed, 60ms);
    // Were both deadlines to stand, the one at 40 ms would fail the check above, and the one at 60
    // ms would come as a second call during this wait.
    runMainLoopFor(50ms);
    EXPECT_EQ(calls, 1) << "the first deadline is gone";
}

TEST(ExpirationTest, OneShotRearmedFromItsCallbackFiresAgain) {
    int calls = 0;
    // The callback needs the timer it belongs to, which has no address to capture until it is
    // declared. Setting the pointer after construction is early enough, since the loop has not
    // turned yet.
    Tools::Expiration* self = nullptr;
    Tools::Expiration timer(
        [&] {
            EXPECT_FALSE(self->isPending());  // disarmed while the callback runs
            // The first and second calls rearm the timer and the third does not, so the chain ends
            // at 3.
            if (++calls < 3) {
                self->refresh(1ms);
            }
        },
        1ms);
    self = &timer;
    ASSERT_TRUE(runMainLoopUntil([&] { return calls == 3; }, 10s));
    runMainLoopFor(20ms);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(timer.isPending());
}

TEST(ExpirationTest, EmptyCallbackDisarmsAndReplacedCallbackIsCalled) {
    int first = 0;
    int second = 0;
    Tools::Expiration timer([&] { ++first; }, 10ms);
    // A replacement leaves the armed deadline in place: the new callback is due when the old one
    // was.
    timer.setCallback([&] { ++second; });
    EXPECT_TRUE(timer.isPending());
    ASSERT_TRUE(runMainLoopUntil([&] { return second == 1; }, 10s));
    EXPECT_EQ(first, 0);

    timer.refresh(5ms);
    // Unlike the replacement above, an empty callback also drops the pending shot.
    timer.setCallback({});
    EXPECT_FALSE(timer.isPending());
    runMainLoopFor(30ms);
    EXPECT_EQ(second, 1);
}

TEST(ExpirationTest, RepeatingTimerFiresAtOnceThenEveryPeriod) {
    std::vector<Clock::time_point> calls;
    Tools::Expiration timer(
        Tools::Expiration::AutoRepeat{}, [&] { calls.push_back(Clock::now()); }, 20ms);
    // The first shot is due at once: the next pass of the loop takes it, without waiting a period.
    runPendingMainLoopEvents();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(runMainLoopUntil([&] { return calls.size() == 5; }, 10s));
    // A loaded machine only ever delays a shot; none comes before its period is over.
    for (std::size_t i = 1; i < calls.size(); ++i) {
        // Starting at 1 includes the gap after the immediate first shot, which has to last a
        // period like the later ones.
        EXPECT_GE(calls[i] - calls[i - 1], 19ms) << i;
    }
    EXPECT_TRUE(timer.isPending());

    // A repeating timer stays pending between its shots, so it takes a cancel to end it.
    timer.cancel();
    const std::size_t stopped = calls.size();
    runMainLoopFor(50ms);
    EXPECT_EQ(calls.size(), stopped);
}

TEST(ExpirationTest, RepeatingTimerWithEmptyCallbackKeepsRearming) {
    // An empty callback disarms a one-shot timer but not a repeating one, which is still armed
    // after 30 ms, several of its periods.
    Tools::Expiration timer(Tools::Expiration::AutoRepeat{}, {}, 5ms);
    runMainLoopFor(30ms);
    EXPECT_TRUE(timer.isPending());
}

TEST(ExpirationTest, ThrowingCallbackIsLoggedAndRepeatingGoesOn) {
    TestSupport::LogCapture capture;
    int calls = 0;
    Tools::Expiration timer(
        Tools::Expiration::AutoRepeat{},
        [&] {
            // Counted before the throw, so that a second call proves the exception neither left
            // the loop nor ended the repetition.
            ++calls;
            throw std::runtime_error("broken tick");
        },
        5ms);
    ASSERT_TRUE(runMainLoopUntil([&] { return calls >= 2; }, 10s));
    EXPECT_NE(capture.err().find("broken tick"), std::string::npos);
}

}  // namespace
