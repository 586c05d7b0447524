/*
 * Checks which LVGL style values a container ends up with after its modifiers are applied, and how
 * a new container's default size follows from its parent. The tests read the styles back from the
 * object's main part; one of them also ticks, to see a relative width turn into pixels. Size
 * combinations that would make parent and child depend on each other, and positions under a flex
 * parent, must abort the process, so those run as death tests. The colour tests cover parsing of
 * hex strings, then the way a parsed opacity reaches the background style.
 */
#include "support/compose/ComposeFixture.h"

#include <gmock/gmock.h>

using namespace Compose;
using TestSupport::ComposeTest;

namespace {

// Reads the style value and not the laid-out size, so the result may be FULL, FIT_CONTENT or a
// percentage, and no layout has to run first.
int32_t width(const BaseWidget& w) {
    return lv_obj_get_style_width(w.get(), LV_PART_MAIN);
}
int32_t height(const BaseWidget& w) {
    return lv_obj_get_style_height(w.get(), LV_PART_MAIN);
}
int32_t grow(const BaseWidget& w) {
    return lv_obj_get_style_flex_grow(w.get(), LV_PART_MAIN);
}

}  // namespace

TEST_F(ComposeTest, ContainersStartFromTheSharedDefaultStyle) {
    Row row(root());
    lv_obj_t* o = row.get();
    EXPECT_EQ(lv_obj_get_style_layout(o, LV_PART_MAIN), LV_LAYOUT_FLEX);
    EXPECT_EQ(lv_obj_get_style_flex_flow(o, LV_PART_MAIN), LV_FLEX_FLOW_ROW);
    EXPECT_EQ(grow(row), 1);
    for (lv_style_prop_t prop : {LV_STYLE_RADIUS, LV_STYLE_BORDER_WIDTH, LV_STYLE_PAD_LEFT,
                                 LV_STYLE_PAD_RIGHT, LV_STYLE_PAD_TOP, LV_STYLE_PAD_BOTTOM, LV_STYLE_PAD_ROW,
                                 LV_STYLE_PAD_COLUMN, LV_STYLE_MARGIN_LEFT, LV_STYLE_MARGIN_TOP}) {
        // The generic getter returns a union, whose num member holds integer properties such as
        // these. The property number is printed so that a failure tells which turn of the loop it
        // came from.
        EXPECT_EQ(lv_obj_get_style_prop(o, LV_PART_MAIN, prop).num, 0) << int(prop);
    }
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, LV_PART_MAIN), LV_OPA_TRANSP);
    EXPECT_FALSE(lv_obj_has_flag(o, LV_OBJ_FLAG_CLICKABLE)) << "hit tests pass over containers";
    EXPECT_TRUE(lv_obj_has_flag(o, LV_OBJ_FLAG_EVENT_BUBBLE));
    Column column(root());
    EXPECT_EQ(lv_obj_get_style_flex_flow(column.get(), LV_PART_MAIN), LV_FLEX_FLOW_COLUMN);
    Fixed fixed(root());
    EXPECT_EQ(lv_obj_get_style_layout(fixed.get(), LV_PART_MAIN), LV_LAYOUT_NONE);
}

TEST_F(ComposeTest, NewContainersFillTheirParentAcrossItsFlow) {
    Column column(root());
    column.setModifier(Width{300});
    Row row(column);
    EXPECT_EQ(width(row), FULL);
    EXPECT_EQ(grow(row), 1) << "it still grows along the column";

    // Height is the cross axis of a row. As this row takes its height from its content, the inner
    // column falls back to FIT_CONTENT, because FULL would make each height depend on the other.
    Row contentHigh(root());
    contentHigh.setModifier(Height{FIT_CONTENT});
    Column inner(contentHigh);
    EXPECT_EQ(height(inner), FIT_CONTENT);

    // A wrapping parent has no single line to fill, so neither dimension gets a default and both
    // styles stay at 0.
    Row wrap(root());
    wrap.setModifier(FlexFlow::HORIZONTAL_WRAP);
    Row wrapped(wrap);
    EXPECT_EQ(width(wrapped), 0);
    EXPECT_EQ(height(wrapped), 0);

    // The checks above needed no layout. This one does: FULL becomes the 300 px of the column.
    tick();
    EXPECT_EQ(lv_obj_get_width(row.get()), 300);
}

TEST_F(ComposeTest, AnExplicitSizeStopsGrowthOnlyAlongTheParentsFlow) {
    Row row(root());
    Column underRow(row);
    // Width runs along a row's flow, so fixing it ends the growth. Under the column below, the
    // same width lies across the flow and growth stays 1 until the height is set too.
    underRow.setModifier(Width{120});
    EXPECT_EQ(grow(underRow), 0);
    Column column(root());
    Row underColumn(column);
    underColumn.setModifier(Width{120});
    EXPECT_EQ(grow(underColumn), 1);
    underColumn.setModifier(Height{30});
    EXPECT_EQ(grow(underColumn), 0);

    Row fit(root());
    fit.setModifier(Width{FIT_CONTENT});
    Row child(fit);
    child.setModifier(Width{FIT_CONTENT});  // accepted: no loop
    EXPECT_EQ(width(child), FIT_CONTENT);
}

TEST_F(ComposeTest, SizePercentageAndPositionSetTheObject) {
    Fixed fixed(root());
    fixed.setModifier(SizePercentage{50, 25});
    EXPECT_EQ(width(fixed), LV_PCT(50));
    EXPECT_EQ(height(fixed), LV_PCT(25));
    EXPECT_EQ(grow(fixed), 0);
    // The parent is a Fixed, which has no layout, and that is what allows a Position here. Under a
    // Row the same modifier aborts.
    Row placed(fixed);
    placed.setModifier(Position{12, 34});
    EXPECT_EQ(lv_obj_get_style_x(placed.get(), LV_PART_MAIN), 12);
    EXPECT_EQ(lv_obj_get_style_y(placed.get(), LV_PART_MAIN), 34);
}

using ComposeDeathTest = ComposeTest;

TEST_F(ComposeDeathTest, LayoutLoopsAndPositionsUnderALayoutStopTheProgram) {
    // In this style the child process starts the test binary afresh instead of going on from a
    // fork of the running one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Row fit(root());
            fit.setModifier(Width{FIT_CONTENT});
            Row child(fit);
            child.setModifier(Width{FULL});
        },
        "Percent/FULL child width under FIT_CONTENT parent width creates a layout loop");
    EXPECT_DEATH(
        {
            Column fit(root());
            fit.setModifier(Height{FIT_CONTENT});
            Row child(fit);
            child.setModifier(Height{LV_PCT(50)});
        },
        "Percent/FULL child height under FIT_CONTENT parent height creates a layout loop");
    // A Row starts with the flex layout, which would override x and y, so the check on the parent
    // fails. The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(
        {
            Row row(root());
            Row child(row);
            child.setModifier(Position{1, 2});
        },
        "lv_obj_get_style_layout\\(parent, LV_PART_MAIN\\) == LV_LAYOUT_NONE");
}

TEST(ColorTest, FromHexStringParsesSixAndEightDigitsAndRejectsOtherLengths) {
    // The fourth pair is the opacity: 0x80 is 128, kept as 128/255, and lvOpacity has to give 128
    // back from that float. Six digits, with or without the hash sign, mean an opacity of 1.
    Color red = Color::fromHexString("#FF000080");
    EXPECT_EQ(red.red, 255);
    EXPECT_EQ(red.green, 0);
    EXPECT_EQ(red.blue, 0);
    EXPECT_FLOAT_EQ(red.opacity, 128.0f / 255.0f);
    EXPECT_EQ(red.lvOpacity(), 128);
    Color green = Color::fromHexString("00ff00");
    EXPECT_EQ(green.green, 255);
    EXPECT_FLOAT_EQ(green.opacity, 1.0f);
    for (const char* bad : {"#FFF", ""}) {
        // Caught by hand because EXPECT_THROW checks the type but not the message. ADD_FAILURE
        // covers the case where nothing is thrown.
        try {
            Color::fromHexString(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid hex string length") << bad;
        }
    }
    EXPECT_THROW(Color::fromHexString("#GG0000"), std::invalid_argument);
    // The number conversion alone would take a sign or a blank before a pair's digits.
    for (const char* bad : {"#-1-1-1", "# 1 1 1", "+1+1+1", "#00-100", "#0000 1"}) {
        EXPECT_THROW(Color::fromHexString(bad), std::invalid_argument) << bad;
    }
}

TEST_F(ComposeTest, ColoursSetBackgroundWithTruncatedOpacity) {
    Row row(root());
    // 0.5 * 255 is 127.5, cut down to 127. The colour value carries 0xFF in its top byte, followed
    // by 10, 20 and 30 as 0A, 14 and 1E.
    row.setModifier(BackgroundColor{Color{10, 20, 30, 0.5f}});
    EXPECT_EQ(lv_obj_get_style_bg_opa(row.get(), LV_PART_MAIN), 127);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(row.get(), LV_PART_MAIN)), 0xFF0A141Eu);
    row.setModifier(PrimaryColor{Color{1, 2, 3, 1.0f}});
    EXPECT_EQ(lv_obj_get_style_bg_opa(row.get(), LV_PART_MAIN), 255);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(row.get(), LV_PART_MAIN)), 0xFF010203u);
}
