// Starts LVGL on the window and drives it from the GLib main loop every 16 ms. Each tick opens one
// reactive deferral scope that the display closes when it starts to refresh, so every write of a
// pass (input handlers, timers, callbacks) propagates once, right before the frame is drawn.
#pragma once

#include "compose/widgets/Window.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Compose {

class Application {
public:
    Application(Rect rect, Rotation rotation, std::string device, TouchInput input = {});

    // Builds the user interface as a computation and runs until no display is left. The teardown
    // that follows leaves a deferral scope open for the rest of the process.
    void runBlocking(const std::function<void(Window&)>& build) const;

    // One tick with the elapsed milliseconds given: advance LVGL's clock, open the tick's scope, run
    // the timer handler, close the scope if the refresh did not.
    static void tick(uint32_t elapsedMs);
    // The refresh-start scope close and the scrollbar-only theme on a display.
    static void attachDisplay(lv_display_t* display);

private:
    Rect m_rect;
    Rotation m_rotation;
    std::string m_device;
    TouchInput m_input;
};

}  // namespace Compose
