#pragma once

#include "reactive/Reactive.h"
#include "tools/Throttler.h"
#include "ui/hw-ui/LedState.h"
#include "viewer/DisplayTap.h"
#include "viewer/WebSocketServer.h"

#include <glibmm/main.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <vector>

class Dependencies;

namespace Viewer {

// The remote viewer as the program sees it: serves the viewer's page on one port and streams the
// screen's changed rectangles and the control board's LED colours to every browser there. A
// browser that joins gets hello, the whole screen and all LEDs; afterwards rectangles as they are
// flushed and LED changes at most once per 5 ms. The display does not exist yet when the service
// is made, so the tap is attached by a retry every 100 ms. While nobody watches no message is
// built. Main thread only.
class Service {
public:
    // Port 0 takes any free port. A port that cannot be bound throws Glib::Error.
    Service(std::uint16_t port, std::filesystem::path viewerDir, Dependencies& dependencies);
    ~Service();

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    Message hello() const;
    Message rectangle(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                      std::span<const std::uint8_t> pixels) const;
    Message wholeScreen() const;
    Message allLeds() const;
    Message changedLeds() const;
    // Hello and whole screen once the tap is attached, and in every case all LEDs last.
    std::vector<Message> everything() const;

    std::uint16_t port() const { return m_server.port(); }
    bool isDisplayAttached() const { return m_tap.isAttached(); }
    // The LED model whose colours the browsers show.
    Ui::Hw::LedState& ledState() { return m_ledState; }

private:
    void flushLeds();
    void onLedChanged(std::size_t index);
    bool attachDisplay();

    WebSocketServer m_server;
    DisplayTap m_tap;
    std::set<std::size_t> m_changedLeds;
    Tools::Throttler m_ledThrottler;
    sigc::connection m_attachRetry;
    Ui::Hw::LedState m_ledState;
    Reactive::Computations m_computations;
};

}  // namespace Viewer
