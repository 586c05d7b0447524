/*
 * Binds an LVGL display to touch input, either creating the display on a framebuffer device or
 * adopting one passed in. Both constructors end in connectInput, which needs m_display already set
 * because the input devices are attached to it. Touch comes from a caller's descriptor or a probed
 * device, and m_cleanup keeps its reader alive until the destructor runs.
 */
#include "compose/widgets/Window.h"

#include <tools/Log.h>

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

namespace Compose {

Window::Window(Rect rect, Rotation rotation, std::string device, TouchInput input) {
    m_display = lv_linux_fbdev_create();
    lv_linux_fbdev_set_file(m_display, device.c_str());
    lv_display_set_offset(m_display, rect.x, rect.y);
    lv_display_set_resolution(m_display, rect.width, rect.height);
    // The cast carries the number over unchanged, so Rotation's values must match those of
    // lv_display_rotation_t.
    lv_display_set_rotation(m_display, lv_display_rotation_t(rotation));
    // The driver only keeps the reason; the window runs on without output, as without a screen.
    if (const char* error = lv_linux_fbdev_get_error(m_display); error && *error) {
        Tools::Log::error("No screen output:", error);
    }
    connectInput(std::move(input));
}

Window::Window(lv_display_t* display, TouchInput input) : m_display(display) {
    connectInput(std::move(input));
}

// A supplied source leaves path empty, so it has no evdev fallback; a probed device has one, even
// when openDevice returns a negative descriptor.
void Window::connectInput(TouchInput input) {
    std::optional<std::string> path;
    int fd = -1;
    std::optional<LvDrivers::MultiTouch::Calibration> calibration;
    bool calibrate = false;
    if (input.source) {
        fd = input.source->fd;
        calibration = input.source->calibration;
    } else {
        path = LvDrivers::MultiTouch::probe(input.probePattern);
        if (!path) {
            m_cleanup = [] {};
            return;  // no touch screen: the window runs without pointer input
        }
        fd = LvDrivers::MultiTouch::openDevice(*path);
        calibrate = true;
    }
    std::unique_ptr<LvDrivers::MultiTouch> reader;
    if (fd >= 0) {
        reader = std::make_unique<LvDrivers::MultiTouch>(fd, m_display, true);
        if (calibrate) {
            reader->calibrateFromDevice();
        } else {
            reader->setCalibration(calibration);
        }
        m_touchInputs = reader->indevs();
    }
    if (m_touchInputs.empty()) {
        // Drops the reader that yielded no input devices before the same path is opened through
        // evdev.
        reader.reset();
        if (path) {
            m_fallbackInput = lv_evdev_create(LV_INDEV_TYPE_POINTER, path->c_str());
            if (m_fallbackInput) {
                lv_indev_set_display(m_fallbackInput, m_display);
            }
        }
    }
    std::shared_ptr<LvDrivers::MultiTouch> owned(std::move(reader));
    // The shared_ptr keeps this closure copyable, which a captured unique_ptr would not; it may
    // hold null, and resetting that does nothing.
    m_cleanup = [owned]() mutable { owned.reset(); };
}

Window::~Window() {
    if (m_cleanup) {
        m_cleanup();
    }
}

void Window::close() {
    // Clearing the pointer makes a second call do nothing.
    if (m_display) {
        lv_display_delete(m_display);
        m_display = nullptr;
    }
}

// Returns the visible resolution in pixels, or nullopt when the device cannot be opened or the
// query fails.
std::optional<std::pair<int32_t, int32_t>> framebufferSize(const std::string& device) {
    int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    fb_var_screeninfo info{};
    std::optional<std::pair<int32_t, int32_t>> size;
    if (ioctl(fd, FBIOGET_VSCREENINFO, &info) == 0) {
        size = std::make_pair(int32_t(info.xres), int32_t(info.yres));
    }
    ::close(fd);
    return size;
}

}  // namespace Compose
