/*
 * Exercises an element that paints through a caller's function into a buffer of its own. A new
 * size replaces the buffer and paints during tick(); a change of a reactive value read while
 * painting waits for the next refresh, so several changes cost one paint. The tests count the
 * calls of the draw function and read the buffer from the data kept on the LVGL object. Draw
 * functions capture locals by reference, so the box is deleted before the test body ends.
 */
#include "support/LogCapture.h"
#include "support/compose/ComposeFixture.h"

#include <compose/widgets/CustomDrawingElement.h>
#include <reactive/Reactive.h>

#include <gmock/gmock.h>

#include <stdexcept>

using namespace Compose;
using TestSupport::ComposeTest;
using TestSupport::LogCapture;

namespace {

// Wraps the raw object again, so the data is found through the LVGL object and not through the
// caller's wrapper. The result can be null, hence the null checks in the tests before it is used.
CanvasData* canvasOf(const BaseWidget& widget) {
    return BaseWidget(widget.get()).getData<CanvasData>("CanvasData");
}

// A fixed container sized in pixels, so the element's own size modifiers decide its size.
Fixed sizedBox(const Widget& parent) {
    Fixed box(parent);
    box.setModifier(Width{200});
    box.setModifier(Height{200});
    return box;
}

}  // namespace

TEST_F(ComposeTest, ACanvasFollowsItsSizeAndRepaintsOncePerRefreshIntoTheSameBuffer) {
    Fixed box = sizedBox(root());
    CustomDrawingElement element(box);
    Reactive::Var<int> fillWidth{10};
    std::vector<std::pair<int, int>> calls;
    element.setDrawCall([&](DrawContext& context, int w, int h) {
        calls.emplace_back(w, h);
        context.fillRect(Color{255, 0, 0, 1.0f}, Rect{0, 0, fillWidth.get(), h});
    });
    tick();
    CanvasData* canvas = canvasOf(element);
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(canvas->buffer.get());
    // Until the element has an area, a buffer of one pixel stands in, so the canvas has a buffer
    // from the start.
    EXPECT_EQ(canvas->buffer.get()->header.w, 1u);
    EXPECT_EQ(canvas->buffer.get()->header.h, 1u);
    EXPECT_TRUE(calls.empty()) << "an element without area is never painted";

    element.setModifier(Width{40});
    element.setModifier(Height{30});
    tick();
    // A plain pointer, kept to recognise the same buffer later; it does not keep the buffer alive.
    const lv_draw_buf_t* buffer = canvas->buffer.get().get();
    EXPECT_EQ(buffer->header.w, 40u);
    EXPECT_EQ(buffer->header.h, 30u);
    EXPECT_EQ(buffer->header.cf, uint32_t(LV_COLOR_FORMAT_ARGB8888));
    // Painted once, at once, into the new buffer.
    EXPECT_THAT(calls, testing::ElementsAre(std::pair{40, 30}));

    calls.clear();
    // Forces another layout pass with an unchanged size, which must neither paint nor allocate.
    lv_obj_mark_layout_as_dirty(box.get());
    tick();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(canvas->buffer.get().get(), buffer);

    // Changes between two refreshes, in scopes of their own as a knob's turns come: the canvas
    // shows only the last, so it is painted once, when the screen refreshes.
    for (int width : {20, 25, 30}) {
        // One scope per value: a single scope around the loop could merge the three changes
        // itself, and the test would no longer show that waiting for the refresh does it.
        Reactive::Deferrer scope;
        fillWidth.set(width);
    }
    EXPECT_TRUE(calls.empty()) << "not before the refresh";
    tick();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(canvas->buffer.get().get(), buffer);
    const uint8_t* px = buffer->data;
    // A fill 30 wide covers columns 0 to 29. Column 29 of row 0 starts at byte 116, so its red is
    // byte 118 and its alpha byte 119.
    EXPECT_EQ(px[29 * 4 + 2], 255) << "red up to column 29";
    EXPECT_EQ(px[29 * 4 + 3], 255);
    EXPECT_EQ(px[30 * 4 + 3], 0) << "transparent beyond: every paint starts from a cleared canvas";
    lv_obj_delete(box.get());
}

TEST_F(ComposeTest, AThrowingDrawFunctionPrintsNothingAndPaintsAgainAtTheNextChange) {
    Fixed box = sizedBox(root());
    CustomDrawingElement element(box);
    element.setModifier(Width{20});
    element.setModifier(Height{20});
    Reactive::Var<bool> fail{false};
    int paints = 0;
    element.setDrawCall([&](DrawContext&, int, int) {
        // Counted before the throw, so a failed paint counts too. Reading fail ahead of the throw
        // also lets its next change reach the function.
        ++paints;
        if (fail.get()) {
            throw std::runtime_error("broken");
        }
    });
    tick();
    const int before = paints;
    LogCapture log;
    fail.set(true);
    tick();
    fail.set(false);
    tick();
    // One paint that throws and one that succeeds after fail is set back.
    EXPECT_EQ(paints, before + 2);
    EXPECT_EQ(log.err(), "");
    EXPECT_EQ(log.out(), "");
    lv_obj_delete(box.get());
}

TEST_F(ComposeTest, ClearKeepsTheCanvasAndDeletingTheObjectFreesIt) {
    Fixed box = sizedBox(root());
    CustomDrawingElement element(box);
    element.setModifier(Width{16});
    element.setModifier(Height{16});
    Reactive::Var<int> shade{0};
    int paints = 0;
    element.setDrawCall([&](DrawContext& context, int w, int h) {
        ++paints;
        context.fillRect(Color{uint8_t(shade.get()), 0, 0, 1.0f}, Rect{0, 0, w, h});
    });
    tick();
    // Compared after clear() and a repaint: fewer callbacks would mean that clear() removed the
    // canvas's own, more that they were registered twice.
    const uint32_t callbacks = lv_obj_get_event_count(element.get());
    element.clear();
    ASSERT_NE(canvasOf(element), nullptr);
    shade.set(9);
    tick();
    EXPECT_EQ(lv_obj_get_event_count(element.get()), callbacks);
    // Taken after the first repaint since clear(), so the next change is measured by itself.
    const int afterClear = paints;
    shade.set(10);
    tick();
    EXPECT_EQ(paints, afterClear + 1) << "the paint survives clear";

    // The canvas part unregisters its size callback and frees its buffer with the object; the
    // sanitizer build and valgrind check that nothing is left behind. A paint still waiting for
    // the refresh goes with it.
    shade.set(11);
    lv_obj_delete(element.get());
    tick();
    // The variable outlives the element, so a subscription left behind would run the draw function
    // here and raise the count.
    shade.set(12);
    tick();
    EXPECT_EQ(paints, afterClear + 1);
    lv_obj_delete(box.get());
}

using ComposeDeathTest = ComposeTest;

// The draw function can be set once per element, because the second call finds the canvas data
// already stored and aborts. The expected message is a regular expression, so its parentheses are
// escaped.
TEST_F(ComposeDeathTest, ASecondDrawCallStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CustomDrawingElement element(root());
            element.setDrawCall([](DrawContext&, int, int) {});
            element.setDrawCall([](DrawContext&, int, int) {});
        },
        "!doesDataForKeyExist< CanvasData>\\(\\)");
}
