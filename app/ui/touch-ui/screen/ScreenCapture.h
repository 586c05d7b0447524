#pragma once

#include "Dependencies.h"

#include <giomm/file.h>
#include <giomm/filemonitor.h>
#include <sigc++/connection.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

struct _lv_draw_buf_t;

namespace Ui {

// The developer's trigger for screenshots and screencasts of the touch screen, on the main loop.
// Keys of a USB keyboard (P: screenshot, R: screencast on/off, "=" or keypad plus and "-" or keypad
// minus: step the reference-image series) and the trigger files "screenshot" and "record" dropped
// into the debug directory, each deleted when acted upon. Every 33 ms it reads the keyboard, takes a
// requested screenshot and, on every second tick while a screencast runs, hands it a frame. The image
// is the active screen with the top layer (dialogs, overlays) blended in.
class ScreenCapture {
public:
    // The key capability bits of an open event device (EVIOCGBIT for EV_KEY); false when the device
    // cannot tell.
    using KeyBits = std::array<unsigned char, 96>;
    using KeyBitsProbe = std::function<bool(int fd, KeyBits& bits)>;
    static bool probeKeyBits(int fd, KeyBits& bits);

    // Keyboards are looked for as "<inputDir>/event0" ... "event63": the first that has both R and P.
    explicit ScreenCapture(Dependencies& dependencies, std::filesystem::path inputDir = "/dev/input",
                           KeyBitsProbe probe = probeKeyBits);
    ~ScreenCapture();

    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // Taken at the next tick; several requests before it give one screenshot.
    void requestScreenshot();
    void toggleRecording();
    void takeAndSaveScreenshot();
    void captureRecordingFrame();

    // The active screen rendered in ARGB8888 with the top layer blended in; null when there is no
    // screen or it cannot be rendered.
    struct DrawBufDelete {
        void operator()(_lv_draw_buf_t* buffer) const;
    };
    using Image = std::unique_ptr<_lv_draw_buf_t, DrawBufDelete>;
    static Image grabScreen();
    // Blends the straight-alpha top layer over the screen's colour bytes where both exist; the screen's
    // alpha bytes stay as they are.
    static void blendTopLayer(_lv_draw_buf_t& screen, const _lv_draw_buf_t& top);

private:
    void setupTriggerMonitor();
    void onTriggerDirChanged(const Glib::RefPtr<Gio::File>& file, const Glib::RefPtr<Gio::File>& other,
                             Gio::FileMonitorEvent event);
    void watchInputDevices();
    void openKeyboardDevice();
    void closeKeyboardDevice();
    void pollKeyboard();
    void onKeyPressed(std::uint16_t code);
    bool onTick();

    Dependencies& m_dependencies;
    // Null when the graph has none: screenshots and screencasts are then not available.
    Tools::ScreenRecorder* m_recorder;
    std::filesystem::path m_debugDir;
    std::filesystem::path m_inputDir;
    KeyBitsProbe m_probe;
    bool m_screenshotRequested = false;
    std::uint32_t m_tickCount = 0;
    sigc::connection m_tickConnection;
    Glib::RefPtr<Gio::FileMonitor> m_triggerMonitor;
    int m_keyboardFd = -1;
    bool m_inputDevicesChanged = false;
    Glib::RefPtr<Gio::FileMonitor> m_inputMonitor;
};

}  // namespace Ui
