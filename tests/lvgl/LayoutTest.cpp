/*
 * Lays out small LVGL object trees with known sizes and checks the resulting coordinates pixel by
 * pixel. A test builds its objects under the fixture's screen, usually through box(), runs a
 * layout with lv_obj_update_layout or LvTest::pump, and then reads the stored sizes and
 * coordinates. Style changes become visible in those readings only after such a pass, so the order
 * of change, layout and read matters throughout. Flex placement is driven by a table of cases, and
 * the other tests cover content sizing, alignment, labels, events and scrolling. The last test
 * compares an incremental layout with a fresh one on the same scene.
 */
#include "Fixture.h"

#include <functional>
#include <string>
#include <tuple>

namespace {

using Rect = std::tuple<int32_t, int32_t, int32_t, int32_t>;  // x, y, w, h relative to the container

// One flex item as a table row gives it. The trailing members have defaults, so {30, 10} is a
// plain box, {5, 10, 2} also grows and {30, 10, 0, 7} has a margin but no growth.
struct Child {
    // These may hold LV_PCT values as well as pixels. A percentage is taken of the container's
    // content box: with 220x120 and padding 10 that box is 200x100, so 50% by 25% becomes 100x25.
    int32_t w, h;
    // A nonzero factor replaces the main-axis size by a share of the free space. In a 300 px row
    // with two 10 px gaps and a fixed 60 px child, 220 px remain: factor 1 gets 220 / 3 = 73 and
    // factor 2 gets the remaining 147, whatever widths (999 and 5) were set.
    uint8_t grow = 0;
    // Adds to the space before the child: with padding 5 and a 30 px sibling in front, a margin of
    // 7 puts the child at 5 + 30 + 7 = 42.
    int32_t marginLeft = 0;
};

// Input and expected result of one flex layout. The table fills it by position, so a member that
// is added or moved here shifts the meaning of the values in every row of the table.
struct FlexCase {
    const char* name;
    // The reverse flows flip the order but still pack at the start: children 30 and 40 px wide in
    // a reversed row land at x = 40 and x = 0, not against the right edge.
    lv_flex_flow_t flow;
    int32_t w, h;
    // Which gap separates neighbours depends on the flow. A row puts colGap between items and
    // rowGap between wrapped lines, a column the other way round. The column case with gaps 6 and
    // 99 therefore places its second child at 10 + 6 = 16, and the 99 has no effect because there
    // is only one track.
    int32_t pad, rowGap, colGap;
    // main spreads items along the flow, cross places an item within its track, and track places
    // the tracks in the container. Three 20 px items in 100 px leave 40 px: space between gives
    // gaps of 40 / 2 = 20, space evenly 40 / 4 = 10, and space around 40 / 3 = 13 with half of
    // that, 6, at the front.
    lv_flex_align_t main, cross, track;
    std::vector<Child> children;
    // Holds one rectangle per child, in creation order even for the reversed flows.
    std::vector<Rect> expected;
};

class LvglFlexLayout : public LvglTest, public ::testing::WithParamInterface<FlexCase> {};

TEST_P(LvglFlexLayout, PlacesChildren) {
    const FlexCase& c = GetParam();
    lv_obj_t* cont = box(screen, c.w, c.h);
    // A position other than the origin makes the subtraction of base below count; at 0, 0 absolute
    // and relative coordinates would look the same.
    lv_obj_set_pos(cont, 10, 20);
    lv_obj_set_flex_flow(cont, c.flow);
    lv_obj_set_flex_align(cont, c.main, c.cross, c.track);
    lv_obj_set_style_pad_all(cont, c.pad, 0);
    lv_obj_set_style_pad_row(cont, c.rowGap, 0);
    lv_obj_set_style_pad_column(cont, c.colGap, 0);
    std::vector<lv_obj_t*> kids;
    for (const Child& ch : c.children) {
        lv_obj_t* k = box(cont, ch.w, ch.h);
        lv_obj_set_style_flex_grow(k, ch.grow, 0);
        lv_obj_set_style_margin_left(k, ch.marginLeft, 0);
        kids.push_back(k);
    }
    // Sizes and positions set above are only styles until this pass, so coords() must not be read
    // earlier.
    lv_obj_update_layout(screen);
    // Must stop the test rather than just record a failure, because the loop below indexes
    // expected by the child count.
    ASSERT_EQ(kids.size(), c.expected.size());
    lv_area_t base = coords(cont);
    for (size_t i = 0; i < kids.size(); ++i) {
        lv_area_t a = coords(kids[i]);
        // Areas include both end pixels, so the size comes from the LVGL helpers, which compute x2
        // - x1 + 1.
        Rect got{a.x1 - base.x1, a.y1 - base.y1, lv_area_get_width(&a), lv_area_get_height(&a)};
        EXPECT_EQ(got, c.expected[i]) << c.name << " child " << i;
    }
}

constexpr auto S = LV_FLEX_ALIGN_START;
constexpr auto E = LV_FLEX_ALIGN_END;
constexpr auto C = LV_FLEX_ALIGN_CENTER;

// Wrapping starts a new track when the next item no longer fits. In the row wrap case 40 + 10 + 40
// = 90 fits in 100, a third item does not, and the second line starts at y = 10 + 5 = 15. When
// nothing wraps, the single track is as high as the container: a 10 px child centred in 50 px sits
// at y = 20, not centred against its 30 px neighbour. Wrapped tracks keep their own heights, so
// lines of 10 and 20 px centred in 100 px start at (100 - 30) / 2 = 35.
INSTANTIATE_TEST_SUITE_P(
    Cases, LvglFlexLayout,
    ::testing::Values(
        FlexCase{"row start",
                 LV_FLEX_FLOW_ROW,
                 200,
                 50,
                 0,
                 0,
                 10,
                 S,
                 S,
                 S,
                 {{30, 10}, {40, 20}},
                 {{0, 0, 30, 10}, {40, 0, 40, 20}}},
        FlexCase{"grow shares the free space by factor",
                 LV_FLEX_FLOW_ROW,
                 300,
                 50,
                 0,
                 0,
                 10,
                 S,
                 S,
                 S,
                 {{60, 10}, {999, 10, 1}, {5, 10, 2}},
                 {{0, 0, 60, 10}, {70, 0, 73, 10}, {153, 0, 147, 10}}},
        FlexCase{"padding and margins",
                 LV_FLEX_FLOW_ROW,
                 200,
                 50,
                 5,
                 0,
                 0,
                 S,
                 S,
                 S,
                 {{30, 10}, {30, 10, 0, 7}},
                 {{5, 5, 30, 10}, {42, 5, 30, 10}}},
        FlexCase{"column with gaps",
                 LV_FLEX_FLOW_COLUMN,
                 100,
                 200,
                 0,
                 6,
                 99,
                 S,
                 S,
                 S,
                 {{30, 10}, {40, 20}},
                 {{0, 0, 30, 10}, {0, 16, 40, 20}}},
        FlexCase{"column grow",
                 LV_FLEX_FLOW_COLUMN,
                 100,
                 100,
                 0,
                 0,
                 0,
                 S,
                 S,
                 S,
                 {{10, 20}, {10, 0, 1}},
                 {{0, 0, 10, 20}, {0, 20, 10, 80}}},
        FlexCase{"row reverse",
                 LV_FLEX_FLOW_ROW_REVERSE,
                 200,
                 50,
                 0,
                 0,
                 0,
                 S,
                 S,
                 S,
                 {{30, 10}, {40, 10}},
                 {{40, 0, 30, 10}, {0, 0, 40, 10}}},
        FlexCase{"column reverse",
                 LV_FLEX_FLOW_COLUMN_REVERSE,
                 50,
                 200,
                 0,
                 0,
                 0,
                 S,
                 S,
                 S,
                 {{10, 30}, {10, 40}},
                 {{0, 40, 10, 30}, {0, 0, 10, 40}}},
        FlexCase{"row wrap",
                 LV_FLEX_FLOW_ROW_WRAP,
                 100,
                 100,
                 0,
                 5,
                 10,
                 S,
                 S,
                 S,
                 {{40, 10}, {40, 10}, {40, 12}, {40, 10}},
                 {{0, 0, 40, 10}, {50, 0, 40, 10}, {0, 15, 40, 12}, {50, 15, 40, 10}}},
        FlexCase{"row wrap reverse",
                 LV_FLEX_FLOW_ROW_WRAP_REVERSE,
                 100,
                 100,
                 0,
                 0,
                 0,
                 S,
                 S,
                 S,
                 {{60, 10}, {60, 10}},
                 {{0, 10, 60, 10}, {0, 0, 60, 10}}},
        FlexCase{"column wrap",
                 LV_FLEX_FLOW_COLUMN_WRAP,
                 100,
                 50,
                 0,
                 0,
                 4,
                 S,
                 S,
                 S,
                 {{10, 30}, {20, 30}},
                 {{0, 0, 10, 30}, {14, 0, 20, 30}}},
        FlexCase{"main center", LV_FLEX_FLOW_ROW, 100, 50, 0, 0, 0, C, S, S, {{20, 10}}, {{40, 0, 20, 10}}},
        FlexCase{"main end", LV_FLEX_FLOW_ROW, 100, 50, 0, 0, 0, E, S, S, {{20, 10}}, {{80, 0, 20, 10}}},
        FlexCase{"space between",
                 LV_FLEX_FLOW_ROW,
                 100,
                 50,
                 0,
                 0,
                 0,
                 LV_FLEX_ALIGN_SPACE_BETWEEN,
                 S,
                 S,
                 {{20, 10}, {20, 10}, {20, 10}},
                 {{0, 0, 20, 10}, {40, 0, 20, 10}, {80, 0, 20, 10}}},
        FlexCase{"space evenly",
                 LV_FLEX_FLOW_ROW,
                 100,
                 50,
                 0,
                 0,
                 0,
                 LV_FLEX_ALIGN_SPACE_EVENLY,
                 S,
                 S,
                 {{20, 10}, {20, 10}, {20, 10}},
                 {{10, 0, 20, 10}, {40, 0, 20, 10}, {70, 0, 20, 10}}},
        FlexCase{"space around",
                 LV_FLEX_FLOW_ROW,
                 100,
                 50,
                 0,
                 0,
                 0,
                 LV_FLEX_ALIGN_SPACE_AROUND,
                 S,
                 S,
                 {{20, 10}, {20, 10}, {20, 10}},
                 {{6, 0, 20, 10}, {39, 0, 20, 10}, {72, 0, 20, 10}}},
        FlexCase{"cross center in one line spans the container",
                 LV_FLEX_FLOW_ROW,
                 100,
                 50,
                 0,
                 0,
                 0,
                 S,
                 C,
                 S,
                 {{20, 10}, {20, 30}},
                 {{0, 20, 20, 10}, {20, 10, 20, 30}}},
        FlexCase{"cross end", LV_FLEX_FLOW_COLUMN, 100, 50, 0, 0, 0, S, E, S, {{20, 10}}, {{80, 0, 20, 10}}},
        FlexCase{"tracks centred",
                 LV_FLEX_FLOW_ROW_WRAP,
                 50,
                 100,
                 0,
                 0,
                 0,
                 S,
                 S,
                 C,
                 {{40, 10}, {40, 20}},
                 {{0, 35, 40, 10}, {0, 45, 40, 20}}},
        FlexCase{"percent children take the content box",
                 LV_FLEX_FLOW_COLUMN,
                 220,
                 120,
                 10,
                 0,
                 0,
                 S,
                 S,
                 S,
                 {{LV_PCT(50), LV_PCT(25)}, {LV_PCT(100), 10}},
                 {{10, 10, 100, 25}, {10, 35, 200, 10}}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "row
        // start" becomes "row_start". Names must also stay unique after this replacement, so two
        // cases may not differ in punctuation alone.
        std::string n = info.param.name;
        for (char& ch : n) {
            // The cast matters because std::isalnum is undefined for negative values, which a
            // plain char can hold.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return n;
    });

TEST_F(LvglTest, ContentSizedParentsWrapTheirChildren) {
    lv_obj_t* row = box(screen, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_pad_all(row, 3, 0);
    lv_obj_set_style_pad_column(row, 5, 0);
    box(row, 30, 10);
    // Its size has to be settled before the row's: the children stack to 20 px wide and 8 + 9 = 17
    // px high, and the row then builds its own size from that.
    lv_obj_t* col = box(row, LV_SIZE_CONTENT, LV_SIZE_CONTENT);  // nested content sizing
    lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
    box(col, 12, 8);
    box(col, 20, 9);
    // Both this box and the floating one are far larger than the rest, so counting either of them
    // would show at once in the parent's size.
    lv_obj_t* hidden = box(row, 500, 500);
    lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t* floating = box(row, 600, 600);
    lv_obj_add_flag(floating, LV_OBJ_FLAG_FLOATING);
    lv_obj_update_layout(screen);
    EXPECT_EQ(lv_obj_get_width(col), 20);
    EXPECT_EQ(lv_obj_get_height(col), 17);
    EXPECT_EQ(lv_obj_get_width(row), 3 + 30 + 5 + 20 + 3);
    EXPECT_EQ(lv_obj_get_height(row), 3 + 17 + 3);
    // The content width leaves out the padding: 30 + 5 + 20.
    EXPECT_EQ(lv_obj_get_content_width(row), 55);

    // A child outside the layout still counts, where its position puts it.
    lv_obj_t* ignored = box(row, 40, 30);
    lv_obj_add_flag(ignored, LV_OBJ_FLAG_IGNORE_LAYOUT);
    // The position counts from the padding edge, so the child reaches 50 + 40 = 90 px into the
    // content. That is more than the 55 px of the flex items and now decides the width, just as 2
    // + 30 beats 17 for the height.
    lv_obj_set_pos(ignored, 50, 2);
    lv_obj_update_layout(screen);
    EXPECT_EQ(lv_obj_get_width(row), 3 + 50 + 40 + 3);
    EXPECT_EQ(lv_obj_get_height(row), 3 + 2 + 30 + 3);
    EXPECT_EQ(coords(ignored).x1, coords(row).x1 + 3 + 50);

    // Plain (no layout) content size is the extent of positioned children.
    lv_obj_t* fixed = box(screen, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_t* k = box(fixed, 10, 10);
    // The space before the child belongs to the extent: 25 + 10 = 35 wide and 5 + 10 = 15 high.
    lv_obj_set_pos(k, 25, 5);
    lv_obj_update_layout(screen);
    EXPECT_EQ(lv_obj_get_width(fixed), 35);
    EXPECT_EQ(lv_obj_get_height(fixed), 15);
}

TEST_F(LvglTest, PercentFunctionMatchesTheMacro) {
    // Zero, negative and large values are included because the function and the macro must encode
    // the whole range alike, not just 0 to 100.
    for (int32_t v : {0, 1, 50, 100, 1000, -1, -20, -1000}) {
        EXPECT_EQ(lv_pct(v), LV_PCT(v)) << v;
    }
    // The screen is 400x300, so 50% and 10% come out as 200 and 30.
    lv_obj_t* half = box(screen, lv_pct(50), lv_pct(10));
    lv_obj_update_layout(screen);
    EXPECT_EQ(lv_obj_get_width(half), 200);
    EXPECT_EQ(lv_obj_get_height(half), 30);
}

// LVGL halves the parent's and the child's size apart, so odd sizes round the same way it does.
TEST_F(LvglTest, CentringRoundsAsLvgl) {
    struct Case {
        int32_t parent, child, start;
    };
    // The start is parent / 2 - child / 2 in integer arithmetic. For 100 and 11 that is 50 - 5 =
    // 45, where (100 - 11) / 2 would give 44; this first row is the one that tells the two
    // formulas apart.
    const Case cases[] = {{100, 11, 45}, {101, 10, 45}, {101, 11, 45}, {100, 10, 45}, {7, 2, 2}};
    for (const Case& c : cases) {
        lv_obj_t* p = box(screen, c.parent, c.parent);
        lv_obj_remove_flag(p, LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_t* k = box(p, c.child, c.child);
        lv_obj_center(k);
        lv_obj_t* top = box(p, c.child, c.child);
        lv_obj_align(top, LV_ALIGN_TOP_MID, 0, 0);
        // A sibling of the parent, not a child, so the same rounding is also checked for alignment
        // outside the reference object. Only its y is centred; its x follows the parent's right
        // edge.
        lv_obj_t* beside = box(screen, c.child, c.child);
        lv_obj_align_to(beside, p, LV_ALIGN_OUT_RIGHT_MID, 0, 0);
        lv_obj_update_layout(screen);
        EXPECT_EQ(coords(k).x1 - coords(p).x1, c.start) << c.parent << "/" << c.child;
        EXPECT_EQ(coords(k).y1 - coords(p).y1, c.start) << c.parent << "/" << c.child;
        EXPECT_EQ(coords(top).x1 - coords(p).x1, c.start) << c.parent << "/" << c.child;
        EXPECT_EQ(coords(beside).y1 - coords(p).y1, c.start) << c.parent << "/" << c.child;
        // The two aligned children go with their parent, while beside hangs on the screen and
        // needs its own delete.
        lv_obj_delete(p);
        lv_obj_delete(beside);
    }
}

// A label of fixed or percentage width is as high as its text wrapped into that width.
TEST_F(LvglTest, LabelsWithAWidthWrapIntoTheirHeight) {
    const char* text = "Kick snare and hat play on every step tonight";
    lv_point_t wrapped;
    // The reference height comes from LVGL's own text measurement at 100 px with no extra letter
    // or line spacing, so the test does not depend on the metrics of a particular font.
    lv_text_get_size(&wrapped, text, lv_font_get_default(), 0, 0, 100, LV_TEXT_FLAG_NONE);
    const int32_t lineH = lv_font_get_line_height(lv_font_get_default());
    // Makes sure the text really wraps. If it fitted on one line, the wrapped and unwrapped labels
    // would have the same height and the checks below would prove nothing.
    ASSERT_GE(wrapped.y, 3 * lineH);

    lv_obj_t* fixed = lv_label_create(screen);
    lv_obj_set_width(fixed, 100);
    lv_label_set_text(fixed, text);
    // 120 px less 10 px padding on each side leaves 100 px, so the percentage label wraps at the
    // same width as the fixed one and must get the same height.
    lv_obj_t* holder = box(screen, 120, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_all(holder, 10, 0);
    lv_obj_t* pct = lv_label_create(holder);
    lv_obj_set_width(pct, LV_PCT(100));
    lv_label_set_text(pct, text);
    // Without a width the label takes the width of its text, so nothing wraps and one line is
    // enough.
    lv_obj_t* natural = lv_label_create(screen);
    lv_label_set_text(natural, text);
    lv_obj_t* clipped = lv_label_create(screen);
    lv_obj_set_width(clipped, 100);
    // Clip mode does not wrap, so the same 100 px width gives one line here instead of several.
    lv_label_set_long_mode(clipped, LV_LABEL_LONG_CLIP);
    lv_label_set_text(clipped, text);
    lv_obj_update_layout(screen);
    EXPECT_EQ(lv_obj_get_height(fixed), wrapped.y);
    EXPECT_EQ(lv_obj_get_width(fixed), 100);
    EXPECT_EQ(lv_obj_get_height(pct), wrapped.y);
    EXPECT_EQ(lv_obj_get_height(holder), wrapped.y + 20);  // the content-sized parent grows with it
    EXPECT_EQ(lv_obj_get_height(natural), lineH);
    EXPECT_EQ(lv_obj_get_height(clipped), lineH);

    // The height has to follow the text down as well as up; an earlier wrapped height must not
    // stick.
    lv_label_set_text(fixed, "Kick");
    lv_obj_update_layout(screen);
    EXPECT_EQ(lv_obj_get_height(fixed), lineH);
}

TEST_F(LvglTest, OutOfLayoutChildrenUsePositionAndAlignment) {
    lv_obj_t* row = box(screen, 200, 100);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_t* a = box(row, 20, 10);
    lv_obj_t* floating = box(row, 30, 30);
    lv_obj_add_flag(floating, LV_OBJ_FLAG_FLOATING);
    // Positions the floating child by hand. It sits between a and b in child order, yet b must
    // still start at 20, directly after a, as if it were not there.
    lv_obj_set_pos(floating, 50, 60);
    lv_obj_t* b = box(row, 20, 10);
    lv_obj_t* centred = box(row, 40, 20);
    lv_obj_add_flag(centred, LV_OBJ_FLAG_IGNORE_LAYOUT);
    // Centred in the 200x100 row: (200 - 40) / 2 = 80 and (100 - 20) / 2 = 40.
    lv_obj_center(centred);
    lv_obj_update_layout(screen);
    EXPECT_EQ(coords(a).x1, 0);
    EXPECT_EQ(coords(b).x1, 20);
    EXPECT_EQ(coords(floating).x1, 50);
    EXPECT_EQ(coords(floating).y1, 60);
    EXPECT_EQ(coords(centred).x1, 80);
    EXPECT_EQ(coords(centred).y1, 40);

    // x and y apply under LAYOUT_NONE only.
    lv_obj_t* fixed = box(screen, 100, 100);
    lv_obj_set_pos(fixed, 100, 150);
    lv_obj_set_style_pad_all(fixed, 4, 0);
    lv_obj_t* c = box(fixed, 10, 10);
    lv_obj_set_pos(c, 7, 8);
    lv_obj_update_layout(screen);
    // Absolute coordinates add up the parent's position, its padding and the child's own offset:
    // 100 + 4 + 7 = 111 and 150 + 4 + 8 = 162. lv_obj_get_x and lv_obj_get_y leave out the first
    // two and return the offset.
    EXPECT_EQ(coords(c).x1, 111);
    EXPECT_EQ(coords(c).y1, 162);
    EXPECT_EQ(lv_obj_get_x(c), 7);
    EXPECT_EQ(lv_obj_get_y(c), 8);
}

TEST_F(LvglTest, ScreensAndLayersFillTheDisplayAndLayoutIsLazy) {
    LvTest::pump();
    EXPECT_EQ(lv_obj_get_width(screen), 400);
    EXPECT_EQ(lv_obj_get_height(lv_layer_top()), 300);
    EXPECT_EQ(lv_obj_get_style_prop(screen, LV_PART_MAIN, LV_STYLE_WIDTH).num, 400);

    lv_obj_t* o = box(screen, 50, 50);
    lv_obj_update_layout(screen);
    // Changes the style only; the stored coordinates that lv_obj_get_width reads stay as the last
    // layout left them.
    lv_obj_set_width(o, 80);
    EXPECT_EQ(lv_obj_get_width(o), 50);  // until the next layout
    LvTest::pump();
    EXPECT_EQ(lv_obj_get_width(o), 80);
}

// Counts the resize events of one object. The callback writes through the user data pointer, so a
// watch must outlive every event that can still reach it.
struct SizeWatch {
    int count = 0;
    lv_area_t old{};
    static void cb(lv_event_t* e) {
        auto* w = static_cast<SizeWatch*>(lv_event_get_user_data(e));
        ++w->count;
        w->old = *lv_event_get_old_size(e);
    }
};

TEST_F(LvglTest, SizeChangedReachesOnlyResizedObjectsAndHandlersMayResizeAgain) {
    lv_obj_t* col = box(screen, 100, LV_SIZE_CONTENT);
    lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
    lv_obj_t* a = box(col, LV_PCT(100), 10);
    lv_obj_t* b = box(col, 30, 10);
    lv_obj_update_layout(screen);
    // The watches are attached after the first layout, so the initial sizing is not counted.
    SizeWatch wa, wb, wc;
    lv_obj_add_event_cb(a, SizeWatch::cb, LV_EVENT_SIZE_CHANGED, &wa);
    lv_obj_add_event_cb(b, SizeWatch::cb, LV_EVENT_SIZE_CHANGED, &wb);
    lv_obj_add_event_cb(col, SizeWatch::cb, LV_EVENT_SIZE_CHANGED, &wc);
    // A handler that answers a resize with a new pixel size (like a content-fitted label).
    lv_obj_add_event_cb(
        a,
        [](lv_event_t* e) {
            lv_obj_t* self = lv_event_get_target_obj(e);
            // The handler runs again for the height it has just set. Setting 40 a second time
            // changes no size and sends no further event, so the exchange ends.
            if (lv_obj_get_width(self) == 150) {
                lv_obj_set_height(self, 40);
            }
        },
        LV_EVENT_SIZE_CHANGED, nullptr);
    // Widening the column resizes a through its 100% width, and a's handler then makes a 40 px
    // high. The column follows from 20 to 40 + 10 = 50 px. b only moves down, which is not a size
    // change.
    lv_obj_set_width(col, 150);
    lv_obj_update_layout(screen);
    EXPECT_EQ(wa.count, 2);  // width, then the height its own handler set
    EXPECT_EQ(wb.count, 0);
    EXPECT_EQ(wc.count, 2);  // width, then the content height that followed a
    EXPECT_EQ(lv_obj_get_height(a), 40);
    EXPECT_EQ(lv_obj_get_height(col), 50);
    EXPECT_EQ(coords(b).y1, coords(a).y2 + 1);
}

TEST_F(LvglTest, RefreshStartRunsBeforeTheLayoutOfTheSameRefresh) {
    lv_obj_t* o = box(screen, 10, 10);
    struct Ctx {
        lv_obj_t* obj;
        int starts = 0;
    } ctx{o};
    lv_display_add_event_cb(
        disp,
        [](lv_event_t* e) {
            auto* c = static_cast<Ctx*>(lv_event_get_user_data(e));
            ++c->starts;
            // The width depends on the count, so each refresh leaves its own trace: 11 after the
            // first and 14 after the fourth. A handler that ran after the layout would leave the
            // width one step behind.
            lv_obj_set_width(c->obj, 10 + c->starts);
        },
        LV_EVENT_REFR_START, &ctx);
    LvTest::pump();
    EXPECT_EQ(lv_obj_get_width(o), 11);
    LvTest::pump(16, 3);  // REFR_START comes with every refresh, even with nothing to redraw
    EXPECT_EQ(ctx.starts, 4);
    EXPECT_EQ(lv_obj_get_width(o), 14);
}

TEST_F(LvglTest, AlignToPlacesOnceFromCurrentCoordinates) {
    lv_obj_t* anchor = box(screen, 60, 20);
    lv_obj_set_pos(anchor, 300, 300 - 20);
    lv_display_set_resolution(disp, 400, 400);
    // No layout is requested between this move and the alignment, yet the expected values below
    // use the new position 330, 300.
    lv_obj_set_pos(anchor, 330, 300);
    lv_obj_t* backdrop = box(lv_layer_top(), 400, 400);
    lv_obj_t* content = box(backdrop, 100, 30);
    // The anchor lies on the screen and the aligned object on the top layer, so the placement
    // works on absolute coordinates rather than on a common parent. The bottom edge is 300 - 1 - 8
    // = 291.
    lv_obj_align_to(content, anchor, LV_ALIGN_OUT_TOP_MID, 0, -8);
    EXPECT_EQ(coords(content).y2, 291);  // bottom edge 8 px above the anchor's top
    EXPECT_EQ(coords(content).x1, 330 + (60 - 100) / 2);
    // Not clamped to the screen and not kept up to date.
    lv_obj_t* wide = box(backdrop, 300, 10);
    lv_obj_align_to(wide, anchor, LV_ALIGN_OUT_TOP_MID, 0, 0);
    // The box starts at 330 + (60 - 300) / 2 = 210 and ends at 509, well past the last screen
    // column, 399.
    EXPECT_GT(coords(wide).x2, 399);
    // The alignment is worked out once and stored as a position, so moving the anchor later must
    // leave the content where it is.
    lv_obj_set_pos(anchor, 0, 0);
    LvTest::pump();
    EXPECT_EQ(coords(content).y2, 291);
}

TEST_F(LvglTest, ScrollingMovesContentAndReportsEveryChange) {
    lv_obj_t* list = box(screen, 100, 100);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    std::vector<lv_obj_t*> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back(box(list, 100, 40));
    }
    int scrolls = 0;
    lv_obj_add_event_cb(
        list, [](lv_event_t* e) { ++*static_cast<int*>(lv_event_get_user_data(e)); }, LV_EVENT_SCROLL,
        &scrolls);
    lv_obj_update_layout(screen);
    // Five items of 40 px make 200 px of content in a 100 px view, which leaves 100 px to scroll.
    EXPECT_EQ(lv_obj_get_scroll_bottom(list), 100);
    lv_obj_scroll_to_y(list, 30, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_top(list), 30);
    // Scrolling moves the children at once; no layout runs between the call and this check.
    EXPECT_EQ(coords(items[0]).y1, -30);
    lv_obj_scroll_to_y(list, 500, LV_ANIM_OFF);  // clamped to the content
    EXPECT_EQ(lv_obj_get_scroll_y(list), 100);
    // The delta moves the content, not the scroll offset, so a positive value lowers the offset
    // from 100 to 80.
    lv_obj_scroll_by(list, 0, 20, LV_ANIM_OFF);  // content moves down
    EXPECT_EQ(lv_obj_get_scroll_y(list), 80);
    // One event for each of the three calls; the clamped one counts too, because it still moved
    // from 30 to 100.
    EXPECT_EQ(scrolls, 3);
    LvTest::pump();
    EXPECT_EQ(coords(items[4]).y2, 199 - 80);
}

}  // namespace

namespace {

TEST_F(LvglTest, ShrinkingContentPullsTheScrollBack) {
    lv_obj_t* list = box(screen, 100, 100);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_t* pane = box(list, 100, 500);
    lv_obj_update_layout(screen);
    lv_obj_scroll_to_y(list, 400, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 400);
    lv_obj_set_height(pane, 150);
    lv_obj_update_layout(screen);
    // The largest possible offset is now 150 - 100 = 50, so the old 400 is pulled back and the
    // pane's last row lands on the view's last row, 99.
    EXPECT_EQ(lv_obj_get_scroll_y(list), 50);
    EXPECT_EQ(coords(pane).y2, 99);
}

// A pass redoes only what changed; whatever the change, the coordinates must be those of a tree
// built with the change from the start and laid out once.
struct LayoutScene {
    lv_obj_t* column;  // content-high flex column
    lv_obj_t* row;     // in the column: a flex row of a fixed box holding a label
    lv_obj_t* box;
    lv_obj_t* label;
    lv_obj_t* below;  // in the column after the row
    lv_obj_t* free;   // in the column: no layout, one centred child
    lv_obj_t* centred;

    // Builds the tree but runs no layout, so a caller can apply a change before the first pass.
    // The objects belong to the screen and are removed by cleaning it; the pointers here are not
    // owning.
    explicit LayoutScene(lv_obj_t* screen) {
        column = lv_obj_create(screen);
        lv_obj_set_size(column, 300, LV_SIZE_CONTENT);
        lv_obj_set_flex_flow(column, LV_FLEX_FLOW_COLUMN);
        lv_obj_set_style_pad_all(column, 4, 0);
        lv_obj_set_style_pad_row(column, 2, 0);
        row = lv_obj_create(column);
        lv_obj_set_size(row, LV_PCT(100), LV_SIZE_CONTENT);
        lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
        lv_obj_set_style_pad_all(row, 0, 0);
        box = lv_obj_create(row);
        lv_obj_set_size(box, 120, 40);
        lv_obj_set_style_pad_all(box, 0, 0);
        label = lv_label_create(box);
        lv_label_set_text(label, "Kick");
        lv_obj_t* grow = lv_obj_create(row);
        lv_obj_set_height(grow, 10);
        // Takes the width the box leaves free, so a change to the box also has to reach this
        // sibling.
        lv_obj_set_flex_grow(grow, 1);
        below = lv_obj_create(column);
        lv_obj_set_size(below, 50, 20);
        free = lv_obj_create(column);
        lv_obj_set_size(free, LV_PCT(50), 60);
        centred = lv_obj_create(free);
        // The width follows the label inside, so a longer text must both widen this object and
        // centre it anew.
        lv_obj_set_size(centred, LV_SIZE_CONTENT, 10);
        lv_obj_center(centred);
        lv_obj_t* inner = lv_label_create(centred);
        lv_label_set_text(inner, "Snare");
    }
};

// Lists the corners of an object and of everything below it, parents before children and in child
// order. Hidden and floating objects are included, so two equal strings mean the same tree shape
// and the same coordinates throughout.
std::string allCoords(const lv_obj_t* obj) {
    lv_area_t a;
    lv_obj_get_coords(obj, &a);
    std::string out = std::to_string(a.x1) + "," + std::to_string(a.y1) + "," + std::to_string(a.x2) + "," +
                      std::to_string(a.y2) + " ";
    for (uint32_t i = 0; i < lv_obj_get_child_count(obj); ++i) {
        out += allCoords(lv_obj_get_child(obj, int32_t(i)));
    }
    return out;
}

TEST_F(LvglTest, ALaterPassGivesTheCoordinatesOfAFreshLayout) {
    // Each change runs on two separate scenes, so it may work only through the scene it is given
    // or on state that the loop resets, such as the display resolution.
    const std::pair<const char*, std::function<void(LayoutScene&)>> changes[] = {
        {"an inherited text property on the column",
         [](LayoutScene& s) { lv_obj_set_style_text_letter_space(s.column, 6, 0); }},
        {"a longer label text deep down",
         [](LayoutScene& s) { lv_label_set_text(s.label, "Kick drum, long"); }},
        {"the inner label's text",
         [](LayoutScene& s) { lv_label_set_text(lv_obj_get_child(s.centred, 0), "Snare and more"); }},
        {"the row hidden", [](LayoutScene& s) { lv_obj_add_flag(s.row, LV_OBJ_FLAG_HIDDEN); }},
        {"the column's padding", [](LayoutScene& s) { lv_obj_set_style_pad_top(s.column, 30, 0); }},
        {"the box wider", [](LayoutScene& s) { lv_obj_set_width(s.box, 200); }},
        {"the label moved under the free box", [](LayoutScene& s) { lv_obj_set_parent(s.label, s.free); }},
        {"the row moved last", [](LayoutScene& s) { lv_obj_move_to_index(s.row, -1); }},
        {"the row deleted", [](LayoutScene& s) { lv_obj_delete(s.row); }},
        {"a child added to the row", [](LayoutScene& s) { lv_obj_set_size(lv_obj_create(s.row), 30, 70); }},
        {"the free box's width from its parent", [](LayoutScene& s) { lv_obj_set_width(s.column, 200); }},
        {"a state style that widens the box",
         [](LayoutScene& s) {
             // The width belongs to the checked state and has no effect until the next line adds
             // that state, so it is the state change that must trigger the new layout.
             lv_obj_set_style_width(s.box, 150, LV_STATE_CHECKED);
             lv_obj_add_state(s.box, LV_STATE_CHECKED);
         }},
        {"the display resized",
         [](LayoutScene&) { lv_display_set_resolution(lv_display_get_default(), 320, 240); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        std::string fresh;
        {
            // First the reference: the change is applied before any layout, so a single pass
            // computes everything with nothing left from an earlier one.
            LayoutScene s(screen);
            change(s);
            lv_obj_update_layout(screen);
            fresh = allCoords(screen);
            lv_obj_clean(screen);
            // One of the changes resizes the display, so the resolution is restored and the empty
            // screen laid out again before the second scene is built.
            lv_display_set_resolution(disp, 400, 300);
            lv_obj_update_layout(screen);
        }
        // Now the same change on a scene that has already been laid out, where the second pass may
        // reuse earlier results. Pointers in the scene can dangle after a change that deletes
        // objects, so only the screen is used from then on.
        LayoutScene s(screen);
        lv_obj_update_layout(screen);
        const std::string before = allCoords(screen);
        change(s);
        lv_obj_update_layout(screen);
        EXPECT_EQ(allCoords(screen), fresh);
        // Without this check a change with no effect would pass, since the old coordinates would
        // match the fresh ones anyway.
        EXPECT_NE(fresh, before);  // the change moves something
        lv_obj_clean(screen);
        lv_display_set_resolution(disp, 400, 300);
        lv_obj_update_layout(screen);
    }
}

}  // namespace
