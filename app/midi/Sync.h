#pragma once

#include "midi/Alsa.h"
#include "midi/Monitor.h"
#include "reactive/Reactive.h"
#include "tools/Throttler.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

class Dependencies;

namespace Dsp::Api::Realtime {
class Interface;
}

namespace Midi {

// MIDI clock exchange with one external device, as the settings "clock-sync-mode" and
// "clock-sync-device" say: follow its clock (ClockIn), send ours (ClockOut) or nothing. Each
// implementation waits for its port with a monitor of its own. Main thread, except `sendSync`.
class Sync {
public:
    using Device = std::tuple<std::string, int, int>;  // card id, device, subdevice
    // Steady-clock nanoseconds; clock in measures tick spans with it.
    using SteadyClock = std::function<std::int64_t()>;

    // What the audio thread's clock positions reach; it lives as long as the Sync, so the audio
    // thread never touches an implementation being replaced.
    struct ClockSignal {
        std::atomic<bool> armed{false};
        std::atomic<bool> tick{false};
        std::mutex mutex;
        std::condition_variable wakeUp;
    };

    class Impl {
    public:
        Impl(Dependencies& dependencies, Device device);
        virtual ~Impl();
        virtual void onDeviceFound(const Monitor::Entry& entry) = 0;
        virtual void onDeviceLost(const Monitor::Entry& entry) = 0;
        // Starts the monitor; a present device is found before this returns.
        void start();

    protected:
        Dependencies& m_dependencies;
        Device m_device;
        std::unique_ptr<Monitor> m_monitor;
    };

    class ClockIn;
    class ClockOut;

    explicit Sync(Dependencies& dependencies, SteadyClock steadyClock = {});
    ~Sync();

    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    // Audio thread, at every clock position: wakes the clock-out sender. No lock, no allocation.
    void sendSync() noexcept;

    void enableClockIn(const Device& device);
    void enableClockOut(const Device& device);
    void disable();

    // The installed implementation, for tests; null when none.
    Impl* getImpl() const { return m_impl.get(); }
    // Every `sendSync` call since construction.
    std::uint64_t getPulsesSent() const noexcept { return m_pulses.load(std::memory_order_relaxed); }

private:
    void install(std::unique_ptr<Impl> impl);

    Dependencies& m_dependencies;
    SteadyClock m_steadyClock;
    ClockSignal m_signal;
    std::atomic<std::uint64_t> m_pulses{0};
    Reactive::Computations m_computations;
    std::unique_ptr<Impl> m_impl;
};

// Follows an external clock: measures the tempo from 0xF8 ticks, hands the pulse count to the audio
// engine, and turns 0xFA and 0xFC into transport changes.
class Sync::ClockIn : public Sync::Impl {
public:
    ClockIn(Dependencies& dependencies, Device device, SteadyClock steadyClock);
    ~ClockIn() override;

    void onDeviceFound(const Monitor::Entry& entry) override;
    void onDeviceLost(const Monitor::Entry& entry) override;

    // The port's input thread: one incoming message. Public for tests and benchmarks, which call it
    // as the thread does.
    void onMessage(const Alsa::Message& message);

    float getSmoothedTempo() const { return m_smoothedTempo.load(std::memory_order_relaxed); }

private:
    struct MainSide {
        ClockIn* clockIn;
    };

    void publishTempo();

    std::unique_ptr<Alsa> m_port;
    std::array<std::int64_t, 24> m_tickTimes{};
    std::uint64_t m_tickCount = 0;
    std::atomic<float> m_smoothedTempo{0.0f};
    float m_publishedTempo = 0.0f;
    std::uint64_t m_pulseCount = 0;
    Tools::Throttler m_throttle;
    SteadyClock m_steadyClock;
    Dsp::Api::Realtime::Interface* m_realtime = nullptr;
    std::shared_ptr<MainSide> m_mainSide;
};

// Sends our clock: 0xFA when the transport starts or restarts, 0xF8 at every clock position while
// it runs, 0xFC when it stops; from a sender thread of its own.
class Sync::ClockOut : public Sync::Impl {
public:
    ClockOut(Dependencies& dependencies, Device device, ClockSignal& signal);
    ~ClockOut() override;

    void onDeviceFound(const Monitor::Entry& entry) override;
    void onDeviceLost(const Monitor::Entry& entry) override;

private:
    void stopSender();
    void wake();
    void senderLoop();

    ClockSignal& m_signal;
    std::unique_ptr<Alsa> m_port;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_restart{false};
    std::atomic<bool> m_stop{false};
    std::future<void> m_sender;
    Reactive::Computations m_computations;
};

}  // namespace Midi
