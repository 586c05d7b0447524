#pragma once

#include <libusb-1.0/libusb.h>

#include <sys/time.h>

namespace Usb::detail {

// Every libusb call the transport makes goes through this one interface. The program uses the
// real library; tests install a simulated bus with ScopedLibUsbBackend, so that the transport's
// own code (descriptor watching, transfer life cycles, shutdown) runs unchanged against it.
// Main thread only.
class LibUsbBackend {
public:
    virtual ~LibUsbBackend() = default;

    virtual int init(libusb_context** context) = 0;
    virtual void exit(libusb_context* context) = 0;
    virtual void setPollfdNotifiers(libusb_context* context, libusb_pollfd_added_cb added,
                                    libusb_pollfd_removed_cb removed, void* userData) = 0;
    virtual const libusb_pollfd** getPollfds(libusb_context* context) = 0;
    virtual void freePollfds(const libusb_pollfd** pollfds) = 0;
    virtual int getNextTimeout(libusb_context* context, timeval* timeout) = 0;
    virtual int handleEventsTimeoutCompleted(libusb_context* context, timeval* timeout, int* completed) = 0;
    virtual int handleEventsTimeout(libusb_context* context, timeval* timeout) = 0;

    virtual long getDeviceList(libusb_context* context, libusb_device*** list) = 0;
    virtual void freeDeviceList(libusb_device** list, int unrefDevices) = 0;
    virtual unsigned char getBusNumber(libusb_device* device) = 0;
    virtual unsigned char getDeviceAddress(libusb_device* device) = 0;

    virtual libusb_device_handle* openDeviceWithVidPid(libusb_context* context, unsigned short vendorId,
                                                       unsigned short productId) = 0;
    virtual void close(libusb_device_handle* handle) = 0;
    virtual libusb_device* getDevice(libusb_device_handle* handle) = 0;
    virtual int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) = 0;
    virtual void freeConfigDescriptor(libusb_config_descriptor* config) = 0;
    virtual int setAutoDetachKernelDriver(libusb_device_handle* handle, int enable) = 0;
    virtual int claimInterface(libusb_device_handle* handle, int interfaceNumber) = 0;
    virtual int releaseInterface(libusb_device_handle* handle, int interfaceNumber) = 0;

    virtual libusb_transfer* allocTransfer(int isoPackets) = 0;
    virtual void freeTransfer(libusb_transfer* transfer) = 0;
    virtual int submitTransfer(libusb_transfer* transfer) = 0;
    virtual int cancelTransfer(libusb_transfer* transfer) = 0;
};

// The backend in use: the real library unless a ScopedLibUsbBackend is alive.
LibUsbBackend& libUsb();

// Replaces the backend for its own lifetime. Create it before, and destroy it after, every
// transport object that should use the replacement.
class ScopedLibUsbBackend {
public:
    explicit ScopedLibUsbBackend(LibUsbBackend& replacement);
    ~ScopedLibUsbBackend();

    ScopedLibUsbBackend(const ScopedLibUsbBackend&) = delete;
    ScopedLibUsbBackend& operator=(const ScopedLibUsbBackend&) = delete;

private:
    LibUsbBackend* m_previous;
};

}  // namespace Usb::detail
