#include "Fixture.h"

#include <map>

namespace {

// Counts DELETE per object and records the order.
struct DeleteLog {
    std::map<lv_obj_t*, int> counts;
    std::vector<lv_obj_t*> order;
    bool validDuringDelete = true;

    static void cb(lv_event_t* e) {
        auto* log = static_cast<DeleteLog*>(lv_event_get_user_data(e));
        lv_obj_t* obj = lv_event_get_target_obj(e);
        ++log->counts[obj];
        log->order.push_back(obj);
        log->validDuringDelete = log->validDuringDelete && lv_obj_is_valid(obj);
    }

    void watch(lv_obj_t* obj) {
        lv_obj_add_event_cb(obj, cb, LV_EVENT_DELETE, this);
        counts[obj] = 0;
        for (uint32_t i = 0; i < lv_obj_get_child_count(obj); ++i) {
            watch(lv_obj_get_child(obj, int32_t(i)));
        }
    }

    void expectEachDeletedOnce() const {
        for (auto& [obj, n] : counts) {
            EXPECT_EQ(n, 1);
            EXPECT_FALSE(lv_obj_is_valid(obj));
        }
        EXPECT_TRUE(validDuringDelete);
    }
};

lv_obj_t* tree(lv_obj_t* parent, int depth, int fanout) {
    lv_obj_t* o = lv_obj_create(parent);
    if (depth > 0) {
        for (int i = 0; i < fanout; ++i) {
            tree(o, depth - 1, fanout);
        }
    }
    return o;
}

TEST_F(LvglTest, DeleteSendsOneDeletePerObjectParentFirst) {
    lv_obj_t* root = tree(screen, 3, 3);
    DeleteLog log;
    log.watch(root);
    ASSERT_EQ(log.counts.size(), 40u);
    lv_obj_t* firstChild = lv_obj_get_child(root, 0);
    lv_obj_delete(root);
    log.expectEachDeletedOnce();
    EXPECT_EQ(log.order.front(), root);
    EXPECT_EQ(log.order[1], firstChild);
    EXPECT_EQ(lv_obj_get_child_count(screen), 0u);
    lv_obj_delete(root);  // deleting a deleted object is a no-op on the registry
}

TEST_F(LvglTest, DeleteFromInsideCallbacksOfTheObjectAndItsAncestors) {
    lv_obj_t* box = lv_obj_create(screen);
    lv_obj_t* footer = lv_obj_create(box);
    lv_obj_t* button = lv_obj_create(footer);
    lv_obj_add_flag(button, LV_OBJ_FLAG_EVENT_BUBBLE);
    lv_obj_add_flag(footer, LV_OBJ_FLAG_EVENT_BUBBLE);
    DeleteLog log;
    log.watch(box);
    int laterCalls = 0;
    // The button's click closes the whole box, then later callbacks and ancestors must not run.
    lv_obj_add_event_cb(
        button, [](lv_event_t* e) { lv_obj_delete(static_cast<lv_obj_t*>(lv_event_get_user_data(e))); },
        LV_EVENT_CLICKED, box);
    auto count = [](lv_event_t* e) { ++*static_cast<int*>(lv_event_get_user_data(e)); };
    lv_obj_add_event_cb(button, count, LV_EVENT_CLICKED, &laterCalls);
    lv_obj_add_event_cb(box, count, LV_EVENT_CLICKED, &laterCalls);
    EXPECT_EQ(lv_obj_send_event(button, LV_EVENT_CLICKED, nullptr), LV_RESULT_INVALID);
    EXPECT_EQ(laterCalls, 0);
    log.expectEachDeletedOnce();

    // An object deleting itself from its own DELETE handler, and a clicked object deleting itself.
    lv_obj_t* selfish = lv_obj_create(screen);
    lv_obj_add_event_cb(
        selfish, [](lv_event_t* e) { lv_obj_delete(lv_event_get_target_obj(e)); }, LV_EVENT_DELETE, nullptr);
    lv_obj_add_event_cb(
        selfish, [](lv_event_t* e) { lv_obj_delete(lv_event_get_target_obj(e)); }, LV_EVENT_CLICKED, nullptr);
    DeleteLog log2;
    log2.watch(selfish);
    lv_obj_send_event(selfish, LV_EVENT_CLICKED, nullptr);
    log2.expectEachDeletedOnce();
}

TEST_F(LvglTest, DeleteHandlersMayDeleteOtherTreesParentsAndSiblings) {
    // The overlay pattern: a hidden placeholder whose deletion takes a backdrop on the top layer along.
    lv_obj_t* view = lv_obj_create(screen);
    lv_obj_t* placeholder = lv_obj_create(view);
    lv_obj_t* sibling = lv_obj_create(view);
    lv_obj_t* backdrop = tree(lv_layer_top(), 2, 2);
    lv_obj_add_event_cb(
        placeholder, [](lv_event_t* e) { lv_obj_delete(static_cast<lv_obj_t*>(lv_event_get_user_data(e))); },
        LV_EVENT_DELETE, backdrop);
    // A DELETE handler that deletes its own parent (already being deleted) and a later sibling.
    lv_obj_add_event_cb(
        placeholder,
        [](lv_event_t* e) {
            lv_obj_t* self = lv_event_get_target_obj(e);
            lv_obj_delete(lv_obj_get_parent(self));
            lv_obj_delete(static_cast<lv_obj_t*>(lv_event_get_user_data(e)));
        },
        LV_EVENT_DELETE, sibling);
    // A DELETE handler that adds a child to the object being deleted.
    lv_obj_add_event_cb(
        sibling, [](lv_event_t* e) { lv_obj_create(lv_event_get_target_obj(e)); }, LV_EVENT_DELETE, nullptr);
    DeleteLog log;
    log.watch(view);
    log.watch(backdrop);
    lv_obj_clean(screen);
    log.expectEachDeletedOnce();
    EXPECT_EQ(lv_obj_get_child_count(screen), 0u);
    EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 0u);
}

TEST_F(LvglTest, DescriptorsMayBeRemovedDuringDeletion) {
    lv_obj_t* parent = lv_obj_create(screen);
    lv_obj_t* child = lv_obj_create(parent);
    struct Ctx {
        lv_obj_t* other;
        lv_event_dsc_t* otherDsc;
        int otherCalls = 0;
    } ctx{parent, nullptr};
    ctx.otherDsc = lv_obj_add_event_cb(
        parent, [](lv_event_t* e) { ++static_cast<Ctx*>(lv_event_get_user_data(e))->otherCalls; },
        LV_EVENT_ALL, &ctx);
    // Per-object data destructors check validity, then unregister their callbacks.
    lv_obj_add_event_cb(
        child,
        [](lv_event_t* e) {
            auto* c = static_cast<Ctx*>(lv_event_get_user_data(e));
            if (lv_obj_is_valid(c->other)) {
                lv_obj_remove_event_dsc(c->other, c->otherDsc);
            }
            lv_obj_t* self = lv_event_get_target_obj(e);
            while (lv_obj_get_event_count(self) > 0) {
                lv_obj_remove_event_dsc(self, lv_obj_get_event_dsc(self, 0));
            }
        },
        LV_EVENT_DELETE, &ctx);
    lv_obj_delete(parent);
    EXPECT_EQ(ctx.otherCalls, 1);  // its own DELETE, before the child's handler removed it
}

// A grid rebuilt under a held finger: the new object under it gets the press at the next read.
TEST_F(LvglTest, RebuiltSubtreeUnderAHeldFingerGetsPressedAtTheNextRead) {
    struct Grid {
        lv_obj_t* grid = nullptr;
        lv_obj_t* rebuilt = nullptr;
        EventLog log;
    } g;
    g.grid = box(screen, 150, 100);
    lv_obj_t* other = box(screen, 100, 100);
    lv_obj_set_pos(other, 200, 0);
    g.log.watch(other, "other");
    // Touching the cell changes what the grid shows: the grid is built anew from the press handler.
    lv_obj_add_event_cb(
        box(g.grid, 100, 80),
        [](lv_event_t* e) {
            auto* g = static_cast<Grid*>(lv_event_get_user_data(e));
            lv_obj_clean(g->grid);
            g->rebuilt = lv_obj_create(g->grid);
            lv_obj_set_size(g->rebuilt, 100, 80);
            g->log.watch(g->rebuilt, "rebuilt");
        },
        LV_EVENT_PRESSED, &g);
    EventLog& log = g.log;
    LvTest::Finger finger(disp, 0);
    LvTest::pump();
    finger.press(50, 50);
    LvTest::pump();
    ASSERT_NE(g.rebuilt, nullptr);
    EXPECT_TRUE(log.inputOnly().empty());
    LvTest::pump();
    lv_obj_t* rebuilt = g.rebuilt;
    EXPECT_EQ(log.inputOnly(), (std::vector<std::string>{"rebuilt:1"}));
    EXPECT_TRUE(lv_obj_has_state(rebuilt, LV_STATE_PRESSED));
    EXPECT_EQ(lv_indev_get_pressed_obj(finger.indev()), rebuilt);
    finger.release();
    LvTest::pump();
    EXPECT_EQ(log.inputOnly(), (std::vector<std::string>{"rebuilt:11", "rebuilt:10"}));

    // Deleted while the finger slides: the press begins again where the finger is now.
    finger.press(50, 50);
    LvTest::pump();
    EXPECT_EQ(log.inputOnly(), (std::vector<std::string>{"rebuilt:1"}));
    lv_obj_delete(rebuilt);
    finger.move(250, 50);
    LvTest::pump();
    EXPECT_EQ(log.inputOnly(), (std::vector<std::string>{"other:1"}));
    finger.release();
    LvTest::pump();
    EXPECT_EQ(log.inputOnly(), (std::vector<std::string>{"other:11", "other:10"}));
}

TEST_F(LvglTest, DeletingTheDisplayDeletesScreensAndLayers) {
    DeleteLog log;
    tree(screen, 1, 2);
    lv_obj_t* b = tree(lv_layer_top(), 1, 2);
    log.watch(screen);
    log.watch(b);
    lv_display_delete(disp);
    log.expectEachDeletedOnce();
    EXPECT_EQ(lv_screen_active(), nullptr);
}

}  // namespace

namespace {

void deleteUserData(lv_event_t* e) {
    lv_obj_delete(static_cast<lv_obj_t*>(lv_event_get_user_data(e)));
}

TEST_F(LvglTest, DeletionFromInsideInputProcessing) {
    LvTest::Finger finger(disp, 0);
    // A footer button whose click closes the dialog it sits in.
    lv_obj_t* dialog = box(screen, 200, 100);
    lv_obj_t* button = box(dialog, 50, 50);
    lv_obj_add_flag(button, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_add_event_cb(button, deleteUserData, LV_EVENT_CLICKED, dialog);
    // An object that deletes itself when pressed.
    lv_obj_t* fragile = box(screen, 50, 50);
    lv_obj_set_pos(fragile, 300, 0);
    lv_obj_add_event_cb(fragile, deleteUserData, LV_EVENT_PRESSED, fragile);
    // A list deleted by its own scroll event in the middle of a drag.
    lv_obj_t* list = box(screen, 100, 100);
    lv_obj_set_pos(list, 0, 150);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    box(list, 100, 400);
    lv_obj_add_event_cb(list, deleteUserData, LV_EVENT_SCROLL, list);
    DeleteLog log;
    log.watch(dialog);
    log.watch(fragile);
    log.watch(list);
    LvTest::pump();

    finger.tap(10, 10);
    finger.press(310, 10);
    LvTest::pump();
    finger.move(320, 20);
    LvTest::pump();
    finger.release();
    LvTest::pump();
    finger.press(50, 200);
    LvTest::pump();
    for (int y = 190; y > 100; y -= 15) {
        finger.move(50, y);
        LvTest::pump();
    }
    finger.release();
    LvTest::pump();
    log.expectEachDeletedOnce();
    EXPECT_EQ(lv_obj_get_child_count(screen), 0u);
}

TEST_F(LvglTest, TimerCallbacksMayDeleteObjectsAndTimers) {
    lv_obj_t* victim = lv_obj_create(screen);
    DeleteLog log;
    log.watch(victim);
    struct Ctx {
        lv_obj_t* victim;
        lv_timer_t* timer;
    } ctx{victim, nullptr};
    // The object's DELETE handler deletes the very timer that is running (per-object timer data).
    lv_obj_add_event_cb(
        victim, [](lv_event_t* e) { lv_timer_delete(static_cast<Ctx*>(lv_event_get_user_data(e))->timer); },
        LV_EVENT_DELETE, &ctx);
    ctx.timer = lv_timer_create(
        [](lv_timer_t* t) { lv_obj_delete(static_cast<Ctx*>(lv_timer_get_user_data(t))->victim); }, 16, &ctx);
    LvTest::pump(16, 3);
    log.expectEachDeletedOnce();
    EXPECT_EQ(lv_timer_get_next(nullptr), nullptr);
}

}  // namespace
