// The object tree: creation, deletion, flags, states, events.
#include "lv_private.h"

#include <algorithm>

namespace Lv {

// ---------------------------------------------------------------- event lists

EventDsc* EventList::add(lv_event_cb_t cb, uint32_t filter, void* user_data) {
    // The list owns its descriptors: add() allocates here, while remove(), compact(), removeAll()
    // and the destructor free. The returned pointer doubles as the handle that remove() looks up.
    auto* d = new EventDsc;
    d->cb = cb;
    d->filter = filter;
    d->user_data = user_data;
    dscs.push_back(d);
    return d;
}

// The pointer is searched for before it is read, so one that is no longer in the list gives false
// without being dereferenced. A descriptor already flagged as removed also gives false.
bool EventList::remove(EventDsc* dsc) {
    auto it = std::find(dscs.begin(), dscs.end(), dsc);
    if (it == dscs.end() || dsc->removed) {
        return false;
    }
    // During a dispatch the entry is only flagged: dispatchList() walks by index, and erasing
    // would shift later entries past its position. It may even be running this very descriptor.
    // compact() frees it later.
    if (dispatching > 0) {
        dsc->removed = true;
        needsCompaction = true;
    } else {
        dscs.erase(it);
        delete dsc;
    }
    return true;
}

uint32_t EventList::removeCbWithUserData(lv_event_cb_t cb, void* user_data, bool matchUserData) {
    uint32_t n = 0;
    // Walks a copy, because remove() may erase from dscs. Each descriptor is freed at its own turn
    // at the earliest, so the pointers still to come remain readable.
    for (EventDsc* d : std::vector<EventDsc*>(dscs)) {
        if (!d->removed && d->cb == cb && (!matchUserData || d->user_data == user_data)) {
            remove(d);
            ++n;
        }
    }
    return n;
}

void EventList::removeAll() {
    if (dispatching > 0) {
        for (EventDsc* d : dscs) {
            d->removed = true;
        }
        needsCompaction = true;
        return;
    }
    for (EventDsc* d : dscs) {
        delete d;
    }
    dscs.clear();
}

// Must run only when no dispatch is walking the list. The predicate frees the flagged entries as
// it drops them, so the tail left behind by remove_if is erased without being read.
void EventList::compact() {
    needsCompaction = false;
    auto end = std::remove_if(dscs.begin(), dscs.end(), [](EventDsc* d) {
        if (d->removed) {
            delete d;
            return true;
        }
        return false;
    });
    dscs.erase(end, dscs.end());
}

uint32_t EventList::count() const {
    uint32_t n = 0;
    for (EventDsc* d : dscs) {
        n += d->removed ? 0 : 1;
    }
    return n;
}

EventDsc* EventList::at(uint32_t index) const {
    for (EventDsc* d : dscs) {
        // The index counts live entries only, since the decrement is skipped for removed ones.
        // With A removed, B and C live, index 1 becomes 0 at B and matches at C.
        if (!d->removed && index-- == 0) {
            return d;
        }
    }
    return nullptr;
}

EventList::~EventList() {
    for (EventDsc* d : dscs) {
        delete d;
    }
}

lv_result_t dispatchList(EventList& list, lv_event_t& e) {
    // A counter rather than a flag, because a callback may send another event to the same object
    // and enter this list again.
    ++list.dispatching;
    // Descriptors added during the dispatch first run at the next event.
    const size_t n = list.dscs.size();
    for (size_t i = 0; i < n && i < list.dscs.size(); ++i) {
        EventDsc* d = list.dscs[i];
        // Catches descriptors that an earlier callback of this same pass has removed: they are
        // still in the list but must not run.
        if (d->removed || !d->cb) {
            continue;
        }
        // The preprocess bit is masked off so that a filter carrying it still compares equal to
        // the plain event code.
        uint32_t filter = d->filter & ~uint32_t(LV_EVENT_PREPROCESS);
        if (filter != LV_EVENT_ALL && filter != uint32_t(e.code)) {
            continue;
        }
        // One event structure serves all callbacks, so user_data is rewritten before each call and
        // holds good only for the callback now running.
        e.user_data = d->user_data;
        d->cb(&e);
        if (e.stop_processing) {
            break;
        }
    }
    // Only the outermost dispatch compacts. A nested one leaves the counter above zero, and the
    // outer loop's indexes stay valid.
    if (--list.dispatching == 0 && list.needsCompaction) {
        list.compact();
    }
    return LV_RESULT_OK;
}

bool eventBubbles(lv_event_code_t code) {
    // Relies on the enum order: every code between these two bubbles except the hit test, so a
    // code inserted in that range bubbles too.
    if (code >= LV_EVENT_PRESSED && code <= LV_EVENT_HOVER_LEAVE) {
        return code != LV_EVENT_HIT_TEST;
    }
    return code == LV_EVENT_VALUE_CHANGED || code == LV_EVENT_INSERT || code == LV_EVENT_READY ||
           code == LV_EVENT_CANCEL;
}

lv_result_t sendEvent(lv_obj_t* obj, lv_event_code_t code, void* param, lv_indev_t* indev) {
    auto& c = core();
    // The registry lookup compares the pointer only, so a deleted object is turned away without
    // being read. An object in deletion is still registered, which lets its DELETE event through.
    if (!obj || !c.registry.count(obj)) {
        return LV_RESULT_INVALID;
    }
    Lock lock;
    lv_event_t e;
    e.target = obj;
    e.code = code;
    e.param = param;
    e.indev = indev;
    lv_obj_t* cur = obj;
    while (cur) {
        e.current_target = cur;
        // Only the nearest class with a handler is called, derived before base, and it runs ahead
        // of the object's own callbacks. Base handlers are not reached from here once a derived
        // class has one.
        for (const lv_obj_class_t* cls = cur->class_p; cls; cls = cls->base_class) {
            if (cls->event_cb) {
                cls->event_cb(cls, &e);
                break;
            }
        }
        dispatchList(cur->events, e);
        // A handler that deleted the target ends the event: no ancestor sees a dead target.
        if (e.stop_processing || e.stop_bubbling || !c.registry.count(cur) ||
            (cur != obj && !c.registry.count(obj))) {
            break;
        }
        // The flag is tested at each level. If a label has it but its parent does not, the event
        // reaches the parent and ends there.
        if (!eventBubbles(code) || !(cur->flags & LV_OBJ_FLAG_EVENT_BUBBLE)) {
            break;
        }
        cur = cur->parent;
    }
    // Tells the caller whether the target outlived its handlers, not whether some handler took the
    // event.
    return c.registry.count(obj) ? LV_RESULT_OK : LV_RESULT_INVALID;
}

// ---------------------------------------------------------------- tree helpers

bool alive(const lv_obj_t* obj) {
    // Stricter than being registered: while its DELETE event runs an object is still in the
    // registry but no longer alive.
    return obj && core().registry.count(obj) && !obj->deleting;
}

lv_obj_t* rootOf(const lv_obj_t* obj) {
    const lv_obj_t* cur = obj;
    while (cur && cur->parent) {
        cur = cur->parent;
    }
    return const_cast<lv_obj_t*>(cur);
}

lv_display_t* displayOf(const lv_obj_t* obj) {
    lv_obj_t* root = rootOf(obj);
    // createObject() gives a child no display of its own; it is found through the root, so an
    // object must still be linked to its parents when this is asked.
    return root ? root->disp : nullptr;
}

// Inherited text properties size labels anywhere below: the whole subtree is redone. A marked
// object's subtree is marked already.
static void markSubtree(lv_obj_t* obj) {
    if (obj->layoutSelf) {
        return;
    }
    obj->layoutSelf = true;
    for (lv_obj_t* child : obj->children) {
        markSubtree(child);
    }
}

// Leaves a trail for the layout pass: layoutSelf on the changed subtree, layoutBelow on each
// ancestor, layoutDirty on the root. For a label in a panel on a screen, the label gets the first,
// panel and screen the second, and the screen also the third. The object must not be null.
void markLayoutDirty(const lv_obj_t* changed) {
    geometryChanged();
    auto* obj = const_cast<lv_obj_t*>(changed);
    markSubtree(obj);
    for (lv_obj_t* p = obj->parent; p; p = p->parent) {
        p->layoutBelow = true;
    }
    if (lv_obj_t* root = rootOf(obj)) {
        root->layoutDirty = true;
    }
}

static bool hiddenInTree(const lv_obj_t* obj) {
    for (const lv_obj_t* cur = obj; cur; cur = cur->parent) {
        if (cur->flags & LV_OBJ_FLAG_HIDDEN) {
            return true;
        }
    }
    return false;
}

namespace {

int64_t areaSize(const lv_area_t& a) {
    // Both corners belong to the area, hence the +1: 0 to 9 is ten pixels. The product is taken in
    // 64 bits so that large areas do not overflow.
    return int64_t(a.x2 - a.x1 + 1) * int64_t(a.y2 - a.y1 + 1);
}

lv_area_t unionOf(const lv_area_t& a, const lv_area_t& b) {
    return lv_area_t{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

bool contains(const lv_area_t& outer, const lv_area_t& inner) {
    return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 && inner.y2 <= outer.y2;
}

// Drawing one area costs a walk of the tree plus its pixels: two areas are worth joining when the
// joined one has hardly more pixels than the two apart (overlapping or side by side).
bool worthJoining(const lv_area_t& a, const lv_area_t& b) {
    // The slack is one eighth. Two 10x10 areas sum to 200, so the limit is 225: with a gap of two
    // columns the joined area has 220 pixels and they join, with three it has 230 and they stay
    // apart.
    int64_t sum = areaSize(a) + areaSize(b);
    return areaSize(unionOf(a, b)) <= sum + sum / 8;
}

// Adds `a` to the list, joining it with every area it is worth joining with (the joined area may
// then join others in turn). Areas inside another one are dropped.
void addJoined(std::vector<lv_area_t>& list, lv_area_t a) {
    for (size_t i = 0; i < list.size();) {
        const lv_area_t& e = list[i];
        // Nothing is lost by returning here even after joins: `a` already covers the areas it
        // absorbed, and `e` covers `a`.
        if (contains(e, a)) {
            return;
        }
        if (contains(a, e) || worthJoining(a, e)) {
            // The union is taken before the slot is overwritten, as `e` refers to it. List order
            // carries no meaning, so the last entry fills the gap. Each restart shortens the list
            // by one, which bounds the loop.
            a = unionOf(a, e);
            list[i] = list.back();
            list.pop_back();
            i = 0;  // the bigger area may now cover or join earlier ones
            continue;
        }
        ++i;
    }
    list.push_back(a);
}

}  // namespace

void invalidateArea(lv_display_t* disp, const lv_area_t& area) {
    if (!disp || !disp->invalidationEnabled) {
        return;
    }
    lv_area_t screen{0, 0, lv_display_get_horizontal_resolution(disp) - 1,
                     lv_display_get_vertical_resolution(disp) - 1};
    lv_area_t a;
    // Areas are clipped to the screen first, so a change wholly outside it adds nothing to the
    // list.
    if (!lv_area_intersect(&a, &area, &screen)) {
        return;
    }
    auto& list = disp->invalidAreas;
    addJoined(list, a);
    // A full list gives up the least: the pair whose joined area adds the fewest pixels.
    while (list.size() > kMaxInvalidAreas) {
        size_t bi = 0, bj = 1;
        int64_t best = INT64_MAX;
        // One spare slot is enough: addJoined() grows the list by at most one, and this loop
        // brings it back to the maximum before returning.
        int64_t sizes[kMaxInvalidAreas + 1];
        for (size_t i = 0; i < list.size(); ++i) {
            sizes[i] = areaSize(list[i]);
        }
        for (size_t i = 0; i < list.size(); ++i) {
            for (size_t j = i + 1; j < list.size(); ++j) {
                // Pixels the joined area would draw beyond the two apart. Two 10x10 areas five
                // columns apart join to 250 pixels, a growth of 50. It can be negative when they
                // overlap.
                int64_t growth = areaSize(unionOf(list[i], list[j])) - sizes[i] - sizes[j];
                if (growth < best) {
                    best = growth;
                    bi = i;
                    bj = j;
                }
            }
        }
        lv_area_t joined = unionOf(list[bi], list[bj]);
        // The higher index goes first. Since bi < bj, filling bj from the back leaves bi in place;
        // the other way round, the last entry moved could be bj itself.
        list[bj] = list.back();
        list.pop_back();
        list[bi] = list.back();
        list.pop_back();
        // Two areas went out and at most one comes back, so each round shortens the list and the
        // loop ends.
        addJoined(list, joined);
    }
}

void invalidateObj(const lv_obj_t* obj) {
    if (!obj || obj->coords.x2 < obj->coords.x1 || obj->coords.y2 < obj->coords.y1) {
        return;
    }
    lv_display_t* disp = displayOf(obj);
    // Hidden objects add no area. setFlags() depends on this when it calls here on both sides of a
    // change.
    if (!disp || !disp->invalidationEnabled || hiddenInTree(obj)) {
        return;
    }
    // Outline and shadow reach beyond the object.
    int32_t ext = 0;
    int32_t ow = styleNum(obj, LV_STYLE_OUTLINE_WIDTH);
    if (ow > 0) {
        // Outline and shadow overlap rather than add up, so the larger reach wins. A negative pad
        // is not allowed to shrink it.
        ext = std::max(ext, ow + std::max<int32_t>(0, styleNum(obj, LV_STYLE_OUTLINE_PAD)));
    }
    int32_t sw = styleNum(obj, LV_STYLE_SHADOW_WIDTH);
    if (sw > 0) {
        int32_t ofs = std::max(std::abs(styleNum(obj, LV_STYLE_SHADOW_OFFSET_X)),
                               std::abs(styleNum(obj, LV_STYLE_SHADOW_OFFSET_Y)));
        // Half the width lies outside the edge, with one pixel for rounding. Width 20, spread 2
        // and offsets 3 and -5 give 10 + 1 + 2 + 5 = 18, applied to all four sides.
        ext = std::max(ext, sw / 2 + 1 + std::max<int32_t>(0, styleNum(obj, LV_STYLE_SHADOW_SPREAD)) + ofs);
    }
    lv_area_t a = obj->coords;
    a.x1 -= ext;
    a.y1 -= ext;
    a.x2 += ext;
    a.y2 += ext;
    invalidateArea(disp, a);
}

static void runConstructors(const lv_obj_class_t* cls, lv_obj_t* obj) {
    if (!cls) {
        return;
    }
    // Base classes first, so a derived constructor can override what its base has set.
    // deleteCore() runs the destructors the other way, derived first.
    runConstructors(cls->base_class, obj);
    if (cls->constructor_cb) {
        cls->constructor_cb(cls, obj);
    }
}

static constexpr uint32_t kDefaultFlags =
    LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE | LV_OBJ_FLAG_SCROLLABLE |
    LV_OBJ_FLAG_SCROLL_ELASTIC | LV_OBJ_FLAG_SCROLL_MOMENTUM | LV_OBJ_FLAG_SCROLL_CHAIN |
    LV_OBJ_FLAG_SCROLL_ON_FOCUS | LV_OBJ_FLAG_PRESS_LOCK | LV_OBJ_FLAG_GESTURE_BUBBLE;

lv_obj_t* createObject(const lv_obj_class_t* class_p, lv_obj_t* parent) {
    auto& c = core();
    if (parent && !c.registry.count(parent)) {
        return nullptr;
    }
    // Without a parent the object becomes a screen on the default display, and with no such
    // display there is nothing to create it on.
    if (!parent) {
        lv_display_t* disp = c.defaultDisplay;
        if (!disp) {
            return nullptr;
        }
        lv_obj_t* scr = createRoot(disp, false);
        scr->class_p = class_p;
        return scr;
    }
    Lock lock;
    auto* obj = new lv_obj_t;
    obj->class_p = class_p;
    obj->parent = parent;
    // Flags, registration and the link to the parent come before the constructors, which may
    // therefore adjust the flags and use the object as a tree member.
    obj->flags = kDefaultFlags;
    c.registry.insert(obj);
    parent->children.push_back(obj);
    runConstructors(class_p, obj);
    markLayoutDirty(obj);
    lv_theme_apply(obj);
    // Constructors, theme and handlers can run code that deletes the parent, so it is checked anew
    // before each event.
    if (alive(parent)) {
        sendEvent(parent, LV_EVENT_CHILD_CREATED, obj, nullptr);
    }
    if (alive(parent)) {
        sendEvent(parent, LV_EVENT_CHILD_CHANGED, obj, nullptr);
    }
    // A handler may have deleted the new object already; the caller then gets null instead of a
    // dead pointer.
    return c.registry.count(obj) ? obj : nullptr;
}

lv_obj_t* createRoot(lv_display_t* disp, bool layer) {
    auto& c = core();
    Lock lock;
    auto* obj = new lv_obj_t;
    obj->class_p = &lv_obj_class;
    obj->disp = disp;
    obj->flags = kDefaultFlags;
    if (layer) {
        obj->flags &= ~uint32_t(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
    }
    c.registry.insert(obj);
    // Layers stay out of the screens list. lv_obj_delete() tells them from screens by that, so a
    // layer must not be added there. The first screen created becomes the active one.
    if (!layer) {
        disp->screens.push_back(obj);
        if (!disp->act_scr) {
            disp->act_scr = obj;
        }
    }
    lv_obj_set_size(obj, lv_display_get_horizontal_resolution(disp),
                    lv_display_get_vertical_resolution(disp));
    obj->layoutDirty = true;
    lv_theme_apply(obj);
    return obj;
}

static void removeFromParent(lv_obj_t* obj) {
    lv_obj_t* parent = obj->parent;
    if (!parent) {
        return;
    }
    auto& ch = parent->children;
    auto it = std::find(ch.begin(), ch.end(), obj);
    if (it != ch.end()) {
        ch.erase(it);
    }
}

// `detach` is true for the object on which deletion starts and false for those below it, whose
// parent drops its whole child list itself.
static void deleteCore(lv_obj_t* obj, bool detach) {
    auto& c = core();
    if (obj->deleting || !c.registry.count(obj)) {
        return;
    }
    // Set before any handler runs, so a DELETE handler that deletes the same object again returns
    // at the check above.
    obj->deleting = true;
    if (detach) {
        // Must happen while the object still hangs in the tree, since its display and hidden state
        // are found through its parents.
        invalidateObj(obj);
    }
    sendEvent(obj, LV_EVENT_DELETE, nullptr, nullptr);
    // Children are deleted without being taken out one by one (linear), then dropped at once. New
    // children that DELETE handlers add are picked up by the same loop.
    for (size_t i = 0; i < obj->children.size(); ++i) {
        lv_obj_t* child = obj->children[i];
        if (!child->deleting) {
            deleteCore(child, false);
        }
    }
    obj->children.clear();
    forgetObject(obj);
    for (const lv_obj_class_t* cls = obj->class_p; cls; cls = cls->base_class) {
        if (cls->destructor_cb) {
            cls->destructor_cb(cls, obj);
        }
    }
    // If one of this object's callbacks is still running, the descriptors are only flagged here
    // and freed when that dispatch ends.
    obj->events.removeAll();
    // From here on the pointer counts as invalid for sendEvent(), alive() and lv_obj_is_valid().
    c.registry.erase(obj);
    geometryChanged();
    if (obj->parent) {
        lv_obj_t* parent = obj->parent;
        // A parent that is being deleted or cleaned walks its children by index and drops them
        // together, so the list must not change under it.
        if (detach && !parent->deleting && !parent->cleaning) {
            removeFromParent(obj);
            markLayoutDirty(parent);
            if (alive(parent)) {
                // The child has left the registry by now: handlers can compare the pointer, but
                // lv_obj_is_valid() returns false for it.
                sendEvent(parent, LV_EVENT_CHILD_DELETED, obj, nullptr);
            }
            if (alive(parent)) {
                sendEvent(parent, LV_EVENT_CHILD_CHANGED, nullptr, nullptr);
            }
        }
    } else if (lv_display_t* disp = obj->disp) {
        auto& s = disp->screens;
        s.erase(std::remove(s.begin(), s.end(), obj), s.end());
        if (disp->act_scr == obj) {
            disp->act_scr = nullptr;
        }
        if (disp->top_layer == obj) {
            disp->top_layer = nullptr;
        }
        if (disp->sys_layer == obj) {
            disp->sys_layer = nullptr;
        }
        if (disp->bottom_layer == obj) {
            disp->bottom_layer = nullptr;
        }
    }
    // The memory is not released here, because sendEvent() and dispatchList() further up the stack
    // may still be using the object and its event list.
    c.zombies.push_back(obj);
}

void deleteRootsOf(lv_display_t* disp) {
    Lock lock;
    // A copy, because deleteCore() erases each screen from disp->screens. A root that a handler
    // has deleted meanwhile is turned away by the registry check there.
    std::vector<lv_obj_t*> roots = disp->screens;
    for (lv_obj_t* layer : {disp->bottom_layer, disp->top_layer, disp->sys_layer}) {
        if (layer) {
            roots.push_back(layer);
        }
    }
    for (lv_obj_t* r : roots) {
        deleteCore(r, true);
    }
}

}  // namespace Lv

using namespace Lv;

extern "C" {

// The null base class ends every walk up the class chain.
const lv_obj_class_t lv_obj_class = {
    nullptr, "lv_obj", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 100, 100,
};

static void buttonConstructor(const lv_obj_class_t*, lv_obj_t* obj) {
    obj->flags &= ~uint32_t(LV_OBJ_FLAG_SCROLLABLE);
    obj->flags |= LV_OBJ_FLAG_SCROLL_ON_FOCUS;
}

const lv_obj_class_t lv_button_class = {
    &lv_obj_class, "lv_button", buttonConstructor, nullptr,         nullptr,
    nullptr,       nullptr,     nullptr,           LV_SIZE_CONTENT, LV_SIZE_CONTENT,
};

lv_obj_t* lv_obj_create(lv_obj_t* parent) {
    return createObject(&lv_obj_class, parent);
}
lv_obj_t* lv_button_create(lv_obj_t* parent) {
    return createObject(&lv_button_class, parent);
}

void lv_obj_delete(lv_obj_t* obj) {
    if (!obj || !core().registry.count(obj) || obj->deleting) {
        return;
    }
    // A root that is neither active nor among the screens is taken for a layer. deleteRootsOf()
    // calls deleteCore() directly and so is not held back by this.
    if (!obj->parent && obj->disp && obj->disp->act_scr != obj &&
        std::find(obj->disp->screens.begin(), obj->disp->screens.end(), obj) == obj->disp->screens.end()) {
        return;  // the layers live as long as their display
    }
    Lock lock;
    deleteCore(obj, true);
}

static void asyncDelete(void* obj) {
    // The object may have been deleted between the request and this call, so the pointer is looked
    // up before use.
    if (core().registry.count(static_cast<lv_obj_t*>(obj))) {
        lv_obj_delete(static_cast<lv_obj_t*>(obj));
    }
}

void lv_obj_delete_async(lv_obj_t* obj) {
    lv_async_call(asyncDelete, obj);
}

void lv_obj_clean(lv_obj_t* obj) {
    if (!alive(obj)) {
        return;
    }
    Lock lock;
    // A handler may clean the same object again. Restoring the old value keeps the inner call from
    // clearing the flag while the outer loop still runs.
    bool wasCleaning = obj->cleaning;
    obj->cleaning = true;
    for (size_t i = 0; i < obj->children.size(); ++i) {
        lv_obj_t* child = obj->children[i];
        if (!child->deleting) {
            invalidateObj(child);
            deleteCore(child, false);
        }
    }
    auto& ch = obj->children;
    // Sweeps out all children marked as deleting, including those a handler deleted itself:
    // deleteCore() leaves them in the list while cleaning is set.
    ch.erase(std::remove_if(ch.begin(), ch.end(), [](lv_obj_t* o) { return o->deleting; }), ch.end());
    obj->cleaning = wasCleaning;
    markLayoutDirty(obj);
    if (alive(obj)) {
        sendEvent(obj, LV_EVENT_CHILD_CHANGED, nullptr, nullptr);
    }
}

bool lv_obj_is_valid(const lv_obj_t* obj) {
    return obj && core().registry.count(obj) != 0;
}

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj) {
    return obj ? obj->parent : nullptr;
}

lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx) {
    if (!obj) {
        return nullptr;
    }
    int32_t n = int32_t(obj->children.size());
    if (idx < 0) {
        // Negative indexes count from the end. With three children -1 becomes 2, the last, while
        // -4 becomes -1 and gives null.
        idx += n;
    }
    if (idx < 0 || idx >= n) {
        return nullptr;
    }
    return obj->children[size_t(idx)];
}

uint32_t lv_obj_get_child_count(const lv_obj_t* obj) {
    return obj ? uint32_t(obj->children.size()) : 0;
}

int32_t lv_obj_get_index(const lv_obj_t* obj) {
    if (!obj || !obj->parent) {
        return -1;
    }
    auto& ch = obj->parent->children;
    auto it = std::find(ch.begin(), ch.end(), obj);
    return it == ch.end() ? -1 : int32_t(it - ch.begin());
}

void lv_obj_move_to_index(lv_obj_t* obj, int32_t index) {
    if (!alive(obj) || !obj->parent) {
        return;
    }
    auto& ch = obj->parent->children;
    int32_t n = int32_t(ch.size());
    if (index >= n) {
        return;  // past the end: LVGL leaves the order alone
    }
    if (index < 0) {
        // Negative indexes count from the end and stop at the front: with four children -1 becomes
        // 3 and -6 becomes 0.
        index = std::max(0, index + n);
    }
    int32_t cur = lv_obj_get_index(obj);
    if (cur < 0 || cur == index) {
        return;
    }
    // The index is the final position, after the object has been taken out. Moving A to 2 in A B C
    // D gives B C D, then B C A D. The highest index allowed, n - 1, is then the end of the
    // shortened list.
    ch.erase(ch.begin() + cur);
    ch.insert(ch.begin() + index, obj);
    markLayoutDirty(obj);
    invalidateObj(obj->parent);
    sendEvent(obj->parent, LV_EVENT_CHILD_CHANGED, obj, nullptr);
}

void lv_obj_move_foreground(lv_obj_t* obj) {
    lv_obj_move_to_index(obj, -1);
}
void lv_obj_move_background(lv_obj_t* obj) {
    lv_obj_move_to_index(obj, 0);
}

void lv_obj_swap(lv_obj_t* obj1, lv_obj_t* obj2) {
    if (!alive(obj1) || !alive(obj2) || !obj1->parent || !obj2->parent) {
        return;
    }
    // Both positions are read before either slot is written, so this also works under one parent:
    // swapping A and C in A B C uses 0 and 2 and gives C B A.
    int32_t i1 = lv_obj_get_index(obj1);
    int32_t i2 = lv_obj_get_index(obj2);
    lv_obj_t* p1 = obj1->parent;
    lv_obj_t* p2 = obj2->parent;
    p1->children[size_t(i1)] = obj2;
    p2->children[size_t(i2)] = obj1;
    obj1->parent = p2;
    obj2->parent = p1;
    // Inherited properties come through the parent, so values resolved under the old one no longer
    // hold for the object or its subtree.
    forgetResolved(obj1, true);
    forgetResolved(obj2, true);
    markLayoutDirty(p1);
    markLayoutDirty(p2);
    markLayoutDirty(obj1);
    markLayoutDirty(obj2);
    invalidateObj(p1);
    invalidateObj(p2);
}

void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent) {
    if (!alive(obj) || !alive(parent) || !obj->parent || obj->parent == parent) {
        return;
    }
    for (lv_obj_t* p = parent; p; p = p->parent) {
        if (p == obj) {
            return;  // would make a cycle
        }
    }
    Lock lock;
    // The old place has to be invalidated before the object is unlinked, while its old parents
    // still lead to the display.
    invalidateObj(obj);
    lv_obj_t* old = obj->parent;
    removeFromParent(obj);
    markLayoutDirty(old);
    obj->parent = parent;
    parent->children.push_back(obj);
    forgetResolved(obj, true);
    markLayoutDirty(obj);
    sendEvent(old, LV_EVENT_CHILD_CHANGED, obj, nullptr);
    // If the first event's handlers deleted the new parent, sendEvent() finds it gone from the
    // registry and does nothing.
    sendEvent(parent, LV_EVENT_CHILD_CHANGED, obj, nullptr);
}

lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj) {
    return rootOf(obj);
}
lv_display_t* lv_obj_get_display(const lv_obj_t* obj) {
    return displayOf(obj);
}

void lv_obj_set_user_data(lv_obj_t* obj, void* user_data) {
    obj->user_data = user_data;
}
void* lv_obj_get_user_data(lv_obj_t* obj) {
    return obj->user_data;
}

const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj) {
    return obj->class_p;
}
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    // Exact match only. For a button, asking for lv_obj_class gives false here but true in
    // lv_obj_has_class(), which follows the base classes.
    return obj->class_p == class_p;
}

bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    for (const lv_obj_class_t* c = obj->class_p; c; c = c->base_class) {
        if (c == class_p) {
            return true;
        }
    }
    return false;
}

const char* lv_obj_class_get_name(const lv_obj_class_t* class_p) {
    return class_p ? class_p->name : "";
}

// Flags whose change can move or resize objects. A change to other flags skips the layout marking
// in setFlags().
static constexpr uint32_t kLayoutFlags =
    LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING | LV_OBJ_FLAG_FLEX_IN_NEW_TRACK;

static void setFlags(lv_obj_t* obj, uint32_t flags) {
    uint32_t changed = obj->flags ^ flags;
    if (!changed) {
        return;
    }
    geometryChanged();
    // Called before and after the change because invalidateObj() ignores hidden objects: the first
    // call covers hiding, the second showing.
    if (changed & LV_OBJ_FLAG_HIDDEN) {
        invalidateObj(obj);
    }
    obj->flags = flags;
    if (changed & LV_OBJ_FLAG_HIDDEN) {
        invalidateObj(obj);
    }
    if (changed & kLayoutFlags) {
        markLayoutDirty(obj);
    }
}

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f) {
    setFlags(obj, obj->flags | uint32_t(f));
}
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f) {
    setFlags(obj, obj->flags & ~uint32_t(f));
}
void lv_obj_set_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v) {
    v ? lv_obj_add_flag(obj, f) : lv_obj_remove_flag(obj, f);
}
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f) {
    // All bits of the mask must be set. With only CLICKABLE set, a mask of CLICKABLE and
    // SCROLLABLE fails here but passes lv_obj_has_flag_any().
    return (obj->flags & uint32_t(f)) == uint32_t(f);
}
bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f) {
    return (obj->flags & uint32_t(f)) != 0;
}

static void setState(lv_obj_t* obj, lv_state_t state) {
    if (obj->state == state) {
        return;
    }
    lv_state_t prev = obj->state;
    obj->state = state;
    forgetResolved(obj, true);
    // State-specific styles may change sizes as well as looks; most change only looks.
    for (const StyleEntry& e : obj->styles) {
        // The low 16 bits of a selector hold its state part, so zero means the style applies in
        // the default state. One match is enough, as the whole subtree is then marked.
        if ((e.selector & 0xFFFF) != 0 && styleHasLayoutProp(e.style)) {
            markLayoutDirty(obj);
            break;
        }
    }
    invalidateObj(obj);
    // The parameter points to a local holding the previous state, so handlers may read it only
    // during the event.
    sendEvent(obj, LV_EVENT_STATE_CHANGED, &prev, nullptr);
}

void lv_obj_add_state(lv_obj_t* obj, lv_state_t state) {
    setState(obj, lv_state_t(obj->state | state));
}
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state) {
    setState(obj, lv_state_t(obj->state & ~state));
}
void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v) {
    v ? lv_obj_add_state(obj, state) : lv_obj_remove_state(obj, state);
}
lv_state_t lv_obj_get_state(const lv_obj_t* obj) {
    return obj->state;
}
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state) {
    // One common bit is enough, unlike lv_obj_has_flag(). Asking for state 0 therefore gives
    // false.
    return (obj->state & state) != 0;
}

void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords) {
    *coords = obj->coords;
}
int32_t lv_obj_get_width(const lv_obj_t* obj) {
    return lv_area_get_width(&obj->coords);
}
int32_t lv_obj_get_height(const lv_obj_t* obj) {
    return lv_area_get_height(&obj->coords);
}

int32_t lv_obj_get_x(const lv_obj_t* obj) {
    if (!obj->parent) {
        return obj->coords.x1;
    }
    const lv_obj_t* p = obj->parent;
    // Position inside the parent's content area with scrolling undone. With x1 130, parent x1 100,
    // scroll 20, padding 10 and border 2 the result is 130 - 100 + 20 - 10 - 2 = 38.
    return obj->coords.x1 - p->coords.x1 + p->scroll.x - styleNum(p, LV_STYLE_PAD_LEFT) - borderLeft(p);
}

int32_t lv_obj_get_y(const lv_obj_t* obj) {
    if (!obj->parent) {
        return obj->coords.y1;
    }
    const lv_obj_t* p = obj->parent;
    return obj->coords.y1 - p->coords.y1 + p->scroll.y - styleNum(p, LV_STYLE_PAD_TOP) - borderTop(p);
}

void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area) {
    contentArea(obj, *area);
}

int32_t lv_obj_get_content_width(const lv_obj_t* obj) {
    lv_area_t a;
    contentArea(obj, a);
    // Padding and borders can be wider than the object; the result then stops at zero.
    return std::max(0, lv_area_get_width(&a));
}

int32_t lv_obj_get_content_height(const lv_obj_t* obj) {
    lv_area_t a;
    contentArea(obj, a);
    return std::max(0, lv_area_get_height(&a));
}

void lv_obj_set_ext_click_area(lv_obj_t* obj, int32_t size) {
    obj->extClickArea = size;
}
int32_t lv_obj_get_ext_click_area(const lv_obj_t* obj) {
    return obj->extClickArea;
}

bool lv_obj_hit_test(lv_obj_t* obj, const lv_point_t* point) {
    lv_area_t a = obj->coords;
    // The click area widens the rectangle on all sides without changing the drawn size. Flags and
    // parents play no part in this test.
    a.x1 -= obj->extClickArea;
    a.y1 -= obj->extClickArea;
    a.x2 += obj->extClickArea;
    a.y2 += obj->extClickArea;
    return lv_area_is_point_on(&a, point, 0);
}

void lv_obj_invalidate(const lv_obj_t* obj) {
    invalidateObj(obj);
}

void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area) {
    lv_area_t a;
    // Clipped to the object's own rectangle, so unlike invalidateObj() this does not reach its
    // outline or shadow.
    if (lv_area_intersect(&a, area, &obj->coords)) {
        invalidateArea(displayOf(obj), a);
    }
}

bool lv_obj_is_visible(const lv_obj_t* obj) {
    if (hiddenInTree(obj)) {
        return false;
    }
    lv_display_t* d = displayOf(obj);
    if (!d) {
        return false;
    }
    lv_area_t screen{0, 0, lv_display_get_horizontal_resolution(d) - 1,
                     lv_display_get_vertical_resolution(d) - 1};
    lv_area_t a;
    // Any overlap with the screen counts. The bounds of the parents are not consulted, only their
    // hidden flags.
    return lv_area_intersect(&a, &obj->coords, &screen);
}

lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter,
                                    void* user_data) {
    if (!obj) {
        return nullptr;
    }
    // The public type is an opaque handle for EventDsc; the functions below cast it back. It is
    // valid until the descriptor is removed.
    return reinterpret_cast<lv_event_dsc_t*>(obj->events.add(event_cb, filter, user_data));
}

bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc) {
    if (!obj || !dsc) {
        return false;
    }
    return obj->events.remove(reinterpret_cast<EventDsc*>(dsc));
}

bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb) {
    for (EventDsc* d : obj->events.dscs) {
        if (!d->removed && d->cb == event_cb) {
            // Only the first match is removed. Returning at once matters, since the erase
            // invalidates the iterators of this loop.
            return obj->events.remove(d);
        }
    }
    return false;
}

uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data) {
    return obj->events.removeCbWithUserData(event_cb, user_data, true);
}

uint32_t lv_obj_get_event_count(lv_obj_t* obj) {
    return obj->events.count();
}
lv_event_dsc_t* lv_obj_get_event_dsc(lv_obj_t* obj, uint32_t index) {
    return reinterpret_cast<lv_event_dsc_t*>(obj->events.at(index));
}
lv_event_cb_t lv_event_dsc_get_cb(lv_event_dsc_t* dsc) {
    return reinterpret_cast<EventDsc*>(dsc)->cb;
}
void* lv_event_dsc_get_user_data(lv_event_dsc_t* dsc) {
    return reinterpret_cast<EventDsc*>(dsc)->user_data;
}

lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param) {
    return sendEvent(obj, event_code, param, nullptr);
}

lv_obj_t* lv_event_get_target_obj(lv_event_t* e) {
    return static_cast<lv_obj_t*>(e->target);
}
void* lv_event_get_target(lv_event_t* e) {
    return e->target;
}
void* lv_event_get_current_target(lv_event_t* e) {
    // Changes as the event bubbles up, while the target stays the object the event was sent to.
    return e->current_target;
}
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e) {
    return static_cast<lv_obj_t*>(e->current_target);
}
lv_event_code_t lv_event_get_code(lv_event_t* e) {
    return lv_event_code_t(uint32_t(e->code) & ~uint32_t(LV_EVENT_PREPROCESS));
}
void* lv_event_get_param(lv_event_t* e) {
    return e->param;
}
void* lv_event_get_user_data(lv_event_t* e) {
    return e->user_data;
}
lv_indev_t* lv_event_get_indev(lv_event_t* e) {
    return e->indev;
}
void lv_event_stop_processing(lv_event_t* e) {
    // Ends the current callback list as well as the climb to the parents, whereas stop_bubbling
    // lets the remaining callbacks of this object run first.
    e->stop_processing = true;
}
void lv_event_stop_bubbling(lv_event_t* e) {
    e->stop_bubbling = true;
}
void lv_event_set_stop_processing(lv_event_t* e, bool stop) {
    e->stop_processing = stop;
}
bool lv_event_get_stop_processing(lv_event_t* e) {
    return e->stop_processing;
}
const lv_area_t* lv_event_get_old_size(lv_event_t* e) {
    // The parameter is an area only for this event; for other codes it may point to something
    // else, so null is returned.
    return e->code == LV_EVENT_SIZE_CHANGED ? static_cast<const lv_area_t*>(e->param) : nullptr;
}

}  // extern "C"
