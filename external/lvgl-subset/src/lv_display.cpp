// Displays, their screens and layers, themes and the refresh step.
#include "lv_private.h"

#include <algorithm>

namespace Lv {

// Compares addresses without reading through d, so it can be asked about a display that a callback
// may just have deleted.
static bool isDisplay(const lv_display_t* d) {
    auto& ds = core().displays;
    return d && std::find(ds.begin(), ds.end(), d) != ds.end();
}

// Lets callers pass null for the default display. The result is still null when no default is set.
static lv_display_t* orDefault(const lv_display_t* disp) {
    return const_cast<lv_display_t*>(disp ? disp : core().defaultDisplay);
}

// Call this after the resolution or rotation fields have changed, because the getters below derive
// the new size from them. Screens and layers all take the full display size.
static void resizeRoots(lv_display_t* disp) {
    int32_t w = lv_display_get_horizontal_resolution(disp);
    int32_t h = lv_display_get_vertical_resolution(disp);
    std::vector<lv_obj_t*> roots = disp->screens;
    for (lv_obj_t* l : {disp->bottom_layer, disp->top_layer, disp->sys_layer}) {
        if (l) {
            roots.push_back(l);
        }
    }
    for (lv_obj_t* r : roots) {
        lv_obj_set_size(r, w, h);
        r->layoutDirty = true;
    }
    // Areas queued earlier were measured against the old geometry, so one area covering the whole
    // display replaces them. Corners are inclusive: 320 by 240 gives 0, 0, 319, 239.
    disp->invalidAreas.clear();
    invalidateArea(disp, lv_area_t{0, 0, w - 1, h - 1});
}

// Runs one refresh: layout, then scrollbars, then rendering of the invalid areas. Layout comes
// first because the later steps depend on where objects end up. The refreshing flag turns a nested
// call from a handler into a no-op.
void refreshDisplay(lv_display_t* disp) {
    if (!isDisplay(disp) || disp->refreshing) {
        return;
    }
    // Handlers may delete the display in the middle of a refresh. The Lock keeps its memory until
    // the end, and the repeated isDisplay checks stop further work on it once it has left the
    // list.
    Lock lock;
    disp->refreshing = true;
    lv_display_send_event(disp, LV_EVENT_REFR_START, nullptr);
    if (isDisplay(disp)) {
        layoutAllDirty(disp);
    }
    if (isDisplay(disp)) {
        Render::invalidateMovedScrollbars(disp);
    }
    // With nothing invalid the render events are skipped; REFR_START and REFR_READY are sent all
    // the same.
    if (isDisplay(disp) && !disp->invalidAreas.empty()) {
        lv_display_send_event(disp, LV_EVENT_RENDER_START, nullptr);
        if (isDisplay(disp)) {
            Render::renderDisplay(disp);
        }
        if (isDisplay(disp)) {
            // Cleared before the event, so areas that a RENDER_READY handler invalidates stay
            // queued for the next refresh.
            disp->invalidAreas.clear();
            lv_display_send_event(disp, LV_EVENT_RENDER_READY, nullptr);
        }
    }
    if (isDisplay(disp)) {
        // Reset before the event, so that a REFR_READY handler can start another refresh.
        disp->refreshing = false;
        lv_display_send_event(disp, LV_EVENT_REFR_READY, nullptr);
    }
}

void deleteAllDisplays() {
    while (!core().displays.empty()) {
        // Takes the front anew on each turn, since the delete removes that entry and its handlers
        // may alter the list too.
        lv_display_delete(core().displays.front());
    }
}

}  // namespace Lv

using namespace Lv;

extern "C" {

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res) {
    auto& c = core();
    // Displays can't be created before lv_init or after lv_deinit; the caller gets null.
    if (!c.initialized) {
        return nullptr;
    }
    auto* d = new lv_display_t;
    d->hor_res = hor_res;
    d->ver_res = ver_res;
    c.displays.push_back(d);
    // The first display becomes the default and later ones do not take its place.
    if (!c.defaultDisplay) {
        c.defaultDisplay = d;
    }
    d->bottom_layer = createRoot(d, true);
    createRoot(d, false);
    d->top_layer = createRoot(d, true);
    d->sys_layer = createRoot(d, true);
    // Marks the whole surface invalid so that the first refresh draws everything.
    invalidateArea(d, lv_area_t{0, 0, hor_res - 1, ver_res - 1});
    return d;
}

void lv_display_delete(lv_display_t* disp) {
    auto& c = core();
    if (!isDisplay(disp) || disp->deleting) {
        return;
    }
    Lock lock;
    // Set before the DELETE event, so a handler that deletes the same display again returns at
    // once.
    disp->deleting = true;
    lv_display_send_event(disp, LV_EVENT_DELETE, nullptr);
    // Must come after the DELETE event, whose handlers still find a complete display, and before
    // the default changes below: forgetDisplay compares against the default display to find
    // devices that have none of their own.
    forgetDisplay(disp);
    deleteRootsOf(disp);
    Render::displayDeleted(disp);
    // The entry stays in the list until here because lv_display_send_event refuses a display that
    // is not listed.
    c.displays.erase(std::remove(c.displays.begin(), c.displays.end(), disp), c.displays.end());
    if (c.defaultDisplay == disp) {
        // The oldest remaining display takes over, or null when this was the last.
        c.defaultDisplay = c.displays.empty() ? nullptr : c.displays.front();
    }
    c.displayZombies.push_back(disp);  // freed once no callback can be running on it
}

void lv_display_set_default(lv_display_t* disp) {
    core().defaultDisplay = disp;
}
lv_display_t* lv_display_get_default(void) {
    return core().defaultDisplay;
}

lv_display_t* lv_display_get_next(lv_display_t* disp) {
    auto& ds = core().displays;
    if (!disp) {
        return ds.empty() ? nullptr : ds.front();
    }
    auto it = std::find(ds.begin(), ds.end(), disp);
    // Null is returned both after the last display and for one that is not listed, so a loop
    // starting from null ends by itself.
    if (it == ds.end() || ++it == ds.end()) {
        return nullptr;
    }
    return *it;
}

void lv_display_set_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res) {
    disp = orDefault(disp);
    // An unchanged size causes neither a redraw nor an event.
    if (!disp || (disp->hor_res == hor_res && disp->ver_res == ver_res)) {
        return;
    }
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    resizeRoots(disp);
    // Sent last, so handlers already read the new resolution and find the screens resized.
    lv_display_send_event(disp, LV_EVENT_RESOLUTION_CHANGED, nullptr);
}

void lv_display_set_physical_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res) {
    // Physical and logical size share one pair of fields; rotation is applied when they are read.
    lv_display_set_resolution(disp, hor_res, ver_res);
}

void lv_display_set_offset(lv_display_t* disp, int32_t x, int32_t y) {
    disp = orDefault(disp);
    disp->offset_x = x;
    disp->offset_y = y;
}

void lv_display_set_rotation(lv_display_t* disp, lv_display_rotation_t rotation) {
    disp = orDefault(disp);
    if (!disp || disp->rotation == rotation) {
        return;
    }
    // Keeps the low two bits, so the stored value is one of the four quarter turns. hor_res and
    // ver_res stay as they are.
    disp->rotation = lv_display_rotation_t(uint32_t(rotation) & 3);
    resizeRoots(disp);
    lv_display_send_event(disp, LV_EVENT_RESOLUTION_CHANGED, nullptr);
}

static bool swapped(const lv_display_t* d) {
    return d->rotation == LV_DISPLAY_ROTATION_90 || d->rotation == LV_DISPLAY_ROTATION_270;
}

int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp) {
    disp = orDefault(disp);
    // A quarter turn exchanges the two axes: a 320 by 240 display at 90 degrees reports 240 here
    // and 320 as its vertical resolution.
    return disp ? (swapped(disp) ? disp->ver_res : disp->hor_res) : 0;
}

int32_t lv_display_get_vertical_resolution(const lv_display_t* disp) {
    disp = orDefault(disp);
    return disp ? (swapped(disp) ? disp->hor_res : disp->ver_res) : 0;
}

// Ignores rotation, unlike lv_display_get_horizontal_resolution.
int32_t lv_display_get_physical_horizontal_resolution(const lv_display_t* disp) {
    disp = orDefault(disp);
    return disp ? disp->hor_res : 0;
}

int32_t lv_display_get_physical_vertical_resolution(const lv_display_t* disp) {
    disp = orDefault(disp);
    return disp ? disp->ver_res : 0;
}

int32_t lv_display_get_offset_x(const lv_display_t* disp) {
    disp = orDefault(disp);
    return disp ? disp->offset_x : 0;
}

int32_t lv_display_get_offset_y(const lv_display_t* disp) {
    disp = orDefault(disp);
    return disp ? disp->offset_y : 0;
}

lv_display_rotation_t lv_display_get_rotation(lv_display_t* disp) {
    disp = orDefault(disp);
    return disp ? disp->rotation : LV_DISPLAY_ROTATION_0;
}

int32_t lv_display_get_dpi(const lv_display_t*) {
    return 130;
}

void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size,
                            lv_display_render_mode_t render_mode) {
    // Only the addresses are kept, so the caller must keep the buffers alive for as long as the
    // display may render into them.
    disp->buf1 = buf1;
    disp->buf2 = buf2;
    disp->buf_size = buf_size;
    disp->render_mode = render_mode;
}

void lv_display_set_render_mode(lv_display_t* disp, lv_display_render_mode_t render_mode) {
    disp->render_mode = render_mode;
}
lv_display_render_mode_t lv_display_get_render_mode(lv_display_t* disp) {
    return orDefault(disp)->render_mode;
}
void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb) {
    disp->flush_cb = flush_cb;
}
lv_display_flush_cb_t lv_display_get_flush_cb(lv_display_t* disp) {
    return orDefault(disp)->flush_cb;
}
void lv_display_flush_ready(lv_display_t* disp) {
    disp->flushing = false;
}
bool lv_display_flush_is_last(lv_display_t* disp) {
    return disp->flushLast;
}

void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t color_format) {
    disp = orDefault(disp);
    // The event is sent on a real change only, so setting the same format repeatedly is cheap.
    if (disp->color_format != color_format) {
        disp->color_format = color_format;
        lv_display_send_event(disp, LV_EVENT_COLOR_FORMAT_CHANGED, nullptr);
    }
}

lv_color_format_t lv_display_get_color_format(lv_display_t* disp) {
    return orDefault(disp)->color_format;
}
void lv_display_set_driver_data(lv_display_t* disp, void* driver_data) {
    disp->driver_data = driver_data;
}
void* lv_display_get_driver_data(lv_display_t* disp) {
    return disp->driver_data;
}
void lv_display_set_user_data(lv_display_t* disp, void* user_data) {
    disp->user_data = user_data;
}
void* lv_display_get_user_data(lv_display_t* disp) {
    return disp->user_data;
}

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp) {
    disp = orDefault(disp);
    return disp ? disp->act_scr : nullptr;
}

lv_obj_t* lv_display_get_layer_top(lv_display_t* disp) {
    disp = orDefault(disp);
    return disp ? disp->top_layer : nullptr;
}

lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp) {
    disp = orDefault(disp);
    return disp ? disp->sys_layer : nullptr;
}

lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp) {
    disp = orDefault(disp);
    return disp ? disp->bottom_layer : nullptr;
}

lv_obj_t* lv_screen_active(void) {
    return lv_display_get_screen_active(nullptr);
}
lv_obj_t* lv_layer_top(void) {
    return lv_display_get_layer_top(nullptr);
}
lv_obj_t* lv_layer_sys(void) {
    return lv_display_get_layer_sys(nullptr);
}
lv_obj_t* lv_layer_bottom(void) {
    return lv_display_get_layer_bottom(nullptr);
}

void lv_screen_load(lv_obj_t* scr) {
    // Accepts nothing but a live root object that belongs to a display; anything else is ignored.
    // Loading the screen that is already active sends no events.
    if (!alive(scr) || scr->parent || !scr->disp) {
        return;
    }
    lv_display_t* d = scr->disp;
    if (d->act_scr == scr) {
        return;
    }
    lv_obj_t* old = d->act_scr;
    if (old) {
        sendEvent(old, LV_EVENT_SCREEN_UNLOAD_START, nullptr, nullptr);
    }
    sendEvent(scr, LV_EVENT_SCREEN_LOAD_START, nullptr, nullptr);
    // The switch sits between the two pairs of events: handlers of the START events still get the
    // old screen from lv_display_get_screen_active, those of LOADED and UNLOADED get the new one.
    d->act_scr = scr;
    scr->layoutDirty = true;
    invalidateArea(d, lv_area_t{0, 0, lv_display_get_horizontal_resolution(d) - 1,
                                lv_display_get_vertical_resolution(d) - 1});
    sendEvent(scr, LV_EVENT_SCREEN_LOADED, nullptr, nullptr);
    if (old && alive(old)) {
        sendEvent(old, LV_EVENT_SCREEN_UNLOADED, nullptr, nullptr);
    }
}

void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th) {
    disp = orDefault(disp);
    if (disp) {
        // Stores the pointer and nothing more: existing objects are not restyled, and the theme
        // must outlive its use here.
        disp->theme = th;
    }
}

lv_theme_t* lv_display_get_theme(lv_display_t* disp) {
    disp = orDefault(disp);
    return disp ? disp->theme : nullptr;
}

lv_theme_t* lv_theme_get_from_obj(lv_obj_t* obj) {
    // A null object selects the theme of the default display.
    lv_display_t* d = obj ? displayOf(obj) : core().defaultDisplay;
    return d ? d->theme : nullptr;
}

static void applyTheme(lv_theme_t* th, lv_obj_t* obj) {
    if (!th) {
        return;
    }
    // Parents go first, so a derived theme has the last word over its base. A theme without
    // apply_cb still passes its parent's styling on. The parent chain must not form a loop.
    applyTheme(th->parent, obj);
    if (th->apply_cb) {
        th->apply_cb(th, obj);
    }
}

void lv_theme_apply(lv_obj_t* obj) {
    applyTheme(lv_theme_get_from_obj(obj), obj);
}

lv_event_dsc_t* lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, lv_event_code_t filter,
                                        void* user_data) {
    disp = orDefault(disp);
    if (!disp) {
        return nullptr;
    }
    // The public handle is an EventDsc under another type. lv_display_remove_event_dsc casts it
    // back, so pass it only handles obtained here.
    return reinterpret_cast<lv_event_dsc_t*>(disp->events.add(event_cb, filter, user_data));
}

uint32_t lv_display_get_event_count(lv_display_t* disp) {
    return disp->events.count();
}

bool lv_display_remove_event(lv_display_t* disp, uint32_t index) {
    EventDsc* d = disp->events.at(index);
    return d && disp->events.remove(d);
}

bool lv_display_remove_event_dsc(lv_display_t* disp, lv_event_dsc_t* dsc) {
    return disp->events.remove(reinterpret_cast<EventDsc*>(dsc));
}

uint32_t lv_display_remove_event_cb_with_user_data(lv_display_t* disp, lv_event_cb_t event_cb,
                                                   void* user_data) {
    return disp->events.removeCbWithUserData(event_cb, user_data, true);
}

lv_result_t lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param) {
    if (!isDisplay(disp)) {
        return LV_RESULT_INVALID;
    }
    Lock lock;
    lv_event_t e;
    // A display event does not travel through parents, so target and current_target are the same.
    // The event itself lives on this stack frame and must not be kept by a handler.
    e.target = disp;
    e.current_target = disp;
    e.code = code;
    e.param = param;
    dispatchList(disp->events, e);
    return LV_RESULT_OK;
}

void lv_refr_now(lv_display_t* disp) {
    if (disp) {
        refreshDisplay(disp);
        return;
    }
    // Null means every display. The copy keeps the loop valid if handlers change the list.
    std::vector<lv_display_t*> all = core().displays;
    for (lv_display_t* d : all) {
        refreshDisplay(d);
    }
}

void lv_display_refr_timer(lv_timer_t*) {
    lv_refr_now(nullptr);
}

void lv_display_enable_invalidation(lv_display_t* disp, bool en) {
    // A plain flag, not a counter: one enable cancels any number of earlier disables.
    orDefault(disp)->invalidationEnabled = en;
}
bool lv_display_is_invalidation_enabled(lv_display_t* disp) {
    return orDefault(disp)->invalidationEnabled;
}

}  // extern "C"
