/*
 * Pins the numbers behind LVGL's enums and macros at compile time, so a header that numbers them
 * differently stops the build instead of a test run. The two tests below cover what needs running
 * code: palette and hex colours, pixel sizes, and flags combined with the OR operator in C++.
 */
#include <lvgl.h>

#include <gtest/gtest.h>

// Code written against LVGL 9 depends on these numbers.
static_assert(LV_EVENT_PRESSED == 1 && LV_EVENT_PRESSING == 2 && LV_EVENT_PRESS_LOST == 3);
static_assert(LV_EVENT_CLICKED == 10 && LV_EVENT_RELEASED == 11);
static_assert(LV_EVENT_SCROLL == 15 && LV_EVENT_INDEV_RESET == 23 && LV_EVENT_VALUE_CHANGED == 35);
static_assert(LV_EVENT_DELETE == 42 && LV_EVENT_SIZE_CHANGED == 50 && LV_EVENT_GET_SELF_SIZE == 53);
static_assert(LV_SIZE_CONTENT == 0x3FFFFFFF);
// The bits under LV_COORD_TYPE_MASK set special coordinates apart from plain pixels. LV_PCT(100)
// sets 0x20000000 there and keeps 100, which is 0x64, in the low bits.
static_assert(LV_PCT(100) == 0x20000064 && LV_COORD_TYPE_MASK == 0x60000000);
static_assert(LV_RADIUS_CIRCLE == 0x7FFF && LV_OPA_TRANSP == 0 && LV_OPA_40 == 102 && LV_OPA_COVER == 255);
static_assert(LV_LAYOUT_NONE == 0 && LV_LAYOUT_FLEX == 1);
// Flows are sums of bits: 1 for column, 4 for wrap and 8 for reverse, so COLUMN_WRAP_REVERSE is 1
// + 4 + 8 = 13.
static_assert(LV_FLEX_FLOW_ROW == 0 && LV_FLEX_FLOW_COLUMN == 1 && LV_FLEX_FLOW_ROW_WRAP == 4 &&
              LV_FLEX_FLOW_COLUMN_WRAP == 5 && LV_FLEX_FLOW_ROW_REVERSE == 8 &&
              LV_FLEX_FLOW_COLUMN_REVERSE == 9 && LV_FLEX_FLOW_ROW_WRAP_REVERSE == 12 &&
              LV_FLEX_FLOW_COLUMN_WRAP_REVERSE == 13);
static_assert(LV_FLEX_ALIGN_START == 0 && LV_FLEX_ALIGN_END == 1 && LV_FLEX_ALIGN_CENTER == 2 &&
              LV_FLEX_ALIGN_SPACE_EVENLY == 3 && LV_FLEX_ALIGN_SPACE_AROUND == 4 &&
              LV_FLEX_ALIGN_SPACE_BETWEEN == 5);
static_assert(LV_BORDER_SIDE_NONE == 0 && LV_BORDER_SIDE_BOTTOM == 1 && LV_BORDER_SIDE_TOP == 2 &&
              LV_BORDER_SIDE_LEFT == 4 && LV_BORDER_SIDE_RIGHT == 8 && LV_BORDER_SIDE_FULL == 15);
static_assert(LV_ALIGN_OUT_TOP_MID == 11 && LV_ALIGN_CENTER == 9);
static_assert(LV_COLOR_FORMAT_ARGB8888 == 16);
static_assert(LV_DISPLAY_ROTATION_0 == 0 && LV_DISPLAY_ROTATION_270 == 3);
static_assert(LV_INDEV_STATE_RELEASED == 0 && LV_INDEV_STATE_PRESSED == 1);

TEST(LvglColors, PaletteAndHexFollowLvgl) {
    lv_color_t grey = lv_palette_darken(LV_PALETTE_GREY, 2);
    // The conversion fills the top byte with 0xFF, so expected values read as 0xFFRRGGBB.
    EXPECT_EQ(lv_color_to_u32(grey), 0xFF616161u);
    EXPECT_EQ(lv_color_to_u32(lv_palette_main(LV_PALETTE_RED)), 0xFFF44336u);
    EXPECT_EQ(lv_color_to_u32(lv_palette_lighten(LV_PALETTE_BLUE, 5)), 0xFFE3F2FDu);
    lv_color_t c = lv_color_hex(0x123456);
    EXPECT_EQ(c.red, 0x12);
    EXPECT_EQ(c.green, 0x34);
    EXPECT_EQ(c.blue, 0x56);
    EXPECT_EQ(lv_color_format_get_size(LV_COLOR_FORMAT_RGB565), 2);
    EXPECT_EQ(lv_color_format_get_size(LV_COLOR_FORMAT_RGB888), 3);
    EXPECT_EQ(lv_color_format_get_size(LV_COLOR_FORMAT_XRGB8888), 4);
}

TEST(LvglFlags, CombineInCpp) {
    // In C++ the plain OR of two enum values is an integer that does not convert back to the enum,
    // so this line compiles only with overloaded operators.
    lv_obj_flag_t f = LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT;
    EXPECT_EQ(uint32_t(f), (1u << 0) | (1u << 17));
    lv_border_side_t side = LV_BORDER_SIDE_TOP | LV_BORDER_SIDE_LEFT;
    EXPECT_EQ(int(side), 6);
}
