/*
 * Joins the display tap and the LED model to the server that streams to browsers. Rectangles go
 * from the tap straight to a broadcast; LED changes gather in m_changedLeds until the throttler
 * runs flushLeds. A client in need of the full state gets what everything() builds when the server
 * asks for it. A timer calls attachDisplay until the tap is attached.
 */
#include "viewer/Service.h"

#include "tools/Log.h"
#include "viewer/Messages.h"

#include <glibmm/main.h>

namespace Viewer {

namespace {
constexpr auto kLedPeriod = std::chrono::milliseconds(5);
constexpr unsigned kAttachRetryMs = 100;

LedColor toRgb(Ui::Hw::LedState::Color color) {
    return {.red = color.red, .green = color.green, .blue = color.blue};
}
}  // namespace

// The callbacks capture this and reach other members. m_ledState is declared after the server, the
// set and the throttler that its callback uses, so it is built after them and destroyed before
// them.
Service::Service(std::uint16_t port, std::filesystem::path viewerDir, Dependencies& dependencies)
    : m_server(port, std::move(viewerDir)),
      m_tap(
          [this](const DisplayTap::Rectangle& r) {
              m_server.broadcast(rectangle(r.x, r.y, r.width, r.height, r.pixels));
          },
          [this] { return m_server.hasClients(); }),
      m_ledThrottler(kLedPeriod),
      m_ledState(dependencies,
                 [this](unsigned long index, Ui::Hw::LedState::Color) { onLedChanged(index); }) {
    m_server.onStateNeeded([this] { return everything(); });
    // The browser's board follows the same controller state as the real one.
    m_ledState.observe(m_computations);
    m_attachRetry = Glib::signal_timeout().connect(
        [this] {
            // Stays true if attachDisplay throws, so the next tick tries again.
            bool keepTrying = true;
            Tools::Log::guarded("Viewer could not attach to the display:",
                                [&] { keepTrying = attachDisplay(); });
            // The second test ends the timer when the tap did attach but a later step threw.
            return keepTrying && !m_tap.isAttached();
        },
        kAttachRetryMs);
}

Service::~Service() {
    // The timer's callback holds a bare this, and a sigc::connection does not disconnect itself
    // when destroyed.
    m_attachRetry.disconnect();
}

Message Service::hello() const {
    return helloMessage(m_tap.width(), m_tap.height(), m_tap.bytesPerPixel());
}

Message Service::rectangle(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                           std::span<const std::uint8_t> pixels) const {
    return rectangleMessage(x, y, width, height, pixels);
}

Message Service::wholeScreen() const {
    return rectangle(0, 0, m_tap.width(), m_tap.height(), m_tap.screen());
}

Message Service::allLeds() const {
    return ledsMessage(m_ledState.size(), [this](const auto& add) {
        m_ledState.forEachLed(
            [&](unsigned long index, Ui::Hw::LedState::Color color) { add(index, toRgb(color)); });
    });
}

// The set holds indexes only and colours are read here, so an LED that changed three times is sent
// once, with its latest colour.
Message Service::changedLeds() const {
    return ledsMessage(m_changedLeds.size(), [this](const auto& add) {
        for (std::size_t index : m_changedLeds) {
            add(index, toRgb(m_ledState.at(index)));
        }
    });
}

std::vector<Message> Service::everything() const {
    std::vector<Message> messages;
    if (m_tap.isAttached()) {
        messages.push_back(hello());
        messages.push_back(wholeScreen());
    }
    messages.push_back(allLeds());
    return messages;
}

void Service::flushLeds() {
    // The set is cleared after the broadcast, because changedLeds reads it.
    m_server.broadcast(changedLeds());
    m_changedLeds.clear();
}

void Service::onLedChanged(std::size_t index) {
    // A change nobody sees can be dropped: a browser that joins later gets all LEDs.
    if (!m_server.hasClients()) {
        return;
    }
    m_changedLeds.insert(index);
    m_ledThrottler.doTask([this] { flushLeds(); });
}

bool Service::attachDisplay() {
    if (m_tap.attach()) {
        // Browsers that joined before the display existed got LEDs only, so they are sent the full
        // state again.
        m_server.resyncAll();
        m_tap.repaint();
    }
    // True asks the timer for another try.
    return !m_tap.isAttached();
}

}  // namespace Viewer
