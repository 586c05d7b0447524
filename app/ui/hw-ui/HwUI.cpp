/*
 * Connects the USB control board to the event queue, the LED model and the fan controller. Changes
 * go out at once while a board is connected; otherwise they survive only as state, in the LED
 * model and the stored percent, from which the connection handler sends everything again. The
 * constructor registers the handlers before it starts the computations that fill this state.
 */
#include "ui/hw-ui/HwUI.h"

#include "Dependencies.h"
#include "ui/controller/Controller.h"
#include "ui/controller/HardwareDetection.h"

#include <glibmm/main.h>

#include <chrono>

namespace Ui::Hw {

namespace {
constexpr auto kHeartbeatPeriod = std::chrono::milliseconds(250);
}

HwUI::HwUI(Dependencies& dependencies)
    : m_dependencies(dependencies),
      m_queue(dependencies),
      m_leds(dependencies, [this](unsigned long index, LedState::Color color) { sendLed(index, color); }),
      m_heartbeat([this] { sendHeartbeat(); }) {
    // The older serial board and the MIDI prototype have front ends of their own.
    if (isLegacyHardware() || isPrototypeWithMidiUi()) {
        // Leaves `m_host` empty, the heartbeat unarmed and the LEDs unobserved; `isConnected` then
        // stays false, so the send methods do nothing.
        return;
    }
    m_host.emplace(Glib::MainContext::get_default(), kProductId, std::nullopt);
    m_messages = m_host->receive([this](const Usb::InMessage& message) { onMessage(message); });
    m_established = m_host->session().onConnectionEstablished([this] {
        resendAllLeds();
        resendFanSpeed();
    });
    m_heartbeat.refresh(kHeartbeatPeriod);
    // Not connected yet: the LED model only fills up.
    m_leds.observe(m_computations);
    // Not connected yet: the first run of the fan computation only stores the percent.
    observeFanSpeed(m_computations, dependencies, [this](unsigned char percent) { pushFanSpeed(percent); });
}

HwUI::~HwUI() {
    // Both handlers capture `this`, and a sigc connection does not disconnect when it is
    // destroyed. The computations are then destroyed before the LED model they write to, because
    // members go in reverse order of declaration.
    m_messages.disconnect();
    m_established.disconnect();
}

void HwUI::sendLed(unsigned long index, LedState::Color color) {
    if (isConnected()) {
        m_host->send(Usb::SetLed{.index = static_cast<std::uint8_t>(index & 0xFF),
                                 .green = color.green,
                                 .red = color.red,
                                 .blue = color.blue});
    }
}

void HwUI::onMessage(const Usb::InMessage& message) {
    m_queue.push(message);
}

void HwUI::sendHeartbeat() {
    if (isConnected()) {
        m_host->send(Usb::KeepAlive{});
    }
    // Re-armed even without a connection, so the keep-alive resumes by itself once a board
    // appears.
    m_heartbeat.refresh(kHeartbeatPeriod);
}

void HwUI::resendAllLeds() {
    m_leds.forEachLed([this](unsigned long index, LedState::Color color) { sendLed(index, color); });
}

void HwUI::pushFanSpeed(unsigned char percent) {
    // Stored before the connection check, so a percent that cannot be sent now is there for
    // `resendFanSpeed`.
    m_fanSpeed = percent;
    if (isConnected()) {
        m_host->send(Usb::SetFanSpeed{.percent = percent});
    }
}

void HwUI::resendFanSpeed() {
    if (m_host) {
        m_host->send(Usb::SetFanSpeed{.percent = m_fanSpeed});
    }
}

void observeFanSpeed(const Reactive::Computations& computations, Dependencies& dependencies,
                     std::function<void(unsigned char)> push) {
    computations.add([&dependencies, push = std::move(push)] {
        // The percent is read inside the computation, which makes it a dependency and runs `push`
        // again on a change.
        push(dependencies.getUiController()->getFanController().getFanPercent().get());
    });
}

}  // namespace Ui::Hw
