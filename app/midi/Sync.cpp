#include "midi/Sync.h"

namespace Midi {

Sync::~Sync() {
    wakeAll();
}

void Sync::sendSync() noexcept {
    if (!m_clockOutEnabled.load(std::memory_order_acquire)) {
        return;
    }
    m_pulsesSent.fetch_add(1, std::memory_order_relaxed);
    m_pulsePending.store(true, std::memory_order_release);
    m_wakeUp.notify_one();
}

void Sync::setClockOutEnabled(bool enabled) noexcept {
    m_clockOutEnabled.store(enabled, std::memory_order_release);
    if (!enabled) {
        m_pulsePending.store(false, std::memory_order_release);
    }
}

bool Sync::isClockOutEnabled() const noexcept {
    return m_clockOutEnabled.load(std::memory_order_acquire);
}

bool Sync::waitForPulse(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_wakeUp.wait_for(lock, timeout, [this] { return m_pulsePending.load(std::memory_order_acquire); });
    return m_pulsePending.exchange(false, std::memory_order_acq_rel);
}

void Sync::wakeAll() noexcept {
    m_wakeUp.notify_all();
}

}  // namespace Midi
