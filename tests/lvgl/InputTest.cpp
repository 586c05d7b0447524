/*
 * Drives simulated fingers and a plain pointer over small layouts and checks which object gets
 * which input events. A finger call only changes the simulated state; the events follow when
 * LvTest::pump lets LVGL read it, so the number of pumps decides how many PRESSING events appear.
 * The expected strings are "name:code" entries from EventLog, with 1 for pressed, 2 for pressing,
 * 3 for press lost, 11 for released and 10 for clicked. Layouts are pumped once before the first
 * touch.
 */
#include "Fixture.h"

namespace {

using Strings = std::vector<std::string>;

class LvglPointerTest : public LvglTest {
protected:
    // Both fingers share count, which they change as they go down and up, and carry the ids 12 and
    // 13 that show up in TouchRecord entries.
    void SetUp() override {
        LvglTest::SetUp();
        finger = std::make_unique<LvTest::Finger>(disp, 12, &count);
        second = std::make_unique<LvTest::Finger>(disp, 13, &count);
    }
    void TearDown() override {
        // The fingers are destroyed while LVGL is still initialised; the base TearDown shuts it
        // down.
        finger.reset();
        second.reset();
        LvglTest::TearDown();
    }
    // Declared before the fingers, which hold its address, so that it outlives them.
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
    // Screens are clickable by default. Without this, the tap on the container would become a
    // press on the screen instead of hitting nothing.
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

// A drop overlay over a gallery: the overlay and its hint take no presses, so the cards beneath
// can be pressed and the gallery scrolled through it.
TEST_F(LvglPointerTest, PressesAndDragsFallThroughANonClickableOverlay) {
    lv_obj_t* gallery = box(screen, 200, 200);
    lv_obj_set_flex_flow(gallery, LV_FLEX_FLOW_COLUMN);
    lv_obj_t* card = box(gallery, 200, 150);
    // With the cards not scrollable, a drag that starts on one is taken by the gallery. Four cards
    // of 150 px in a height of 200 leave it room to scroll.
    lv_obj_remove_flag(card, LV_OBJ_FLAG_SCROLLABLE);
    for (int i = 0; i < 3; ++i) {
        lv_obj_remove_flag(box(gallery, 200, 150), LV_OBJ_FLAG_SCROLLABLE);
    }
    lv_obj_t* overlay = box(screen, 200, 200);
    lv_obj_remove_flag(overlay, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_t* hint = box(overlay, 120, 120);
    lv_obj_remove_flag(hint, LV_OBJ_FLAG_CLICKABLE);
    EventLog log;
    log.watch(card, "card");
    log.watch(overlay, "overlay");
    log.watch(hint, "hint");
    LvTest::pump();
    lv_point_t p{50, 50};
    EXPECT_EQ(lv_indev_search_obj(screen, &p), card);
    finger->tap(50, 50);
    EXPECT_EQ(log.inputOnly(), (Strings{"card:1", "card:11", "card:10"}));

    finger->press(50, 140);
    LvTest::pump();
    for (int32_t y : {120, 80, 40}) {
        finger->move(50, y);
        LvTest::pump();
    }
    finger->release();
    LvTest::pump();
    // The first move, from 140 to 120, already passes the scroll limit, so all of the way to 40
    // counts: 20 + 40 + 40 = 100.
    EXPECT_EQ(lv_obj_get_scroll_y(gallery), 100);
    EXPECT_EQ(log.inputOnly(), (Strings{"card:1", "card:2", "card:3"}));
}

// A child is searched only when the point lies inside its parent's real area; the parent's
// extended area can hit the parent alone. Along x the panel covers 100 to 199 and reaches 80 to
// 219, while the knob covers 100 to 119 and reaches 90 to 129. So x = 125 finds the knob, but x =
// 95, though within the knob's reach, finds the panel.
TEST_F(LvglPointerTest, ExtendedClickAreaCountsOnlyForItsOwnObject) {
    lv_obj_t* panel = box(screen, 100, 100);
    lv_obj_set_pos(panel, 100, 100);
    lv_obj_set_ext_click_area(panel, 20);
    lv_obj_t* knob = box(panel, 20, 20);  // at the panel's top left corner
    lv_obj_set_ext_click_area(knob, 10);
    LvTest::pump();
    struct Case {
        lv_point_t p;
        lv_obj_t* expected;
    };
    const Case cases[] = {
        {{105, 105}, knob},    // on the knob
        {{125, 105}, knob},    // in the knob's own extended area, inside the panel
        {{95, 105}, panel},    // in both extended areas, outside the panel: the panel's alone
        {{150, 150}, panel},   // on the panel
        {{215, 150}, panel},   // the panel's extended area
        {{230, 150}, screen},  // beyond it
    };
    for (const Case& c : cases) {
        // The search takes a pointer to a non-const point, so the const case is copied first.
        lv_point_t p = c.p;
        EXPECT_EQ(lv_indev_search_obj(screen, &p), c.expected) << p.x << "," << p.y;
    }
}

TEST_F(LvglPointerTest, PressingRepeatsOnEveryReadAndClickNeedsNoLoss) {
    lv_obj_t* target = box(screen, 100, 100);
    EventLog log;
    log.watch(target, "t");
    LvTest::pump();
    finger->press(10, 10);
    LvTest::pump(16, 3);  // no movement: still PRESSING each read
    // Three reads give one PRESSED and two PRESSING, since the read that starts the press sends no
    // PRESSING of its own.
    EXPECT_EQ(log.inputOnly(), (Strings{"t:1", "t:2", "t:2"}));
    EXPECT_TRUE(lv_obj_has_state(target, LV_STATE_PRESSED));
    finger->release();
    LvTest::pump();
    EXPECT_EQ(log.inputOnly(), (Strings{"t:11", "t:10"}));
    EXPECT_FALSE(lv_obj_has_state(target, LV_STATE_PRESSED));
    // The press gave the object focus, and the release ends only the pressed state.
    EXPECT_TRUE(lv_obj_has_state(target, LV_STATE_FOCUSED));
}

TEST_F(LvglPointerTest, SlidingOffWithoutPressLockLosesThePressOnce) {
    lv_obj_t* target = box(screen, 100, 100);
    // Without the press lock the object keeps the press only while the finger is on it. It covers
    // x from 0 to 99, so 95 is still inside and 105 is not.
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
    // PRESS_LOST comes once although two reads follow the slide. The neighbour now under the
    // finger gets no press, and the release reaches neither object.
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
    // The locked object gets its release even with the finger at 250,200, but a click needs the
    // finger to be on the object when it lifts. In the second round it returns to 60,60 first, so
    // 10 follows 11.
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

// Writes an event as "id:code@x,y#active", so "12:1@10,10#1" is finger 12 pressing at 10,10 with
// one finger down.
struct TouchRecord {
    std::vector<std::string> events;
    static void cb(lv_event_t* e) {
        auto* r = static_cast<TouchRecord*>(lv_event_get_user_data(e));
        lv_indev_t* indev = lv_event_get_indev(e);
        auto* data = static_cast<LvTest::TouchDriverData*>(lv_indev_get_driver_data(indev));
        // A failed ASSERT returns from cb at once, so null data is not dereferenced. The tag is
        // checked before the other fields are used.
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
    // Move and release happen before one pump, so the read sees only the end state: a single
    // release at 20,10 with no PRESSING there.
    finger->move(20, 10);
    finger->release();
    LvTest::pump();
    second->move(120, 100);
    LvTest::pump();
    second->release();
    LvTest::pump();
    // The count changes with the finger call, not with the read. Finger 12 therefore already
    // reports #2 in the pass where finger 13 goes down, and its own release reports #1.
    EXPECT_EQ(rec.events, (Strings{"12:1@10,10#1", "12:2@10,10#2", "13:1@100,100#2", "12:11@20,10#1",
                                   "13:2@100,100#1", "13:2@120,100#1", "13:11@120,100#0"}));
    // Both ended: a single click then reaches the object again.
    finger->tap(5, 5);
    // The tap adds a press and a release to the seven entries. The click is not counted because
    // CLICKED was not registered.
    EXPECT_EQ(rec.events.size(), 9u);
}

TEST_F(LvglPointerTest, DraggingAScrollableListScrollsAndSuppressesTheClick) {
    lv_obj_t* list = box(screen, 100, 100);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_t* item = box(list, 100, 300);
    // Bubbling makes the list log each press event of the item a second time under its own name.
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
    // The first 5 px are not made up for: the move to 60 scrolls 15 and the move to 40 scrolls 20,
    // which makes 35.
    EXPECT_EQ(lv_obj_get_scroll_y(list), 35);  // from the read that passed the scroll limit on
    // The read that passes the limit still sends PRESSING before the scroll takes the press.
    EXPECT_EQ(log.inputOnly(), (Strings{"item:1", "list:1", "item:2", "list:2", "item:2", "list:2", "item:3",
                                        "list:3", "list:12", "list:15", "list:15", "list:14"}));
}

// A drag source decides from PRESSING that the press is a drag and locks its ancestors' scrolling;
// a fast first move must reach it before the list would start to scroll.
TEST_F(LvglPointerTest, PressingComesBeforeScrollDetectionOnAFastFirstMove) {
    lv_obj_t* list = box(screen, 200, 200);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_t* item = box(list, 200, 400);
    lv_obj_remove_flag(item, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(item, LV_OBJ_FLAG_EVENT_BUBBLE);
    lv_obj_t* source = box(item, 80, 80);
    lv_obj_remove_flag(source, LV_OBJ_FLAG_SCROLLABLE);
    struct Drag {
        std::vector<lv_obj_t*> locked;
    } drag;
    lv_obj_add_event_cb(
        source,
        [](lv_event_t* e) {
            auto* d = static_cast<Drag*>(lv_event_get_user_data(e));
            // Only the first PRESSING locks the ancestors; later ones find the list filled and
            // leave it alone.
            if (!d->locked.empty()) {
                return;
            }
            // Walks from the parent up to the screen. The item is passed over because its flag is
            // already off, so locked holds the list and then the screen.
            for (lv_obj_t* a = lv_obj_get_parent(lv_event_get_target_obj(e)); a; a = lv_obj_get_parent(a)) {
                if (lv_obj_has_flag(a, LV_OBJ_FLAG_SCROLLABLE)) {
                    lv_obj_remove_flag(a, LV_OBJ_FLAG_SCROLLABLE);
                    d->locked.push_back(a);
                }
            }
        },
        LV_EVENT_PRESSING, &drag);
    EventLog log;
    log.watch(source, "source");
    log.watch(list, "list");
    LvTest::pump();
    finger->press(40, 40);
    LvTest::pump();
    finger->move(40, 100);  // 60 px in one read
    LvTest::pump();
    finger->move(40, 150);
    LvTest::pump();
    finger->release();
    LvTest::pump();
    EXPECT_EQ(drag.locked, (std::vector<lv_obj_t*>{list, screen}));
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
    // With no scrollable ancestor left, the press is never lost. There is no click because 40,150
    // lies below the 80 px source, and the list logs nothing because the source does not bubble.
    EXPECT_EQ(log.inputOnly(), (Strings{"source:1", "source:2", "source:2", "source:11"}));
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
    // Drops what the two taps logged, so that the last check sees only the press that is reset.
    log.take();
    finger->press(10, 10);
    LvTest::pump();
    // The finger stays down across the next pump, yet no new press starts. After a reset the
    // pointer has to be lifted before it can press again.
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
    // The object covers 200 to 209 both ways and with 25 px more reaches 175 to 234, which takes
    // in the point 230,180.
    lv_obj_set_ext_click_area(small, 25);
    LvTest::pump();
    lv_point_t p{50, 50};
    lv_point_t near{230, 180};
    // hidden lies over onScreen at the same place and was created later, so it would win here if
    // hidden objects were not skipped.
    EXPECT_EQ(lv_indev_search_obj(screen, &p), onScreen);
    EXPECT_EQ(lv_indev_search_obj(screen, &near), small);

    EventLog log;
    log.watch(onScreen, "screen-obj");
    // Covers the whole 400 by 300 display on the top layer, which is searched before the active
    // screen.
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
    // The last argument makes this a plain pointer without touch data. A callback such as
    // TouchRecord's would fail its null check on it.
    LvTest::Finger mouse(disp, 0, nullptr, false);
    EXPECT_EQ(lv_indev_get_driver_data(mouse.indev()), nullptr);
    EXPECT_EQ(lv_indev_get_type(mouse.indev()), LV_INDEV_TYPE_POINTER);
    lv_obj_t* target = box(screen, 100, 100);
    EventLog log;
    log.watch(target, "t");
    LvTest::pump();
    mouse.press(10, 10);
    // Six reads 100 ms apart hold the press long enough for a long press, code 8, and at least one
    // repeat, code 9.
    LvTest::pump(100, 6);
    mouse.release();
    LvTest::pump();
    auto events = log.inputOnly();
    EXPECT_NE(std::find(events.begin(), events.end(), "t:8"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "t:9"), events.end());
    // A long press does not suppress the click, which still comes last.
    EXPECT_EQ(events.back(), "t:10");
}

}  // namespace
