/*
 * Exercises the object tree and the display around it: child order and lifetime, the order of work
 * in one pass, rotation, and what gets flushed. Changes to the tree can be read back at once,
 * while drawing and timers wait for a pump. Callbacks report through a context passed as user
 * data. The last test also compares a text dump of the tree with the exact expected lines and
 * writes the frame to a PNG file.
 */
#include "Fixture.h"

#include "support/TempDir.h"

#include <filesystem>

namespace {

TEST_F(LvglTest, ChildAccessAndReordering) {
    lv_obj_t* p = lv_obj_create(screen);
    lv_obj_t* a = lv_obj_create(p);
    lv_obj_t* b = lv_obj_create(p);
    lv_obj_t* c = lv_obj_create(p);
    EXPECT_EQ(lv_obj_get_child_count(p), 3u);
    EXPECT_EQ(lv_obj_get_child(p, 0), a);
    // Negative indexes count from the end, so -1 is the last child; an index past the end gives
    // null.
    EXPECT_EQ(lv_obj_get_child(p, -1), c);
    EXPECT_EQ(lv_obj_get_child(p, 3), nullptr);
    // The others move up by one: a, b, c becomes c, a, b. Moving c to -1 then puts it back at the
    // end.
    lv_obj_move_to_index(c, 0);
    EXPECT_EQ(lv_obj_get_index(c), 0);
    EXPECT_EQ(lv_obj_get_child(p, 1), a);
    lv_obj_move_to_index(c, -1);
    EXPECT_EQ(lv_obj_get_child(p, 2), c);
    lv_obj_move_to_index(a, 3);  // past the end: the order stays
    lv_obj_move_to_index(a, 40);
    EXPECT_EQ(lv_obj_get_index(a), 0);
    lv_obj_move_to_index(c, -7);  // before the start: first
    EXPECT_EQ(lv_obj_get_index(c), 0);
    // Taking c from the front restores a, b, c, so index 2 is again the last place.
    lv_obj_move_to_index(c, 2);
    EXPECT_EQ(lv_obj_get_index(c), 2);
    EXPECT_EQ(lv_obj_get_parent(b), p);
    EXPECT_EQ(lv_obj_get_screen(b), screen);
    EXPECT_EQ(lv_obj_get_display(b), disp);
    int payload = 7;
    // Only the pointer is kept, so the local variable has to live as long as the object may be
    // asked for it.
    lv_obj_set_user_data(b, &payload);
    EXPECT_EQ(lv_obj_get_user_data(b), &payload);
    // Deletes the children but keeps p itself. The validity check compares pointers against the
    // live tree, so it may be given one whose object is gone.
    lv_obj_clean(p);
    EXPECT_EQ(lv_obj_get_child_count(p), 0u);
    EXPECT_FALSE(lv_obj_is_valid(a));
    EXPECT_TRUE(lv_obj_is_valid(p));
    // An object without a parent is a screen. Creating it does not show it; loading does, and
    // without waiting for a pass.
    lv_obj_t* scr2 = lv_obj_create(nullptr);
    EXPECT_EQ(lv_obj_get_parent(scr2), nullptr);
    EXPECT_NE(lv_screen_active(), scr2);
    lv_screen_load(scr2);
    EXPECT_EQ(lv_screen_active(), scr2);
}

TEST_F(LvglTest, HandlerPassReadsInputThenRunsTimersThenRefreshes) {
    // All three callbacks append to this one list, so its order is the order in which they ran.
    struct Ctx {
        std::vector<std::string> order;
    } ctx;
    lv_obj_t* target = box(screen, 50, 50);
    LvTest::pump();
    lv_obj_add_event_cb(
        target, [](lv_event_t* e) { static_cast<Ctx*>(lv_event_get_user_data(e))->order.push_back("input"); },
        LV_EVENT_PRESSED, &ctx);
    lv_timer_create(
        [](lv_timer_t* t) { static_cast<Ctx*>(lv_timer_get_user_data(t))->order.push_back("timer"); }, 0,
        &ctx);
    lv_display_add_event_cb(
        disp, [](lv_event_t* e) { static_cast<Ctx*>(lv_event_get_user_data(e))->order.push_back("refresh"); },
        LV_EVENT_REFR_START, &ctx);
    LvTest::Finger finger(disp, 0);
    LvTest::pump();  // the timer was made outside a pass: it runs in this one
    // Drops what the settling pass recorded, so the list holds exactly one pass.
    ctx.order.clear();
    // The point lies within the 50 x 50 target, so the press is delivered there when the pass
    // reads its input.
    finger.press(10, 10);
    LvTest::pump();
    EXPECT_EQ(ctx.order, (std::vector<std::string>{"input", "timer", "refresh"}));
}

TEST_F(LvglTest, RotationSwapsTheResolutionAndResizesTheScreens) {
    lv_display_set_offset(disp, 5, 6);
    EXPECT_EQ(lv_display_get_offset_x(disp), 5);
    // A null display stands for the default one, which is the test's own display here.
    EXPECT_EQ(lv_display_get_offset_y(nullptr), 6);
    // A quarter turn swaps the sides, giving 300 x 400. The screens and the layers take the new
    // size as well.
    lv_display_set_rotation(disp, LV_DISPLAY_ROTATION_90);
    EXPECT_EQ(lv_display_get_horizontal_resolution(nullptr), 300);
    EXPECT_EQ(lv_display_get_vertical_resolution(disp), 400);
    LvTest::pump();
    EXPECT_EQ(lv_obj_get_width(screen), 300);
    EXPECT_EQ(lv_obj_get_height(lv_layer_top()), 400);
    EXPECT_EQ(lv_display_get_render_mode(disp), LV_DISPLAY_RENDER_MODE_PARTIAL);
    EXPECT_EQ(lv_display_get_color_format(disp), LV_COLOR_FORMAT_ARGB8888);
}

TEST_F(LvglTest, InvalidatedAreasReachTheFlushAndTheTreeDumpDescribesObjects) {
    lv_obj_t* panel = box(screen, 120, 40);
    lv_obj_set_pos(panel, 10, 20);
    lv_obj_set_style_bg_color(panel, lv_color_hex(0x171717), 0);
    lv_obj_set_style_bg_opa(panel, 255, 0);
    lv_obj_set_style_border_width(panel, 1, 0);
    lv_obj_set_style_border_color(panel, lv_color_hex(0x3A3A3A), 0);
    lv_obj_t* hidden = box(panel, 5, 5);
    lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    lv_obj_remove_flag(hidden, LV_OBJ_FLAG_CLICKABLE);
    LvTest::pump();
    // Taken as a baseline, since the number of flushes for the first drawing does not matter; the
    // checks below count from here.
    size_t flushes = LvTest::flushCount(disp);
    EXPECT_GT(flushes, 0u);
    LvTest::pump();
    EXPECT_EQ(LvTest::flushCount(disp), flushes);  // nothing changed, nothing flushed
    lv_obj_invalidate(panel);
    LvTest::pump();
    EXPECT_EQ(LvTest::flushCount(disp), flushes + 1);

    // The callback's text is put at the end of an object's line, and an empty string adds nothing.
    std::string dump = LvTest::dumpTree(panel, [&](lv_obj_t* o) { return o == hidden ? "note" : ""; });
    // The child sits at 11,21 because the panel's 1 pixel border shifts it from 10,20. Being
    // hidden does not keep it out of the dump.
    EXPECT_EQ(
        dump,
        "lv_obj [10,20 120x40] flags=CLICKABLE|SCROLLABLE bg=#171717/255 border=1#3A3A3A/255 text=#000000\n"
        "  lv_obj [11,21 5x5] flags=HIDDEN|SCROLLABLE text=#000000 note\n");

    TestSupport::TempDir dir;
    auto path = dir.path() / "frame.png";
    EXPECT_TRUE(LvTest::writePng(disp, path.string()));
    EXPECT_GT(std::filesystem::file_size(path), 0u);
}

}  // namespace
