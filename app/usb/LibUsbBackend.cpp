/*
 * Forwards each backend call to the matching libusb function, and keeps the pointer that decides
 * which backend is in use. Callers reach it through libUsb(), which follows that pointer; a
 * ScopedLibUsbBackend redirects it and later puts the old value back. The pointer is process-wide
 * state without locking, so swaps and calls must stay on one thread.
 */
#include "usb/LibUsbBackend.h"

namespace Usb::detail {

namespace {
class RealLibUsb final : public LibUsbBackend {
public:
    int init(libusb_context** context) override { return libusb_init(context); }
    void exit(libusb_context* context) override { libusb_exit(context); }
    void setPollfdNotifiers(libusb_context* context, libusb_pollfd_added_cb added,
                            libusb_pollfd_removed_cb removed, void* userData) override {
        libusb_set_pollfd_notifiers(context, added, removed, userData);
    }
    const libusb_pollfd** getPollfds(libusb_context* context) override { return libusb_get_pollfds(context); }
    void freePollfds(const libusb_pollfd** pollfds) override { libusb_free_pollfds(pollfds); }
    int getNextTimeout(libusb_context* context, timeval* timeout) override {
        return libusb_get_next_timeout(context, timeout);
    }
    int handleEventsTimeoutCompleted(libusb_context* context, timeval* timeout, int* completed) override {
        return libusb_handle_events_timeout_completed(context, timeout, completed);
    }
    int handleEventsTimeout(libusb_context* context, timeval* timeout) override {
        return libusb_handle_events_timeout(context, timeout);
    }
    // A negative result is a libusb error code, and the signed cast keeps it; otherwise the list
    // must go back through freeDeviceList(), even when the count is small.
    long getDeviceList(libusb_context* context, libusb_device*** list) override {
        return static_cast<long>(libusb_get_device_list(context, list));
    }
    void freeDeviceList(libusb_device** list, int unrefDevices) override {
        libusb_free_device_list(list, unrefDevices);
    }
    unsigned char getBusNumber(libusb_device* device) override { return libusb_get_bus_number(device); }
    unsigned char getDeviceAddress(libusb_device* device) override {
        return libusb_get_device_address(device);
    }
    // Null stands for both no match and a failed open, since this libusb call reports no error
    // code.
    libusb_device_handle* openDeviceWithVidPid(libusb_context* context, unsigned short vendorId,
                                               unsigned short productId) override {
        return libusb_open_device_with_vid_pid(context, vendorId, productId);
    }
    void close(libusb_device_handle* handle) override { libusb_close(handle); }
    // Takes no new reference on the device, so the pointer must not outlive the handle unless the
    // caller adds one.
    libusb_device* getDevice(libusb_device_handle* handle) override { return libusb_get_device(handle); }
    int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override {
        return libusb_get_active_config_descriptor(device, config);
    }
    void freeConfigDescriptor(libusb_config_descriptor* config) override {
        libusb_free_config_descriptor(config);
    }
    int setAutoDetachKernelDriver(libusb_device_handle* handle, int enable) override {
        return libusb_set_auto_detach_kernel_driver(handle, enable);
    }
    int claimInterface(libusb_device_handle* handle, int interfaceNumber) override {
        return libusb_claim_interface(handle, interfaceNumber);
    }
    int releaseInterface(libusb_device_handle* handle, int interfaceNumber) override {
        return libusb_release_interface(handle, interfaceNumber);
    }
    libusb_transfer* allocTransfer(int isoPackets) override { return libusb_alloc_transfer(isoPackets); }
    void freeTransfer(libusb_transfer* transfer) override { libusb_free_transfer(transfer); }
    int submitTransfer(libusb_transfer* transfer) override { return libusb_submit_transfer(transfer); }
    // A zero result only means the request was accepted: the transfer still ends through its
    // callback during event handling, and must not be freed before then.
    int cancelTransfer(libusb_transfer* transfer) override { return libusb_cancel_transfer(transfer); }
};

RealLibUsb s_real;
LibUsbBackend* s_current = &s_real;
}  // namespace

LibUsbBackend& libUsb() {
    return *s_current;
}

// Saving the old pointer first lets replacements nest: installing A, then B, saves the real
// backend, then A. Destroying B before A restores A, then the real one.
ScopedLibUsbBackend::ScopedLibUsbBackend(LibUsbBackend& replacement) : m_previous(s_current) {
    s_current = &replacement;
}

ScopedLibUsbBackend::~ScopedLibUsbBackend() {
    s_current = m_previous;
}

}  // namespace Usb::detail
