/*
 * Builds one 1280 x 800 screen of labels in four alignments, buttons, a drawn knob, a cached
 * bitmap, an overlay and a confirmation box, and writes it as a PNG. The drawing callbacks only
 * run fillRect, so knob and bars are made of plain rectangles. After the ticks the automatic
 * checks are few: some names and sizes in the dumped widget trees and one framebuffer pixel on a
 * dialog button. The dialog sits on LVGL's top layer, outside the screen, which is why both trees
 * are dumped and both are cleaned.
 */
#include "support/compose/ComposeFixture.h"

#include <compose/widgets/BitmapCacheElement.h>
#include <compose/widgets/Button.h>
#include <compose/widgets/Confirm.h>
#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>
#include <compose/widgets/Overlay.h>

#include <gmock/gmock.h>

#include <cmath>

using namespace Compose;
using TestSupport::ComposeTest;

namespace {

// A knob from horizontal runs: a dark disc, a value ring lit up to `value` of its 300 degrees.
void drawKnob(DrawContext& context, int w, int h, float value) {
    // For the 80 x 80 knob the centre is (40, 40), the ring runs from radius 30 to 38 and the disc
    // ends at 27, which leaves an unpainted gap of 3 between them.
    const float cx = w / 2.0f, cy = h / 2.0f, outer = std::min(w, h) / 2.0f - 2, inner = outer - 8;
    for (int y = 0; y < h; ++y) {
        int runStart = -1;
        Color runColor{};
        // Closes the open run, if there is one, as a rectangle one pixel high from runStart up to
        // but not including end. Painting runs instead of single pixels keeps the number of
        // fillRect calls low.
        auto flush = [&](int end) {
            if (runStart >= 0) {
                context.fillRect(runColor, Rect{runStart, y, end - runStart, 1});
            }
            runStart = -1;
        };
        // Goes one step past the last column. At x == w the colour stays empty, so a run that
        // reaches the right edge is still flushed.
        for (int x = 0; x <= w; ++x) {
            std::optional<Color> color;
            if (x < w) {
                const float dx = x + 0.5f - cx, dy = y + 0.5f - cy, r = std::sqrt(dx * dx + dy * dy);
                float angle = std::atan2(dx, dy) * 180.0f / float(M_PI);  // 0 straight down
                angle = angle < 0 ? angle + 360.0f : angle;
                // The angle grows from straight down by way of the right side (90) to the top
                // (180), while the value grows the other way, so it is subtracted. Straight left
                // is 270 and gives (360 - 270 - 30) / 300 = 0.2, the top gives 0.5 and the lower
                // right, at 30, gives 1. The 60 degrees around the bottom fall outside 0 to 1 and
                // stay unpainted.
                const float along = (360.0f - angle - 30.0f) / 300.0f;  // 0 at the lower left
                if (r <= inner - 3) {
                    color = Color{40, 48, 58, 1.0f};
                } else if (r >= inner && r <= outer && along >= 0 && along <= 1) {
                    color = along <= value ? Color{224, 160, 48, 1.0f} : Color{70, 78, 90, 1.0f};
                }
            }
            // A gap or a change of colour ends the run. The next condition can open a new one at
            // the same x, so neighbouring colours meet without a hole.
            if (!color || (runStart >= 0 && !(runColor == *color))) {
                flush(x);
            }
            if (color && runStart < 0) {
                runStart = x;
                runColor = *color;
            }
        }
    }
}

class SceneTest : public ComposeTest {
protected:
    void SetUp() override {
        // The framebuffer arithmetic in the test counts on this width of 1280.
        start(1280, 800);
        installFonts();
    }
    void TearDown() override {
        lv_obj_clean(lv_layer_top());
        lv_obj_clean(screen);
        ComposeTest::TearDown();
    }
};

}  // namespace

TEST_F(SceneTest, AScreenOfEveryWidgetKindIsWrittenAsAPng) {
    lv_obj_set_style_bg_color(screen, lv_color_hex(0x101418), 0);
    Column page(root());
    page.setModifier(Width{FULL});
    page.setModifier(Height{FULL});
    lv_obj_set_style_pad_all(page.get(), 20, 0);
    lv_obj_set_style_pad_row(page.get(), 12, 0);
    Font big;
    big.size = 22;
    for (TextAlign align : {TextAlign::LEFT, TextAlign::CENTER, TextAlign::RIGHT, TextAlign::TAIL}) {
        Row line(page);
        line.setModifier(Height{36});
        line.setModifier(Width{600});
        Label label(line, Text{"Kick 909 - tail, centre, right and left aligned sample name"});
        label.setModifier(big);
        label.setModifier(align);
        label.setModifier(BackgroundColor{Color{30, 37, 44, 1.0f}});
    }
    Row controls(page);
    controls.setModifier(Height{100});
    lv_obj_set_style_pad_column(controls.get(), 16, 0);
    for (const char* caption : {"Play", "Record", "Cancel"}) {
        Button button(controls, Text{caption});
        button.setModifier(Width{140});
        button.setModifier(Height{48});
        button.setModifier(BackgroundColor{Color{42, 52, 64, 1.0f}});
        button.setModifier(big);
    }
    CustomDrawingElement knob(controls);
    knob.setModifier(Width{80});
    knob.setModifier(Height{80});
    knob.setDrawCall([](DrawContext& context, int w, int h) { drawKnob(context, w, h, 0.65f); });
    Label value(controls, Text{"65 %"});
    value.setModifier(Width{80});
    value.setModifier(Height{80});
    BitmapCacheElement picture(controls);
    picture.setModifier(Width{160});
    picture.setModifier(Height{80});
    picture.setBitmapCall([](int w, int h) {
        return renderBitmap(w, h, [](DrawContext& context, int width, int height) {
            for (int i = 0; i < width; i += 4) {
                // Bars 3 pixels wide stand every 4 pixels, centred vertically, with heights
                // between 0.05 and 0.95 of the bitmap. At i = 0 and height 80 the bar is 40 high
                // and starts at y = 20.
                const int bar = int(height * (0.5 + 0.45 * std::sin(i / 9.0)));
                context.fillRect(Color{47, 143, 91, 1.0f}, Rect{i, (height - bar) / 2, 3, bar});
            }
        });
    });
    Row anchorRow(page);
    anchorRow.setModifier(Height{60});
    Button anchor(anchorRow, Text{"Filter"});
    anchor.setModifier(Width{160});
    anchor.setModifier(Height{48});
    anchor.setModifier(BackgroundColor{Color{42, 52, 64, 1.0f}});
    Overlay overlay(page);
    lv_obj_set_style_pad_all(overlay.get(), 10, 0);
    overlay.setModifier(BackgroundColor{Color{30, 37, 44, 1.0f}});
    Label option(overlay, Text{"Low pass"});
    option.setModifier(Width{160});
    option.setModifier(Height{32});
    overlay.placeAbove(anchor, 8);
    confirm("Shut down", "Stop the instrument now?", [] {});
    tick(2);
    ASSERT_TRUE(writePng("compose-scene.png"));

    const std::string tree = LvTest::dumpTree(screen) + LvTest::dumpTree(lv_layer_top());
    EXPECT_THAT(tree, testing::HasSubstr("lv_msgbox"));
    // 80 x 80 is the size given to the knob, while the cached picture is 160 x 80.
    EXPECT_THAT(tree, testing::HasSubstr("buf=80x80"));
    EXPECT_THAT(tree, testing::HasSubstr("lv_image"));
    const uint8_t* frame = LvTest::framebuffer(disp);
    // Packs a pixel as 0xRRGGBB from four bytes stored blue first. Rows are taken to be exactly
    // 1280 pixels long, without padding.
    auto rgb = [&](int x, int y) {
        const uint8_t* p = frame + (size_t(y) * 1280 + size_t(x)) * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    // Index -1 is the last child of the top layer, which is the dialog because confirm ran after
    // everything else was built. Its first child must be the message box, or the footer lookup
    // below has no meaning.
    lv_obj_t* box = lv_obj_get_child(lv_obj_get_child(lv_layer_top(), -1), 0);
    lv_area_t yes;
    lv_obj_get_coords(lv_obj_get_child(lv_msgbox_get_footer(box), 0), &yes);
    // Sampled near the left edge at half height, to meet the button's background and not its
    // caption.
    EXPECT_EQ(rgb(yes.x1 + 5, (yes.y1 + yes.y2) / 2), 0x3A3A3Au);
}
