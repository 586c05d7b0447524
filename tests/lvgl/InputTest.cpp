#include "Fixture.h"

namespace {

using Strings = std::vector<std::string>;

class LvglPointerTest : public LvglTest {
protected:
    void SetUp() override {
        LvglTest::SetUp();
        finger = std::make_unique<LvTest::Finger>(disp, 12, &count);
        second = std::make_unique<LvTest::Finger>(disp, 13, &count);
    }
    void TearDown() override {
        finger.reset();
        second.reset();
        LvglTest::TearDown();
    }
    size_t count = 0;
    std::unique_ptr<LvTest::Finger> finger;
    std::unique_ptr<LvTest::Finger> second;
};

TEST_F(LvglPointerTest, PressOnANonClickableChildLandsOnItsClickableAncestor) {
    lv_obj_t* button = box(screen, 100, 100);
    lv_obj_t* caption = box(button, 50, 50);
    lv_obj_remove_flag(caption, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_t* container = box(screen, 100, 100);  // a non-clickable container over nothing clickable
    lv_obj_set_pos(container, 200, 0);
    lv_obj_remove_flag(container, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_remove_flag(screen, LV_OBJ_FLAG_CLICKABLE);
    EventLog log;
    log.watch(button, "button");
    log.watch(caption, "caption");
    log.watch(container, "container");
    LvTest::pump();
    finger->tap(10, 10);
    EXPECT_EQ(log.inputOnly(), (Strings{"button:1", "button:11", "button:10"}));
    finger->tap(250, 50);
    EXPECT_TRUE(log.inputOnly().empty());
    lv_point_t p{10, 10};
    EXPECT_EQ(lv_indev_search_obj(screen, &p), button);
}

TEST_F(LvglPointerTest, PressingRepeatsOnEveryReadAndClickNeedsNoLoss) {
    lv_obj_t* target = box(screen, 100, 100);
    EventLog log;
    log.watch(target, "t");
    LvTest::pump();
    finger->press(10, 10);
    LvTest::pump(16, 3);  // no movement: still PRESSING each read
    EXPECT_EQ(log.inputOnly(), (Strings{"t:1", "t:2", "t:2"}));
    EXPECT_TRUE(lv_obj_has_state(target, LV_STATE_PRESSED));
    finger->release();
    LvTest::pump();
    EXPECT_EQ(log.inputOnly(), (Strings{"t:11", "t:10"}));
    EXPECT_FALSE(lv_obj_has_state(target, LV_STATE_PRESSED));
    EXPECT_TRUE(lv_obj_has_state(target, LV_STATE_FOCUSED));
}

TEST_F(LvglPointerTest, SlidingOffWithoutPressLockLosesThePressOnce) {
    lv_obj_t* target = box(screen, 100, 100);
    lv_obj_remove_flag(target, LV_OBJ_FLAG_PRESS_LOCK);
    lv_obj_t* neighbour = box(screen, 100, 100);
    lv_obj_set_pos(neighbour, 100, 0);
    lv_obj_remove_flag(neighbour, LV_OBJ_FLAG_SCROLLABLE);
    EventLog log;
    log.watch(target, "t");
    log.watch(neighbour, "n");
    LvTest::pump();
    finger->press(90, 50);
    LvTest::pump();
    finger->move(95, 50);
    LvTest::pump();
    finger->move(105, 50);  // off the object, and not far enough for a scroll
    LvTest::pump(16, 2);
    finger->release();
    LvTest::pump();
    EXPECT_EQ(log.inputOnly(), (Strings{"t:1", "t:2", "t:3"}));
}

TEST_F(LvglPointerTest, PressLockKeepsThePressOffTheObjectButClicksOnlyOnIt) {
    lv_obj_t* source = box(screen, 100, 100);  // press-locked by default: a drag source keeps its finger
    lv_obj_remove_flag(screen, LV_OBJ_FLAG_SCROLLABLE);
    EventLog log;
    log.watch(source, "s");
    LvTest::pump();
    finger->press(50, 50);
    LvTest::pump();
    finger->move(250, 200);
    LvTest::pump();
    finger->release();
    LvTest::pump();
    EXPECT_EQ(log.inputOnly(), (Strings{"s:1", "s:2", "s:11"}));
    finger->press(50, 50);
    LvTest::pump();
    finger->move(250, 200);
    LvTest::pump();
    finger->move(60, 60);
    LvTest::pump();
    finger->release();
    LvTest::pump();
    EXPECT_EQ(log.inputOnly(), (Strings{"s:1", "s:2", "s:2", "s:11", "s:10"}));
}

struct TouchRecord {
    std::vector<std::string> events;
    static void cb(lv_event_t* e) {
        auto* r = static_cast<TouchRecord*>(lv_event_get_user_data(e));
        lv_indev_t* indev = lv_event_get_indev(e);
        auto* data = static_cast<LvTest::TouchDriverData*>(lv_indev_get_driver_data(indev));
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->tag, LvTest::TOUCH_INPUT_TAG);
        lv_point_t p;
        lv_indev_get_point(indev, &p);
        r->events.push_back(std::to_string(data->id) + ":" + std::to_string(int(lv_event_get_code(e))) + "@" +
                            std::to_string(p.x) + "," + std::to_string(p.y) + "#" +
                            std::to_string(*data->activeCount));
    }
};

TEST_F(LvglPointerTest, TwoFingersOnOneObjectGiveTwoIndependentStreams) {
    lv_obj_t* target = box(screen, 200, 200);
    lv_obj_remove_flag(target, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_remove_flag(screen, LV_OBJ_FLAG_SCROLLABLE);
    TouchRecord rec;
    for (auto code : {LV_EVENT_PRESSED, LV_EVENT_PRESSING, LV_EVENT_RELEASED, LV_EVENT_PRESS_LOST}) {
        lv_obj_add_event_cb(target, TouchRecord::cb, code, &rec);
    }
    LvTest::pump();
    finger->press(10, 10);
    LvTest::pump();
    second->press(100, 100);
    LvTest::pump();
    finger->move(20, 10);
    finger->release();
    LvTest::pump();
    second->move(120, 100);
    LvTest::pump();
    second->release();
    LvTest::pump();
    EXPECT_EQ(rec.events, (Strings{"12:1@10,10#1", "12:2@10,10#2", "13:1@100,100#2", "12:11@20,10#1",
                                   "13:2@100,100#1", "13:2@120,100#1", "13:11@120,100#0"}));
    // Both ended: a single click then reaches the object again.
    finger->tap(5, 5);
    EXPECT_EQ(rec.events.size(), 9u);
}

TEST_F(LvglPointerTest, DraggingAScrollableListScrollsAndSuppressesTheClick) {
    lv_obj_t* list = box(screen, 100, 100);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_t* item = box(list, 100, 300);
    lv_obj_add_flag(item, LV_OBJ_FLAG_EVENT_BUBBLE);
    lv_obj_remove_flag(item, LV_OBJ_FLAG_SCROLLABLE);
    EventLog log;
    log.watch(item, "item");
    log.watch(list, "list");
    LvTest::pump();
    finger->press(50, 80);
    LvTest::pump();
    finger->move(50, 75);  // within the scroll limit: still an ordinary press
    LvTest::pump();
    finger->move(50, 60);
    LvTest::pump();
    finger->move(50, 40);
    LvTest::pump();
    finger->release();
    LvTest::pump();
    EXPECT_EQ(lv_obj_get_scroll_y(list), 35);  // from the read that passed the scroll limit on
    EXPECT_EQ(log.inputOnly(), (Strings{"item:1", "list:1", "item:2", "list:2", "item:3", "list:3", "list:12",
                                        "list:15", "list:15", "list:14"}));
}

TEST_F(LvglPointerTest, CheckableTogglesAndResetEndsThePress) {
    lv_obj_t* toggle = lv_button_create(screen);
    lv_obj_set_size(toggle, 50, 50);
    lv_obj_add_flag(toggle, LV_OBJ_FLAG_CHECKABLE);
    EventLog log;
    log.watch(toggle, "b");
    LvTest::pump();
    finger->tap(10, 10);
    EXPECT_TRUE(lv_obj_has_state(toggle, LV_STATE_CHECKED));
    EXPECT_EQ(log.take().size() > 0, true);
    finger->tap(10, 10);
    EXPECT_FALSE(lv_obj_has_state(toggle, LV_STATE_CHECKED));

    struct Reset {
        lv_indev_t* param = nullptr;
        int count = 0;
    } reset;
    lv_obj_add_event_cb(
        toggle,
        [](lv_event_t* e) {
            auto* r = static_cast<Reset*>(lv_event_get_user_data(e));
            r->param = static_cast<lv_indev_t*>(lv_event_get_param(e));
            ++r->count;
        },
        LV_EVENT_INDEV_RESET, &reset);
    log.take();
    finger->press(10, 10);
    LvTest::pump();
    lv_indev_reset(finger->indev(), toggle);
    LvTest::pump();
    finger->release();
    LvTest::pump();
    EXPECT_EQ(reset.count, 1);
    EXPECT_EQ(reset.param, finger->indev());
    EXPECT_EQ(log.inputOnly(), (Strings{"b:1", "b:23"}));  // no release, no click after the reset
}

TEST_F(LvglPointerTest, HitTestingPrefersTopLayersSkipsHiddenAndHonoursExtendedAreas) {
    lv_obj_t* onScreen = box(screen, 100, 100);
    lv_obj_t* hidden = box(screen, 100, 100);
    lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t* small = box(screen, 10, 10);
    lv_obj_set_pos(small, 200, 200);
    lv_obj_set_ext_click_area(small, 25);
    LvTest::pump();
    lv_point_t p{50, 50};
    lv_point_t near{230, 180};
    EXPECT_EQ(lv_indev_search_obj(screen, &p), onScreen);
    EXPECT_EQ(lv_indev_search_obj(screen, &near), small);

    EventLog log;
    log.watch(onScreen, "screen-obj");
    lv_obj_t* overlay = box(lv_layer_top(), 400, 300);
    log.watch(overlay, "overlay");
    LvTest::pump();
    finger->tap(50, 50);
    EXPECT_EQ(log.inputOnly(), (Strings{"overlay:1", "overlay:11", "overlay:10"}));
    lv_obj_remove_flag(overlay, LV_OBJ_FLAG_CLICKABLE);  // a non-clickable layer passes presses on
    finger->tap(50, 50);
    EXPECT_EQ(log.inputOnly(), (Strings{"screen-obj:1", "screen-obj:11", "screen-obj:10"}));
}

TEST_F(LvglPointerTest, PlainPointersHaveNoTouchDataAndLongPressesAreReported) {
    LvTest::Finger mouse(disp, 0, nullptr, false);
    EXPECT_EQ(lv_indev_get_driver_data(mouse.indev()), nullptr);
    EXPECT_EQ(lv_indev_get_type(mouse.indev()), LV_INDEV_TYPE_POINTER);
    lv_obj_t* target = box(screen, 100, 100);
    EventLog log;
    log.watch(target, "t");
    LvTest::pump();
    mouse.press(10, 10);
    LvTest::pump(100, 6);
    mouse.release();
    LvTest::pump();
    auto events = log.inputOnly();
    EXPECT_NE(std::find(events.begin(), events.end(), "t:8"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "t:9"), events.end());
    EXPECT_EQ(events.back(), "t:10");
}

}  // namespace
