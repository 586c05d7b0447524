/*
 * Runs libusb on a GLib main context: its descriptors become IO sources and its next deadline
 * becomes a timer, and both lead to handleEventsNow, which lets the transfer callbacks run. A
 * LibUsb opens a device by product id, the device proxy claims an interface and hands its handle
 * over, and the interface proxy keeps one receive transfer pending and sends queued messages one
 * frame at a time. Devices and interfaces hold a bare pointer to the LibUsb's Impl, so the LibUsb
 * must outlive them. A broken link is reported once, through the lost signal.
 */
#include "usb/LibUsb.h"

#include "tools/Log.h"
#include "tools/Log.h"
#include "usb/LibUsbBackend.h"

#include <libusb-1.0/libusb.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <exception>
#include <iostream>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Usb {

using detail::libUsb;

namespace {
// A board that stops taking OUT transfers must not grow the queue without bound; the session
// reconnects and resends the whole state, so nothing that matters is lost by refusing.
constexpr std::size_t kMaxQueuedMessages = 1024;
// Bounds how long destroying an interface may block while its cancelled transfers finish. Each
// round waits up to 10 ms, so the limit can be overrun by about one step.
constexpr auto kDrainLimit = std::chrono::milliseconds(250);
constexpr long kDrainStepMicros = 10'000;

void printDiagnostic(const std::string& line) {
    std::cerr << line << std::flush;
}

// libusb cannot carry an exception through its callbacks.
using Tools::Log::guarded;
}  // namespace

namespace detail {

void debugLog(DeviceId productId, const char* text) {
    printDiagnostic(Tools::format("[usb-host dev=0x%04X] %s\n", static_cast<unsigned>(productId), text));
}

void debugLogRc(DeviceId productId, const char* step, int rc) {
    printDiagnostic(Tools::format("[usb-host dev=0x%04X] %s failed: %s (%d)\n",
                                  static_cast<unsigned>(productId), step, libusb_error_name(rc), rc));
}

// Events without POLLOUT, even none at all, are watched as input.
Glib::IOCondition createIoCondition(short pollEvents) {
    if (pollEvents & POLLOUT) {
        return (pollEvents & POLLIN) ? (Glib::IOCondition::IO_OUT | Glib::IOCondition::IO_IN)
                                     : Glib::IOCondition::IO_OUT;
    }
    return Glib::IOCondition::IO_IN;
}

// Rounds up so that the timer does not fire before the deadline: 1500 microseconds give 2 ms, and
// a single one gives 1 ms.
long timeoutToMilliseconds(const timeval& timeout) {
    return static_cast<long>(timeout.tv_sec) * 1000 + (static_cast<long>(timeout.tv_usec) + 999) / 1000;
}

// Picks the first setting with a bulk endpoint in both directions, preferring vendor-specific
// interfaces: the second pass, over all classes, runs only if the first finds nothing. A wanted
// interface number restricts both passes. Returns 0, or a negative libusb error with the endpoints
// left untouched.
int findBulkEndpoints(libusb_device* device, BulkEndpoints& endpoints,
                      std::optional<unsigned char> wantedInterface) {
    libusb_config_descriptor* config = nullptr;
    if (int rc = libUsb().getActiveConfigDescriptor(device, &config); rc < 0) {
        return rc;
    }
    auto pass = [&](bool vendorOnly) {
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface& interface = config->interface[i];
            for (int a = 0; a < interface.num_altsetting; ++a) {
                const libusb_interface_descriptor& setting = interface.altsetting[a];
                if (wantedInterface && *wantedInterface != setting.bInterfaceNumber)
                    continue;
                if (vendorOnly && setting.bInterfaceClass != LIBUSB_CLASS_VENDOR_SPEC)
                    continue;
                // Zero means "not found": endpoint 0 is the control endpoint, so no bulk endpoint
                // has that address. With several bulk endpoints in one direction, the last one
                // counts.
                std::uint8_t in = 0;
                std::uint8_t out = 0;
                for (int e = 0; e < setting.bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                    if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                        continue;
                    ((endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? in : out) = endpoint.bEndpointAddress;
                }
                if (in && out) {
                    endpoints = {
                        .interfaceNumber = setting.bInterfaceNumber, .inEndpoint = in, .outEndpoint = out};
                    return true;
                }
            }
        }
        return false;
    };
    const bool found = pass(true) || pass(false);
    // The endpoints have been copied out by now, so the descriptor can go whether or not a pair
    // was found.
    libUsb().freeConfigDescriptor(config);
    return found ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

}  // namespace detail

// A transfer whose cancellation did not complete within the drain: libusb may still write into its
// buffer and call it back, so it and its buffer live on until the context ends.
struct ParkedTransfer {
    libusb_transfer* transfer;
    std::shared_ptr<void> buffer;
};

struct LibUsb::Impl {
    explicit Impl(Glib::RefPtr<Glib::MainContext> mainContext);
    ~Impl();

    bool isDevicePresent(unsigned char bus, unsigned char address) const;
    void handleEventsFor(long microseconds);
    void park(libusb_transfer* transfer, std::shared_ptr<void> buffer);

    void addDescriptor(int fd, short events);
    void removeDescriptor(int fd);
    bool onReady();
    void handleEventsNow();
    void updateTimeout();

    static void onParkedCompleted(libusb_transfer* transfer);

    // Must stay declared before timeoutTimer: members are initialised in this order, and the
    // timer's constructor is given this one.
    Glib::RefPtr<Glib::MainContext> context;
    libusb_context* usb = nullptr;
    bool initialised = false;
    bool shuttingDown = false;
    Expiration timeoutTimer;
    std::unordered_map<int, Glib::RefPtr<Glib::IOSource>> sources;
    std::vector<ParkedTransfer> parked;
};

LibUsb::Impl::Impl(Glib::RefPtr<Glib::MainContext> mainContext)
    : context(std::move(mainContext)), timeoutTimer(context, [this] { handleEventsNow(); }) {
    // After a failure the object stays idle: initialised remains false, and event handling, device
    // listing and opening check it before they call libusb.
    if (int rc = libUsb().init(&usb); rc < 0) {
        usb = nullptr;
        printDiagnostic(Tools::format("[usb-host] libusb_init failed: %s (%d)\n", libusb_error_name(rc), rc));
        return;
    }
    initialised = true;
    // Registered before the existing descriptors are listed, so that one opened in between is not
    // missed. A descriptor reported twice merely has its source replaced.
    libUsb().setPollfdNotifiers(
        usb,
        [](int fd, short events, void* self) {
            guarded("USB descriptor watch failed:",
                    [&] { static_cast<Impl*>(self)->addDescriptor(fd, events); });
        },
        [](int fd, void* self) {
            guarded("USB descriptor watch failed:", [&] { static_cast<Impl*>(self)->removeDescriptor(fd); });
        },
        this);
    if (const libusb_pollfd** fds = libUsb().getPollfds(usb)) {
        for (const libusb_pollfd** p = fds; *p; ++p) {
            addDescriptor((*p)->fd, (*p)->events);
        }
        libUsb().freePollfds(fds);
    }
    updateTimeout();
}

// The order matters. Timer and sources go first, so the main loop can no longer call in; then the
// notifiers, so that libusb does not report the descriptors it closes on exit to an object being
// destroyed.
LibUsb::Impl::~Impl() {
    shuttingDown = true;
    timeoutTimer.cancel();
    for (auto& [fd, source] : sources) {
        source->destroy();
    }
    sources.clear();
    if (initialised) {
        libUsb().setPollfdNotifiers(usb, nullptr, nullptr, nullptr);
    }
    // Freed while the context still exists: their devices are closed, so libusb no longer holds
    // them, but freeing a transfer is a call into the library that the context's end invalidates.
    // Their buffers go after the context, the last moment anything could still write into them.
    for (ParkedTransfer& p : parked) {
        libUsb().freeTransfer(std::exchange(p.transfer, nullptr));
    }
    if (usb) {
        libUsb().exit(usb);
    }
    parked.clear();
}

void LibUsb::Impl::addDescriptor(int fd, short events) {
    auto source = Glib::IOSource::create(fd, detail::createIoCondition(events));
    source->connect([this](Glib::IOCondition) { return onReady(); });
    source->attach(context);
    // The map keeps one live source per descriptor. An old one is destroyed only after the new one
    // is attached, so the descriptor is not left unwatched.
    if (auto it = sources.find(fd); it != sources.end()) {
        it->second->destroy();
        it->second = std::move(source);
    } else {
        sources.emplace(fd, std::move(source));
    }
}

void LibUsb::Impl::removeDescriptor(int fd) {
    if (auto it = sources.find(fd); it != sources.end()) {
        // Erasing alone would not stop the watch: the main context holds its own reference to an
        // attached source until that is destroyed.
        it->second->destroy();
        sources.erase(it);
    }
}

// The result tells GLib whether to keep the source. An exception ends in guarded, so a failed
// round does not cost the watch.
bool LibUsb::Impl::onReady() {
    guarded("USB event handling failed:", [this] { handleEventsNow(); });
    return !shuttingDown;
}

// Does not wait: with a zero timeout libusb handles only what is ready. Handling events can change
// the next deadline, so the timer is set anew each time, also when the timer itself led here.
void LibUsb::Impl::handleEventsNow() {
    if (initialised) {
        timeval zero{0, 0};
        libUsb().handleEventsTimeoutCompleted(usb, &zero, nullptr);
    }
    updateTimeout();
}

void LibUsb::Impl::updateTimeout() {
    timeoutTimer.cancel();
    timeval next{};
    if (initialised && libUsb().getNextTimeout(usb, &next) > 0) {
        // A deadline that has already passed converts to 0, and a timer of 0 ms could fire on
        // every turn of the loop; 1 ms is the floor. Without a deadline the timer stays cancelled.
        const long millis = std::max(1L, detail::timeoutToMilliseconds(next));
        timeoutTimer.refresh(std::chrono::milliseconds(millis));
    }
}

// Looks for the bus and address in a freshly fetched device list, because an open handle alone
// does not tell whether the device is still plugged in. A failed listing counts as absent.
bool LibUsb::Impl::isDevicePresent(unsigned char bus, unsigned char address) const {
    if (!initialised) {
        return false;
    }
    libusb_device** list = nullptr;
    const long count = libUsb().getDeviceList(usb, &list);
    if (count < 0) {
        return false;
    }
    bool present = false;
    for (long i = 0; i < count && !present; ++i) {
        present = libUsb().getBusNumber(list[i]) == bus && libUsb().getDeviceAddress(list[i]) == address;
    }
    // The 1 also drops the reference the list holds on each device.
    libUsb().freeDeviceList(list, 1);
    return present;
}

// Unlike handleEventsNow this may block, up to the given time, and it leaves the timer alone. The
// time is split for timeval: 1,500,000 microseconds become 1 second and 500,000.
void LibUsb::Impl::handleEventsFor(long microseconds) {
    if (initialised) {
        timeval timeout{microseconds / 1'000'000, microseconds % 1'000'000};
        libUsb().handleEventsTimeout(usb, &timeout);
    }
}

// Redirects the callback from the interface, which is about to be destroyed, to this longer-lived
// object. Without that, a late completion would reach freed memory.
void LibUsb::Impl::park(libusb_transfer* transfer, std::shared_ptr<void> buffer) {
    transfer->user_data = this;
    transfer->callback = &Impl::onParkedCompleted;
    parked.push_back({transfer, std::move(buffer)});
}

// A late completion ends the parking: the buffer reference and the transfer are released here.
// Transfers that never complete wait for the destructor.
void LibUsb::Impl::onParkedCompleted(libusb_transfer* transfer) {
    auto* self = static_cast<Impl*>(transfer->user_data);
    auto it = std::find_if(self->parked.begin(), self->parked.end(),
                           [&](const ParkedTransfer& p) { return p.transfer == transfer; });
    if (it != self->parked.end()) {
        self->parked.erase(it);
        libUsb().freeTransfer(transfer);
    }
}

// ---------------------------------------------------------------------------------------------

struct UsbInterfaceProxy::Impl {
    // Sending works and a loss is reported only while Active. ShuttingDown, set by the destructor,
    // also keeps received data from being passed on.
    enum class Link { Active, Lost, ShuttingDown };

    Impl(LibUsb::Impl* libusb, DeviceId productId, libusb_device_handle* handle,
         detail::BulkEndpoints endpoints);
    ~Impl();

    bool startReceiving();
    bool send(Bytes bytes);
    void startNextTransfer();
    void markLost();
    bool isPresent() const;

    static void onReceiveCompleted(libusb_transfer* transfer);
    static void onTransmitCompleted(libusb_transfer* transfer);
    void receiveCompleted();
    void transmitCompleted(libusb_transfer* transfer);

    // Messages stay in the queue until the transfer that carries them completes. Meanwhile frame
    // holds the bytes libusb reads, so it must not change, and frameMessages tells how many
    // entries at the front of the queue it covers.
    struct TransmitState {
        std::deque<std::vector<std::uint8_t>> queue;
        std::shared_ptr<std::vector<std::uint8_t>> frame = std::make_shared<std::vector<std::uint8_t>>();
        libusb_transfer* transfer = nullptr;
        std::size_t frameMessages = 0;
    };

    LibUsb::Impl* libusb;
    DeviceId productId;
    Link link = Link::Active;
    libusb_device_handle* handle;
    detail::BulkEndpoints endpoints;
    // On the heap so that a transfer parked after shutdown can keep it alive.
    std::shared_ptr<std::array<std::uint8_t, kMaxInTransfer>> receiveBuffer =
        std::make_shared<std::array<std::uint8_t, kMaxInTransfer>>();
    libusb_transfer* receiveTransfer = nullptr;
    sigc::signal<void(Bytes)> receiveSignal;
    TransmitState tx;
    sigc::signal<void()> lostSignal;
};

UsbInterfaceProxy::Impl::Impl(LibUsb::Impl* libusbImpl, DeviceId product, libusb_device_handle* deviceHandle,
                              detail::BulkEndpoints bulk)
    : libusb(libusbImpl), productId(product), handle(deviceHandle), endpoints(bulk) {
    receiveBuffer->fill(0);
}

UsbInterfaceProxy::Impl::~Impl() {
    // Set before anything is cancelled, so that the callbacks run by the drain below neither
    // resubmit, nor emit data, nor report a loss.
    link = Link::ShuttingDown;
    if (receiveTransfer) {
        libUsb().cancelTransfer(receiveTransfer);
    }
    if (tx.transfer) {
        libUsb().cancelTransfer(tx.transfer);
    }
    // Cancelling is only a request; a transfer is over when its callback has run. The callbacks
    // set these pointers to null, which ends the loop early, usually well before the limit.
    const auto start = std::chrono::steady_clock::now();
    while ((receiveTransfer || tx.transfer) && std::chrono::steady_clock::now() - start < kDrainLimit) {
        libusb->handleEventsFor(kDrainStepMicros);
    }
    if (receiveTransfer) {
        libusb->park(std::exchange(receiveTransfer, nullptr), receiveBuffer);
    }
    if (tx.transfer) {
        libusb->park(std::exchange(tx.transfer, nullptr), tx.frame);
    }
    // Only now, with each transfer completed or parked, are the interface released and the handle
    // closed.
    if (handle) {
        libUsb().releaseInterface(handle, endpoints.interfaceNumber);
        libUsb().close(std::exchange(handle, nullptr));
    }
    tx.queue.clear();
    tx.frameMessages = 0;
}

// The state changes before the signal goes out, so a handler that leads back here does not cause a
// second report.
void UsbInterfaceProxy::Impl::markLost() {
    if (link == Link::Active) {
        link = Link::Lost;
        lostSignal.emit();
    }
}

bool UsbInterfaceProxy::Impl::isPresent() const {
    if (!handle) {
        return false;
    }
    libusb_device* device = libUsb().getDevice(handle);
    return libusb->isDevicePresent(libUsb().getBusNumber(device), libUsb().getDeviceAddress(device));
}

// Submits the single receive transfer, and refuses if one is already pending. Its timeout of 0
// means none: it stays pending until the board sends something or the transfer fails or is
// cancelled.
bool UsbInterfaceProxy::Impl::startReceiving() {
    if (!handle || !endpoints.inEndpoint || receiveTransfer) {
        return false;
    }
    libusb_transfer* transfer = libUsb().allocTransfer(0);
    if (!transfer) {
        return false;
    }
    libusb_fill_bulk_transfer(transfer, handle, endpoints.inEndpoint, receiveBuffer->data(),
                              static_cast<int>(receiveBuffer->size()), &Impl::onReceiveCompleted, this, 0);
    if (int rc = libUsb().submitTransfer(transfer); rc < 0) {
        detail::debugLogRc(productId, "libusb_submit_transfer(rx)", rc);
        libUsb().freeTransfer(transfer);
        return false;
    }
    // Stored only once the submit has succeeded, because the destructor waits for the callback of
    // whatever is stored here.
    receiveTransfer = transfer;
    return true;
}

void UsbInterfaceProxy::Impl::onReceiveCompleted(libusb_transfer* transfer) {
    auto* self = static_cast<Impl*>(transfer->user_data);
    if (self && self->receiveTransfer == transfer) {
        guarded("USB receive failed:", [self] { self->receiveCompleted(); });
    }
}

// Passes the data on and then submits the same transfer again. The handlers run before that, since
// the next data lands in the same buffer. Any status other than completed, such as an error or a
// cancellation, ends receiving.
void UsbInterfaceProxy::Impl::receiveCompleted() {
    libusb_transfer* transfer = receiveTransfer;
    if (transfer->status == LIBUSB_TRANSFER_COMPLETED) {
        if (transfer->actual_length > 0 && link != Link::ShuttingDown) {
            receiveSignal.emit(
                Bytes(receiveBuffer->data(), static_cast<std::size_t>(transfer->actual_length)));
        }
        // An empty transfer is resubmitted without a signal. A link that the sending side has
        // marked lost also goes on receiving.
        if (link != Link::ShuttingDown && handle && libUsb().submitTransfer(transfer) >= 0) {
            return;
        }
        receiveTransfer = nullptr;
        libUsb().freeTransfer(transfer);
        // A link that cannot receive any more is as good as lost: report it so that the session
        // reconnects instead of keeping a deaf link.
        markLost();
        return;
    }
    receiveTransfer = nullptr;
    libUsb().freeTransfer(transfer);
    markLost();
}

// True means that the message was queued, not that the board has it.
bool UsbInterfaceProxy::Impl::send(Bytes bytes) {
    if (!handle || link != Link::Active || bytes.empty()) {
        return false;
    }
    // Messages in flight count too, as they leave the queue only on completion. With 1024 waiting,
    // the next one is refused and the link is given up.
    if (tx.queue.size() >= kMaxQueuedMessages) {
        markLost();
        return false;
    }
    tx.queue.emplace_back(bytes.begin(), bytes.end());
    startNextTransfer();
    return true;
}

// One transfer at a time. Both send and a completed transfer call this; while a transfer is out it
// returns at once, messages gather in the queue, and a later frame can carry several of them.
void UsbInterfaceProxy::Impl::startNextTransfer() {
    if (tx.transfer || !handle || !endpoints.outEndpoint || tx.queue.empty() || link != Link::Active) {
        return;
    }
    tx.frameMessages = packFrame(tx.queue, *tx.frame);
    libusb_transfer* transfer = libUsb().allocTransfer(0);
    // Here and after a refused submit the queue is left as it is. Marking the link lost stops
    // further sending, so those messages are not tried again on this link.
    if (!transfer) {
        tx.frame->clear();
        tx.frameMessages = 0;
        markLost();
        return;
    }
    libusb_fill_bulk_transfer(transfer, handle, endpoints.outEndpoint, tx.frame->data(),
                              static_cast<int>(tx.frame->size()), &Impl::onTransmitCompleted, this, 0);
    if (int rc = libUsb().submitTransfer(transfer); rc < 0) {
        detail::debugLogRc(productId, "libusb_submit_transfer(tx)", rc);
        libUsb().freeTransfer(transfer);
        tx.frame->clear();
        tx.frameMessages = 0;
        markLost();
        return;
    }
    tx.transfer = transfer;
}

void UsbInterfaceProxy::Impl::onTransmitCompleted(libusb_transfer* transfer) {
    auto* self = static_cast<Impl*>(transfer->user_data);
    if (self && self->tx.transfer == transfer) {
        guarded("USB transmit failed:", [self, transfer] { self->transmitCompleted(transfer); });
    }
}

void UsbInterfaceProxy::Impl::transmitCompleted(libusb_transfer* transfer) {
    const bool completed = transfer->status == LIBUSB_TRANSFER_COMPLETED;
    // Cleared before anything else, because startNextTransfer does nothing while a transfer is
    // recorded.
    tx.transfer = nullptr;
    libUsb().freeTransfer(transfer);
    if (completed) {
        // Messages added meanwhile joined at the back, so the sent ones are still in front. If the
        // frame carried 3 of 5, the first 3 go and 2 remain for the next frame.
        const auto sent = std::min(tx.frameMessages, tx.queue.size());
        tx.queue.erase(tx.queue.begin(), tx.queue.begin() + static_cast<std::ptrdiff_t>(sent));
        tx.frame->clear();
        tx.frameMessages = 0;
        if (link != Link::ShuttingDown) {
            startNextTransfer();
        }
        return;
    }
    tx.frame->clear();
    tx.frameMessages = 0;
    markLost();
}

// The special members are defined where Impl is complete, which destroying it through unique_ptr
// needs. A moved-from proxy has no Impl and answers with empty connections and false. Assigning
// over a live proxy destroys its Impl, with the wait for cancelled transfers.
UsbInterfaceProxy::UsbInterfaceProxy(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
UsbInterfaceProxy::UsbInterfaceProxy(UsbInterfaceProxy&&) noexcept = default;
UsbInterfaceProxy& UsbInterfaceProxy::operator=(UsbInterfaceProxy&&) noexcept = default;
UsbInterfaceProxy::~UsbInterfaceProxy() = default;

sigc::connection UsbInterfaceProxy::receive(const std::function<void(Bytes)>& handler) {
    return m_impl ? m_impl->receiveSignal.connect(handler) : sigc::connection{};
}

sigc::connection UsbInterfaceProxy::lost(const std::function<void()>& handler) {
    return m_impl ? m_impl->lostSignal.connect(handler) : sigc::connection{};
}

bool UsbInterfaceProxy::isPresent() const {
    return m_impl && m_impl->isPresent();
}

bool UsbInterfaceProxy::send(Bytes bytes) {
    return m_impl && m_impl->send(bytes);
}

// ---------------------------------------------------------------------------------------------

struct UsbDeviceProxy::Impl {
    Impl(LibUsb::Impl* libusbImpl, DeviceId product, libusb_device_handle* deviceHandle)
        : libusb(libusbImpl), productId(product), handle(deviceHandle) {}
    // Closes the handle only if getInterface has not passed it on.
    ~Impl() { closeHandle(); }

    void closeHandle() {
        if (handle) {
            libUsb().close(std::exchange(handle, nullptr));
        }
    }

    std::optional<UsbInterfaceProxy> getInterface(std::optional<unsigned char> wantedInterface);

    LibUsb::Impl* libusb;
    DeviceId productId;
    libusb_device_handle* handle;
};

// Yields at most one interface. If no endpoints match or the claim fails, the handle stays here
// and another interface can be tried; once the claim succeeds the handle is gone, and later calls
// return nothing.
std::optional<UsbInterfaceProxy> UsbDeviceProxy::Impl::getInterface(
    std::optional<unsigned char> wantedInterface) {
    if (!handle) {
        return std::nullopt;
    }
    detail::BulkEndpoints endpoints;
    if (int rc = detail::findBulkEndpoints(libUsb().getDevice(handle), endpoints, wantedInterface); rc < 0) {
        detail::debugLogRc(productId, "findBulkEndpoints", rc);
        return std::nullopt;
    }
    // Has to precede the claim, which would fail as busy while a kernel driver holds the
    // interface. Platforms without this feature return an error here; the claim alone decides.
    libUsb().setAutoDetachKernelDriver(handle, 1);
    if (int rc = libUsb().claimInterface(handle, endpoints.interfaceNumber); rc < 0) {
        detail::debugLogRc(productId, "libusb_claim_interface", rc);
        return std::nullopt;
    }
    auto impl = std::make_unique<UsbInterfaceProxy::Impl>(libusb, productId, handle, endpoints);
    // From here the interface owns the handle, also when it fails to start and closes it.
    handle = nullptr;
    // On failure, leaving the function destroys impl, which releases the interface and closes the
    // handle.
    if (!impl->startReceiving()) {
        detail::debugLog(productId, "rx start failed after claim, disconnecting");
        return std::nullopt;
    }
    return UsbInterfaceProxy(std::move(impl));
}

UsbDeviceProxy::UsbDeviceProxy(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
UsbDeviceProxy::UsbDeviceProxy(UsbDeviceProxy&&) noexcept = default;
UsbDeviceProxy& UsbDeviceProxy::operator=(UsbDeviceProxy&&) noexcept = default;
UsbDeviceProxy::~UsbDeviceProxy() = default;

std::optional<UsbInterfaceProxy> UsbDeviceProxy::getInterface(std::optional<unsigned char> wantedInterface) {
    return m_impl ? m_impl->getInterface(wantedInterface) : std::nullopt;
}

// ---------------------------------------------------------------------------------------------

LibUsb::LibUsb(Glib::RefPtr<Glib::MainContext> context)
    : m_impl(std::make_unique<Impl>(std::move(context))) {}
// Moving passes on only the pointer. The Impl keeps its address, which libusb's notifiers, the
// main loop's sources and open proxies rely on.
LibUsb::LibUsb(LibUsb&&) noexcept = default;
LibUsb& LibUsb::operator=(LibUsb&&) noexcept = default;
LibUsb::~LibUsb() = default;

// Opens the first device found with this vendor and product id. A libusb that failed to start and
// a device that is absent or cannot be opened look the same to the caller, and neither is logged
// here.
std::optional<UsbDeviceProxy> LibUsb::getDevice(DeviceId productId) {
    if (!m_impl || !m_impl->initialised) {
        return std::nullopt;
    }
    libusb_device_handle* handle = libUsb().openDeviceWithVidPid(m_impl->usb, kVendorId, productId);
    if (!handle) {
        return std::nullopt;
    }
    return UsbDeviceProxy(std::make_unique<UsbDeviceProxy::Impl>(m_impl.get(), productId, handle));
}

}  // namespace Usb
