/*
 * Takes screenshots and feeds screencast frames from a periodic timer on the main loop, driven by
 * keyboard keys, trigger files or direct calls. Requests for a screenshot only set a flag, which
 * the next pass of the timer turns into one picture, whereas a screencast toggle goes to the
 * recorder at once. Two directory monitors run beside the timer: one acts on trigger files, the
 * other only notes that input devices changed, so that the timer looks for a keyboard. Each
 * picture is rendered by LVGL into a buffer owned by the Image handle.
 */
#include "ui/touch-ui/screen/ScreenCapture.h"

#include <compose/widgets/CustomDrawingElement.h>

#include "reactive/Deferrer.h"
#include "tools/Log.h"
#include "tools/ScreenRecorder.h"
#include "ui/controller/Controller.h"
#include "ui/controller/DebugOverlayController.h"

#include <lvgl.h>

#include <giomm/init.h>
#include <glibmm/error.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Ui {
namespace {

constexpr unsigned kTickMilliseconds = 33;
constexpr int kEventDevices = 64;
// One input_event: a 16-byte time stamp, the 16-bit type and code, the 32-bit signed value.
constexpr std::size_t kEventBytes = 24;

// The bits are packed eight to a byte, lowest first: KEY_R is 19, so it is bit 3 of byte 2. The
// bit number must stay below 768, the size of the 96-byte array.
bool hasBit(const ScreenCapture::KeyBits& bits, unsigned bit) {
    return (bits[bit / 8] >> (bit % 8)) & 1;
}

}  // namespace

// LVGL allocates the snapshot buffers, so they must go back through its own destroy function and
// not through delete.
void ScreenCapture::DrawBufDelete::operator()(_lv_draw_buf_t* buffer) const {
    lv_draw_buf_destroy(buffer);
}

bool ScreenCapture::probeKeyBits(int fd, KeyBits& bits) {
    return ioctl(fd, EVIOCGBIT(EV_KEY, bits.size()), bits.data()) >= 0;
}

ScreenCapture::ScreenCapture(Dependencies& dependencies, fs::path inputDir, KeyBitsProbe probe)
    : m_dependencies(dependencies),
      m_recorder(dependencies.getScreenRecorder()),
      m_debugDir(dependencies.getDebugDir()),
      m_inputDir(std::move(inputDir)),
      m_probe(std::move(probe)) {
    Gio::init();  // idempotent; the wrappers need it before the first object
    std::error_code ignored;
    fs::create_directories(m_debugDir, ignored);  // the keys work without it
    // The debug directory is created before it is watched. The input watch in turn starts before
    // the first search, so that a keyboard appearing in between is still noted.
    setupTriggerMonitor();
    watchInputDevices();
    openKeyboardDevice();
    m_tickConnection = Glib::signal_timeout().connect(
        [this] {
            // Returning false would remove the timer for good. Starting from true keeps it running
            // even when a tick ends before it has assigned its result.
            bool keep = true;
            Tools::Log::guarded("Screen capture:", [&] { keep = onTick(); });
            return keep;
        },
        kTickMilliseconds);
}

ScreenCapture::~ScreenCapture() {
    // The timer and both monitors hold callbacks that capture this object, so they are stopped
    // here. A monitor is null when its setup failed.
    m_tickConnection.disconnect();
    closeKeyboardDevice();
    if (m_inputMonitor) {
        m_inputMonitor->cancel();
    }
    if (m_triggerMonitor) {
        m_triggerMonitor->cancel();
    }
}

void ScreenCapture::requestScreenshot() {
    // A plain flag without locking: set it on the main loop's thread, where the timer reads it.
    m_screenshotRequested = true;
}

void ScreenCapture::toggleRecording() {
    if (m_recorder) {
        m_recorder->toggle();
    }
}

void ScreenCapture::takeAndSaveScreenshot() {
    // Tested before grabbing, so no screen is rendered when nobody can take the picture.
    if (!m_recorder) {
        return;
    }
    if (Image image = grabScreen()) {
        m_recorder->saveScreenshot(image->data, int(image->header.w), int(image->header.h),
                                   int(image->header.stride));
    }
}

void ScreenCapture::captureRecordingFrame() {
    if (!m_recorder) {
        return;
    }
    if (Image image = grabScreen()) {
        // The stride goes along because a row may be longer in memory than width times four bytes.
        // The pixels are freed when this block ends, so the pointer is good only for the duration
        // of the call.
        m_recorder->pushVideoFrame(image->data, int(image->header.w), int(image->header.h),
                                   int(image->header.stride));
    }
}

ScreenCapture::Image ScreenCapture::grabScreen() {
    lv_obj_t* screen = lv_screen_active();
    if (!screen) {
        return nullptr;
    }
    // The picture shows the screen as it is now, not as the last refresh painted it.
    Compose::paintStaleCanvases();
    Image image(lv_snapshot_take(screen, LV_COLOR_FORMAT_ARGB8888));
    if (!image) {
        return nullptr;
    }
    lv_obj_t* top = lv_layer_top();
    // LVGL keeps the top layer apart from the active screen, so the first snapshot lacks it. An
    // empty layer is skipped to save a second rendering, and if its snapshot fails the screen is
    // returned without it.
    if (top && lv_obj_get_child_count(top) > 0) {
        if (Image layer{lv_snapshot_take(top, LV_COLOR_FORMAT_ARGB8888)}) {
            blendTopLayer(*image, *layer);
        }
    }
    return image;
}

void ScreenCapture::blendTopLayer(_lv_draw_buf_t& screen, const _lv_draw_buf_t& top) {
    const std::uint32_t width = std::min(screen.header.w, top.header.w);
    const std::uint32_t height = std::min(screen.header.h, top.header.h);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* s = screen.data + std::size_t(y) * screen.header.stride;
        const std::uint8_t* t = top.data + std::size_t(y) * top.header.stride;
        for (std::uint32_t x = 0; x < width; ++x, s += 4, t += 4) {
            // Byte 3 of a pixel is its alpha, bytes 0 to 2 are the colours. Alpha 0 keeps the
            // screen's byte and 255 replaces it; a screen byte of 100 under 200 at alpha 128 gives
            // (100 * 127 + 200 * 128) / 255 = 150.
            const unsigned a = t[3];
            for (int c = 0; c < 3; ++c) {
                s[c] = std::uint8_t((s[c] * (255u - a) + t[c] * a) / 255u);
            }
        }
    }
}

void ScreenCapture::setupTriggerMonitor() {
    try {
        m_triggerMonitor =
            Gio::File::create_for_path(m_debugDir.string())->monitor_directory(Gio::FILE_MONITOR_NONE);
        m_triggerMonitor->signal_changed().connect([this](const Glib::RefPtr<Gio::File>& file,
                                                          const Glib::RefPtr<Gio::File>& other,
                                                          Gio::FileMonitorEvent event) {
            Tools::Log::guarded("Screen capture:", [&] { onTriggerDirChanged(file, other, event); });
        });
    } catch (const Glib::Error& e) {
        m_triggerMonitor.reset();
        Tools::Log::warning("Cannot watch", m_debugDir.string(),
                            "- the trigger files will not be seen:", e.what().raw());
    }
}

void ScreenCapture::onTriggerDirChanged(const Glib::RefPtr<Gio::File>& file, const Glib::RefPtr<Gio::File>&,
                                        Gio::FileMonitorEvent) {
    // Every event is treated alike: deleting first makes one trigger act once, since the further
    // events of the same file find nothing to delete.
    if (!file) {
        return;
    }
    const std::string name = file->get_basename();
    if (name != "screenshot" && name != "record") {
        return;
    }
    std::error_code error;
    // The result is false both when the file is already gone and when it cannot be deleted.
    // Neither triggers anything, so a file that stays behind does not toggle the recording at
    // every event.
    if (!fs::remove(m_debugDir / name, error)) {
        return;
    }
    if (name == "screenshot") {
        m_screenshotRequested = true;
    } else {
        toggleRecording();
    }
}

void ScreenCapture::watchInputDevices() {
    try {
        m_inputMonitor =
            Gio::File::create_for_path(m_inputDir.string())->monitor_directory(Gio::FILE_MONITOR_NONE);
        m_inputMonitor->signal_changed().connect([this](const Glib::RefPtr<Gio::File>&,
                                                        const Glib::RefPtr<Gio::File>&,
                                                        Gio::FileMonitorEvent event) {
            // A new device node may become readable only when its permissions are set, after its
            // creation, so attribute changes count too. Only a flag is set here; the search runs
            // in pollKeyboard, and only while no keyboard is open.
            if (event == Gio::FILE_MONITOR_EVENT_CREATED ||
                event == Gio::FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) {
                m_inputDevicesChanged = true;
            }
        });
    } catch (const Glib::Error&) {
        m_inputMonitor.reset();
        Tools::Log::warning("Cannot watch", m_inputDir.string(),
                            "- a keyboard plugged in later will not be picked up");
    }
}

// Call it only while no keyboard is open, since a match overwrites the stored descriptor. Without
// a match the descriptor stays at -1.
void ScreenCapture::openKeyboardDevice() {
    for (int i = 0; i < kEventDevices; ++i) {
        const fs::path device = m_inputDir / ("event" + std::to_string(i));
        // Non-blocking, because the descriptor is later read on the main loop until it is empty; a
        // blocking read would freeze the screen.
        const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        KeyBits bits{};
        bool keyboard = false;
        // An exception from the probe counts as "no keyboard", so the descriptor is still closed
        // below. An empty probe finds no keyboard either.
        try {
            keyboard = m_probe && m_probe(fd, bits) && hasBit(bits, KEY_R) && hasBit(bits, KEY_P);
        } catch (...) {
            keyboard = false;
        }
        if (keyboard) {
            m_keyboardFd = fd;
            return;
        }
        close(fd);
    }
}

void ScreenCapture::closeKeyboardDevice() {
    if (m_keyboardFd >= 0) {
        close(m_keyboardFd);
        m_keyboardFd = -1;
    }
}

void ScreenCapture::pollKeyboard() {
    if (m_keyboardFd < 0) {
        if (m_inputDevicesChanged) {
            // Cleared before the search: a search that finds nothing is not repeated at every
            // tick, but waits for the next change in the directory.
            m_inputDevicesChanged = false;
            openKeyboardDevice();
        }
        return;
    }
    std::uint8_t record[kEventBytes];
    for (;;) {
        const ssize_t n = read(m_keyboardFd, record, sizeof record);
        // The usual way out is an empty queue, where the read fails with EAGAIN. The loop drains
        // all waiting events, so several key presses within one tick are all handled.
        if (n != ssize_t(sizeof record)) {
            if (n < 0 && (errno == ENODEV || errno == EIO)) {
                // Unplugged: let go of it, and look for a keyboard again at the next tick.
                closeKeyboardDevice();
                m_inputDevicesChanged = true;
            }
            return;
        }
        std::uint16_t type = 0;
        std::uint16_t code = 0;
        std::int32_t value = 0;
        // Copied out by offset, since the byte buffer need not be aligned for these types.
        // Pressing R yields type EV_KEY, code 19 and value 1.
        std::memcpy(&type, record + 16, sizeof type);
        std::memcpy(&code, record + 18, sizeof code);
        std::memcpy(&value, record + 20, sizeof value);
        // Presses only: releases (0) and auto-repeats (2) do nothing.
        if (type == EV_KEY && value == 1) {
            onKeyPressed(code);
        }
    }
}

void ScreenCapture::onKeyPressed(std::uint16_t code) {
    switch (code) {
        case KEY_P:
            m_screenshotRequested = true;
            break;
        case KEY_R:
            toggleRecording();
            break;
        case KEY_KPPLUS:
        case KEY_EQUAL:
        case KEY_KPMINUS:
        // The braces confine the local variables, which the jump to the default label could not
        // otherwise pass. The Deferrer lives until the end of the case and so spans the step.
        case KEY_MINUS: {
            Reactive::Deferrer scope;
            const int delta = (code == KEY_KPPLUS || code == KEY_EQUAL) ? 1 : -1;
            m_dependencies.getUiController()->getDebugOverlayController().stepSeries(delta);
            break;
        }
        default:
            break;
    }
}

bool ScreenCapture::onTick() {
    ++m_tickCount;
    // The keyboard comes first, so a P read in this tick gets its screenshot in the same tick.
    pollKeyboard();
    if (m_screenshotRequested) {
        // Cleared before the work, so that a screenshot which throws is not tried again at every
        // tick.
        m_screenshotRequested = false;
        takeAndSaveScreenshot();
    }
    // Every second tick of 33 ms makes a frame about every 66 ms, roughly 15 a second. The parity
    // stays regular when the unsigned counter wraps.
    if (m_recorder && m_recorder->isRecording() && m_tickCount % 2 == 0) {
        captureRecordingFrame();
    }
    return true;
}

}  // namespace Ui
