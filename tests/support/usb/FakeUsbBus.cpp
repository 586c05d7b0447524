/*
 * Plays the part of libusb with boards that live in memory, so that USB code can be tested without
 * hardware. Submitting a transfer either queues a completion, parks the transfer until the test
 * sends data, unplugs or cancels, or fails at once. Callbacks run only from the event handling
 * calls, and an eventfd becomes readable whenever a completion is queued, so a caller can poll it
 * as it would libusb's own descriptors. Boards and handles are passed out as opaque libusb
 * pointers and cast back on the way in. Wrong use of the API is counted rather than allowed to
 * crash, for tests to check.
 */
#include "support/usb/FakeUsbBus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace TestSupport {

namespace {
// Only a non-null marker to hand out as the context; nothing here dereferences it.
libusb_context* const kContext = reinterpret_cast<libusb_context*>(0x1);

// Removes the first match only and tells whether there was one, which cancelTransfer() uses to see
// if a transfer was still pending.
template <typename T>
bool erase(std::vector<T>& items, const T& item) {
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        return false;
    items.erase(it);
    return true;
}
}  // namespace

FakeBoard FakeBoard::controlBoard() {
    FakeBoard board;
    // Bit 7 of an endpoint address gives the direction, so 0x81 is the input and 0x01 the output.
    board.interfaces = {{{.interfaceNumber = 0,
                          .interfaceClass = LIBUSB_CLASS_VENDOR_SPEC,
                          .endpoints = {{.address = 0x81}, {.address = 0x01}}}}};
    return board;
}

// Owns all the memory behind one configuration descriptor, whose parts point into these vectors.
// It must live until freeConfigDescriptor() is called for it.
struct FakeUsbBus::ConfigHolder {
    libusb_config_descriptor config{};
    std::vector<libusb_interface> interfaces;
    std::vector<std::vector<libusb_interface_descriptor>> settings;
    std::vector<std::vector<libusb_endpoint_descriptor>> endpoints;
};

// The descriptor is non-blocking because handleEvents() reads it until a read fails; a blocking
// one would hang there.
FakeUsbBus::FakeUsbBus() : m_installed(*this), m_eventFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_eventFd < 0)
        throw std::runtime_error("eventfd failed");
    m_pollfd = {.fd = m_eventFd, .events = POLLIN};
}

FakeUsbBus::~FakeUsbBus() {
    ::close(m_eventFd);
    // Frees the transfers that their owner never freed; those already freed have left `m_live`.
    for (libusb_transfer* transfer : m_live) {
        delete transfer;
    }
}

// Boards are held by pointer because their address serves as the libusb_device pointer and is kept
// in handles. It must not move when more boards are plugged in, and an unplugged board stays in
// the list for the same reason.
FakeBoard& FakeUsbBus::plug(FakeBoard board) {
    board.plugged = true;
    m_boards.push_back(std::make_unique<FakeBoard>(std::move(board)));
    return *m_boards.back();
}

// Unless told to keep them pending, the board's parked transfers are queued as NO_DEVICE; their
// callbacks run at the next event handling. Completions queued earlier keep their own status.
void FakeUsbBus::unplug(FakeBoard& board, PendingTransfers pending) {
    board.plugged = false;
    if (pending == PendingTransfers::KeepPending)
        return;
    for (auto* list : {&m_pendingIn, &m_hungOut}) {
        // Goes over a copy, since erase() changes the list itself.
        for (libusb_transfer* transfer : std::vector(*list)) {
            if (boardOf(transfer) == &board) {
                erase(*list, transfer);
                complete(transfer, LIBUSB_TRANSFER_NO_DEVICE, 0);
            }
        }
    }
}

// Answers the board's oldest waiting input transfer. With none waiting, the bytes are stashed per
// board, and later submits take them in order, one stashed block per transfer.
void FakeUsbBus::sendIn(FakeBoard& board, std::vector<std::uint8_t> bytes) {
    for (libusb_transfer* transfer : m_pendingIn) {
        if (boardOf(transfer) == &board) {
            erase(m_pendingIn, transfer);
            deliver(transfer, bytes);
            // Must leave the loop here, as the erase above invalidated its iterator.
            return;
        }
    }
    m_stashedIn[&board].push_back(std::move(bytes));
}

FakeBoard* FakeUsbBus::boardOf(libusb_transfer* transfer) const {
    return reinterpret_cast<Handle*>(transfer->dev_handle)->board;
}

// Copies no more than the transfer's buffer holds and drops the rest: 100 bytes into a 64-byte
// transfer complete with length 64. Empty input completes with length 0.
void FakeUsbBus::deliver(libusb_transfer* transfer, const std::vector<std::uint8_t>& bytes) {
    const int length = std::min(static_cast<int>(bytes.size()), transfer->length);
    if (length > 0)
        std::memcpy(transfer->buffer, bytes.data(), static_cast<std::size_t>(length));
    complete(transfer, LIBUSB_TRANSFER_COMPLETED, length);
}

// Only queues the result and makes the eventfd readable. The transfer's own fields and its
// callback wait for handleEvents(), so submitting or cancelling never calls back into the caller.
void FakeUsbBus::complete(libusb_transfer* transfer, libusb_transfer_status status, int length) {
    m_completions.push_back({transfer, status, length});
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_eventFd, &one, sizeof one);
}

int FakeUsbBus::init(libusb_context** context) {
    // A negative result set by the test makes init fail and leaves `*context` untouched.
    if (m_initResult < 0)
        return m_initResult;
    m_contextAlive = true;
    *context = kContext;
    return 0;
}

void FakeUsbBus::exit(libusb_context*) {
    m_contextAlive = false;
    ++m_exits;
    // libusb forgets what is still in flight; the memory stays the owner's to free.
    m_pendingIn.clear();
    m_hungOut.clear();
    m_completions.clear();
}

// The notifiers can be ignored because the one descriptor stays the same from construction to
// destruction.
void FakeUsbBus::setPollfdNotifiers(libusb_context*, libusb_pollfd_added_cb, libusb_pollfd_removed_cb,
                                    void*) {}

// The array ends with a null pointer and belongs to the caller until freePollfds().
const libusb_pollfd** FakeUsbBus::getPollfds(libusb_context*) {
    auto** list = new const libusb_pollfd*[2];
    list[0] = &m_pollfd;
    list[1] = nullptr;
    return list;
}

void FakeUsbBus::freePollfds(const libusb_pollfd** pollfds) {
    delete[] pollfds;
}

// Returns 0 and leaves `*timeout` alone when no timeout is set, 1 when one was written.
int FakeUsbBus::getNextTimeout(libusb_context*, timeval* timeout) {
    if (!m_nextTimeout)
        return 0;
    *timeout = *m_nextTimeout;
    return 1;
}

// Waits only when nothing is queued and a timeout is given, then runs one round of callbacks.
int FakeUsbBus::handleEvents(timeval* timeout) {
    ++m_handleEventsCalls;
    if (m_completions.empty() && timeout) {
        // 1 s and 500000 us give 1500 ms; anything under 1 ms becomes 0 and does not wait.
        const int millis = static_cast<int>(timeout->tv_sec * 1000 + timeout->tv_usec / 1000);
        if (millis > 0) {
            pollfd fd{.fd = m_eventFd, .events = POLLIN, .revents = 0};
            ::poll(&fd, 1, millis);
        }
    }
    std::uint64_t count;
    // The first read resets the counter and the next one fails, ending the loop. It is drained
    // before the callbacks run, so a completion they queue leaves the descriptor readable for the
    // next round.
    while (::read(m_eventFd, &count, sizeof count) > 0) {
    }
    // Callbacks submit and complete further transfers; those wait for the next round, as in libusb.
    std::deque<Completion> ready;
    ready.swap(m_completions);
    for (const Completion& c : ready) {
        // An earlier callback of this round may have freed this transfer: freeTransfer() searches
        // `m_completions`, not `ready`. Such an entry is counted and skipped instead of being
        // touched.
        if (!m_live.count(c.transfer)) {
            ++m_misuse;
            continue;
        }
        c.transfer->status = c.status;
        c.transfer->actual_length = c.length;
        // The callback may free the transfer, so nothing may use it after this.
        c.transfer->callback(c.transfer);
    }
    return 0;
}

int FakeUsbBus::handleEventsTimeoutCompleted(libusb_context*, timeval* timeout, int*) {
    return handleEvents(timeout);
}

int FakeUsbBus::handleEventsTimeout(libusb_context*, timeval* timeout) {
    return handleEvents(timeout);
}

// Lists plugged boards only. The returned count leaves out the null pointer that ends the array.
long FakeUsbBus::getDeviceList(libusb_context*, libusb_device*** list) {
    std::vector<libusb_device*> devices;
    for (auto& board : m_boards) {
        if (board->plugged)
            devices.push_back(reinterpret_cast<libusb_device*>(board.get()));
    }
    *list = new libusb_device*[devices.size() + 1];
    std::copy(devices.begin(), devices.end(), *list);
    (*list)[devices.size()] = nullptr;
    return static_cast<long>(devices.size());
}

// Frees just the array; the devices in it are the boards, which the bus owns.
void FakeUsbBus::freeDeviceList(libusb_device** list, int) {
    delete[] list;
}

unsigned char FakeUsbBus::getBusNumber(libusb_device* device) {
    return reinterpret_cast<FakeBoard*>(device)->bus;
}

unsigned char FakeUsbBus::getDeviceAddress(libusb_device* device) {
    return reinterpret_cast<FakeBoard*>(device)->address;
}

libusb_device_handle* FakeUsbBus::openDeviceWithVidPid(libusb_context*, unsigned short vendorId,
                                                       unsigned short productId) {
    // Recorded before the search, so failed attempts count too and tests can check the spacing of
    // retries.
    m_openAttempts.push_back(std::chrono::steady_clock::now());
    for (auto& board : m_boards) {
        if (board->plugged && board->vendorId == vendorId && board->productId == productId) {
            ++board->opens;
            // Every open gets a handle of its own, and handles are kept after close, so that a
            // second close or a late submit can still be recognised as misuse.
            m_handles.push_back(std::make_unique<Handle>(Handle{board.get()}));
            return reinterpret_cast<libusb_device_handle*>(m_handles.back().get());
        }
    }
    return nullptr;
}

void FakeUsbBus::close(libusb_device_handle* deviceHandle) {
    auto* handle = reinterpret_cast<Handle*>(deviceHandle);
    if (!handle->open) {
        ++m_misuse;
        return;
    }
    handle->open = false;
    ++handle->board->closes;
    // As libusb does: closing drops the handle's transfers still in flight from its books without
    // completing them; freeing them is then up to their owner.
    const auto ofThisHandle = [&](libusb_transfer* transfer) { return transfer->dev_handle == deviceHandle; };
    std::erase_if(m_pendingIn, ofThisHandle);
    std::erase_if(m_hungOut, ofThisHandle);
    std::erase_if(m_completions, [&](const Completion& c) { return ofThisHandle(c.transfer); });
}

libusb_device* FakeUsbBus::getDevice(libusb_device_handle* handle) {
    return reinterpret_cast<libusb_device*>(reinterpret_cast<Handle*>(handle)->board);
}

// Builds a new descriptor tree from the board's interfaces on each call; the caller has to give
// each one back.
int FakeUsbBus::getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) {
    const FakeBoard& board = *reinterpret_cast<FakeBoard*>(device);
    auto holder = std::make_unique<ConfigHolder>();
    for (const FakeInterface& interface : board.interfaces) {
        auto& settings = holder->settings.emplace_back();
        for (const FakeSetting& setting : interface) {
            auto& endpoints = holder->endpoints.emplace_back();
            for (const FakeEndpoint& e : setting.endpoints) {
                libusb_endpoint_descriptor d{};
                d.bEndpointAddress = e.address;
                d.bmAttributes = e.attributes;
                endpoints.push_back(d);
            }
            libusb_interface_descriptor d{};
            d.bInterfaceNumber = setting.interfaceNumber;
            d.bInterfaceClass = setting.interfaceClass;
            d.bNumEndpoints = static_cast<std::uint8_t>(endpoints.size());
            // Taken once the endpoint list is complete, as adding to it could move the data.
            // Growth of the outer vector is harmless: it moves the inner vectors, which keep their
            // buffers.
            d.endpoint = endpoints.data();
            settings.push_back(d);
        }
    }
    for (auto& settings : holder->settings) {
        holder->interfaces.push_back(
            {.altsetting = settings.data(), .num_altsetting = static_cast<int>(settings.size())});
    }
    holder->config.bNumInterfaces = static_cast<std::uint8_t>(holder->interfaces.size());
    holder->config.interface = holder->interfaces.data();
    *config = &holder->config;
    // The key is the address of `config` inside the holder. The holder stays where it is on the
    // heap when the pointer moves, so the address handed out remains valid.
    m_configs.emplace(*config, std::move(holder));
    return 0;
}

// A descriptor that is unknown or was already freed erases nothing and counts as misuse.
void FakeUsbBus::freeConfigDescriptor(libusb_config_descriptor* config) {
    if (!m_configs.erase(config))
        ++m_misuse;
}

int FakeUsbBus::claimInterface(libusb_device_handle* deviceHandle, int interfaceNumber) {
    FakeBoard& board = *reinterpret_cast<Handle*>(deviceHandle)->board;
    // A refused claim returns the test's error code and changes neither the count nor the claimed
    // interface.
    if (board.claimResult < 0)
        return board.claimResult;
    ++board.claims;
    board.claimedInterface = interfaceNumber;
    return 0;
}

int FakeUsbBus::releaseInterface(libusb_device_handle* deviceHandle, int) {
    ++reinterpret_cast<Handle*>(deviceHandle)->board->releases;
    return 0;
}

// Isochronous transfers are refused with null. The others are tracked in `m_live` until they are
// freed.
libusb_transfer* FakeUsbBus::allocTransfer(int isoPackets) {
    if (isoPackets != 0)
        return nullptr;
    auto* transfer = new libusb_transfer{};
    m_live.insert(transfer);
    return transfer;
}

void FakeUsbBus::freeTransfer(libusb_transfer* transfer) {
    const bool inFlight = std::count(m_pendingIn.begin(), m_pendingIn.end(), transfer) ||
                          std::count(m_hungOut.begin(), m_hungOut.end(), transfer) ||
                          std::any_of(m_completions.begin(), m_completions.end(),
                                      [&](const Completion& c) { return c.transfer == transfer; });
    // Freeing what libusb may still complete is the fault this counts, and so is freeing after the
    // context ended (the memory goes then all the same).
    if (!m_live.count(transfer) || inFlight) {
        ++m_misuse;
        return;
    }
    if (!m_contextAlive)
        ++m_misuse;
    m_live.erase(transfer);
    delete transfer;
}

// Submitting on a closed handle is the caller's mistake and is counted; submitting to an unplugged
// board is an ordinary error and is not.
int FakeUsbBus::submitTransfer(libusb_transfer* transfer) {
    auto* handle = reinterpret_cast<Handle*>(transfer->dev_handle);
    if (!m_live.count(transfer) || !handle->open) {
        ++m_misuse;
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    FakeBoard& board = *handle->board;
    if (!board.plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    if (transfer->endpoint & LIBUSB_ENDPOINT_IN) {
        // Failed submits are counted as well. With `failingInSubmits` at 2, the next two return an
        // I/O error and the third goes through.
        ++board.inSubmits;
        if (board.failingInSubmits > 0) {
            --board.failingInSubmits;
            return LIBUSB_ERROR_IO;
        }
        auto& stash = m_stashedIn[&board];
        if (!stash.empty()) {
            // Even with data at hand the transfer completes through the queue, so its callback
            // still waits for event handling.
            deliver(transfer, stash.front());
            stash.pop_front();
        } else {
            m_pendingIn.push_back(transfer);
        }
        return 0;
    }
    switch (board.out) {
        case OutBehaviour::Complete:
            // Copies the bytes at submit time, so later changes to the buffer do not alter what
            // the test sees as sent.
            board.outFrames.emplace_back(transfer->buffer, transfer->buffer + transfer->length);
            complete(transfer, LIBUSB_TRANSFER_COMPLETED, transfer->length);
            return 0;
        case OutBehaviour::Fail:
            complete(transfer, LIBUSB_TRANSFER_ERROR, 0);
            return 0;
        case OutBehaviour::NeverFinish:
            // Parked until an unplug that completes pending transfers, a close of the handle or
            // the end of the context; cancelling does not move it.
            m_hungOut.push_back(transfer);
            return 0;
        case OutBehaviour::SubmitError:
            return LIBUSB_ERROR_IO;
    }
    return LIBUSB_ERROR_OTHER;
}

// A waiting input transfer is queued as CANCELLED, and its owner must keep it until the callback
// has run. One whose completion is already queued gives NOT_FOUND and still completes with its
// first status.
int FakeUsbBus::cancelTransfer(libusb_transfer* transfer) {
    if (erase(m_pendingIn, transfer)) {
        complete(transfer, LIBUSB_TRANSFER_CANCELLED, 0);
        return 0;
    }
    if (std::count(m_hungOut.begin(), m_hungOut.end(), transfer))
        return 0;  // accepted, and never answered
    return LIBUSB_ERROR_NOT_FOUND;
}

}  // namespace TestSupport
