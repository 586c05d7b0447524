/*
 * Puts a hook in front of the default LVGL display's flush callback and mirrors the screen in
 * memory. attach saves the driver's callback and installs flushHook, which finds the tap through
 * s_tap, lets tapFlush compare the pixels with the shadow, and then calls the driver. Changed
 * areas go to the sink if there are viewers. The destructor puts the driver's callback back before
 * the shared pointer is cleared.
 */
#include "viewer/DisplayTap.h"

#include "contract/Contract.h"
#include "tools/Log.h"
#include "tools/Log.h"

#include <lvgl.h>

#include <algorithm>
#include <cstring>

namespace Viewer {

struct DisplayTap::State {
    Sink m_sink;
    HasViewers m_hasViewers;
    lv_display_t* m_display = nullptr;
    lv_display_flush_cb_t m_driverFlush = nullptr;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    std::uint8_t m_bytesPerPixel = 0;
    // Bytes in one shadow row, without padding; the shadow holds m_stride * m_height bytes.
    std::size_t m_stride = 0;
    std::vector<std::uint8_t> m_shadow;
};

namespace {

// Set by the constructor and cleared by the destructor; the static callbacks have no other way to
// the state.
DisplayTap::State* s_tap = nullptr;

// Compares and reports one flushed area. The area is clipped to the shadow: a flush beyond the
// size read at attach (a later resolution change, a driver's own overdraw) must never read or
// write outside either buffer.
void tapFlush(DisplayTap::State& tap, lv_display_t* disp, const lv_area_t& area, const std::uint8_t* pixels) {
    const std::size_t bpp = tap.m_bytesPerPixel;
    // Kept unclipped, because it gives the row length of a partial buffer. On a screen 320 wide,
    // an area from x 300 to 339 is clipped to 20 pixels, but its rows in the buffer are still 40
    // pixels apart.
    const std::int32_t areaWidth = lv_area_get_width(&area);
    const std::int32_t x1 = std::max<std::int32_t>(area.x1, 0);
    const std::int32_t y1 = std::max<std::int32_t>(area.y1, 0);
    const std::int32_t x2 = std::min<std::int32_t>(area.x2, std::int32_t(tap.m_width) - 1);
    const std::int32_t y2 = std::min<std::int32_t>(area.y2, std::int32_t(tap.m_height) - 1);
    if (!pixels || bpp == 0 || x1 > x2 || y1 > y2 || areaWidth <= 0) {
        return;
    }
    const std::size_t width = std::size_t(x2 - x1 + 1);
    const std::size_t height = std::size_t(y2 - y1 + 1);
    const std::size_t rowBytes = width * bpp;

    // Partial mode hands a buffer of the flushed area only; direct and full modes a whole screen.
    const std::uint8_t* firstRow;
    std::size_t rowStep;
    if (lv_display_get_render_mode(disp) == LV_DISPLAY_RENDER_MODE_PARTIAL) {
        rowStep = std::size_t(areaWidth) * bpp;
        // Skips the rows and columns clipped off at the top and left: with area.y1 = -2, y1 is 0
        // and reading starts two rows into the buffer.
        firstRow = pixels + std::size_t(y1 - area.y1) * rowStep + std::size_t(x1 - area.x1) * bpp;
    } else {
        rowStep = tap.m_stride;
        firstRow = pixels + std::size_t(y1) * tap.m_stride + std::size_t(x1) * bpp;
    }

    bool changed = false;
    // Runs through all rows even after a difference is found, and whether or not anybody watches,
    // so that screen() is current for a viewer who comes later.
    for (std::size_t row = 0; row < height; ++row) {
        const std::uint8_t* source = firstRow + row * rowStep;
        std::uint8_t* shadow =
            tap.m_shadow.data() + (std::size_t(y1) + row) * tap.m_stride + std::size_t(x1) * bpp;
        if (std::memcmp(source, shadow, rowBytes) != 0) {
            std::memcpy(shadow, source, rowBytes);
            changed = true;
        }
    }
    if (!changed || !tap.m_hasViewers()) {
        return;
    }
    DisplayTap::Rectangle rectangle{.x = std::uint16_t(x1),
                                    .y = std::uint16_t(y1),
                                    .width = std::uint16_t(width),
                                    .height = std::uint16_t(height),
                                    .pixels = {}};
    // The rectangle covers the whole clipped area, including rows that did not change, with the
    // gaps between source rows removed.
    rectangle.pixels.resize(rowBytes * height);
    for (std::size_t row = 0; row < height; ++row) {
        std::memcpy(rectangle.pixels.data() + row * rowBytes, firstRow + row * rowStep, rowBytes);
    }
    tap.m_sink(rectangle);
}

void flushHook(lv_display_t* disp, const lv_area_t* area, std::uint8_t* pixels) {
    DisplayTap::State* tap = s_tap;
    // LVGL waits for flush_ready before it uses the buffer again, so this path has to report it in
    // the driver's place.
    if (!tap || tap->m_display != disp) {
        // Cannot happen while the tap restores the driver's callback whenever it lets go.
        lv_display_flush_ready(disp);
        return;
    }
    if (area) {
        // The pixels are read before the driver runs: once it reports the flush as done, LVGL may
        // draw into the same buffer again.
        Tools::Log::guarded("Viewer display tap failed:", [&] { tapFlush(*tap, disp, *area, pixels); });
    }
    // Last and in every case: the screen must never wait for the viewer.
    tap->m_driverFlush(disp, area, pixels);
}

// Forgetting the display keeps the destructor from touching a deleted one and lets attach be
// called again. The size and the shadow stay as they were.
void onDisplayDelete(lv_event_t*) {
    if (s_tap) {
        s_tap->m_display = nullptr;
    }
}

}  // namespace

DisplayTap::DisplayTap(Sink sink, HasViewers hasViewers) : m_state(std::make_unique<State>()) {
    TAVREL_CHECK(!s_tap && "only one DisplayTap at a time");
    m_state->m_sink = std::move(sink);
    m_state->m_hasViewers = std::move(hasViewers);
    s_tap = m_state.get();
}

DisplayTap::~DisplayTap() {
    if (m_state->m_display) {
        lv_display_set_flush_cb(m_state->m_display, m_state->m_driverFlush);
        // The user data must match the nullptr given in attach, or the callback would not be
        // found.
        lv_display_remove_event_cb_with_user_data(m_state->m_display, onDisplayDelete, nullptr);
    }
    s_tap = nullptr;
}

bool DisplayTap::attach() {
    TAVREL_CHECK(!m_state->m_display && "attaching twice would make the tap call itself");
    lv_display_t* disp = lv_display_get_default();
    if (!disp) {
        return false;
    }
    State& s = *m_state;
    s.m_display = disp;
    s.m_driverFlush = lv_display_get_flush_cb(disp);
    s.m_bytesPerPixel = std::uint8_t(lv_color_format_get_size(lv_display_get_color_format(disp)));
    s.m_width = std::uint16_t(lv_display_get_horizontal_resolution(disp));
    s.m_height = std::uint16_t(lv_display_get_vertical_resolution(disp));
    // For example, 320 x 240 pixels of 2 bytes give a stride of 640 and a shadow of 153600 bytes.
    s.m_stride = std::size_t(s.m_width) * s.m_bytesPerPixel;
    // The shadow starts as zeros, so a first flush that is all zero bytes counts as unchanged and
    // is not reported.
    s.m_shadow.assign(s.m_stride * s.m_height, 0);
    // Installed only after the state is filled in, since the hook needs the driver's callback and
    // the shadow from its first call.
    lv_display_set_flush_cb(disp, flushHook);
    lv_display_add_event_cb(disp, onDisplayDelete, LV_EVENT_DELETE, nullptr);
    Tools::Log::info("Viewer display tap on", s.m_width, "x", s.m_height);
    return true;
}

bool DisplayTap::isAttached() const {
    return m_state->m_display != nullptr;
}

// The flushes still pass the comparison, so the sink gets only areas that differ from the shadow.
// Whoever needs the full picture takes it from screen().
void DisplayTap::repaint() {
    lv_obj_invalidate(lv_display_get_screen_active(m_state->m_display));
    lv_refr_now(m_state->m_display);
}

// A view, not a copy: later flushes change its contents, and a new attach or the end of the tap
// can invalidate it.
std::span<const std::uint8_t> DisplayTap::screen() const {
    return m_state->m_shadow;
}

std::uint16_t DisplayTap::width() const {
    return m_state->m_width;
}

std::uint16_t DisplayTap::height() const {
    return m_state->m_height;
}

std::uint8_t DisplayTap::bytesPerPixel() const {
    return m_state->m_bytesPerPixel;
}

}  // namespace Viewer
