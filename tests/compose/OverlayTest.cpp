/*
 * Exercises modal overlays and the confirm dialog by driving a simulated finger over a 1280 x 800
 * display and then reading back LVGL objects, styles and pixels. An overlay leaves a hidden
 * placeholder in its parent while its visible part, a backdrop holding the content, hangs on
 * LVGL's top layer, so the tests look there through lastOnTop(). Positions are read after a
 * tick(), which brings the layout up to date. The child count of the top layer tells whether a
 * dialog is still open.
 */
#include "support/LogCapture.h"
#include "support/compose/ComposeFixture.h"

#include <compose/widgets/Confirm.h>
#include <compose/widgets/Overlay.h>
#include <reactive/Reactive.h>

#include <gmock/gmock.h>

#include <stdexcept>

using namespace Compose;
using TestSupport::ComposeTest;
using TestSupport::LogCapture;

namespace {

class OverlayTest : public ComposeTest {
protected:
    // view() and the row stride in pixel() repeat this size, so the three have to change together.
    void SetUp() override { start(1280, 800); }
    void TearDown() override {
        // What hangs on the top layer is no descendant of the screen, so it is cleaned separately,
        // and both while the base fixture still stands.
        lv_obj_clean(lv_layer_top());
        lv_obj_clean(screen);
        ComposeTest::TearDown();
    }

    // A fixed view filling the screen, the parent of the overlays.
    Fixed view() {
        Fixed fixed(root());
        fixed.setModifier(Width{1280});
        fixed.setModifier(Height{800});
        return fixed;
    }

    // The sampled frame colour at (x, y) as 0xRRGGBB.
    uint32_t pixel(int x, int y) const {
        // Rows follow each other without padding, four bytes a pixel in the order blue, green,
        // red. Pixel (5, 795) starts at byte (795 * 1280 + 5) * 4 = 4070420.
        const uint8_t* p = LvTest::framebuffer(disp) + (size_t(y) * 1280 + size_t(x)) * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

// Content with 20 px of empty padding around one clickable 100 x 50 child.
Row clickableChild(const Overlay& overlay, int* clicks) {
    // The child then covers x 20 to 119 and y 20 to 69 of the content, which measures 140 x 90
    // around it. The counter is held by pointer and must outlive the taps.
    lv_obj_set_style_pad_all(overlay.get(), 20, 0);
    Row child(overlay);
    child.setModifier(Width{100});
    child.setModifier(Height{50});
    child.click << [clicks](Position) {
        ++*clicks;
        return true;
    };
    return child;
}

// Index -1 counts from the end, giving the child added last, which LVGL draws above its siblings.
lv_obj_t* lastOnTop() {
    return lv_obj_get_child(lv_layer_top(), -1);
}

}  // namespace

TEST_F(OverlayTest, AnOverlayIsAPlaceholderInItsViewAndADimmingBackdropOnTheTopLayer) {
    Fixed parent = view();
    Overlay overlay(parent);
    ASSERT_EQ(lv_obj_get_child_count(parent.get()), 1u);
    lv_obj_t* placeholder = lv_obj_get_child(parent.get(), 0);
    EXPECT_TRUE(lv_obj_has_flag(placeholder, LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(lv_obj_has_flag(placeholder, LV_OBJ_FLAG_IGNORE_LAYOUT));
    ASSERT_EQ(lv_obj_get_child_count(lv_layer_top()), 1u);
    lv_obj_t* backdrop = lastOnTop();
    // The flags above hold as soon as the overlay exists, but sizes and positions need a layout
    // pass first.
    tick();
    EXPECT_EQ(lv_obj_get_width(placeholder), 0);
    EXPECT_EQ(lv_obj_get_height(placeholder), 0);
    EXPECT_EQ(lv_obj_get_x(backdrop), 0);
    EXPECT_EQ(lv_obj_get_y(backdrop), 0);
    EXPECT_EQ(lv_obj_get_width(backdrop), 1280);
    EXPECT_EQ(lv_obj_get_height(backdrop), 800);
    // lv_color_to_u32 fills the top byte with 0xFF, so plain black reads as 0xFF000000; the
    // opacity is a separate style, 178 of 255 or about 70 %.
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(backdrop, LV_PART_MAIN)), 0xFF000000u);
    EXPECT_EQ(lv_obj_get_style_bg_opa(backdrop, LV_PART_MAIN), 178);
    ASSERT_EQ(lv_obj_get_child_count(backdrop), 1u);
    EXPECT_EQ(lv_obj_get_child(backdrop, 0), overlay.get());
    // With the bubble flag, LVGL would hand events from the content on to the backdrop as well.
    EXPECT_FALSE(lv_obj_has_flag(overlay.get(), LV_OBJ_FLAG_EVENT_BUBBLE));

    // Clearing the view takes the whole overlay along at once.
    parent.clear();
    // There is no tick in between, so the backdrop must be gone by the time clear() returns.
    EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 0u);
}

TEST_F(OverlayTest, TouchesOutsideOrOnEmptyContentDismissAndTheLatestHandlerWins) {
    Fixed parent = view();
    Overlay overlay(parent);
    int childClicks = 0;
    Row child = clickableChild(overlay, &childClicks);
    std::vector<Position> first, second;
    overlay.onDismissed << [&](Position p) {
        first.push_back(p);
        return true;
    };
    tick();
    auto& f = finger(0);
    f.tap(600, 500);
    EXPECT_THAT(first, testing::ElementsAre(Position{600, 500}));
    // (60, 40) lies within the child's 20 to 119 by 20 to 69, whereas (5, 5) further down hits
    // only the padding and counts as a dismissal.
    f.tap(60, 40);
    EXPECT_EQ(childClicks, 1);
    EXPECT_EQ(first.size(), 1u) << "a clickable child keeps its touch";
    f.tap(5, 5);
    EXPECT_THAT(first, testing::ElementsAre(Position{600, 500}, Position{5, 5})) << "empty content";

    overlay.onDismissed << [&](Position p) {
        second.push_back(p);
        return true;
    };
    // The first list stays at two entries, which shows that a second << replaces the handler
    // instead of adding one.
    f.tap(900, 100);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_THAT(second, testing::ElementsAre(Position{900, 100}));

    overlay.transparentBackdrop();
    tick();
    EXPECT_EQ(pixel(900, 700), pixel(5, 795)) << "nothing is dimmed";
    // Only the opacity drops to 0; the backdrop object stays on the top layer and can still be
    // hit.
    EXPECT_EQ(lv_obj_get_style_bg_opa(lastOnTop(), LV_PART_MAIN), 0);
    f.tap(900, 700);
    EXPECT_EQ(second.size(), 2u) << "a transparent backdrop still dismisses";
}

TEST_F(OverlayTest, PlaceAboveEndsTheGapAboveTheAnchorCentredOnIt) {
    Fixed parent = view();
    Fixed anchor = TestSupport::clickableBox(parent, 500, 300, 200, 40);
    Overlay overlay(parent);
    int clicks = 0;
    Row child = clickableChild(overlay, &clicks);
    overlay.placeAbove(anchor, 8);
    tick();
    // LVGL areas include their last pixel, hence the + 1 in sizes. The anchor's top at 300 less
    // the gap of 8 puts the bottom edge at 292, and its centre is 500 + 200 / 2 = 600. A width of
    // 140 therefore spans x 530 to 669.
    const lv_area_t area = coords(overlay);
    EXPECT_EQ(area.y2 + 1, 292);
    EXPECT_EQ(area.x1 + (area.x2 - area.x1 + 1) / 2, 600);
    EXPECT_EQ(area.x2 - area.x1 + 1, 140);
}

TEST_F(OverlayTest, ConfirmShowsTitleTextCloseYesAndNoAndYesRunsTheActionOnce) {
    Reactive::Var<int> value{0};
    int runs = 0, readsDuringAction = -1;
    Reactive::Computations watch;
    watch.add([&] {
        value.get();
        ++runs;
    });
    // Drops any run made while the computation was registered, leaving only those caused by the
    // action.
    runs = 0;
    confirm("Shut down", "Really shut down?", [&] {
        value.set(1);
        value.set(2);
        readsDuringAction = runs;
    });
    tick();
    lv_obj_t* backdrop = lastOnTop();
    // The message box is the content of the overlay, so it is the backdrop's first child.
    lv_obj_t* box = lv_obj_get_child(backdrop, 0);
    ASSERT_TRUE(lv_obj_check_type(box, &lv_msgbox_class));
    EXPECT_STREQ(lv_label_get_text(lv_msgbox_get_title(box)), "Shut down");
    lv_obj_t* content = lv_msgbox_get_content(box);
    EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(content, 0)), "Really shut down?");
    EXPECT_EQ(lv_obj_get_child_count(lv_msgbox_get_header(box)), 2u) << "title and close button";
    lv_obj_t* footer = lv_msgbox_get_footer(box);
    ASSERT_EQ(lv_obj_get_child_count(footer), 2u);
    lv_obj_t* yes = lv_obj_get_child(footer, 0);
    lv_obj_t* no = lv_obj_get_child(footer, 1);
    EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(yes, 0)), "Yes");
    EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(no, 0)), "No");
    const lv_area_t yesArea = coords(BaseWidget(yes)), noArea = coords(BaseWidget(no));
    EXPECT_LT(yesArea.x2, noArea.x1);
    EXPECT_EQ(lv_obj_get_width(box), 320);

    // Released and pressed colours, sampled beside the captions.
    auto& f = finger(0);
    const int yesX = yesArea.x1 + 5, noX = noArea.x1 + 5, y = (yesArea.y1 + yesArea.y2) / 2;
    EXPECT_EQ(pixel(yesX, y), 0x3A3A3Au);
    EXPECT_EQ(pixel(noX, y), 0x262626u);
    // Pressing Yes and sliding to No before release must click neither button; the checks on runs
    // and the open dialog below cover this drag and the next.
    f.press(yesX, y);
    tick();
    EXPECT_EQ(pixel(yesX, y), 0x4A4A4Au);
    f.move(noX, y);
    tick();
    f.release();
    tick();
    f.press(noX, y);
    tick();
    EXPECT_EQ(pixel(noX, y), 0x333333u);
    f.move(yesX - 40, y - 100);  // off the box: no click
    tick();
    f.release();
    tick();
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(lv_obj_get_child_count(lv_layer_top()), 1u);

    f.tap((yesArea.x1 + yesArea.x2) / 2, y);
    EXPECT_EQ(readsDuringAction, 0) << "the action's writes wait until it returns";
    EXPECT_EQ(runs, 1) << "and then propagate once";
    EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 0u);
}

TEST_F(OverlayTest, NoAndTheCloseButtonRunNothingAndEachDialogKeepsItsOwnAction) {
    int first = 0, second = 0;
    auto openAndFind = [&](const char* title, int* counter) {
        // The lambda copies the pointer, not the count, so each dialog increments the counter it
        // was opened with.
        confirm(title, "?", [counter] { ++*counter; });
        tick();
        return lv_obj_get_child(lastOnTop(), 0);
    };
    auto& f = finger(0);
    auto tapCentre = [&](lv_obj_t* object) {
        const lv_area_t a = coords(BaseWidget(object));
        f.tap((a.x1 + a.x2) / 2, (a.y1 + a.y2) / 2);
    };
    lv_obj_t* box = openAndFind("A", &first);
    // Footer child 1 is No and child 0 is Yes; in the header, child 1 is the close button after
    // the title.
    tapCentre(lv_obj_get_child(lv_msgbox_get_footer(box), 1));
    EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 0u);
    box = openAndFind("A", &first);
    tapCentre(lv_obj_get_child(lv_msgbox_get_header(box), 1));
    EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 0u);
    EXPECT_EQ(first, 0);

    // Both dialogs are open together. B was opened last and its backdrop covers A, so B has to be
    // answered first, and boxA must survive B's closing.
    lv_obj_t* boxA = openAndFind("A", &first);
    lv_obj_t* boxB = openAndFind("B", &second);
    tapCentre(lv_obj_get_child(lv_msgbox_get_footer(boxB), 0));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 0);
    tapCentre(lv_obj_get_child(lv_msgbox_get_footer(boxA), 0));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 0u);
}

TEST_F(OverlayTest, AThrowingActionIsLoggedAndTheDialogCloses) {
    confirm("Update", "Start?", [] { throw std::runtime_error("no space left"); });
    tick();
    lv_obj_t* yes = lv_obj_get_child(lv_msgbox_get_footer(lv_obj_get_child(lastOnTop(), 0)), 0);
    const lv_area_t a = coords(BaseWidget(yes));
    // Capturing starts just before the tap, so the log holds what the action's failure wrote and
    // nothing from opening the dialog.
    LogCapture log;
    finger(0).tap((a.x1 + a.x2) / 2, (a.y1 + a.y2) / 2);
    EXPECT_THAT(log.err(), testing::HasSubstr("Error: "));
    EXPECT_THAT(log.err(), testing::HasSubstr("no space left"));
    EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 0u);
}

TEST_F(OverlayTest, ConfirmSpeaksInTheScreensFontWithFingerSizeTargets) {
    installFonts();
    confirm("Enable service access?", "It ends when you switch it off.", [] {});
    tick();
    lv_obj_t* box = lv_obj_get_child(lastOnTop(), 0);
    // Reads the resolved style, so a font inherited from a parent object counts as well as one set
    // on the label.
    auto fontOf = [](lv_obj_t* object) {
        return static_cast<const lv_font_t*>(
            lv_obj_get_style_prop(object, LV_PART_MAIN, LV_STYLE_TEXT_FONT).ptr);
    };
    lv_obj_t* title = lv_msgbox_get_title(box);
    lv_obj_t* text = lv_obj_get_child(lv_msgbox_get_content(box), 0);
    for (lv_obj_t* label : {title, text}) {
        ASSERT_NE(fontOf(label), nullptr);
        EXPECT_NE(fontOf(label), lv_font_get_default()) << lv_label_get_text(label);
    }
    EXPECT_GE(lv_font_get_line_height(fontOf(text)), 18);
    lv_obj_t* footer = lv_msgbox_get_footer(box);
    for (uint32_t i = 0; i < 2; ++i) {
        const lv_area_t a = coords(BaseWidget(lv_obj_get_child(footer, int32_t(i))));
        EXPECT_GE(a.x2 - a.x1 + 1, 40);
        EXPECT_GE(a.y2 - a.y1 + 1, 40);
    }
    // The close button is drawn 20 pixels wide and takes a finger 18 pixels off its centre, on
    // any side.
    lv_obj_t* close = lv_obj_get_child(lv_msgbox_get_header(box), 1);
    const lv_area_t c = coords(BaseWidget(close));
    EXPECT_EQ(c.x2 - c.x1 + 1, 20);
    EXPECT_EQ(c.y2 - c.y1 + 1, 20);
    // For a button spanning x 100 to 119 the centre is 109, so the finger lands at 91 or 127,
    // clearly outside the drawn square. Hits there depend on a click area larger than the picture.
    const int32_t cx = (c.x1 + c.x2) / 2, cy = (c.y1 + c.y2) / 2;
    for (const lv_point_t at :
         {lv_point_t{cx - 18, cy}, lv_point_t{cx + 18, cy - 18}, lv_point_t{cx, cy + 18}}) {
        // A second dialog with the same text lands exactly over the first, so the point measured
        // there fits it too. The tap closes the upper one and the count falls from 2 to 1, leaving
        // the first for the next round.
        confirm("Enable service access?", "It ends when you switch it off.", [] {});
        tick();
        ASSERT_EQ(lv_obj_get_child_count(lv_layer_top()), 2u);
        finger(0).tap(at.x, at.y);
        tick();
        EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 1u) << at.x - cx << ", " << at.y - cy;
    }
}
