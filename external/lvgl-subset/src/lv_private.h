// Internal structures of the LVGL subset (C++ only; never included by users of lvgl.h).
//
// Object tree: every lv_obj_t owns its children (vector, child order = draw order, hit tests walk it
// backwards). Roots are the screens and the layers of a display (parent == nullptr, disp set).
// Objects are registered in a hash set for O(1) lv_obj_is_valid. Deletion sends DELETE, unregisters
// the object and moves it to a zombie list; zombies are freed when no dispatch, deletion, layout or
// timer pass is running any more (Core::lockDepth == 0), so callers up the stack never touch freed
// memory.
//
// Styles: each object has a vector of StyleEntry (local styles are owned, added styles borrowed);
// lookups pick the best state match, local beating added, later-added beating earlier.
//
// Layout: marking anything layout-relevant sets `layoutDirty` on the object's root; the display's
// refresh (after REFR_START) and lv_obj_update_layout lay the root out again, then send
// SIZE_CHANGED to the objects whose size changed, repeating while handlers dirty it again. A pass
// redoes only the marked objects, the way to them and what moves; the rest is left as it was.
//
// Rendering plugs in at the display refresh: after layout, Render::renderDisplay(disp) receives the
// display whose `invalidAreas` list the core filled (lv_obj_invalidate, geometry and style changes),
// draws every object intersecting them (class draw hook `drawCb`, children in order, clipped to
// parents, hidden subtrees skipped, top and system layers over the screen), flushes, and clears the
// list. src/draw/ holds that side.
#pragma once

#include "lvgl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

struct _lv_obj_class_t {
    const lv_obj_class_t* base_class;
    const char* name;
    // Run base class first on creation, most derived first on deletion (after the DELETE event).
    void (*constructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*destructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    // Class-level event handling, run before the user callbacks of the object; may be null.
    void (*event_cb)(const lv_obj_class_t* class_p, lv_event_t* e);
    // Rendering hook: draws the object's own content (not its children) onto the layer.
    void (*draw_cb)(lv_obj_t* obj, lv_layer_t* layer, const lv_area_t* clip);
    // The object's own content size for LV_SIZE_CONTENT (a label's text); may be null. maxWidth is
    // the content width when the width is already known (a label wraps into it), else -1.
    void (*self_size_cb)(lv_obj_t* obj, int32_t maxWidth, lv_point_t* size);
    // Extra text for the test tree dump (a label's text, an image's size); may be null.
    void (*dump_cb)(lv_obj_t* obj, std::string& out);
    int32_t width_def;  // 0: take the base class's
    int32_t height_def;
};

namespace Lv {

struct EventDsc {
    lv_event_cb_t cb = nullptr;
    void* user_data = nullptr;
    uint32_t filter = 0;
    bool removed = false;
};

// An ordered list of descriptors that tolerates removal while it is being walked.
struct EventList {
    std::vector<EventDsc*> dscs;
    int dispatching = 0;
    bool needsCompaction = false;

    EventDsc* add(lv_event_cb_t cb, uint32_t filter, void* user_data);
    bool remove(EventDsc* dsc);
    uint32_t removeCbWithUserData(lv_event_cb_t cb, void* user_data, bool matchUserData);
    void removeAll();
    void compact();
    uint32_t count() const;
    EventDsc* at(uint32_t index) const;
    ~EventList();
};

struct StyleEntry {
    lv_style_t* style;
    lv_style_selector_t selector;
    bool local;
};

// Every style value of one part of an object, resolved at once: drawing and layout read dozens of
// properties per object, and a page's objects carry many sheet rules each. Valid while
// `generation` equals `styleGeneration`. A change of a style that objects share (its users are not
// tracked) advances that counter for all; a change of one object's styles, state or parent forgets
// its own values and, as descendants inherit, theirs (`forgetResolved`).
struct ResolvedStyle {
    lv_part_t part = 0;
    uint64_t generation = 0;
    lv_style_value_t values[LV_STYLE_LAST_BUILT_IN_PROP];
};

extern uint64_t styleGeneration;

// Advances on every change that can move a scrollbar: a coordinate, a scroll position, a flag, a
// style, an object made or deleted. The refresh looks at the scrollbars of the whole tree again
// only after a change: a canvas repainted 60 times a second changes none of them.
extern uint64_t geometryEpoch;
inline void geometryChanged() {
    ++geometryEpoch;
}

inline void stylesChanged() {
    ++styleGeneration;
    geometryChanged();
}

struct ScrollState {
    int32_t x = 0;
    int32_t y = 0;
};

}  // namespace Lv

struct _lv_obj_t {
    const lv_obj_class_t* class_p = nullptr;
    lv_obj_t* parent = nullptr;
    std::vector<lv_obj_t*> children;
    lv_display_t* disp = nullptr;  // set on roots only
    void* user_data = nullptr;
    void* ext = nullptr;  // widget-specific data owned by the class
    uint32_t flags = 0;
    lv_state_t state = 0;
    lv_area_t coords{0, 0, -1, -1};
    std::vector<Lv::StyleEntry> styles;
    mutable std::vector<std::unique_ptr<Lv::ResolvedStyle>> resolvedStyles;
    Lv::EventList events;
    Lv::ScrollState scroll;
    int32_t extClickArea = 0;
    uint8_t scrollbarMode = LV_SCROLLBAR_MODE_AUTO;
    uint8_t scrollDir = LV_DIR_ALL;
    bool deleting = false;     // DELETE sent or being sent; further deletes are ignored
    bool cleaning = false;     // its children are being deleted by lv_obj_clean
    bool layoutDirty = false;  // roots only: something below needs a new layout
    // What the next layout pass must redo: this object and its subtree changed (`layoutSelf`,
    // marked on every descendant too), something below changed (`layoutBelow`), or the pass moved
    // or resized it (`layoutMoved`). Other subtrees keep the coordinates they have.
    bool layoutSelf = true;
    bool layoutBelow = false;
    bool layoutMoved = false;
    // Per layout pass measuring cache.
    uint32_t measurePass = 0;
    int32_t measureKeyW = 0, measureKeyH = 0;
    int32_t measuredW = 0, measuredH = 0;
};

struct _lv_event_t {
    void* target = nullptr;  // an object, a display or an indev
    void* current_target = nullptr;
    lv_event_code_t code = LV_EVENT_ALL;
    void* user_data = nullptr;
    void* param = nullptr;
    lv_indev_t* indev = nullptr;
    bool stop_processing = false;
    bool stop_bubbling = false;
};

struct _lv_timer_t {
    lv_timer_cb_t cb = nullptr;
    void* user_data = nullptr;
    uint32_t period = 0;
    uint32_t last_run = 0;
    int32_t repeat_count = -1;
    uint64_t createdPass = 0;
    bool paused = false;
    bool auto_delete = true;
    bool deleted = false;
};

struct _lv_display_t {
    int32_t hor_res = 0, ver_res = 0;  // physical
    int32_t offset_x = 0, offset_y = 0;
    lv_display_rotation_t rotation = LV_DISPLAY_ROTATION_0;
    lv_color_format_t color_format = LV_COLOR_FORMAT_ARGB8888;
    lv_display_render_mode_t render_mode = LV_DISPLAY_RENDER_MODE_PARTIAL;
    lv_display_flush_cb_t flush_cb = nullptr;
    void* buf1 = nullptr;
    void* buf2 = nullptr;
    uint32_t buf_size = 0;
    bool flushing = false;
    bool flushLast = false;
    void* driver_data = nullptr;
    void* user_data = nullptr;
    lv_theme_t* theme = nullptr;
    std::vector<lv_obj_t*> screens;
    lv_obj_t* act_scr = nullptr;
    lv_obj_t* bottom_layer = nullptr;
    lv_obj_t* top_layer = nullptr;
    lv_obj_t* sys_layer = nullptr;
    Lv::EventList events;
    std::vector<lv_area_t> invalidAreas;
    bool invalidationEnabled = true;
    bool refreshing = false;
    bool deleting = false;
    void* renderData = nullptr;  // owned by the rendering side
};

struct _lv_indev_t {
    lv_indev_type_t type = LV_INDEV_TYPE_NONE;
    lv_indev_read_cb_t read_cb = nullptr;
    void* driver_data = nullptr;
    void* user_data = nullptr;
    lv_display_t* disp = nullptr;
    bool enabled = true;
    Lv::EventList events;
    // Pointer processing state.
    lv_indev_state_t state = LV_INDEV_STATE_RELEASED;
    lv_point_t point{0, 0};
    lv_point_t lastPoint{0, 0};
    lv_point_t pressPoint{0, 0};
    lv_point_t vect{0, 0};
    lv_obj_t* pressed = nullptr;    // the object that got PRESSED, until the press ends
    lv_obj_t* scrollObj = nullptr;  // the object this press scrolls
    lv_dir_t scrollDir = LV_DIR_NONE;
    bool lost = false;         // PRESS_LOST sent / press handed to a scroll
    bool waitRelease = false;  // ignore everything until the next release
    bool repress = false;      // the pressed object was deleted: press again at the next read
    bool longPressSent = false;
    uint32_t pressTime = 0;
    uint32_t longPressRepTime = 0;
    bool deleting = false;
};

namespace Lv {

// Invalid areas a display keeps before it joins the cheapest pair: the main screen changes some
// hundred small areas per frame while playing (meters, thumbnails, step highlights).
constexpr size_t kMaxInvalidAreas = 128;

struct Core {
    bool initialized = false;
    uint32_t tick = 0;
    uint64_t pass = 0;  // timer-handler passes so far
    bool inHandler = false;
    int lockDepth = 0;
    std::unordered_set<const lv_obj_t*> registry;
    std::vector<lv_obj_t*> zombies;
    std::vector<lv_display_t*> displayZombies;
    std::vector<lv_indev_t*> indevZombies;
    std::vector<lv_timer_t*> timers;
    bool timersNeedCompaction = false;
    std::vector<lv_display_t*> displays;
    lv_display_t* defaultDisplay = nullptr;
    std::vector<lv_indev_t*> indevs;
    lv_indev_t* activeIndev = nullptr;
    lv_obj_t* focused = nullptr;
    uint32_t layoutPass = 0;
};

Core& core();

// Guards a region during which objects and timers may be deleted but must not be freed.
struct Lock {
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

void freeZombies();
bool alive(const lv_obj_t* obj);  // registered and not being deleted
lv_obj_t* rootOf(const lv_obj_t* obj);
lv_display_t* displayOf(const lv_obj_t* obj);
void markLayoutDirty(const lv_obj_t* obj);
void invalidateArea(lv_display_t* disp, const lv_area_t& area);
void invalidateObj(const lv_obj_t* obj);
lv_obj_t* createObject(const lv_obj_class_t* class_p, lv_obj_t* parent);
lv_obj_t* createRoot(lv_display_t* disp, bool layer);
void deleteRootsOf(lv_display_t* disp);

lv_result_t sendEvent(lv_obj_t* obj, lv_event_code_t code, void* param, lv_indev_t* indev);
lv_result_t dispatchList(EventList& list, lv_event_t& e);
bool eventBubbles(lv_event_code_t code);

// Styles
const ResolvedStyle& resolveStyle(const lv_obj_t* obj, lv_part_t part);
// An object keeps one to three parts.
inline const ResolvedStyle& resolvedStyle(const lv_obj_t* obj, lv_part_t part) {
    for (const auto& r : obj->resolvedStyles) {
        if (r->part == part) {
            if (r->generation == styleGeneration) {
                return *r;
            }
            break;
        }
    }
    return resolveStyle(obj, part);
}
inline lv_style_value_t styleValue(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop) {
    if (prop >= LV_STYLE_LAST_BUILT_IN_PROP) {
        lv_style_value_t none;
        none.ptr = nullptr;
        none.num = 0;
        return none;
    }
    return resolvedStyle(obj, part).values[prop];  // LV_STYLE_PROP_INV holds 0 as well
}
void forgetResolved(const lv_obj_t* obj, bool descendants);
inline int32_t styleNum(const lv_obj_t* obj, lv_style_prop_t prop) {
    return styleValue(obj, LV_PART_MAIN, prop).num;
}
void freeObjectStyles(lv_obj_t* obj);
bool styleHasLayoutProp(const lv_style_t* style);
void styleChanged(lv_obj_t* obj, lv_style_prop_t prop);

// Layout
void updateLayout(lv_obj_t* root);
void layoutAllDirty(lv_display_t* disp);
int32_t borderLeft(const lv_obj_t* obj);
int32_t borderRight(const lv_obj_t* obj);
int32_t borderTop(const lv_obj_t* obj);
int32_t borderBottom(const lv_obj_t* obj);
void contentArea(const lv_obj_t* obj, lv_area_t& out);
void scrollRange(const lv_obj_t* obj, int32_t& maxX, int32_t& maxY);
void setScroll(lv_obj_t* obj, int32_t x, int32_t y);

// Input
void readAllIndevs();
void forgetObject(lv_obj_t* obj);  // the object is being deleted: no indev may keep it
void forgetDisplay(lv_display_t* disp);
lv_obj_t* searchObject(lv_obj_t* root, const lv_point_t& p);

// Displays
void refreshDisplay(lv_display_t* disp);
void deleteAllDisplays();
void deleteAllIndevs();
void deleteAllTimers();

}  // namespace Lv

namespace Render {
// Draws the invalidated areas of the display and flushes them (src/draw/).
void renderDisplay(lv_display_t* disp);
// After the layout, before the refresh decides whether anything needs drawing: a scrollbar that a
// change of geometry moved invalidates where it was and where it is, even when the change itself
// invalidated nothing (a child added below what a list shows).
void invalidateMovedScrollbars(lv_display_t* disp);
// Called when a display is deleted, to free `renderData`.
void displayDeleted(lv_display_t* disp);
}  // namespace Render
