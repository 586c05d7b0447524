/*
 * Checks how events reach callbacks on objects, input devices and displays, and how timers and
 * async calls run as time is pumped forward. Recorder logs callback names in call order and can
 * make a callback stop the event or remove a descriptor in the middle of a send. The tests send an
 * event or pump, then compare the log or a counter. That data belongs to the test's local
 * variables, so a callback that fires later, during TearDown, must not touch it.
 */
#include "Fixture.h"

namespace {

struct Recorder {
    std::vector<std::string> calls;
    struct Cb {
        Recorder* r;
        std::string name;
        bool stop = false;
        bool removeSelf = false;
        bool removeNext = false;
        lv_obj_t* obj = nullptr;
        lv_event_dsc_t* self = nullptr;
        lv_event_dsc_t* next = nullptr;
    };
    // LVGL keeps a raw pointer to each Cb as user data. Separate heap allocation keeps those
    // pointers, and the references add returns, valid when the vector grows.
    std::vector<std::unique_ptr<Cb>> cbs;

    static void run(lv_event_t* e) {
        auto* c = static_cast<Cb*>(lv_event_get_user_data(e));
        auto* target = lv_event_get_target_obj(e);
        auto* current = lv_event_get_current_target_obj(e);
        c->r->calls.push_back(c->name + (target == current ? "" : "(bubbled)"));
        if (c->stop) {
            lv_event_stop_processing(e);
        }
        // cbs owns c, not the descriptor, so c can still be read below after its own descriptor is
        // removed.
        if (c->removeSelf) {
            lv_obj_remove_event_dsc(c->obj, c->self);
        }
        if (c->removeNext) {
            lv_obj_remove_event_dsc(c->obj, c->next);
        }
    }

    // The caller sets stop, removeSelf or removeNext on the returned Cb after registration. run
    // reads them at each call, so a test can change them between two sends.
    Cb& add(lv_obj_t* obj, const std::string& name, lv_event_code_t code = LV_EVENT_CLICKED) {
        cbs.push_back(std::make_unique<Cb>(Cb{this, name}));
        Cb& c = *cbs.back();
        c.obj = obj;
        c.self = lv_obj_add_event_cb(obj, run, code, &c);
        return c;
    }
};

TEST_F(LvglTest, CallbacksRunInOrderAndMayRemoveThemselvesOrOthers) {
    lv_obj_t* o = lv_obj_create(screen);
    Recorder r;
    auto& a = r.add(o, "a");
    auto& b = r.add(o, "b");
    auto& c = r.add(o, "c");
    r.add(o, "other", LV_EVENT_PRESSED);
    a.removeSelf = true;
    b.removeNext = true;
    b.next = c.self;
    // a runs and removes itself, then b removes c before its turn, so c is skipped within the same
    // send.
    lv_obj_send_event(o, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"a", "b"}));
    r.calls.clear();
    // The descriptor of c is already gone, so b must not remove it a second time.
    b.removeNext = false;
    lv_obj_send_event(o, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"b"}));
    // b and the PRESSED callback are left.
    EXPECT_EQ(lv_obj_get_event_count(o), 2u);
}

TEST_F(LvglTest, BubblingFollowsEventBubbleAndTheStopMarkEndsIt) {
    lv_obj_t* grand = lv_obj_create(screen);
    lv_obj_t* parent = lv_obj_create(grand);
    lv_obj_t* child = lv_obj_create(parent);
    lv_obj_add_flag(child, LV_OBJ_FLAG_EVENT_BUBBLE);
    lv_obj_add_flag(parent, LV_OBJ_FLAG_EVENT_BUBBLE);
    Recorder r;
    auto& c1 = r.add(child, "child1");
    r.add(child, "child2");
    r.add(parent, "parent");
    r.add(grand, "grand");
    r.add(child, "delete", LV_EVENT_DELETE);
    r.add(parent, "parent-delete", LV_EVENT_DELETE);

    lv_obj_send_event(child, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"child1", "child2", "parent(bubbled)", "grand(bubbled)"}));

    r.calls.clear();
    c1.stop = true;  // ends this object's remaining callbacks and the bubbling
    lv_obj_send_event(child, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"child1"}));

    r.calls.clear();
    c1.stop = false;
    // The flag is read on the object the event is leaving. parent still gets the click from child,
    // but without its own flag the click does not go on to grand.
    lv_obj_remove_flag(parent, LV_OBJ_FLAG_EVENT_BUBBLE);
    lv_obj_send_event(child, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"child1", "child2", "parent(bubbled)"}));

    // DELETE, SIZE_CHANGED and the other object events never bubble.
    lv_obj_add_flag(parent, LV_OBJ_FLAG_EVENT_BUBBLE);
    r.calls.clear();
    // child and parent both carry the bubble flag again, so the absent "parent-delete" entry is
    // due to the event code, not to the flags.
    lv_obj_delete(child);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"delete"}));
    // parent still has a DELETE callback that writes to r. Left to lv_deinit in TearDown, it would
    // run after r is destroyed.
    lv_obj_delete(grand);  // before the recorder goes
}

TEST_F(LvglTest, DeletingTheTargetWhileItBubblesEndsTheEvent) {
    lv_obj_t* grand = box(screen, 100, 100);
    lv_obj_t* parent = box(grand, 50, 50);
    lv_obj_t* child = box(parent, 10, 10);
    lv_obj_t* victim = child;
    lv_obj_add_flag(parent, LV_OBJ_FLAG_EVENT_BUBBLE);
    lv_obj_add_flag(child, LV_OBJ_FLAG_EVENT_BUBBLE);
    struct Seen {
        int grandCalls = 0;
        bool deadTarget = false;
    } seen;
    lv_obj_add_event_cb(
        parent,
        [](lv_event_t* e) {
            auto** victim = static_cast<lv_obj_t**>(lv_event_get_user_data(e));
            // victim is cleared before the deletion, so a later object that happens to get the
            // same address is not taken for it. That also lets the second click, on other, pass
            // through untouched.
            if (lv_event_get_target_obj(e) == *victim) {
                *victim = nullptr;
                lv_obj_delete(lv_event_get_target_obj(e));
            }
        },
        LV_EVENT_CLICKED, &victim);
    lv_obj_add_event_cb(
        grand,
        [](lv_event_t* e) {
            auto* s = static_cast<Seen*>(lv_event_get_user_data(e));
            ++s->grandCalls;
            s->deadTarget = !lv_obj_is_valid(lv_event_get_target_obj(e));
        },
        LV_EVENT_CLICKED, &seen);
    // The result tells the sender that the target died during the send. Apart from the validity
    // check, child must not be used after this.
    EXPECT_EQ(lv_obj_send_event(child, LV_EVENT_CLICKED, nullptr), LV_RESULT_INVALID);
    EXPECT_FALSE(lv_obj_is_valid(child));
    EXPECT_EQ(seen.grandCalls, 0);
    EXPECT_FALSE(seen.deadTarget);
    // With the target alive the event goes on up as before.
    lv_obj_t* other = box(parent, 10, 10);
    lv_obj_add_flag(other, LV_OBJ_FLAG_EVENT_BUBBLE);
    EXPECT_EQ(lv_obj_send_event(other, LV_EVENT_CLICKED, nullptr), LV_RESULT_OK);
    EXPECT_EQ(seen.grandCalls, 1);
    EXPECT_FALSE(seen.deadTarget);
}

TEST_F(LvglTest, StopMarkCanBeClearedAgain) {
    lv_obj_t* parent = lv_obj_create(screen);
    lv_obj_t* child = lv_obj_create(parent);
    lv_obj_add_flag(child, LV_OBJ_FLAG_EVENT_BUBBLE);
    int parentCalls = 0;
    lv_obj_add_event_cb(
        child,
        [](lv_event_t* e) {
            // The mark takes effect once the callback has returned, so setting and clearing it
            // inside one callback leaves the click free to bubble to parent.
            lv_event_stop_processing(e);
            lv_event_set_stop_processing(e, false);  // "not consumed"
        },
        LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(
        parent, [](lv_event_t* e) { ++*static_cast<int*>(lv_event_get_user_data(e)); }, LV_EVENT_CLICKED,
        &parentCalls);
    lv_obj_send_event(child, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(parentCalls, 1);
}

TEST_F(LvglTest, DisplayAndIndevEventsAndRemovalByUserData) {
    int deletes = 0;
    auto count = [](lv_event_t* e) { ++*static_cast<int*>(lv_event_get_user_data(e)); };
    lv_indev_t* indev = lv_indev_create();
    lv_indev_add_event_cb(indev, count, LV_EVENT_DELETE, &deletes);
    lv_indev_delete(indev);
    EXPECT_EQ(deletes, 1);

    int refreshes = 0;
    lv_display_add_event_cb(disp, count, LV_EVENT_REFR_START, &refreshes);
    lv_display_add_event_cb(disp, count, LV_EVENT_DELETE, &deletes);
    LvTest::pump(16, 2);
    EXPECT_EQ(refreshes, 2);
    // Removal matches the callback and its user data together. The DELETE registration shares the
    // callback but passes &deletes, so it survives and raises deletes from 1 to 2 below.
    EXPECT_EQ(lv_display_remove_event_cb_with_user_data(disp, count, &refreshes), 1u);
    LvTest::pump();
    EXPECT_EQ(refreshes, 2);
    lv_display_delete(disp);
    EXPECT_EQ(deletes, 2);
    EXPECT_EQ(lv_display_get_next(nullptr), nullptr);
    EXPECT_EQ(lv_display_get_default(), nullptr);
}

TEST_F(LvglTest, TimersRunWhenDueAndMayDeleteThemselvesAndEachOther) {
    struct Ctx {
        int a = 0, b = 0;
        lv_timer_t* ta = nullptr;
        lv_timer_t* tb = nullptr;
    } ctx;
    ctx.ta = lv_timer_create(
        [](lv_timer_t* t) {
            auto* c = static_cast<Ctx*>(lv_timer_get_user_data(t));
            // Both timers are due in the same pass. On its second run this one deletes tb before
            // its turn, so b stays at 1.
            if (++c->a == 2) {
                lv_timer_delete(c->tb);  // another timer, later in the list
                lv_timer_delete(t);      // and itself
            }
        },
        16, &ctx);
    ctx.tb =
        lv_timer_create([](lv_timer_t* t) { ++static_cast<Ctx*>(lv_timer_get_user_data(t))->b; }, 16, &ctx);
    // 10 ms is short of the 16 ms period. The next 10 ms make 20, and both timers run once.
    LvTest::pump(10);
    EXPECT_EQ(ctx.a, 0);
    LvTest::pump(10);
    EXPECT_EQ(ctx.a, 1);
    EXPECT_EQ(ctx.b, 1);
    LvTest::pump(16, 3);
    EXPECT_EQ(ctx.a, 2);
    EXPECT_EQ(ctx.b, 1);
    EXPECT_EQ(lv_timer_get_next(nullptr), nullptr);
}

TEST_F(LvglTest, AsyncCallsRunOnTheNextPass) {
    struct Ctx {
        int runs = 0;
    } ctx;
    auto cb = [](void* p) { ++static_cast<Ctx*>(p)->runs; };
    // Scheduled from inside a pass (an input event of the pass): not run in the same pass.
    lv_timer_create(
        [](lv_timer_t* t) {
            auto* c = static_cast<Ctx*>(lv_timer_get_user_data(t));
            EXPECT_EQ(lv_async_call([](void* p) { ++static_cast<Ctx*>(p)->runs; }, c), LV_RESULT_OK);
            lv_timer_delete(t);
        },
        0, &ctx);
    // This pass runs the timer, which only queues the call. The second pass runs it, and the third
    // shows that it does not repeat.
    LvTest::pump();
    EXPECT_EQ(ctx.runs, 0);
    LvTest::pump();
    EXPECT_EQ(ctx.runs, 1);
    LvTest::pump();
    EXPECT_EQ(ctx.runs, 1);
    lv_async_call(cb, &ctx);
    // Only the first request is withdrawn. The one queued after it runs in the pass below and
    // takes runs from 1 to 2.
    lv_async_call_cancel(cb, &ctx);
    lv_async_call(cb, &ctx);  // pending at deinit: freed without running
    LvTest::pump();
    EXPECT_EQ(ctx.runs, 2);
    // ctx is gone by the time TearDown calls lv_deinit, so running this call there would write to
    // a dead object.
    lv_async_call(cb, &ctx);
}

TEST_F(LvglTest, TicksAndInitialisation) {
    uint32_t t0 = lv_tick_get();
    lv_tick_inc(40);
    EXPECT_EQ(lv_tick_elaps(t0), 40u);
    EXPECT_TRUE(lv_is_initialized());
    // disp and screen dangle from here on. The lv_init below leaves an initialised library for
    // TearDown to shut down.
    lv_deinit();
    EXPECT_FALSE(lv_is_initialized());
    lv_init();
    EXPECT_TRUE(lv_is_initialized());
    void* p = lv_malloc_zeroed(16);
    EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0);
    lv_free(p);
}

}  // namespace
