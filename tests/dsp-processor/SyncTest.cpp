/*
 * Drives one Midi::Sync through disabled, enabled and disabled again, with a second thread polling
 * for pulses in the enabled phase, and compares what was sent with what arrived.
 */
#include "midi/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST(MidiSync, PulsesReachTheClockOutThreadOnlyWhileEnabled) {
    Midi::Sync sync;
    sync.sendSync();
    EXPECT_FALSE(sync.waitForPulse(0ms));
    EXPECT_EQ(sync.getPulsesSent(), 0u);

    sync.setClockOutEnabled(true);
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    std::thread clockOut([&] {
        while (!stop.load()) {
            if (sync.waitForPulse(1ms)) {
                ++received;
            }
        }
    });
    for (int i = 0; i < 5; ++i) {
        sync.sendSync();
        // A pulse is one pending flag: wait until the clock-out thread took it before the next.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // For i = 0 this ends when received reaches 1; the deadline turns a lost pulse into a
        // failed count below instead of a hang.
        while (received.load() <= i && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100us);
        }
    }
    // Set before the wake-up, so a woken thread finds it and leaves its loop.
    stop = true;
    sync.wakeAll();
    clockOut.join();
    EXPECT_EQ(received.load(), 5);
    EXPECT_EQ(sync.getPulsesSent(), 5u);

    sync.setClockOutEnabled(false);
    sync.sendSync();
    EXPECT_FALSE(sync.waitForPulse(0ms));
}
