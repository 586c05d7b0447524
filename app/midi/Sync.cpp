/*
 * Keeps at most one implementation installed, chosen by the clock settings. Incoming clock runs
 * from the port's input thread through `ClockIn::onMessage`, which measures and counts there and
 * posts parameter changes to the main loop. Outgoing clock runs from `sendSync` on the audio
 * thread through the flags in `m_signal` to `ClockOut::senderLoop`, which writes to the port.
 * Transport changes and restarts reach that loop from computations, under the signal's mutex. An
 * old implementation is gone before a new one is built, and the new one is started only once it is
 * installed.
 */
#include "midi/Sync.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "dsp/api/RealtimeInterface.h"
#include "tools/MainLoopPost.h"
#include "tools/Log.h"

#include <chrono>
#include <cmath>

namespace Midi {
namespace {
using Setting = Core::SettingParameterId;
using Global = Core::GlobalParameterId;

std::int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isDevice(const Monitor::Entry& entry, const Sync::Device& device) {
    return std::tie(entry.card, entry.device, entry.subdevice) ==
           std::tie(std::get<0>(device), std::get<1>(device), std::get<2>(device));
}

constexpr std::uint8_t c_clock = 0xF8;
constexpr std::uint8_t c_start = 0xFA;
constexpr std::uint8_t c_stop = 0xFC;
}  // namespace

// ---- Sync

Sync::Sync(Dependencies& dependencies, SteadyClock steadyClock)
    : m_dependencies(dependencies),
      m_steadyClock(steadyClock ? std::move(steadyClock) : SteadyClock(steadyNow)) {
    m_computations.add([this] {
        Core::Api::Interface* core = m_dependencies.getCoreApi();
        if (!core)
            return;
        const auto device = std::get<Core::MidiClockPort>(core->getParameter(Setting::ClockSyncDevice));
        const auto mode = std::get<Core::ClockSync>(core->getParameter(Setting::ClockSyncMode));
        // Only the two settings above should re-run this computation, not parameters that are read
        // while an implementation is built and started.
        Reactive::untracked([&] {
            switch (mode) {
                case Core::ClockSync::Follow:
                    if (device)
                        enableClockIn(*device);
                    else
                        disable();
                    break;
                case Core::ClockSync::Send:
                    if (device)
                        enableClockOut(*device);
                    else
                        disable();
                    break;
                case Core::ClockSync::Off:
                    disable();
                    break;
                default:
                    break;  // a value outside the modes leaves things as they are
            }
        });
    });
}

Sync::~Sync() {
    m_impl.reset();
}

void Sync::sendSync() noexcept {
    m_pulses.fetch_add(1, std::memory_order_relaxed);
    if (!m_signal.armed.load(std::memory_order_acquire))
        return;
    // A flag and not a count: positions that arrive before the sender takes it merge into one
    // 0xF8.
    m_signal.tick.store(true, std::memory_order_release);
    m_signal.wakeUp.notify_one();
}

// The monitor starts only when the object is complete: a device already present calls the virtual
// `onDeviceFound` from inside `start`, and the base constructor could not reach the derived
// version.
void Sync::install(std::unique_ptr<Impl> impl) {
    m_impl = std::move(impl);
    m_impl->start();
}

void Sync::enableClockIn(const Device& device) {
    m_impl.reset();
    install(std::make_unique<ClockIn>(m_dependencies, device, m_steadyClock));
}

void Sync::enableClockOut(const Device& device) {
    // The old implementation must be gone first. A `ClockOut` destroyed after its successor was
    // built would clear `armed` and leave the new one without ticks.
    m_impl.reset();
    install(std::make_unique<ClockOut>(m_dependencies, device, m_signal));
}

void Sync::disable() {
    m_impl.reset();
}

// ---- Impl

Sync::Impl::Impl(Dependencies& dependencies, Device device)
    : m_dependencies(dependencies), m_device(std::move(device)) {
    m_monitor = std::make_unique<Monitor>(
        [this](const Monitor::Entry& entry) {
            if (isDevice(entry, m_device))
                onDeviceFound(entry);
        },
        [this](const Monitor::Entry& entry) {
            if (isDevice(entry, m_device))
                onDeviceLost(entry);
        });
}

Sync::Impl::~Impl() = default;

void Sync::Impl::start() {
    m_monitor->start();
}

// ---- ClockIn

Sync::ClockIn::ClockIn(Dependencies& dependencies, Device device, SteadyClock steadyClock)
    : Impl(dependencies, std::move(device)),
      m_throttle(std::chrono::milliseconds(250)),
      m_steadyClock(std::move(steadyClock)),
      m_mainSide(std::make_shared<MainSide>(MainSide{this})) {}

Sync::ClockIn::~ClockIn() {
    // The input thread ends with the port; nothing it posted does anything after that.
    m_port.reset();
    m_mainSide.reset();
}

void Sync::ClockIn::onDeviceFound(const Monitor::Entry& entry) {
    // Taken here, on the main thread: the input thread never asks the object graph.
    m_realtime = m_dependencies.getDspRealtimeApi();
    auto port = std::make_unique<Alsa>(entry, [this](const Alsa::Message& message) { onMessage(message); });
    m_port = std::move(port);
}

void Sync::ClockIn::onDeviceLost(const Monitor::Entry&) {
    m_port.reset();
}

void Sync::ClockIn::onMessage(const Alsa::Message& message) {
    switch (message[0]) {
        case c_clock: {
            const std::int64_t now = m_steadyClock();
            const std::uint64_t n = m_tickCount;
            // The ring holds the last 24 tick times, one quarter note of MIDI clock. The slot
            // about to be overwritten is 24 ticks old, so `span` covers one beat; the first 24
            // ticks only fill the ring.
            const std::size_t slot = n % m_tickTimes.size();
            const bool measured = n >= m_tickTimes.size();
            const std::int64_t span = now - m_tickTimes[slot];
            m_tickTimes[slot] = now;
            ++m_tickCount;
            if (measured) {
                const auto spanNs = static_cast<std::uint64_t>(span);
                // A beat of 500,000,000 ns gives 120. A zero span must not reach the integer
                // division.
                const double bpm = spanNs == 0 ? 0.0 : static_cast<double>(60'000'000'000ULL / spanNs);
                float smoothed = m_smoothedTempo.load(std::memory_order_relaxed);
                // The first measurement seeds the average, which would otherwise climb slowly from
                // zero.
                if (smoothed == 0.0f)
                    smoothed = static_cast<float>(bpm);
                constexpr float keep = 0.95f;
                constexpr float take = 1.0f - keep;
                // From an average of 120, a measurement of 140 leads to 140 * 0.05 + 120 * 0.95 =
                // 121.
                smoothed = static_cast<float>(bpm * static_cast<double>(take) +
                                              static_cast<double>(smoothed) * static_cast<double>(keep));
                m_smoothedTempo.store(smoothed, std::memory_order_relaxed);
                // Posts only when the average is more than 5 % away from the last posted tempo:
                // from 120 that is above 126 or below 114. Before the first post the limit is
                // zero, so the first nonzero tempo gets through.
                if (std::fabs(m_publishedTempo - smoothed) > m_publishedTempo * 0.05f) {
                    m_publishedTempo = smoothed;
                    Tools::postToMainLoop(m_mainSide, "Midi:", [](MainSide& side) {
                        ClockIn* clockIn = side.clockIn;
                        clockIn->m_throttle.doTask([clockIn] { clockIn->publishTempo(); });
                    });
                }
            }
            // The count goes up after the call, so the first tick after a start is pulse 0. A stop
            // does not reset it.
            if (m_realtime)
                m_realtime->midiSyncPulse(m_pulseCount);
            ++m_pulseCount;
            break;
        }
        case c_start: {
            m_pulseCount = 0;
            // Taken on the input thread, so a busy main loop does not shift the first tap.
            const Core::TimePoint arrival = std::chrono::system_clock::now();
            Tools::postToMainLoop(m_mainSide, "Midi:", [arrival](MainSide& side) {
                Core::Api::Interface& core = *side.clockIn->m_dependencies.getCoreApi();
                Reactive::Deferrer scope;
                core.setParameter(Global::FirstTap, std::optional<Core::TimePoint>(arrival));
                core.setParameter(Global::Transport, Core::TransportState::Running);
            });
            break;
        }
        case c_stop: {
            const Core::TimePoint arrival = std::chrono::system_clock::now();
            Tools::postToMainLoop(m_mainSide, "Midi:", [arrival](MainSide& side) {
                Core::Api::Interface& core = *side.clockIn->m_dependencies.getCoreApi();
                Reactive::Deferrer scope;
                const auto transport = Reactive::untracked(
                    [&] { return std::get<Core::TransportState>(core.getParameter(Global::Transport)); });
                // A stop that arrives while already stopped moves the first tap instead.
                if (transport != Core::TransportState::Stopped)
                    core.setParameter(Global::Transport, Core::TransportState::Stopped);
                else
                    core.setParameter(Global::FirstTap, std::optional<Core::TimePoint>(arrival));
            });
            break;
        }
        default:
            break;
    }
}

void Sync::ClockIn::publishTempo() {
    // Reads the average as it is now, which may be newer than the one that caused the post.
    const float tempo = getSmoothedTempo();
    {
        Reactive::Deferrer scope;
        m_dependencies.getCoreApi()->setParameter(Global::Tempo, tempo);
    }
    Tools::Log::warning("Setting tempo from midi sync:", tempo);
}

// ---- ClockOut

Sync::ClockOut::ClockOut(Dependencies& dependencies, Device device, ClockSignal& signal)
    : Impl(dependencies, std::move(device)), m_signal(signal) {
    // Cleared before arming, so a tick left by an earlier clock-out does not send a clock.
    m_signal.tick.store(false);
    m_signal.armed.store(true, std::memory_order_release);
    m_computations.add([this] {
        const auto transport =
            std::get<Core::TransportState>(m_dependencies.getCoreApi()->getParameter(Global::Transport));
        {
            // The transport state changes under the sender's mutex; otherwise a change between the
            // sender's check and its sleep could go unnoticed.
            std::lock_guard lock(m_signal.mutex);
            const bool running = transport == Core::TransportState::Running;
            // A clock position reported while stopped is stale: the start must not be followed
            // by a clock that no position of the running loop asked for.
            if (running && !m_running)
                m_signal.tick.store(false, std::memory_order_release);
            m_running = running;
        }
        m_signal.wakeUp.notify_all();
    });
    m_computations.add([this] {
        // The value is dropped because only the read matters: it ties this computation to the
        // first tap, so a new tap while running makes the sender issue 0xFA again.
        m_dependencies.getCoreApi()->getParameter(Global::FirstTap);
        {
            std::lock_guard lock(m_signal.mutex);
            m_restart = true;
        }
        m_signal.wakeUp.notify_all();
    });
}

Sync::ClockOut::~ClockOut() {
    // The sender uses `m_port` without checking it, so it must have ended before the port closes.
    stopSender();
    m_signal.armed.store(false, std::memory_order_release);
    m_port.reset();
}

void Sync::ClockOut::stopSender() {
    if (!m_sender.valid())
        return;
    {
        std::lock_guard lock(m_signal.mutex);
        m_stop = true;
    }
    m_signal.wakeUp.notify_all();
    m_sender.wait();
}

void Sync::ClockOut::onDeviceFound(const Monitor::Entry& entry) {
    stopSender();  // one sender at a time, also when a device is reported twice
    m_port = std::make_unique<Alsa>(entry, [](const Alsa::Message&) {});
    {
        std::lock_guard lock(m_signal.mutex);
        // `stopSender` leaves the stop flag set, and a new sender would return at once if it
        // stayed so.
        m_stop = false;
    }
    m_sender = std::async(std::launch::async, [this] { senderLoop(); });
}

void Sync::ClockOut::onDeviceLost(const Monitor::Entry&) {
    stopSender();
    m_port.reset();
}

// `sent` is the transport state the device was last told. It starts false, so a device plugged in
// while the transport runs gets 0xFA first. The mutex is held except during the wait, also while
// sending.
void Sync::ClockOut::senderLoop() {
    bool sent = false;
    std::unique_lock lock(m_signal.mutex);
    for (;;) {
        m_signal.wakeUp.wait(lock, [&] {
            return m_stop.load() || m_restart.load() || m_signal.tick.load(std::memory_order_acquire) ||
                   m_running.load() != sent;
        });
        if (m_stop.load())
            return;
        // Forgetting the earlier 0xFA makes `running` differ from `sent` again, so a running
        // transport sends a new start.
        if (m_restart.exchange(false))
            sent = false;
        const bool running = m_running.load();
        if (running != sent) {
            m_port->send(running ? c_start : c_stop);
            sent = running;
        }
        // The tick is taken before `running` is tested, so it is used up while stopped too; left
        // set, it would keep the wait condition true and the loop spinning. Coming after the start
        // above, the first 0xF8 follows 0xFA.
        if (m_signal.tick.exchange(false, std::memory_order_acq_rel) && running) {
            if (!m_port->send(c_clock))
                Tools::Log::error("Could not send midi clock!");
        }
    }
}

}  // namespace Midi
