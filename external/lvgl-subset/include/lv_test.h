// Test hooks for every UI test: a headless display, manual ticks and pumping, synthetic fingers with
// the touch driver's data layout, and a text dump of the object tree.
#pragma once

#include "lvgl.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace LvTest {

// The driver data layout of the window's multi-touch pointer devices: other code recognises them by
// the tag and reads the tracking id and the number of touch points down.
constexpr uint32_t TOUCH_INPUT_TAG = 0x54494E44;

struct TouchDriverData {
    uint32_t tag;
    int32_t id;
    size_t* activeCount;
};

// A display of any size, rendering in partial mode into a full-screen ARGB8888 frame kept in memory
// (straight alpha, bytes B, G, R, A). Becomes the default display when it is the first one.
lv_display_t* createDisplay(int32_t width, int32_t height);
// The frame of a display made by createDisplay, or nullptr.
const uint8_t* framebuffer(lv_display_t* disp, uint32_t* stride = nullptr);
// Writes the frame as a PNG file; false on failure.
bool writePng(lv_display_t* disp, const std::string& path);
// Number of flush calls the display received so far.
size_t flushCount(lv_display_t* disp);
// The rectangles flushed since the display was made or the list was last cleared, in flush order
// (empty for a display not made by createDisplay).
const std::vector<lv_area_t>& flushedAreas(lv_display_t* disp);
void clearFlushedAreas(lv_display_t* disp);

// Advances the tick by `ms` and runs one timer-handler pass, `passes` times.
void pump(uint32_t ms = 16, int passes = 1);

// A synthetic pointer device. With a shared count it behaves like one finger of the touch screen:
// its driver data is a TouchDriverData with the tag, and the count holds the fingers down. Without
// touch it is a plain pointer (a mouse or the evdev fallback) whose driver data is null.
class Finger {
public:
    Finger(lv_display_t* disp, int32_t id, size_t* sharedCount = nullptr, bool touch = true);
    ~Finger();
    Finger(const Finger&) = delete;
    Finger& operator=(const Finger&) = delete;

    void press(int32_t x, int32_t y);
    void move(int32_t x, int32_t y);
    void release();
    // Press, pump, release, pump.
    void tap(int32_t x, int32_t y);
    lv_indev_t* indev() const { return m_indev; }
    bool pressed() const { return m_pressed; }

private:
    static void read(lv_indev_t* indev, lv_indev_data_t* data);
    TouchDriverData m_data;
    lv_indev_t* m_indev = nullptr;
    size_t* m_count;
    size_t m_ownCount = 0;
    lv_point_t m_point{0, 0};
    bool m_pressed = false;
};

// One line per object, children indented by two spaces:
//   <class> [x,y wxh] flags=... state=... bg=#RRGGBB/opa border=w#RRGGBB/opa text=#RRGGBB <class info>
//   <annotation>
// Flags listed: HIDDEN CLICKABLE CHECKABLE SCROLLABLE EVENT_BUBBLE FLOATING IGNORE_LAYOUT.
std::string dumpTree(lv_obj_t* root, const std::function<std::string(lv_obj_t*)>& annotate = {});

}  // namespace LvTest
