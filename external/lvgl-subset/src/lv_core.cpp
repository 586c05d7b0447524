// Init, memory, ticks, timers and async calls.
#include "lv_private.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Heap-allocated payload of one pending async call. The timer made in lv_async_call carries it as
// user_data, and it has no owner besides that timer, so whoever retires the timer must also free
// it.
struct AsyncInfo {
    lv_async_cb_t cb;
    void* user_data;
};

void asyncTimerCb(lv_timer_t* t) {
    auto* info = static_cast<AsyncInfo*>(t->user_data);
    // The handler holds a Lock while this runs, so the timer is only flagged here. Copying the
    // payload and freeing it before the user's function runs leaves nothing to clean up
    // afterwards, whatever that function does.
    lv_timer_delete(t);
    lv_async_cb_t cb = info->cb;
    void* ud = info->user_data;
    delete info;
    cb(ud);
}

}  // namespace

namespace Lv {

Core& core() {
    static Core instance;
    return instance;
}

// A nesting counter, not a mutex: it blocks nobody. While the depth is above zero, deleted timers,
// displays and input devices keep their memory, so code further up the stack can still read them.
Lock::Lock() {
    ++core().lockDepth;
}

Lock::~Lock() {
    // An inner Lock changes nothing but the count; the outermost one frees what was parked.
    if (--core().lockDepth == 0) {
        freeZombies();
    }
}

void freeZombies() {
    auto& c = core();
    while (!c.zombies.empty()) {
        std::vector<lv_obj_t*> batch;
        // Swapping first means that objects parked while this batch is being freed land in a fresh
        // vector, which the outer loop then picks up.
        batch.swap(c.zombies);
        for (lv_obj_t* obj : batch) {
            freeObjectStyles(obj);
            delete obj;
        }
    }
    for (lv_display_t* d : c.displayZombies) {
        delete d;
    }
    c.displayZombies.clear();
    for (lv_indev_t* i : c.indevZombies) {
        delete i;
    }
    c.indevZombies.clear();
    if (c.timersNeedCompaction) {
        c.timersNeedCompaction = false;
        auto& t = c.timers;
        // remove_if tests each element exactly once, so deleting inside the predicate frees each
        // flagged timer once.
        auto end = std::remove_if(t.begin(), t.end(), [](lv_timer_t* timer) {
            if (timer->deleted) {
                delete timer;
                return true;
            }
            return false;
        });
        t.erase(end, t.end());
    }
}

void deleteAllTimers() {
    for (lv_timer_t* t : core().timers) {
        // Drops pending async calls without running them. The payload of an ordinary timer belongs
        // to its creator and is left alone.
        if (t->cb == asyncTimerCb) {
            delete static_cast<AsyncInfo*>(t->user_data);
        }
        delete t;
    }
    core().timers.clear();
    core().timersNeedCompaction = false;
}

}  // namespace Lv

using namespace Lv;

extern "C" {

int32_t lv_area_get_width(const lv_area_t* area) {
    // Both corners belong to the area, hence the + 1: x1 = 0 and x2 = 99 make a width of 100.
    return area->x2 - area->x1 + 1;
}
int32_t lv_area_get_height(const lv_area_t* area) {
    return area->y2 - area->y1 + 1;
}

void lv_area_set(lv_area_t* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    area->x1 = x1;
    area->y1 = y1;
    area->x2 = x2;
    area->y2 = y2;
}

bool lv_area_intersect(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2) {
    // Built in a local first, so res may be the same object as a1 or a2. It is stored even without
    // an overlap: 0..9 and 20..29 give 20..9 and the result false, while areas sharing a single
    // pixel column give true.
    lv_area_t r{std::max(a1->x1, a2->x1), std::max(a1->y1, a2->y1), std::min(a1->x2, a2->x2),
                std::min(a1->y2, a2->y2)};
    *res = r;
    return r.x1 <= r.x2 && r.y1 <= r.y2;
}

bool lv_area_is_point_on(const lv_area_t* area, const lv_point_t* p, int32_t) {
    return p->x >= area->x1 && p->x <= area->x2 && p->y >= area->y1 && p->y <= area->y2;
}

int32_t lv_pct(int32_t x) {
    return LV_PCT(x);
}

void lv_init(void) {
    auto& c = core();
    if (c.initialized) {
        return;
    }
    c.initialized = true;
    c.tick = 0;
    c.pass = 0;
}

void lv_deinit(void) {
    auto& c = core();
    if (!c.initialized) {
        return;
    }
    {
        // The deletes send events, so they run under a Lock. The timers go last, which also
        // catches those that a delete handler has just created.
        Lock lock;
        deleteAllDisplays();
        deleteAllIndevs();
    }
    deleteAllTimers();
    c.focused = nullptr;
    c.activeIndev = nullptr;
    c.initialized = false;
}

bool lv_is_initialized(void) {
    return core().initialized;
}

void* lv_malloc(size_t size) {
    // A size of zero becomes one byte, because the standard lets malloc(0) return null, which a
    // caller would take for lack of memory.
    return std::malloc(size == 0 ? 1 : size);
}
void* lv_malloc_zeroed(size_t size) {
    return std::calloc(1, size == 0 ? 1 : size);
}
void* lv_realloc(void* data, size_t new_size) {
    return std::realloc(data, new_size == 0 ? 1 : new_size);
}
void lv_free(void* data) {
    std::free(data);
}

char* lv_strdup(const char* src) {
    if (!src) {
        return nullptr;
    }
    size_t n = std::strlen(src) + 1;
    char* out = static_cast<char*>(lv_malloc(n));
    if (out) {
        std::memcpy(out, src, n);
    }
    return out;
}

void lv_fs_posix_init(void) {}

void lv_tick_inc(uint32_t tick_period) {
    core().tick += tick_period;
}
uint32_t lv_tick_get(void) {
    return core().tick;
}
uint32_t lv_tick_elaps(uint32_t prev_tick) {
    // Unsigned subtraction survives one wrap of the counter: with prev_tick 0xFFFFFFFB and a tick
    // of 5 the result is 10.
    return core().tick - prev_tick;
}

lv_timer_t* lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void* user_data) {
    auto* t = new lv_timer_t;
    t->cb = timer_xcb;
    t->period = period;
    t->user_data = user_data;
    t->last_run = core().tick;
    // The handler raises the pass number before it walks the list and skips timers whose
    // createdPass is not below it. A timer made during pass 6 therefore waits for pass 7, even
    // with period 0.
    t->createdPass = core().pass;
    core().timers.push_back(t);
    return t;
}

lv_timer_t* lv_timer_create_basic(void) {
    // Without a callback the handler passes over this timer until lv_timer_set_cb supplies one.
    return lv_timer_create(nullptr, 500, nullptr);
}

void lv_timer_delete(lv_timer_t* timer) {
    if (!timer || timer->deleted) {
        return;
    }
    auto& c = core();
    if (c.lockDepth > 0) {
        // A pass may be walking the list: free it when the pass is over.
        timer->deleted = true;
        c.timersNeedCompaction = true;
        return;
    }
    auto it = std::find(c.timers.begin(), c.timers.end(), timer);
    if (it != c.timers.end()) {
        c.timers.erase(it);
    }
    delete timer;
}

void lv_timer_pause(lv_timer_t* timer) {
    timer->paused = true;
}
void lv_timer_resume(lv_timer_t* timer) {
    timer->paused = false;
}
void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t timer_cb) {
    timer->cb = timer_cb;
}
void lv_timer_set_period(lv_timer_t* timer, uint32_t period) {
    timer->period = period;
}
void lv_timer_ready(lv_timer_t* timer) {
    // Makes the elapsed time period + 1: at tick 1000 with period 500, last_run becomes 499 and
    // 501 ticks have passed.
    timer->last_run = core().tick - timer->period - 1;
}
void lv_timer_reset(lv_timer_t* timer) {
    timer->last_run = core().tick;
}
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count) {
    // A negative count never runs out, since the handler decrements positive counts and stops a
    // timer at exactly zero.
    timer->repeat_count = repeat_count;
}
void lv_timer_set_auto_delete(lv_timer_t* timer, bool auto_delete) {
    timer->auto_delete = auto_delete;
}
void lv_timer_set_user_data(lv_timer_t* timer, void* user_data) {
    timer->user_data = user_data;
}
void* lv_timer_get_user_data(lv_timer_t* timer) {
    return timer->user_data;
}
bool lv_timer_get_paused(lv_timer_t* timer) {
    return timer->paused;
}

lv_timer_t* lv_timer_get_next(lv_timer_t* timer) {
    auto& t = core().timers;
    size_t i = 0;
    if (timer) {
        auto it = std::find(t.begin(), t.end(), timer);
        if (it == t.end()) {
            return nullptr;
        }
        i = size_t(it - t.begin()) + 1;
    }
    for (; i < t.size(); ++i) {
        if (!t[i]->deleted) {
            return t[i];
        }
    }
    return nullptr;
}

uint32_t lv_timer_handler(void) {
    auto& c = core();
    if (!c.initialized || c.inHandler) {
        return 1;  // a callback of this pass asked for another pass: the next tick does it
    }
    Lock lock;
    c.inHandler = true;
    ++c.pass;
    readAllIndevs();

    // Walk by index over the timers that existed at the start: callbacks may create and delete timers.
    size_t count = c.timers.size();
    // The second bound ends the walk if a callback has made the vector shorter.
    for (size_t i = 0; i < count && i < c.timers.size(); ++i) {
        lv_timer_t* t = c.timers[i];
        if (t->deleted || t->paused || t->createdPass >= c.pass || !t->cb) {
            continue;
        }
        if (lv_tick_elaps(t->last_run) < t->period) {
            continue;
        }
        // Set before the callback, so a reset or ready call made inside it is kept. Missed periods
        // are not made up: period 100, last run at 0 and seen at 350 gives one run, and the next
        // is due at 450.
        t->last_run = c.tick;
        if (t->repeat_count > 0) {
            --t->repeat_count;
        }
        t->cb(t);
        if (!t->deleted && t->repeat_count == 0) {
            if (t->auto_delete) {
                lv_timer_delete(t);
            } else {
                t->paused = true;
            }
        }
    }

    // Refresh handlers may create or delete displays, so this walks a copy and looks each one up
    // again.
    std::vector<lv_display_t*> displays = c.displays;
    for (lv_display_t* d : displays) {
        if (std::find(c.displays.begin(), c.displays.end(), d) != c.displays.end()) {
            refreshDisplay(d);
        }
    }

    c.inHandler = false;
    uint32_t next = LV_NO_TIMER_READY;
    for (lv_timer_t* t : c.timers) {
        if (t->deleted || t->paused) {
            continue;
        }
        uint32_t el = lv_tick_elaps(t->last_run);
        // Time left until the earliest timer is due: period 500 with 120 elapsed gives 380, an
        // overdue one gives 0.
        next = std::min(next, el >= t->period ? 0 : t->period - el);
    }
    return next;
}

}  // extern "C"

extern "C" {

lv_result_t lv_async_call(lv_async_cb_t async_xcb, void* user_data) {
    if (!async_xcb) {
        return LV_RESULT_INVALID;
    }
    auto* info = new AsyncInfo{async_xcb, user_data};
    // Period 0 makes it due at the next pass; called from inside a pass, it waits for the
    // following one.
    lv_timer_t* t = lv_timer_create(asyncTimerCb, 0, info);
    t->repeat_count = 1;
    t->auto_delete = false;  // the callback deletes it before it runs the user's function
    return LV_RESULT_OK;
}

lv_result_t lv_async_call_cancel(lv_async_cb_t async_xcb, void* user_data) {
    lv_result_t res = LV_RESULT_INVALID;
    for (lv_timer_t* t : core().timers) {
        if (t->deleted || t->cb != asyncTimerCb) {
            continue;
        }
        auto* info = static_cast<AsyncInfo*>(t->user_data);
        if (info->cb == async_xcb && info->user_data == user_data) {
            delete info;
            // Under a Lock the timer stays in the list for a while. With cb cleared, neither
            // deleteAllTimers nor another cancel takes it for an async timer and touches the freed
            // payload.
            t->user_data = nullptr;
            t->cb = nullptr;
            lv_timer_delete(t);
            res = LV_RESULT_OK;
            if (core().lockDepth == 0) {
                break;  // the vector changed under us
            }
        }
    }
    return res;
}

bool lv_anim_delete(void*, lv_anim_exec_xcb_t) {
    return false;
}

}  // extern "C"
