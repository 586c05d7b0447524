#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace Viewer {

// Sees every flush of the default LVGL display before its driver does: compares the flushed rows
// with a shadow copy of the whole screen, keeps the shadow current, and hands a changed area to
// the sink while somebody watches. The driver always gets the flush unchanged. LVGL's flush
// callback carries no pointer of ours, so at most one tap exists at a time. Main thread only.
class DisplayTap {
public:
    struct Rectangle {
        std::uint16_t x = 0;
        std::uint16_t y = 0;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        // `height` rows of `width` pixels, packed, in the display's own pixel layout.
        std::vector<std::uint8_t> pixels;
    };
    using Sink = std::function<void(const Rectangle&)>;
    using HasViewers = std::function<bool()>;

    DisplayTap(Sink sink, HasViewers hasViewers);
    ~DisplayTap();

    DisplayTap(const DisplayTap&) = delete;
    DisplayTap& operator=(const DisplayTap&) = delete;

    // Hooks the current default display; false while there is none.
    bool attach();
    bool isAttached() const;
    // Redraws and flushes the whole active screen at once, through the hook. Only while attached.
    void repaint();

    // The shadow, whole: `height` rows of `width` pixels.
    std::span<const std::uint8_t> screen() const;
    // As read at the last attach (0 before it; kept after the display is gone).
    std::uint16_t width() const;
    std::uint16_t height() const;
    std::uint8_t bytesPerPixel() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace Viewer
