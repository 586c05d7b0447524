#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Midi {

// MIDI clock exchange with an external device. The audio thread reports every clock position it
// passes through `sendSync`; while clock output is enabled, that marks one pulse pending and wakes the
// clock-out thread, which sends it to the port.
class Sync {
public:
    Sync() = default;
    ~Sync();

    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    // Audio thread: one clock pulse is due. Takes no lock and never blocks; does nothing while clock
    // output is disabled.
    void sendSync() noexcept;

    // Any thread.
    void setClockOutEnabled(bool enabled) noexcept;
    bool isClockOutEnabled() const noexcept;

    // Clock-out thread: waits until a pulse is pending, the timeout passes or `wakeAll` is called, and
    // consumes the pending pulse. True when it took one. The audio thread signals without the mutex, so
    // a wake-up can slip in between the check and the wait: the timeout bounds how late that pulse goes
    // out, so callers pass a short one (a millisecond).
    bool waitForPulse(std::chrono::nanoseconds timeout);

    // Wakes every waiter, for example to let the clock-out thread see that it should stop.
    void wakeAll() noexcept;

    // Pulses reported while clock output was enabled.
    std::uint64_t getPulsesSent() const noexcept { return m_pulsesSent.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_clockOutEnabled{false};
    std::atomic<bool> m_pulsePending{false};
    std::atomic<std::uint64_t> m_pulsesSent{0};
    std::mutex m_mutex;  // only the waiting side takes it
    std::condition_variable m_wakeUp;
};

}  // namespace Midi
