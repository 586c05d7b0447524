// Pointer input devices: reading, hit testing, press/release/click, scrolling by drag.
// The behaviour is summarised next to lv_indev_create in lvgl.h.
#include "lv_private.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace Lv;

// Compares addresses only, so it works for a device that a callback may have removed.
bool registered(const lv_indev_t* indev) {
    auto& v = core().indevs;
    return indev && std::find(v.begin(), v.end(), indev) != v.end();
}

lv_result_t send(lv_obj_t* obj, lv_event_code_t code, lv_indev_t* indev) {
    return sendEvent(obj, code, indev, indev);
}

bool pressedByOther(const lv_obj_t* obj, const lv_indev_t* self) {
    for (lv_indev_t* i : core().indevs) {
        // A press marked lost has already given up its hold on the object, so it doesn't count.
        if (i != self && i->pressed == obj && !i->lost) {
            return true;
        }
    }
    return false;
}

// With two pointers on one object, PRESSED stays until the last of them lets go. The device itself
// is left out of the search, so this works both before and after its own pressed field is cleared.
void releasePressedState(lv_obj_t* obj, lv_indev_t* indev) {
    if (alive(obj) && !pressedByOther(obj, indev)) {
        lv_obj_remove_state(obj, LV_STATE_PRESSED);
    }
}

bool hitArea(const lv_obj_t* obj, const lv_point_t& p) {
    return lv_obj_hit_test(const_cast<lv_obj_t*>(obj), &p);
}

void focus(lv_obj_t* obj) {
    auto& c = core();
    if (c.focused == obj) {
        return;
    }
    lv_obj_t* old = c.focused;
    // Stored before any event goes out. If a DEFOCUSED handler moves the focus elsewhere, the
    // check further down notices and the outdated FOCUSED event is not sent.
    c.focused = obj;
    if (alive(old)) {
        lv_obj_remove_state(old, LV_STATE_FOCUSED);
        sendEvent(old, LV_EVENT_DEFOCUSED, nullptr, nullptr);
    }
    if (alive(obj) && c.focused == obj) {
        lv_obj_add_state(obj, LV_STATE_FOCUSED);
        sendEvent(obj, LV_EVENT_FOCUSED, nullptr, nullptr);
    }
}

// Climbs from the object through its ancestors and returns the nearest one able to scroll along
// dir.
lv_obj_t* findScrollable(lv_obj_t* from, lv_dir_t dir) {
    for (lv_obj_t* cur = from; cur; cur = cur->parent) {
        if (!alive(cur) || !(cur->flags & LV_OBJ_FLAG_SCROLLABLE) || !(cur->scrollDir & dir)) {
            continue;
        }
        int32_t mx, my;
        scrollRange(cur, mx, my);
        // An object already scrolled away from zero qualifies even with no range left: mx = 0 with
        // scroll.x = 30 can still be dragged back.
        bool can = dir == LV_DIR_HOR ? (mx > 0 || cur->scroll.x != 0) : (my > 0 || cur->scroll.y != 0);
        if (can) {
            return cur;
        }
    }
    return nullptr;
}

lv_display_t* indevDisplay(const lv_indev_t* indev) {
    // A device without a display follows whichever is the default at that moment.
    return indev->disp ? indev->disp : core().defaultDisplay;
}

lv_obj_t* searchDisplay(lv_display_t* disp, const lv_point_t& p) {
    if (!disp) {
        return nullptr;
    }
    // Front to back, so an object on a layer takes the press before the screen beneath it.
    for (lv_obj_t* root : {disp->sys_layer, disp->top_layer, disp->act_scr, disp->bottom_layer}) {
        if (!root) {
            continue;
        }
        if (lv_obj_t* found = searchObject(root, p)) {
            return found;
        }
    }
    return nullptr;
}

// Clears everything that describes one press, both when it ends and before a new one begins.
// waitRelease is left alone since it has to last until the pointer goes up.
void endPress(lv_indev_t* indev) {
    indev->repress = false;
    indev->pressed = nullptr;
    indev->scrollObj = nullptr;
    indev->scrollDir = LV_DIR_NONE;
    indev->lost = false;
    indev->longPressSent = false;
}

void pressBegin(lv_indev_t* indev) {
    if (indev->waitRelease) {
        return;
    }
    endPress(indev);
    indev->pressPoint = indev->point;
    indev->pressTime = lv_tick_get();
    lv_obj_t* obj = searchDisplay(indevDisplay(indev), indev->point);
    // With nothing under the point, both pressed and repress stay clear, so sliding a held finger
    // onto an object later does not press it.
    if (!obj) {
        return;
    }
    indev->pressed = obj;
    lv_obj_add_state(obj, LV_STATE_PRESSED);
    // Changing the state can run handlers. If one of them removed the object or reset the device,
    // pressed no longer matches and PRESSED is not sent.
    if (indev->pressed == obj) {
        send(obj, LV_EVENT_PRESSED, indev);
    }
}

void scrollStep(lv_indev_t* indev) {
    lv_obj_t* s = indev->scrollObj;
    // If the object dies or stops being scrollable in mid-drag, the scroll ends here. The press
    // remains marked lost, so it can't turn into a click.
    if (!alive(s) || !(s->flags & LV_OBJ_FLAG_SCROLLABLE)) {
        indev->scrollObj = nullptr;
        return;
    }
    int32_t mx, my;
    scrollRange(s, mx, my);
    int32_t x = s->scroll.x, y = s->scroll.y;
    if (indev->scrollDir == LV_DIR_HOR) {
        x = std::clamp(x - indev->vect.x, 0, std::max(0, mx));
    } else {
        // Content follows the finger, so the offset moves against the vector: scroll.y = 40 with
        // vect.y = -15 gives 55, or 50 if that is the maximum. The inner max keeps the upper bound
        // from going negative, as std::clamp requires.
        y = std::clamp(y - indev->vect.y, 0, std::max(0, my));
    }
    setScroll(s, x, y);
}

// Scroll detection after PRESSING, as LVGL orders them: a PRESSING handler may still decide the
// press is its own (a drag source takes SCROLLABLE from its ancestors) before a scroll starts.
void detectScroll(lv_indev_t* indev, lv_obj_t* obj) {
    // Measured from where the press began, so slow movement adds up across reads until it passes
    // the limit.
    int32_t dx = indev->point.x - indev->pressPoint.x;
    int32_t dy = indev->point.y - indev->pressPoint.y;
    if (std::abs(dx) <= LV_INDEV_DEF_SCROLL_LIMIT && std::abs(dy) <= LV_INDEV_DEF_SCROLL_LIMIT) {
        return;
    }
    // A tie goes to vertical: 12 by 12 is a vertical drag.
    lv_dir_t dir = std::abs(dx) > std::abs(dy) ? LV_DIR_HOR : LV_DIR_VER;
    lv_obj_t* s = findScrollable(obj, dir);
    if (!s) {
        return;
    }
    indev->scrollObj = s;
    indev->scrollDir = dir;
    // Set before the events, so their handlers see the press as given up and the later release
    // produces no click.
    indev->lost = true;
    releasePressedState(obj, indev);
    send(obj, LV_EVENT_PRESS_LOST, indev);
    if (alive(s) && indev->scrollObj == s) {
        send(s, LV_EVENT_SCROLL_BEGIN, indev);
    }
    // A handler may have reset the device or removed the object. The first step uses the movement
    // of this read alone; distance covered before the limit was passed is not applied.
    if (indev->scrollObj == s) {
        scrollStep(indev);
    }
}

// Handles a read with the pointer still down. A running scroll takes everything; otherwise the
// order is PRESSING, scroll detection, press lost, long press, with a fresh look at the device
// after handlers have run.
void pressContinue(lv_indev_t* indev) {
    if (indev->waitRelease) {
        return;
    }
    if (indev->pressed == nullptr && indev->scrollObj == nullptr && indev->repress) {
        // The pressed object went away under a held finger: what is under it now gets the press.
        pressBegin(indev);
        return;
    }
    lv_obj_t* obj = indev->pressed;
    if (indev->scrollObj) {
        scrollStep(indev);
        return;
    }
    if (!obj || indev->lost) {
        return;
    }
    bool onObject = hitArea(obj, indev->point) || (obj->flags & LV_OBJ_FLAG_PRESS_LOCK);
    if (onObject) {
        send(obj, LV_EVENT_PRESSING, indev);
        // The PRESSING handler may have deleted the object, reset the device or asked to wait for
        // release, and each of these ends the work for this read.
        if (indev->pressed != obj || indev->waitRelease || !alive(obj)) {
            return;
        }
    }
    // Also tried when the point is off the object, so a quick drag that leaves a small child
    // within one read can still scroll its parent.
    detectScroll(indev, obj);
    if (indev->scrollObj || indev->pressed != obj || indev->lost || !alive(obj)) {
        return;
    }
    // Leaving an object without PRESS_LOCK ends the press for good: moving back onto it does not
    // revive it.
    if (!onObject) {
        indev->lost = true;
        releasePressedState(obj, indev);
        send(obj, LV_EVENT_PRESS_LOST, indev);
        return;
    }
    // LONG_PRESSED is sent once per press. Repeats are timed from it and then from the previous
    // repeat, with at most one per read, so a slow reader gets fewer of them instead of a burst.
    if (!indev->longPressSent) {
        if (lv_tick_elaps(indev->pressTime) >= LV_INDEV_DEF_LONG_PRESS_TIME) {
            indev->longPressSent = true;
            indev->longPressRepTime = lv_tick_get();
            send(obj, LV_EVENT_LONG_PRESSED, indev);
        }
    } else if (lv_tick_elaps(indev->longPressRepTime) >= LV_INDEV_DEF_LONG_PRESS_REP_TIME) {
        indev->longPressRepTime = lv_tick_get();
        send(obj, LV_EVENT_LONG_PRESSED_REPEAT, indev);
    }
}

void releaseEnd(lv_indev_t* indev) {
    // A press that was told to wait for release ends silently, with no RELEASED or click events.
    if (indev->waitRelease) {
        indev->waitRelease = false;
        endPress(indev);
        return;
    }
    // Copied out before endPress wipes them. Handlers of the events below thus find an idle
    // device: lv_indev_get_pressed_obj returns null even during RELEASED.
    lv_obj_t* obj = indev->pressed;
    lv_obj_t* scroll = indev->scrollObj;
    bool lost = indev->lost;
    bool longPressed = indev->longPressSent;
    endPress(indev);
    if (scroll && alive(scroll)) {
        send(scroll, LV_EVENT_SCROLL_END, indev);
    }
    // A press that became a scroll or slid off its object stops here, having had PRESS_LOST
    // already.
    if (!obj || lost || !alive(obj)) {
        return;
    }
    releasePressedState(obj, indev);
    if (alive(obj)) {
        send(obj, LV_EVENT_RELEASED, indev);
    }
    // Letting go outside the object, possible under PRESS_LOCK or when the last read also moved
    // the point, gives RELEASED but no click.
    if (!alive(obj) || !hitArea(obj, indev->point)) {
        return;
    }
    // Toggled before the click events, so click handlers read the new state. Any handler may
    // delete the object, hence an alive check ahead of each further step.
    if (obj->flags & LV_OBJ_FLAG_CHECKABLE) {
        lv_obj_set_state(obj, LV_STATE_CHECKED, !(obj->state & LV_STATE_CHECKED));
        if (alive(obj)) {
            send(obj, LV_EVENT_VALUE_CHANGED, indev);
        }
    }
    if (alive(obj) && (obj->flags & LV_OBJ_FLAG_CLICK_FOCUSABLE)) {
        focus(obj);
    }
    // A long press loses only SHORT_CLICKED; the other two click events still follow.
    if (alive(obj) && !longPressed) {
        send(obj, LV_EVENT_SHORT_CLICKED, indev);
    }
    if (alive(obj)) {
        send(obj, LV_EVENT_SINGLE_CLICKED, indev);
    }
    if (alive(obj)) {
        send(obj, LV_EVENT_CLICKED, indev);
    }
}

void processPointer(lv_indev_t* indev, const lv_indev_data_t& data) {
    lv_point_t prev = indev->point;
    indev->lastPoint = prev;
    indev->point = data.point;
    indev->vect = lv_point_t{data.point.x - prev.x, data.point.y - prev.y};
    if (data.state == LV_INDEV_STATE_PRESSED) {
        if (indev->state == LV_INDEV_STATE_RELEASED) {
            // Updated before pressBegin, because resetOne reads it to decide whether to wait for
            // release if a handler resets the device.
            indev->state = LV_INDEV_STATE_PRESSED;
            // The previous point belongs to an earlier touch. Going from (10, 10) to a new touch
            // at (200, 150) would otherwise count as a movement of (190, 140).
            indev->vect = lv_point_t{0, 0};
            pressBegin(indev);
        } else {
            pressContinue(indev);
        }
    } else if (indev->state == LV_INDEV_STATE_PRESSED) {
        indev->state = LV_INDEV_STATE_RELEASED;
        releaseEnd(indev);
    }
}

void resetOne(lv_indev_t* indev, bool notify) {
    lv_obj_t* obj = indev->pressed;
    bool lost = indev->lost;
    endPress(indev);
    // If the pointer is still down, the rest of this contact is ignored until it lifts. Otherwise
    // the device is ready for a new press at once.
    indev->waitRelease = indev->state == LV_INDEV_STATE_PRESSED;
    if (obj && alive(obj)) {
        // A lost press dropped its PRESSED state when it was lost, so there is nothing to undo.
        if (!lost) {
            releasePressedState(obj, indev);
        }
        if (notify && alive(obj)) {
            sendEvent(obj, LV_EVENT_INDEV_RESET, indev, indev);
        }
    }
}

}  // namespace

namespace Lv {

// Depth first from the top-most child: a subtree without a clickable object under the point
// yields nothing and the next sibling below is tried; an object counts when it is clickable and
// the point is on it or its extended click area. Children are searched only where the point is on
// their parent (the extended area is the parent's own), or anywhere when it lets them overflow.
lv_obj_t* searchObject(lv_obj_t* root, const lv_point_t& p) {
    // A hidden object or one being deleted takes its whole subtree out of the search.
    if (!root || root->deleting || (root->flags & LV_OBJ_FLAG_HIDDEN)) {
        return nullptr;
    }
    if (lv_area_is_point_on(&root->coords, &p, 0) || (root->flags & LV_OBJ_FLAG_OVERFLOW_VISIBLE)) {
        // Later children lie on top. The decrement sits inside the condition so the unsigned index
        // never goes below zero: three children are visited as 2, 1, 0.
        for (size_t i = root->children.size(); i-- > 0;) {
            if (lv_obj_t* found = searchObject(root->children[i], p)) {
                return found;
            }
        }
    }
    return (root->flags & LV_OBJ_FLAG_CLICKABLE) && hitArea(root, p) ? root : nullptr;
}

void readAllIndevs() {
    // Read callbacks and event handlers may add or delete devices, so this walks a copy and checks
    // each one again before reading it.
    std::vector<lv_indev_t*> all = core().indevs;
    for (lv_indev_t* indev : all) {
        if (registered(indev) && !indev->deleting) {
            lv_indev_read(indev);
        }
    }
}

// Drops the references that devices and the focus hold to an object, so that none of them outlives
// it.
void forgetObject(lv_obj_t* obj) {
    auto& c = core();
    for (lv_indev_t* i : c.indevs) {
        if (i->pressed == obj) {
            // A finger still down presses what is under it at the next read, unless the press had
            // become a scroll, which goes on.
            i->repress = !i->lost && i->state == LV_INDEV_STATE_PRESSED;
            i->pressed = nullptr;
        }
        if (i->scrollObj == obj) {
            i->scrollObj = nullptr;
        }
    }
    if (c.focused == obj) {
        c.focused = nullptr;
    }
}

void forgetDisplay(lv_display_t* disp) {
    for (lv_indev_t* i : core().indevs) {
        // Covers devices bound to the display and those that follow it as the default. A held
        // pointer must lift before it can press on another display.
        if (i->disp == disp || (!i->disp && core().defaultDisplay == disp)) {
            endPress(i);
            i->waitRelease = i->state == LV_INDEV_STATE_PRESSED;
        }
        if (i->disp == disp) {
            // From now on the device follows the default display.
            i->disp = nullptr;
        }
    }
}

void deleteAllIndevs() {
    while (!core().indevs.empty()) {
        lv_indev_delete(core().indevs.front());
    }
}

}  // namespace Lv

using namespace Lv;

extern "C" {

lv_indev_t* lv_indev_create(void) {
    auto* i = new lv_indev_t;
    // Bound to the default display of this moment. If there is none yet, disp stays null and the
    // device follows whatever becomes the default later.
    i->disp = core().defaultDisplay;
    core().indevs.push_back(i);
    return i;
}

void lv_indev_delete(lv_indev_t* indev) {
    auto& c = core();
    if (!registered(indev) || indev->deleting) {
        return;
    }
    Lock lock;
    // Set first, so handlers of the events below can neither delete the device a second time nor
    // get it read again.
    indev->deleting = true;
    // Done while the device is still registered: its object loses PRESSED and is told about the
    // reset before the device disappears.
    resetOne(indev, true);
    lv_indev_send_event(indev, LV_EVENT_DELETE, nullptr);
    c.indevs.erase(std::remove(c.indevs.begin(), c.indevs.end(), indev), c.indevs.end());
    if (c.activeIndev == indev) {
        c.activeIndev = nullptr;
    }
    // The device's own read callback may be on the stack, so the memory is released when the
    // outermost Lock ends.
    c.indevZombies.push_back(indev);
}

lv_indev_t* lv_indev_get_next(lv_indev_t* indev) {
    auto& v = core().indevs;
    if (!indev) {
        return v.empty() ? nullptr : v.front();
    }
    auto it = std::find(v.begin(), v.end(), indev);
    if (it == v.end() || ++it == v.end()) {
        return nullptr;
    }
    return *it;
}

void lv_indev_set_type(lv_indev_t* indev, lv_indev_type_t indev_type) {
    indev->type = indev_type;
}
lv_indev_type_t lv_indev_get_type(const lv_indev_t* indev) {
    return indev->type;
}
void lv_indev_set_read_cb(lv_indev_t* indev, lv_indev_read_cb_t read_cb) {
    indev->read_cb = read_cb;
}
lv_indev_read_cb_t lv_indev_get_read_cb(lv_indev_t* indev) {
    return indev->read_cb;
}
void lv_indev_set_driver_data(lv_indev_t* indev, void* driver_data) {
    indev->driver_data = driver_data;
}
void* lv_indev_get_driver_data(const lv_indev_t* indev) {
    return indev ? indev->driver_data : nullptr;
}
void lv_indev_set_user_data(lv_indev_t* indev, void* user_data) {
    indev->user_data = user_data;
}
void* lv_indev_get_user_data(const lv_indev_t* indev) {
    return indev->user_data;
}
void lv_indev_set_display(lv_indev_t* indev, lv_display_t* disp) {
    indev->disp = disp;
}
lv_display_t* lv_indev_get_display(const lv_indev_t* indev) {
    return indev->disp;
}

void lv_indev_enable(lv_indev_t* indev, bool enable) {
    if (!indev) {
        // A null device switches all of them. A disabled device is not read, so a press in
        // progress stays frozen until it is enabled or reset.
        for (lv_indev_t* i : core().indevs) {
            i->enabled = enable;
        }
        return;
    }
    indev->enabled = enable;
}

void lv_indev_read(lv_indev_t* indev) {
    auto& c = core();
    if (!registered(indev) || !indev->enabled || !indev->read_cb || indev->deleting) {
        return;
    }
    Lock lock;
    // Saved because a handler may read another device from inside this call.
    lv_indev_t* prevActive = c.activeIndev;
    c.activeIndev = indev;
    lv_indev_data_t data{};
    // Filled with the last values, so a callback that reports only a state leaves the point where
    // it was, and one that writes nothing changes nothing.
    data.point = indev->point;
    data.state = indev->state;
    indev->read_cb(indev, &data);
    // The callback may have deleted the device. Other device types are read too, but their data
    // goes no further.
    if (registered(indev) && !indev->deleting && indev->type == LV_INDEV_TYPE_POINTER) {
        processPointer(indev, data);
    }
    c.activeIndev = prevActive;
}

// Cancels presses on one device, or on all when indev is null. With obj given, only devices
// pressing that object are affected.
void lv_indev_reset(lv_indev_t* indev, lv_obj_t* obj) {
    Lock lock;
    std::vector<lv_indev_t*> targets;
    if (indev) {
        targets.push_back(indev);
    } else {
        targets = core().indevs;
    }
    for (lv_indev_t* i : targets) {
        // INDEV_RESET handlers of an earlier device may have deleted this one.
        if (!registered(i)) {
            continue;
        }
        if (obj && i->pressed != obj) {
            continue;
        }
        resetOne(i, true);
    }
}

void lv_indev_wait_release(lv_indev_t* indev) {
    // Cleared by the next release. Set while the pointer is up, it makes the device ignore the
    // whole next press.
    indev->waitRelease = true;
}
void lv_indev_get_point(const lv_indev_t* indev, lv_point_t* point) {
    *point = indev->point;
}
void lv_indev_get_vect(const lv_indev_t* indev, lv_point_t* point) {
    *point = indev->vect;
}
lv_indev_state_t lv_indev_get_state(const lv_indev_t* indev) {
    return indev->state;
}
lv_obj_t* lv_indev_get_active_obj(void) {
    // activeIndev is set for the duration of a read, so this is meant to be called from handlers
    // running inside one.
    return core().activeIndev ? core().activeIndev->pressed : nullptr;
}
lv_indev_t* lv_indev_active(void) {
    return core().activeIndev;
}
lv_obj_t* lv_indev_get_scroll_obj(const lv_indev_t* indev) {
    return indev->scrollObj;
}
lv_obj_t* lv_indev_get_pressed_obj(const lv_indev_t* indev) {
    return indev->pressed;
}
lv_dir_t lv_indev_get_scroll_dir(const lv_indev_t* indev) {
    return indev->scrollDir;
}
lv_obj_t* lv_indev_search_obj(lv_obj_t* obj, lv_point_t* point) {
    return searchObject(obj, *point);
}

lv_event_dsc_t* lv_indev_add_event_cb(lv_indev_t* indev, lv_event_cb_t event_cb, lv_event_code_t filter,
                                      void* user_data) {
    // Same handle scheme as for displays: lv_indev_remove_event_dsc casts the pointer back to
    // EventDsc.
    return reinterpret_cast<lv_event_dsc_t*>(indev->events.add(event_cb, filter, user_data));
}

bool lv_indev_remove_event_dsc(lv_indev_t* indev, lv_event_dsc_t* dsc) {
    return indev->events.remove(reinterpret_cast<EventDsc*>(dsc));
}

uint32_t lv_indev_remove_event_cb_with_user_data(lv_indev_t* indev, lv_event_cb_t event_cb, void* user_data) {
    return indev->events.removeCbWithUserData(event_cb, user_data, true);
}

lv_result_t lv_indev_send_event(lv_indev_t* indev, lv_event_code_t code, void* param) {
    if (!indev) {
        return LV_RESULT_INVALID;
    }
    // Keeps the device's memory in place if a handler deletes it during the dispatch.
    Lock lock;
    lv_event_t e;
    e.target = indev;
    e.current_target = indev;
    e.code = code;
    e.param = param;
    e.indev = indev;
    dispatchList(indev->events, e);
    return LV_RESULT_OK;
}

}  // extern "C"
