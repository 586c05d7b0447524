/*
 * Keeps one USB interface claimed by polling. A timer on the main context fires probeDevice, which
 * either looks for the board or checks that the claimed one is still present, then arms itself
 * again. Received bytes go from the interface through emitRawReceive to the subscribers of
 * m_rawReceive. A loss is noticed by the probe or by the interface's own signal, and both end in
 * disconnectInterface.
 */
#include "usb/UsbSession.h"

#include "tools/Log.h"

#include <exception>
#include <iostream>

namespace Usb {

namespace {
constexpr auto kProbePeriod = std::chrono::milliseconds(300);
// The transport must not be torn down inside its own callback: the disconnect runs from the loop.
constexpr auto kDeferredDisconnect = std::chrono::milliseconds(1);
}  // namespace

UsbSession::UsbSession(Glib::RefPtr<Glib::MainContext> context, DeviceId productId,
                       std::optional<unsigned char> wantedInterface)
    : m_context(std::move(context)),
      m_productId(productId),
      m_wantedInterface(wantedInterface),
      m_libUsb(m_context),
      m_probeTimer(m_context, [this] { probeDevice(); }),
      m_disconnectTimer(m_context, [this] { disconnectInterface(); }) {
    // The first probe waits one period, so the owner can subscribe after construction and still
    // hear of the first connection.
    scheduleProbe();
}

// A connection still open is reported as lost from here, so handlers of onConnectionLost must
// still be callable at this point.
UsbSession::~UsbSession() {
    m_shuttingDown = true;
    m_probeTimer.cancel();
    m_disconnectTimer.cancel();
    disconnectInterface();
}

bool UsbSession::send(Bytes bytes) {
    return m_interface && !bytes.empty() && m_interface->send(bytes);
}

sigc::connection UsbSession::receive(const std::function<void(Bytes)>& handler) {
    // The wrapper belongs to one subscriber, so an exception caught here does not stop the
    // emission from reaching the next ones.
    return m_rawReceive.connect([handler](Bytes bytes) {
        try {
            handler(bytes);
        } catch (const std::exception& e) {
            std::cerr << Tools::format("[usb-host] receive: exception while processing data: %s\n", e.what())
                      << std::flush;
        }
    });
}

sigc::connection UsbSession::onConnectionEstablished(std::function<void()> handler) {
    return m_established.connect(std::move(handler));
}

sigc::connection UsbSession::onConnectionLost(std::function<void()> handler) {
    return m_lost.connect(std::move(handler));
}

void UsbSession::probeDevice() {
    if (!m_interface) {
        connectDevice();
    } else if (!m_interface->isPresent()) {
        disconnectInterface();
    }
    // After a loss, the search for the board starts only at the next probe, not in this one.
    if (!m_shuttingDown) {
        scheduleProbe();
    }
}

void UsbSession::scheduleProbe() {
    m_probeTimer.refresh(kProbePeriod);
}

void UsbSession::connectDevice() {
    auto device = m_libUsb.getDevice(m_productId);
    if (!device) {
        return;
    }
    if (auto interface = device->getInterface(m_wantedInterface)) {
        connectInterface(std::move(*interface));
    }
}

void UsbSession::connectInterface(UsbInterfaceProxy interface) {
    // A disconnect still pending from the previous interface would otherwise drop the new one a
    // moment later.
    m_disconnectTimer.cancel();
    m_interface.reset();
    m_interface.emplace(std::move(interface));
    m_receiveConnection = m_interface->receive([this](Bytes bytes) { emitRawReceive(bytes); });
    m_lostConnection = m_interface->lost([this] { scheduleDeferredDisconnect(); });
    // Emitted last, so a handler can already send, and the answer finds the receive path
    // connected.
    m_established.emit();
}

void UsbSession::disconnectInterface() {
    // Taken before the reset, so that repeated calls report one loss per connection; handlers then
    // see isConnected() as false.
    const bool wasConnected = m_interface.has_value();
    m_receiveConnection.disconnect();
    m_lostConnection.disconnect();
    m_interface.reset();
    if (wasConnected) {
        m_lost.emit();
    }
}

void UsbSession::scheduleDeferredDisconnect() {
    m_disconnectTimer.refresh(kDeferredDisconnect);
}

void UsbSession::emitRawReceive(Bytes bytes) {
    m_rawReceive.emit(bytes);
}

}  // namespace Usb
