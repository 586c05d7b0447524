#pragma once

#include "reactive/Computations.h"
#include "tools/Expiration.h"
#include "ui/hw-ui/EventQueue.h"
#include "ui/hw-ui/LedState.h"
#include "usb/Host.h"

#include <sigc++/connection.h>

#include <functional>
#include <optional>

class Dependencies;

namespace Ui::Hw {

// The front end of the USB control board: the session to the board with its typed protocol, the
// input queue, the LED model whose changes go to the board, the fan speed and a keep-alive every
// 250 ms. Whatever the board must show is sent again as a whole on every connection; a message
// that cannot be sent is dropped, never kept. On legacy or prototype hardware it stays passive and
// opens no USB device. Main thread only; neither copied nor moved.
class HwUI {
public:
    static constexpr Usb::DeviceId kProductId = 0x03F3;

    explicit HwUI(Dependencies& dependencies);
    ~HwUI();

    HwUI(const HwUI&) = delete;
    HwUI& operator=(const HwUI&) = delete;

    void sendLed(unsigned long index, LedState::Color color);
    void onMessage(const Usb::InMessage& message);
    void sendHeartbeat();
    void resendAllLeds();
    void pushFanSpeed(unsigned char percent);
    void resendFanSpeed();

    LedState& leds() { return m_leds; }
    bool isActive() const { return m_host.has_value(); }
    bool isConnected() const { return m_host && m_host->session().isConnected(); }

private:
    Dependencies& m_dependencies;
    EventQueue m_queue;
    LedState m_leds;
    unsigned char m_fanSpeed = 0;
    std::optional<Usb::BoardHost> m_host;
    Reactive::Computations m_computations;
    sigc::connection m_messages;
    sigc::connection m_established;
    Tools::Expiration m_heartbeat;
};

// Hands the fan controller's percent to `push` now and again whenever it changes.
void observeFanSpeed(const Reactive::Computations& computations, Dependencies& dependencies,
                     std::function<void(unsigned char)> push);

}  // namespace Ui::Hw
