#pragma once

#include "usb/LibUsbBackend.h"

#include <sys/time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace TestSupport {

struct FakeEndpoint {
    std::uint8_t address;  // 0x80 set: IN
    std::uint8_t attributes = LIBUSB_TRANSFER_TYPE_BULK;
};

struct FakeSetting {
    std::uint8_t interfaceNumber;
    std::uint8_t interfaceClass;
    std::vector<FakeEndpoint> endpoints;
};

// One interface with its alternate settings.
using FakeInterface = std::vector<FakeSetting>;

enum class OutBehaviour {
    Complete,     // every OUT transfer completes and is recorded
    Fail,         // every OUT transfer completes with an error
    NeverFinish,  // OUT transfers neither complete nor answer a cancellation
    SubmitError,  // submitting an OUT transfer fails
};

// A board on the simulated bus. Tests script it directly; the bus completes its transfers through
// an eventfd that the transport watches like libusb's own descriptors.
struct FakeBoard {
    std::uint16_t vendorId = 0x16C0;
    std::uint16_t productId = 0x03F3;
    std::uint8_t bus = 1;
    std::uint8_t address = 5;
    std::vector<FakeInterface> interfaces;
    OutBehaviour out = OutBehaviour::Complete;
    int claimResult = 0;
    int failingInSubmits = 0;  // this many IN submissions fail with LIBUSB_ERROR_IO

    // What happened, for the tests to check.
    std::vector<std::vector<std::uint8_t>> outFrames;
    int opens = 0;
    int closes = 0;
    int claims = 0;
    int releases = 0;
    int inSubmits = 0;
    std::optional<int> claimedInterface;
    bool plugged = true;

    // The usual board: one vendor-class interface 0 with bulk IN 0x81 and OUT 0x01.
    static FakeBoard controlBoard();
};

class FakeUsbBus final : public Usb::detail::LibUsbBackend {
public:
    // Installs itself as the transport's backend for its lifetime.
    FakeUsbBus();
    ~FakeUsbBus() override;

    FakeBoard& plug(FakeBoard board);
    // Pending transfers of the board fail as on a real unplug, unless the test wants the bus
    // enumeration to notice first.
    enum class PendingTransfers { Fail, KeepPending };
    void unplug(FakeBoard& board, PendingTransfers pending = PendingTransfers::Fail);
    // Completes the board's pending IN transfer with these bytes, or keeps them for the next one.
    void sendIn(FakeBoard& board, std::vector<std::uint8_t> bytes);

    void failInit(int code) { m_initResult = code; }
    void setNextTimeout(std::optional<timeval> timeout) { m_nextTimeout = timeout; }

    int handleEventsCalls() const { return m_handleEventsCalls; }
    // When a board was asked for by its ids: a session that is not connected asks at every probe.
    const std::vector<std::chrono::steady_clock::time_point>& openAttempts() const { return m_openAttempts; }
    std::size_t liveTransfers() const { return m_live.size(); }
    // Transfers that have finished on the bus and wait for the next event handling to be told so.
    std::size_t pendingCompletions() const { return m_completions.size(); }
    int exits() const { return m_exits; }
    bool contextAlive() const { return m_contextAlive; }
    int misuse() const { return m_misuse; }  // double closes, frees of unknown transfers and the like

    // LibUsbBackend
    int init(libusb_context** context) override;
    void exit(libusb_context* context) override;
    void setPollfdNotifiers(libusb_context*, libusb_pollfd_added_cb added, libusb_pollfd_removed_cb removed,
                            void* userData) override;
    const libusb_pollfd** getPollfds(libusb_context*) override;
    void freePollfds(const libusb_pollfd** pollfds) override;
    int getNextTimeout(libusb_context*, timeval* timeout) override;
    int handleEventsTimeoutCompleted(libusb_context*, timeval* timeout, int* completed) override;
    int handleEventsTimeout(libusb_context*, timeval* timeout) override;
    long getDeviceList(libusb_context*, libusb_device*** list) override;
    void freeDeviceList(libusb_device** list, int unrefDevices) override;
    unsigned char getBusNumber(libusb_device* device) override;
    unsigned char getDeviceAddress(libusb_device* device) override;
    libusb_device_handle* openDeviceWithVidPid(libusb_context*, unsigned short vendorId,
                                               unsigned short productId) override;
    void close(libusb_device_handle* handle) override;
    libusb_device* getDevice(libusb_device_handle* handle) override;
    int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override;
    void freeConfigDescriptor(libusb_config_descriptor* config) override;
    int setAutoDetachKernelDriver(libusb_device_handle*, int) override { return 0; }
    int claimInterface(libusb_device_handle* handle, int interfaceNumber) override;
    int releaseInterface(libusb_device_handle* handle, int interfaceNumber) override;
    libusb_transfer* allocTransfer(int isoPackets) override;
    void freeTransfer(libusb_transfer* transfer) override;
    int submitTransfer(libusb_transfer* transfer) override;
    int cancelTransfer(libusb_transfer* transfer) override;

private:
    struct Handle {
        FakeBoard* board;
        bool open = true;
    };
    struct Completion {
        libusb_transfer* transfer;
        libusb_transfer_status status;
        int length;
    };
    struct ConfigHolder;

    FakeBoard* boardOf(libusb_transfer* transfer) const;
    void complete(libusb_transfer* transfer, libusb_transfer_status status, int length);
    void deliver(libusb_transfer* transfer, const std::vector<std::uint8_t>& bytes);
    int handleEvents(timeval* timeout);

    Usb::detail::ScopedLibUsbBackend m_installed;
    int m_eventFd;
    libusb_pollfd m_pollfd{};
    int m_initResult = 0;
    bool m_contextAlive = false;
    int m_exits = 0;
    int m_misuse = 0;
    int m_handleEventsCalls = 0;
    std::vector<std::chrono::steady_clock::time_point> m_openAttempts;
    std::optional<timeval> m_nextTimeout;
    std::vector<std::unique_ptr<FakeBoard>> m_boards;
    std::vector<std::unique_ptr<Handle>> m_handles;
    std::set<libusb_transfer*> m_live;
    std::vector<libusb_transfer*> m_pendingIn;
    std::vector<libusb_transfer*> m_hungOut;
    std::deque<Completion> m_completions;
    std::map<FakeBoard*, std::deque<std::vector<std::uint8_t>>> m_stashedIn;
    std::map<libusb_config_descriptor*, std::unique_ptr<ConfigHolder>> m_configs;
};

}  // namespace TestSupport
