// The framebuffer display and its touch input: one multi-touch reader feeding five pointer
// devices, one per finger, or LVGL's evdev pointer as a fallback.
#pragma once

#include "compose/widgets/Modifiers.h"

#include <lv_multitouch.h>
#include <lvgl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Compose {

enum class Rotation : int32_t {
    ROTATION_0 = LV_DISPLAY_ROTATION_0,
    ROTATION_90 = LV_DISPLAY_ROTATION_90,
    ROTATION_180 = LV_DISPLAY_ROTATION_180,
    ROTATION_270 = LV_DISPLAY_ROTATION_270,
};

// Where the touch events come from: the first event device that reports absolute positions, or an
// already open descriptor (the window closes it) with its axis ranges.
struct TouchInput {
    struct Source {
        int fd = -1;
        std::optional<LvDrivers::MultiTouch::Calibration> calibration;
    };
    std::string probePattern = LvDrivers::MultiTouch::DEFAULT_PROBE_PATTERN;
    std::optional<Source> source;
};

class Window {
public:
    // A framebuffer that gives no output (missing, or a screen file without room on its disk) is one
    // Error line with the driver's reason; the window runs on without output.
    Window(Rect rect, Rotation rotation, std::string device, TouchInput input = {});
    // Adopts a display made elsewhere (a test display); the window never deletes it but on close.
    explicit Window(lv_display_t* display, TouchInput input = {});
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Deletes the display; a second call does nothing.
    void close();

    lv_display_t* display() const { return m_display; }
    lv_indev_t* fallbackInput() const { return m_fallbackInput; }
    const std::vector<lv_indev_t*>& touchInputs() const { return m_touchInputs; }

private:
    void connectInput(TouchInput input);

    lv_display_t* m_display = nullptr;
    lv_indev_t* m_fallbackInput = nullptr;
    std::vector<lv_indev_t*> m_touchInputs;
    std::function<void()> m_cleanup;
};

// The resolution of a framebuffer device; empty when it cannot be opened or queried.
std::optional<std::pair<int32_t, int32_t>> framebufferSize(const std::string& device);

}  // namespace Compose
