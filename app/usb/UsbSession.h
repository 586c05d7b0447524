#pragma once

#include "usb/Expiration.h"
#include "usb/LibUsb.h"

#include <glibmm/main.h>
#include <sigc++/sigc++.h>

#include <functional>
#include <optional>

namespace Usb {

// Keeps the program connected to one board (vendor 0x16C0, the given product id) for as long as it
// lives: probes every 300 ms, claims the board once plugged in, forwards every received transfer,
// and tells its subscribers when a connection was established or lost. Nothing is queued while
// disconnected: subscribers resend their state when a connection is established. Runs on the
// thread of the given main context.
class UsbSession {
public:
    UsbSession(Glib::RefPtr<Glib::MainContext> context, DeviceId productId,
               std::optional<unsigned char> wantedInterface);
    ~UsbSession();

    UsbSession(const UsbSession&) = delete;
    UsbSession& operator=(const UsbSession&) = delete;

    bool send(Bytes bytes);
    // A subscriber that throws is reported on standard error and keeps its subscription.
    sigc::connection receive(const std::function<void(Bytes)>& handler);
    sigc::connection onConnectionEstablished(std::function<void()> handler);
    sigc::connection onConnectionLost(std::function<void()> handler);
    bool isConnected() const { return m_interface.has_value(); }

private:
    void probeDevice();
    void scheduleProbe();
    void connectDevice();
    void connectInterface(UsbInterfaceProxy interface);
    void disconnectInterface();
    void scheduleDeferredDisconnect();
    void emitRawReceive(Bytes bytes);

    Glib::RefPtr<Glib::MainContext> m_context;
    DeviceId m_productId;
    std::optional<unsigned char> m_wantedInterface;
    LibUsb m_libUsb;
    std::optional<UsbInterfaceProxy> m_interface;
    Expiration m_probeTimer;
    Expiration m_disconnectTimer;
    sigc::connection m_receiveConnection;
    sigc::connection m_lostConnection;
    sigc::signal<void()> m_established;
    sigc::signal<void()> m_lost;
    sigc::signal<void(Bytes)> m_rawReceive;
    bool m_shuttingDown = false;
};

}  // namespace Usb
