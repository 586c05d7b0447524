/*
 * Exercises an element that shows bitmaps supplied by a caller's function, and the off-screen
 * rendering that makes such bitmaps. The function runs during tick() once the element has a real
 * size, and again, inside the set() call itself, when a reactive variable it read changes. The
 * image source is the bitmap's own buffer, so the tests compare pointers to tell which picture is
 * shown. The variables and bitmaps are locals of each test, so the widgets are deleted before the
 * test body ends.
 */
#include "support/compose/ComposeFixture.h"

#include <compose/widgets/BitmapCacheElement.h>
#include <reactive/Reactive.h>

#include <gmock/gmock.h>

#include <map>
#include <stdexcept>

using namespace Compose;
using TestSupport::ComposeTest;

namespace {

class BitmapCacheTest : public ComposeTest {
protected:
    void TearDown() override {
        lv_obj_clean(screen);
        ComposeTest::TearDown();
    }
};

// Opaque, and with blue at 255, the byte that the framebuffer check below looks for.
std::shared_ptr<const CachedBitmap> solid(int w, int h) {
    return renderBitmap(w, h, [](DrawContext& context, int width, int height) {
        context.fillRect(Color{0, 128, 255, 1.0f}, Rect{0, 0, width, height});
    });
}

}  // namespace

TEST_F(BitmapCacheTest, TheFunctionIsAskedOnlyForARealSizeAndItsBitmapShown) {
    Fixed parent(root());
    parent.setModifier(Width{W});
    parent.setModifier(Height{H});
    BitmapCacheElement element(parent);
    Reactive::Var<int> version{0};
    Reactive::Var<bool> giveNull{false};
    std::vector<std::pair<int, int>> calls;
    // Holds one bitmap per size, so a second request for 120 by 80 returns the same pointer. A
    // fresh solid() each time would be a new buffer and would hide whether the element skips an
    // unchanged bitmap.
    std::map<std::pair<int, int>, std::shared_ptr<const CachedBitmap>> cache;
    element.setBitmapCall([&](int w, int h) -> std::shared_ptr<const CachedBitmap> {
        calls.emplace_back(w, h);
        // The value is unused: reading it subscribes the function, so setting version asks again
        // without changing the answer.
        version.get();
        if (giveNull.get()) {
            return nullptr;
        }
        auto& entry = cache[{w, h}];
        if (!entry) {
            entry = solid(w, h);
        }
        return entry;
    });
    tick();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(lv_image_get_src(element.get()), nullptr);

    element.setModifier(Width{120});
    element.setModifier(Height{80});
    tick();
    EXPECT_THAT(calls, testing::ElementsAre(std::pair{120, 80}));
    const std::shared_ptr<const CachedBitmap> bitmap = cache[{120, 80}];
    EXPECT_EQ(lv_image_get_src(element.get()), bitmap->buffer);

    // Take the source away behind the element's back: asking again for the same bitmap must not
    // set it again, and a null answer keeps what was there.
    lv_image_set_src(element.get(), nullptr);
    version.set(1);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(lv_image_get_src(element.get()), nullptr);
    lv_image_set_src(element.get(), bitmap->buffer);
    giveNull.set(true);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(lv_image_get_src(element.get()), bitmap->buffer);
    tick();
    // Column 60 of row 40 is the middle of the 120 by 80 picture. A pixel has four bytes, stored
    // blue, green, red, alpha, so the byte at offset 0 is blue.
    EXPECT_EQ(LvTest::framebuffer(disp)[(40 * lv_display_get_horizontal_resolution(disp) + 60) * 4], 255)
        << "the bitmap's blue is on screen";
    lv_obj_delete(parent.get());  // before the values its function reads
}

TEST_F(BitmapCacheTest, AThrowingBitmapFunctionPrintsNothingAndKeepsThePicture) {
    Fixed parent(root());
    BitmapCacheElement element(parent);
    element.setModifier(Width{10});
    element.setModifier(Height{10});
    Reactive::Var<bool> fail{false};
    const auto bitmap = solid(10, 10);
    element.setBitmapCall([&](int, int) {
        if (fail.get()) {
            throw std::runtime_error("no");
        }
        return bitmap;
    });
    tick();
    // The capture surrounds set() alone because the function runs again, and throws, inside that
    // call.
    testing::internal::CaptureStderr();
    fail.set(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(lv_image_get_src(element.get()), bitmap->buffer);
    lv_obj_delete(parent.get());
}

TEST_F(BitmapCacheTest, RenderBitmapPaintsOnceIntoATransparentBufferOfTheSize) {
    int calls = 0;
    auto bitmap = renderBitmap(3, 2, [&](DrawContext& context, int w, int h) {
        ++calls;
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        context.fillRect(Color{255, 0, 0, 1.0f}, Rect{0, 0, 1, 1});
    });
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bitmap->width, 3);
    EXPECT_EQ(bitmap->height, 2);
    EXPECT_EQ(bitmap->buffer->header.w, 3u);
    EXPECT_EQ(bitmap->buffer->header.h, 2u);
    EXPECT_EQ(bitmap->buffer->header.cf, uint32_t(LV_COLOR_FORMAT_ARGB8888));
    const uint8_t* px = bitmap->buffer->data;
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[3], 255);
    for (int i = 1; i < 6; ++i) {
        // Pixels are counted row by row: i = 4 is row 1, column 1, at stride + 4 bytes. The stride
        // comes from the header because a row may be longer than its 3 * 4 bytes of pixels.
        const uint8_t* p = bitmap->buffer->data + (i / 3) * bitmap->buffer->header.stride + (i % 3) * 4;
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << "pixel " << i;
    }
    EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 0u) << "the drawing canvas is gone";

    EXPECT_FALSE(renderBitmap(0, 2, [&](DrawContext&, int, int) { ++calls; }));
    EXPECT_FALSE(renderBitmap(3, -1, [&](DrawContext&, int, int) { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(renderBitmap(2, 2, [](DrawContext&, int, int) { throw std::runtime_error("draw"); }),
                 std::runtime_error);
    EXPECT_EQ(lv_obj_get_child_count(lv_layer_top()), 0u);

    lv_deinit();
    bitmap.reset();  // after shutdown: no LVGL call
    // TearDown cleans the screen and needs a running LVGL again.
    start(W, H);
}
