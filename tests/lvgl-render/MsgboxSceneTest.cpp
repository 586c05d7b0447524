/*
 * Builds LVGL message boxes and checks their object tree, placement, pixels and closing, then
 * renders two larger scenes to PNG files. The first two tests use the small white display of
 * RenderTest and press buttons with a simulated finger, whose click closes the box through LVGL's
 * event handling. The other two start LVGL and a bigger display themselves and share just the
 * teardown. Coordinates are read only after a refresh or layout update, because LVGL computes
 * positions lazily.
 */
#include "RenderFixture.h"

#include <cmath>
#include <filesystem>

namespace {

// Needs the message box as user data, not the clicked button. Closing deletes that button along
// with the box, so neither may be touched afterwards.
void clickClose(lv_event_t* e) {
    lv_msgbox_close(static_cast<lv_obj_t*>(lv_event_get_user_data(e)));
}

TEST_F(RenderTest, ModalMessageBoxHasItsPartsAndClosesFromAFooterClick) {
    lv_obj_t* mbox = lv_msgbox_create(nullptr);
    ASSERT_NE(mbox, nullptr);
    lv_obj_t* backdrop = lv_obj_get_parent(mbox);
    EXPECT_EQ(lv_obj_get_parent(backdrop), lv_layer_top());
    lv_obj_t* title = lv_msgbox_add_title(mbox, "Title");
    lv_obj_t* text = lv_msgbox_add_text(mbox, "Body");
    lv_obj_t* close = lv_msgbox_add_close_button(mbox);
    lv_obj_t* yes = lv_msgbox_add_footer_button(mbox, "Yes");
    EXPECT_EQ(lv_msgbox_get_title(mbox), title);
    EXPECT_EQ(lv_obj_get_parent(text), lv_msgbox_get_content(mbox));
    EXPECT_EQ(lv_obj_get_parent(close), lv_msgbox_get_header(mbox));
    EXPECT_EQ(lv_obj_get_parent(yes), lv_msgbox_get_footer(mbox));
    EXPECT_EQ(lv_obj_get_index(lv_msgbox_get_header(mbox)), 0);
    EXPECT_EQ(lv_obj_get_index(lv_msgbox_get_footer(mbox)), 2);
    EXPECT_STREQ(lv_label_get_text(title), "Title");
    lv_obj_add_event_cb(yes, clickClose, LV_EVENT_CLICKED, mbox);
    frame();
    // The backdrop covers the screen and the box is centred on it.
    lv_area_t box;
    lv_obj_get_coords(mbox, &box);
    EXPECT_EQ(lv_obj_get_width(backdrop), W);
    // Area ends are inclusive, so a centred box has its middle half a pixel early: 100 px wide on
    // the 200 px screen it would span 50 to 149, giving 99.5 against 100. The tolerance absorbs
    // that.
    EXPECT_NEAR((box.x1 + box.x2) / 2.0, W / 2.0, 1.0);
    EXPECT_NEAR((box.y1 + box.y2) / 2.0, H / 2.0, 1.0);
    EXPECT_EQ(px(1, 1), (Rgba{128, 128, 128, 255}));  // black at 50 % over white

    lv_area_t b;
    lv_obj_get_coords(yes, &b);
    LvTest::Finger finger(disp, 0);
    finger.tap((b.x1 + b.x2) / 2, (b.y1 + b.y2) / 2);
    // The pointer dangles by now; lv_obj_is_valid() merely searches the living objects for its
    // address.
    EXPECT_FALSE(lv_obj_is_valid(mbox));
    EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 0u);
    // Deleting only marks the area for redraw: the framebuffer keeps the dimmed pixels until the
    // next frame.
    frame();
    EXPECT_EQ(px(1, 1), kWhite);
}

TEST_F(RenderTest, MessageBoxCloseButtonClosesIt) {
    lv_obj_t* mbox = lv_msgbox_create(nullptr);
    lv_msgbox_add_title(mbox, "T");
    lv_obj_t* close = lv_msgbox_add_close_button(mbox);
    // No frame is drawn before the tap, so the layout is forced here; without it the button's
    // coordinates would not be settled.
    lv_obj_update_layout(mbox);
    lv_area_t b;
    lv_obj_get_coords(close, &b);
    LvTest::Finger finger(disp, 0);
    finger.tap((b.x1 + b.x2) / 2, (b.y1 + b.y2) / 2);
    EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 0u);
}

// A scene for a person to look at: rounded rects, borders, arcs, dashed lines, text, an image and a
// message box, written next to the test binary.
class SceneTest : public ::testing::Test {
protected:
    // There is no matching SetUp: a test has to call lv_init() and create its display before
    // anything else.
    void TearDown() override { lv_deinit(); }
};

TEST_F(SceneTest, LongMessageBoxTextWrapsInsideTheBox) {
    lv_init();
    lv_display_t* disp = LvTest::createDisplay(800, 480);
    lv_obj_t* mbox = lv_msgbox_create(nullptr);
    lv_msgbox_add_title(mbox, "Service access");
    lv_obj_t* text = lv_msgbox_add_text(mbox,
                                        "Switching service access on lets the support team connect to "
                                        "this device over the network until you switch it off again.");
    lv_obj_t* ok = lv_msgbox_add_footer_button(mbox, "Switch on");
    lv_refr_now(disp);
    lv_area_t box, label, button;
    lv_obj_get_coords(mbox, &box);
    lv_obj_get_coords(text, &label);
    lv_obj_get_coords(ok, &button);
    lv_obj_t* content = lv_msgbox_get_content(mbox);
    EXPECT_EQ(lv_obj_get_width(mbox), 320);
    EXPECT_EQ(lv_obj_get_width(text), lv_obj_get_content_width(content));
    EXPECT_GT(label.x1, box.x1);
    EXPECT_LT(label.x2, box.x2);
    lv_point_t wrapped;
    // Measures the text separately, at the label's own width and without extra spacing, so the
    // height comparison below fails if the label cuts lines off.
    lv_text_get_size(&wrapped, lv_label_get_text(text), lv_font_get_default(), 0, 0, lv_obj_get_width(text),
                     LV_TEXT_FLAG_NONE);
    EXPECT_GE(wrapped.y, 3 * lv_font_get_line_height(lv_font_get_default()));
    EXPECT_EQ(lv_obj_get_height(text), wrapped.y);
    EXPECT_GT(button.y1, label.y2) << "the footer sits below every line";
    EXPECT_LE(button.y2, box.y2);
    std::filesystem::path out = std::filesystem::current_path() / "lvgl-msgbox-long-text.png";
    EXPECT_TRUE(LvTest::writePng(disp, out.string())) << out;
}

TEST_F(SceneTest, ReferenceSceneIsWrittenAsPng) {
    lv_init();
    lv_display_t* disp = LvTest::createDisplay(480, 320);
    lv_obj_t* scr = lv_screen_active();
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x101418), 0);
    lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);

    lv_obj_t* card = lv_obj_create(scr);
    lv_obj_set_pos(card, 12, 12);
    lv_obj_set_size(card, 200, 120);
    lv_obj_set_style_bg_color(card, lv_color_hex(0x2B3A55), 0);
    lv_obj_set_style_bg_opa(card, LV_OPA_COVER, 0);
    lv_obj_set_style_radius(card, 14, 0);
    lv_obj_set_style_border_width(card, 3, 0);
    lv_obj_set_style_border_color(card, lv_color_hex(0xF0A030), 0);
    lv_obj_t* label = lv_label_create(card);
    lv_obj_set_pos(label, 16, 16);
    lv_label_set_text(label, "Tavrel 120 BPM\nKick  Snare  Hat");
    lv_obj_set_style_text_color(label, lv_color_white(), 0);

    lv_obj_t* pill = lv_obj_create(scr);
    lv_obj_set_pos(pill, 12, 150);
    lv_obj_set_size(pill, 120, 40);
    lv_obj_set_style_bg_color(pill, lv_color_hex(0x30C070), 0);
    lv_obj_set_style_bg_opa(pill, LV_OPA_COVER, 0);
    lv_obj_set_style_radius(pill, LV_RADIUS_CIRCLE, 0);
    lv_obj_set_style_border_side(pill, LV_BORDER_SIDE_BOTTOM, 0);

    lv_obj_t* canvas = lv_canvas_create(scr);
    lv_obj_set_pos(canvas, 230, 12);
    lv_draw_buf_t* buf = lv_draw_buf_create(160, 160, LV_COLOR_FORMAT_ARGB8888, 0);
    lv_canvas_set_draw_buf(canvas, buf);
    lv_layer_t layer;
    lv_canvas_init_layer(canvas, &layer);
    lv_vector_dsc_t* dsc = lv_vector_dsc_create(&layer);
    lv_vector_path_t* path = lv_vector_path_create(LV_VECTOR_PATH_QUALITY_HIGH);
    lv_fpoint_t c{80, 80};
    lv_vector_dsc_set_fill_opa(dsc, 0);
    lv_vector_dsc_set_stroke_opa(dsc, 255);
    lv_vector_dsc_set_stroke_width(dsc, 10);
    lv_vector_dsc_set_stroke_color(dsc, lv_color_hex(0x404850));
    // Starts at 135 degrees, lower left as y grows downwards, and sweeps 270 to 405, which is 45,
    // so the gap is at the bottom. Radius 60 plus half the 10 px stroke reaches 65 from the centre
    // at 80: 15 to 145, within the 160 px canvas.
    lv_vector_path_append_arc(path, &c, 60, 135, 270, false);
    // Adding copies the path with the current style, so both can be reused at once. Settings not
    // changed in between, such as the zero fill, carry over to the next path.
    lv_vector_dsc_add_path(dsc, path);
    lv_vector_path_clear(path);
    lv_vector_dsc_set_stroke_color(dsc, lv_color_hex(0x30A0F0));
    lv_vector_dsc_set_stroke_cap(dsc, LV_VECTOR_STROKE_CAP_ROUND);
    lv_vector_path_append_arc(path, &c, 60, 135, 160, false);
    lv_vector_dsc_add_path(dsc, path);
    lv_vector_path_clear(path);
    float dash[2] = {6, 4};
    lv_vector_dsc_set_stroke_dash(dsc, dash, 2);
    lv_vector_dsc_set_stroke_width(dsc, 2);
    lv_vector_dsc_set_stroke_color(dsc, lv_color_hex(0xFFFFFF));
    lv_fpoint_t a{20, 150}, b{140, 110};
    lv_vector_path_move_to(path, &a);
    lv_vector_path_line_to(path, &b);
    lv_vector_dsc_add_path(dsc, path);
    // Hands the collected paths to the layer, which is why the path and descriptor can be deleted
    // before the layer is finished.
    lv_draw_vector(dsc);
    lv_vector_path_delete(path);
    lv_vector_dsc_delete(dsc);
    lv_draw_line_dsc_t line;
    lv_draw_line_dsc_init(&line);
    line.color = lv_color_hex(0xF05050);
    line.width = 2;
    line.dash_width = 5;
    line.dash_gap = 3;
    line.p1 = {10, 6};
    line.p2 = {150, 6};
    lv_draw_line(&layer, &line);
    // Draw calls on a layer are queued; finishing it completes them, so the canvas buffer is ready
    // for the refresh.
    lv_canvas_finish_layer(canvas, &layer);

    lv_draw_buf_t* img = lv_draw_buf_create(48, 48, LV_COLOR_FORMAT_ARGB8888, 0);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            // Rows are found through the stride, since they may be padded beyond 48 * 4 bytes.
            // Bytes run blue, green, red, alpha, and the factors keep them in range: at x = 47
            // blue is 235 and alpha 67.
            uint8_t* p = img->data + y * img->header.stride + x * 4;
            p[0] = uint8_t(x * 5), p[1] = uint8_t(y * 5), p[2] = 200, p[3] = uint8_t(255 - x * 4);
        }
    }
    lv_obj_t* image = lv_image_create(scr);
    lv_obj_set_pos(image, 150, 150);
    lv_image_set_src(image, img);

    lv_obj_t* mbox = lv_msgbox_create(nullptr);
    lv_msgbox_add_title(mbox, "Delete pattern?");
    lv_msgbox_add_text(mbox, "Its 64 steps and their sounds go with it. This cannot be undone.");
    lv_msgbox_add_close_button(mbox);
    lv_msgbox_add_footer_button(mbox, "Yes");
    lv_msgbox_add_footer_button(mbox, "No");
    lv_obj_set_style_bg_opa(lv_obj_get_parent(mbox), 90, 0);
    lv_obj_align(mbox, LV_ALIGN_BOTTOM_RIGHT, -10, -10);

    lv_refr_now(disp);
    std::filesystem::path out = std::filesystem::current_path() / "lvgl-render-reference.png";
    EXPECT_TRUE(LvTest::writePng(disp, out.string())) << out;
    EXPECT_TRUE(std::filesystem::exists(out));
    // The canvas and image only refer to their buffers, so they go first. The buffers belong to
    // the test and must be freed before TearDown shuts LVGL down.
    lv_obj_delete(canvas);
    lv_obj_delete(image);
    lv_draw_buf_destroy(buf);
    lv_draw_buf_destroy(img);
}

}  // namespace
