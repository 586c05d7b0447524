#pragma once

#include "usb/Expiration.h"
#include "usb/Protocol.h"

#include <glibmm/iochannel.h>
#include <glibmm/main.h>
#include <sigc++/sigc++.h>

#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct libusb_device;

// The layer under the USB session: one libusb context driven entirely from a GLib main context
// (its descriptors are IO sources, its time-outs one timer; libusb gets no thread), the opening of
// the board, the claim of its bulk interface, the endless receive transfer and the transmit queue
// with one OUT transfer in flight. Every class here is a move-only handle over a private
// implementation; an empty handle answers every call with its empty result. Everything runs on the
// thread of the given main context.
namespace Usb {

using DeviceId = std::uint16_t;  // USB product id
inline constexpr std::uint16_t kVendorId = 0x16C0;

namespace detail {
struct BulkEndpoints {
    std::uint8_t interfaceNumber = 0;
    std::uint8_t inEndpoint = 0;  // 0: none
    std::uint8_t outEndpoint = 0;
};

// Prefers a vendor-class (0xFF) setting with a bulk IN and OUT endpoint, then any setting with both.
// A wanted interface number limits both passes. Returns 0 or a libusb error code.
int findBulkEndpoints(libusb_device* device, BulkEndpoints& endpoints,
                      std::optional<unsigned char> wantedInterface);
void debugLog(DeviceId productId, const char* text);
void debugLogRc(DeviceId productId, const char* step, int rc);
Glib::IOCondition createIoCondition(short pollEvents);
long timeoutToMilliseconds(const timeval& timeout);  // rounded up
}  // namespace detail

class LibUsb;

class UsbInterfaceProxy {
public:
    struct Impl;
    explicit UsbInterfaceProxy(std::unique_ptr<Impl> impl);
    UsbInterfaceProxy(UsbInterfaceProxy&&) noexcept;
    UsbInterfaceProxy& operator=(UsbInterfaceProxy&&) noexcept;
    ~UsbInterfaceProxy();  // shuts the interface down: blocks for at most about 250 ms

    // Called with the bytes of every completed receive transfer that carried at least one byte.
    sigc::connection receive(const std::function<void(Bytes)>& handler);
    // Called once, when the link first fails. Never destroy the interface from inside either signal.
    sigc::connection lost(const std::function<void()>& handler);
    bool isPresent() const;
    // True means queued, not delivered.
    bool send(Bytes bytes);

private:
    std::unique_ptr<Impl> m_impl;
};

class UsbDeviceProxy {
public:
    struct Impl;
    explicit UsbDeviceProxy(std::unique_ptr<Impl> impl);
    UsbDeviceProxy(UsbDeviceProxy&&) noexcept;
    UsbDeviceProxy& operator=(UsbDeviceProxy&&) noexcept;
    ~UsbDeviceProxy();

    // Finds, claims and starts the bulk interface; empty on any failure, after giving back what
    // was taken.
    std::optional<UsbInterfaceProxy> getInterface(std::optional<unsigned char> wantedInterface);

private:
    std::unique_ptr<Impl> m_impl;
};

class LibUsb {
public:
    struct Impl;
    explicit LibUsb(Glib::RefPtr<Glib::MainContext> context);
    LibUsb(LibUsb&&) noexcept;
    LibUsb& operator=(LibUsb&&) noexcept;
    ~LibUsb();

    // Opens the first device with the board's vendor id and this product id.
    std::optional<UsbDeviceProxy> getDevice(DeviceId productId);

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Usb
