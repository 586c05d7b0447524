/*
 * Runs the library without a screen, so that rendering and input can be driven and inspected from
 * code. A display from createDisplay renders into memory, and its flush callback copies the
 * finished areas into a full frame that framebuffer and writePng read. A Finger is a pointer
 * device whose position and state are set by calls and fetched by the library through a read
 * callback. Nothing is drawn or read until time moves, so pump has to run between a change and
 * looking at its result. The state hangs on the display's driver data and goes away with the
 * display.
 */
#include "lv_test.h"

#include "lv_private.h"

#include <cairo.h>

#include <cstring>
#include <vector>

namespace LvTest {

namespace {

// State behind one display. The library renders into drawBuf, and flush gathers the results in
// frame, which keeps earlier areas when later flushes touch other parts. Both hold 4 bytes per
// pixel, in B, G, R, A order.
struct Headless {
    int32_t width, height;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> drawBuf;
    size_t flushes = 0;
    std::vector<lv_area_t> flushedAreas;
};

// px holds just the area, with its rows packed w * 4 bytes apart, while frame rows are a full
// display width apart. In a frame 100 wide, the pixel at x 10, y 2 starts at byte (2 * 100 + 10) *
// 4 = 840.
void flush(lv_display_t* disp, const lv_area_t* area, uint8_t* px) {
    auto* h = static_cast<Headless*>(lv_display_get_driver_data(disp));
    if (h) {
        ++h->flushes;
        h->flushedAreas.push_back(*area);
        int32_t w = lv_area_get_width(area);
        for (int32_t y = area->y1; y <= area->y2; ++y) {
            // A row that sticks out of the frame is dropped whole, not trimmed, which keeps the
            // memcpy within both buffers.
            if (y < 0 || y >= h->height || area->x1 < 0 || area->x2 >= h->width) {
                continue;
            }
            std::memcpy(&h->frame[(size_t(y) * size_t(h->width) + size_t(area->x1)) * 4],
                        px + size_t(y - area->y1) * size_t(w) * 4, size_t(w) * 4);
        }
    }
    // Reported even when there is no state to copy into, since the library waits for this before
    // it reuses the buffer.
    lv_display_flush_ready(disp);
}

void onDelete(lv_event_t* e) {
    auto* disp = static_cast<lv_display_t*>(lv_event_get_target(e));
    delete static_cast<Headless*>(lv_display_get_driver_data(disp));
    // With the pointer cleared, headless() gives null for a display being deleted instead of a
    // freed object.
    lv_display_set_driver_data(disp, nullptr);
}

Headless* headless(lv_display_t* disp) {
    // The flush callback identifies displays set up by createDisplay. Another display may keep a
    // different type in its driver data, and the cast below would misread it.
    if (!disp || lv_display_get_flush_cb(disp) != flush) {
        return nullptr;
    }
    return static_cast<Headless*>(lv_display_get_driver_data(disp));
}

// Compares addresses without dereferencing indev, so a pointer to a device that is already deleted
// can be passed.
bool indevExists(lv_indev_t* indev) {
    for (lv_indev_t* i = lv_indev_get_next(nullptr); i; i = lv_indev_get_next(i)) {
        if (i == indev) {
            return true;
        }
    }
    return false;
}

std::string hexColor(lv_color_t c) {
    // Seven characters such as #FF8000 plus the terminator fill the 8 bytes exactly.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.red, c.green, c.blue);
    return buf;
}

// Writes one line for obj, then recurses into its children two spaces deeper, so indentation shows
// parentage and line order follows child order.
void dumpObj(lv_obj_t* obj, int depth, const std::function<std::string(lv_obj_t*)>& annotate,
             std::string& out) {
    out.append(size_t(depth) * 2, ' ');
    out += obj->class_p ? obj->class_p->name : "?";
    char buf[96];
    std::snprintf(buf, sizeof buf, " [%d,%d %dx%d]", obj->coords.x1, obj->coords.y1, lv_obj_get_width(obj),
                  lv_obj_get_height(obj));
    out += buf;
    static const std::pair<uint32_t, const char*> kFlags[] = {
        {LV_OBJ_FLAG_HIDDEN, "HIDDEN"},
        {LV_OBJ_FLAG_CLICKABLE, "CLICKABLE"},
        {LV_OBJ_FLAG_CHECKABLE, "CHECKABLE"},
        {LV_OBJ_FLAG_SCROLLABLE, "SCROLLABLE"},
        {LV_OBJ_FLAG_EVENT_BUBBLE, "EVENT_BUBBLE"},
        {LV_OBJ_FLAG_FLOATING, "FLOATING"},
        {LV_OBJ_FLAG_IGNORE_LAYOUT, "IGNORE_LAYOUT"},
    };
    std::string flags;
    for (const auto& f : kFlags) {
        if (obj->flags & f.first) {
            flags += flags.empty() ? "" : "|";
            flags += f.second;
        }
    }
    out += " flags=" + (flags.empty() ? std::string("-") : flags);
    if (obj->state) {
        std::snprintf(buf, sizeof buf, " state=0x%04X", obj->state);
        out += buf;
    }
    int32_t bgOpa = lv_obj_get_style_bg_opa(obj, LV_PART_MAIN);
    // A fully transparent background or a zero-width border is left out of the line.
    if (bgOpa > 0) {
        out += " bg=" + hexColor(lv_obj_get_style_bg_color(obj, LV_PART_MAIN)) + "/" + std::to_string(bgOpa);
    }
    int32_t bw = lv_obj_get_style_border_width(obj, LV_PART_MAIN);
    if (bw > 0) {
        out += " border=" + std::to_string(bw) + hexColor(lv_obj_get_style_border_color(obj, LV_PART_MAIN)) +
               "/" + std::to_string(lv_obj_get_style_border_opa(obj, LV_PART_MAIN));
    }
    out += " text=" + hexColor(lv_obj_get_style_text_color(obj, LV_PART_MAIN));
    // Climbs from the object's own class towards the base and stops at the first dump callback, so
    // a derived class replaces its base's text, even when it returns nothing.
    for (const lv_obj_class_t* cls = obj->class_p; cls; cls = cls->base_class) {
        if (cls->dump_cb) {
            std::string extra;
            cls->dump_cb(obj, extra);
            if (!extra.empty()) {
                out += " " + extra;
            }
            break;
        }
    }
    if (annotate) {
        std::string a = annotate(obj);
        if (!a.empty()) {
            out += " " + a;
        }
    }
    out += "\n";
    for (lv_obj_t* child : obj->children) {
        dumpObj(child, depth + 1, annotate, out);
    }
}

}  // namespace

lv_display_t* createDisplay(int32_t width, int32_t height) {
    lv_init();
    lv_display_t* disp = lv_display_create(width, height);
    if (!disp) {
        return nullptr;
    }
    auto* h = new Headless;
    h->width = width;
    h->height = height;
    h->frame.assign(size_t(width) * size_t(height) * 4, 0);
    // Room for the whole display, for example 320 * 240 * 4 = 307200 bytes, so a full redraw fits
    // in one buffer.
    h->drawBuf.assign(size_t(width) * size_t(height) * 4, 0);
    lv_display_set_driver_data(disp, h);
    lv_display_set_color_format(disp, LV_COLOR_FORMAT_ARGB8888);
    // Partial mode hands flush an area packed from the start of the buffer, which its row
    // arithmetic depends on.
    lv_display_set_buffers(disp, h->drawBuf.data(), nullptr, uint32_t(h->drawBuf.size()),
                           LV_DISPLAY_RENDER_MODE_PARTIAL);
    lv_display_set_flush_cb(disp, flush);
    lv_display_add_event_cb(disp, onDelete, LV_EVENT_DELETE, nullptr);
    return disp;
}

// Returns the live frame, not a copy: later flushes change it, and it is gone once the display is
// deleted.
const uint8_t* framebuffer(lv_display_t* disp, uint32_t* stride) {
    Headless* h = headless(disp);
    if (!h) {
        return nullptr;
    }
    if (stride) {
        *stride = uint32_t(h->width) * 4;
    }
    return h->frame.data();
}

size_t flushCount(lv_display_t* disp) {
    Headless* h = headless(disp);
    return h ? h->flushes : 0;
}

const std::vector<lv_area_t>& flushedAreas(lv_display_t* disp) {
    // Static, so that the returned reference stays valid when the display has no state.
    static const std::vector<lv_area_t> none;
    Headless* h = headless(disp);
    return h ? h->flushedAreas : none;
}

// Leaves flushCount untouched, which keeps counting from creation.
void clearFlushedAreas(lv_display_t* disp) {
    if (Headless* h = headless(disp)) {
        h->flushedAreas.clear();
    }
}

bool writePng(lv_display_t* disp, const std::string& path) {
    Headless* h = headless(disp);
    if (!h) {
        return false;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, h->width, h->height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    // cairo needs a flush before its pixels are touched directly and a mark_dirty afterwards, or
    // it may work from stale data.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int dstStride = cairo_image_surface_get_stride(s);
    // The frame is straight alpha; cairo wants premultiplied.
    for (int32_t y = 0; y < h->height; ++y) {
        const uint8_t* src = &h->frame[size_t(y) * size_t(h->width) * 4];
        uint32_t* row = reinterpret_cast<uint32_t*>(dst + y * dstStride);
        for (int32_t x = 0; x < h->width; ++x) {
            uint32_t b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2], a = src[4 * x + 3];
            // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 =
            // 100.
            r = (r * a + 127) / 255;
            g = (g * a + 127) / 255;
            b = (b * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

void pump(uint32_t ms, int passes) {
    for (int i = 0; i < passes; ++i) {
        // The tick moves first, so timers whose period has now elapsed run in the same pass.
        lv_tick_inc(ms);
        lv_timer_handler();
    }
}

// Without a shared count the finger counts itself in m_ownCount. The device keeps pointers to this
// object and, for touch, to m_data, so a Finger must stay at its address while the device lives.
Finger::Finger(lv_display_t* disp, int32_t id, size_t* sharedCount, bool touch)
    : m_data{TOUCH_INPUT_TAG, id, nullptr}, m_count(sharedCount ? sharedCount : &m_ownCount) {
    m_data.activeCount = m_count;
    m_indev = lv_indev_create();
    lv_indev_set_type(m_indev, LV_INDEV_TYPE_POINTER);
    lv_indev_set_read_cb(m_indev, read);
    lv_indev_set_user_data(m_indev, this);
    lv_indev_set_driver_data(m_indev, touch ? &m_data : nullptr);
    lv_indev_set_display(m_indev, disp);
}

Finger::~Finger() {
    // A finger destroyed while down takes itself out of the count, which other fingers may share.
    // The check for zero stops the unsigned value from wrapping.
    if (m_pressed && *m_count > 0) {
        --*m_count;
    }
    // The library may have been shut down, or the device deleted, before this object; deleting it
    // again would free it twice.
    if (lv_is_initialized() && indevExists(m_indev)) {
        lv_indev_delete(m_indev);
    }
}

void Finger::press(int32_t x, int32_t y) {
    // Pressing again while down just moves the point, so a finger adds at most one to the count.
    if (!m_pressed) {
        ++*m_count;
    }
    m_pressed = true;
    m_point = {x, y};
}

void Finger::move(int32_t x, int32_t y) {
    m_point = {x, y};
}

// Keeps m_point, so the release is reported where the finger last was. A second release changes
// nothing.
void Finger::release() {
    if (m_pressed && *m_count > 0) {
        --*m_count;
    }
    m_pressed = false;
}

void Finger::tap(int32_t x, int32_t y) {
    press(x, y);
    // The library samples the current state and gets no queue of events. Without this pump the
    // press would be overwritten by the release before it was seen.
    pump();
    release();
    pump();
}

void Finger::read(lv_indev_t* indev, lv_indev_data_t* data) {
    auto* self = static_cast<Finger*>(lv_indev_get_user_data(indev));
    data->point = self->m_point;
    data->state = self->m_pressed ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

std::string dumpTree(lv_obj_t* root, const std::function<std::string(lv_obj_t*)>& annotate) {
    std::string out;
    if (root) {
        dumpObj(root, 0, annotate, out);
    }
    return out;
}

}  // namespace LvTest
