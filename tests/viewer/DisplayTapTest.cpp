// The display tap on a memory display: it keeps the shadow current, reports only changed flushes,
// steps rows right in partial and direct render modes, clips what lies outside the shadow, and
// always passes the flush on to the driver.
#include "support/LogCapture.h"
#include "viewer/DisplayTap.h"

#include <gtest/gtest.h>
#include <lv_test.h>
#include <lvgl.h>

#include <cstring>
#include <optional>

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;

class DisplayTapTest : public testing::Test {
protected:
    ~DisplayTapTest() override {
        tap.reset();
        if (display) {
            lv_display_delete(display);
        }
    }

    void makeDisplay() {
        display = LvTest::createDisplay(kWidth, kHeight);
        driver = lv_display_get_flush_cb(display);
        box = lv_obj_create(lv_display_get_screen_active(display));
        lv_obj_set_pos(box, 8, 4);
        lv_obj_set_size(box, 16, 8);
        lv_obj_set_style_bg_opa(box, LV_OPA_COVER, 0);
        lv_obj_set_style_bg_color(box, lv_color_hex(0x3366CC), 0);
    }

    // The memory display only shows its frame while its own flush callback is installed.
    std::vector<std::uint8_t> frame() const {
        const auto hook = lv_display_get_flush_cb(display);
        lv_display_set_flush_cb(display, driver);
        const std::uint8_t* f = LvTest::framebuffer(display);
        lv_display_set_flush_cb(display, hook);
        return std::vector<std::uint8_t>(f, f + kWidth * kHeight * 4);
    }

    TestSupport::LogCapture log;
    std::vector<Viewer::DisplayTap::Rectangle> sent;
    bool watching = true;
    int watchQueries = 0;
    std::optional<Viewer::DisplayTap> tap{
        std::in_place, [this](const Viewer::DisplayTap::Rectangle& r) { sent.push_back(r); },
        [this] {
            ++watchQueries;
            return watching;
        }};
    lv_display_t* display = nullptr;
    lv_display_flush_cb_t driver = nullptr;
    lv_obj_t* box = nullptr;
};

TEST_F(DisplayTapTest, AttachesOnceADisplayExistsAndMirrorsIt) {
    EXPECT_FALSE(tap->attach());
    makeDisplay();
    ASSERT_TRUE(tap->attach());
    EXPECT_NE(log.out().find("Info:  Viewer display tap on 64 x 32 \n"), std::string::npos) << log.out();
    EXPECT_EQ(tap->width(), kWidth);
    EXPECT_EQ(tap->height(), kHeight);
    EXPECT_EQ(tap->bytesPerPixel(), 4);
    tap->repaint();
    // The memory display's own frame is written by its driver, which the tap chains to.
    const auto screen = tap->screen();
    EXPECT_EQ(std::vector<std::uint8_t>(screen.begin(), screen.end()), frame());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].width, kWidth);
    EXPECT_EQ(sent[0].height, kHeight);
    EXPECT_EQ(sent[0].pixels, frame());
}

TEST_F(DisplayTapTest, UnchangedFlushReachesTheDriverButSendsNothing) {
    makeDisplay();
    ASSERT_TRUE(tap->attach());
    tap->repaint();
    sent.clear();
    watchQueries = 0;
    tap->repaint();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(watchQueries, 0) << "nobody is asked when nothing changed";
}

TEST_F(DisplayTapTest, ChangedAreaIsSentWholeAndOnlyWhileSomebodyWatches) {
    makeDisplay();
    ASSERT_TRUE(tap->attach());
    tap->repaint();
    sent.clear();
    watching = false;
    lv_obj_set_style_bg_color(box, lv_color_hex(0xCC3300), 0);
    LvTest::pump();
    EXPECT_TRUE(sent.empty());
    auto screen = tap->screen();
    EXPECT_EQ(std::vector<std::uint8_t>(screen.begin(), screen.end()), frame())
        << "the shadow follows anyway";

    watching = true;
    lv_obj_set_style_bg_color(box, lv_color_hex(0x00AA00), 0);
    LvTest::pump();
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = sent[0];
    // The box's area (8, 4, 16 x 8), as flushed, with every row's current bytes.
    EXPECT_LE(r.x, 8);
    EXPECT_LE(r.y, 4);
    EXPECT_GE(r.x + r.width, 24);
    EXPECT_GE(r.y + r.height, 12);
    const auto f = frame();
    for (int row = 0; row < r.height; ++row) {
        EXPECT_EQ(std::memcmp(r.pixels.data() + row * r.width * 4,
                              f.data() + ((r.y + row) * kWidth + r.x) * 4, r.width * 4u),
                  0)
            << "row " << row;
    }
}

// A display of our own whose flush the test drives by hand, in any render mode.
struct ManualDisplay {
    static inline int driverCalls = 0;
    static void driver(lv_display_t* disp, const lv_area_t*, std::uint8_t*) {
        ++driverCalls;
        lv_display_flush_ready(disp);
    }
    ManualDisplay(lv_display_render_mode_t mode) {
        lv_init();
        display = lv_display_create(8, 4);
        lv_display_set_color_format(display, LV_COLOR_FORMAT_RGB565);
        lv_display_set_render_mode(display, mode);
        lv_display_set_flush_cb(display, driver);
    }
    ~ManualDisplay() { lv_display_delete(display); }
    void flush(lv_area_t area, std::vector<std::uint8_t>& pixels) {
        lv_display_get_flush_cb(display)(display, &area, pixels.data());
    }
    lv_display_t* display;
};

TEST_F(DisplayTapTest, RowsAreSteppedByRenderMode) {
    struct Case {
        lv_display_render_mode_t mode;
        const char* name;
    };
    for (const Case c :
         {Case{LV_DISPLAY_RENDER_MODE_PARTIAL, "partial"}, Case{LV_DISPLAY_RENDER_MODE_DIRECT, "direct"},
          Case{LV_DISPLAY_RENDER_MODE_FULL, "full"}}) {
        SCOPED_TRACE(c.name);
        sent.clear();
        ManualDisplay manual(c.mode);
        tap.reset();
        tap.emplace([this](const Viewer::DisplayTap::Rectangle& r) { sent.push_back(r); },
                    [] { return true; });
        ASSERT_TRUE(tap->attach());
        ASSERT_EQ(tap->bytesPerPixel(), 2);
        // Area x 2..4, y 1..2 (3 x 2 pixels) in the middle of the 8 x 4 screen.
        const lv_area_t area{2, 1, 4, 2};
        std::vector<std::uint8_t> pixels;
        if (c.mode == LV_DISPLAY_RENDER_MODE_PARTIAL) {
            pixels = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};  // the area only, 6 bytes a row
        } else {
            pixels.assign(8 * 4 * 2, 0xEE);  // a whole screen, 16 bytes a row
            const std::uint8_t rows[2][6] = {{1, 1, 2, 2, 3, 3}, {4, 4, 5, 5, 6, 6}};
            for (int r = 0; r < 2; ++r) {
                std::memcpy(&pixels[(1 + r) * 16 + 2 * 2], rows[r], 6);
            }
        }
        const int driverBefore = ManualDisplay::driverCalls;
        manual.flush(area, pixels);
        EXPECT_EQ(ManualDisplay::driverCalls, driverBefore + 1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].pixels, (std::vector<std::uint8_t>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
        const auto screen = tap->screen();
        EXPECT_EQ(std::vector<std::uint8_t>(screen.begin() + 16 + 4, screen.begin() + 16 + 10),
                  (std::vector<std::uint8_t>{1, 1, 2, 2, 3, 3}));
        // The same bytes again: the driver gets them, nobody else.
        manual.flush(area, pixels);
        EXPECT_EQ(ManualDisplay::driverCalls, driverBefore + 2);
        EXPECT_EQ(sent.size(), 1u);
        tap.reset();
    }
}

TEST_F(DisplayTapTest, AreaBeyondTheShadowIsClipped) {
    tap.reset();
    tap.emplace([this](const Viewer::DisplayTap::Rectangle& r) { sent.push_back(r); }, [] { return true; });
    ManualDisplay manual(LV_DISPLAY_RENDER_MODE_PARTIAL);
    ASSERT_TRUE(tap->attach());
    // 4 x 3 pixels from x 6, y -1: only x 6..7, y 0..1 lie on the 8 x 4 screen.
    std::vector<std::uint8_t> pixels(4 * 3 * 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = std::uint8_t(i + 1);
    }
    const int driverBefore = ManualDisplay::driverCalls;
    manual.flush({6, -1, 9, 1}, pixels);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].x, 6);
    EXPECT_EQ(sent[0].y, 0);
    EXPECT_EQ(sent[0].width, 2);
    EXPECT_EQ(sent[0].height, 2);
    // Source rows 1 and 2 of the area, their first two pixels.
    EXPECT_EQ(sent[0].pixels, (std::vector<std::uint8_t>{9, 10, 11, 12, 17, 18, 19, 20}));
    manual.flush({20, 20, 30, 30}, pixels);  // entirely off screen
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(ManualDisplay::driverCalls, driverBefore + 2);
    tap.reset();
}

TEST_F(DisplayTapTest, DeletedDisplayDetachesAndIsLeftAlone) {
    makeDisplay();
    ASSERT_TRUE(tap->attach());
    tap->repaint();
    lv_display_delete(display);
    display = nullptr;
    EXPECT_FALSE(tap->isAttached());
    EXPECT_EQ(tap->width(), kWidth);
    tap.reset();  // must not touch the deleted display (the sanitizers would see it)
}

TEST_F(DisplayTapTest, DestroyedTapRestoresTheDriver) {
    makeDisplay();
    const auto driver = lv_display_get_flush_cb(display);
    ASSERT_TRUE(tap->attach());
    EXPECT_NE(lv_display_get_flush_cb(display), driver);
    tap.reset();
    EXPECT_EQ(lv_display_get_flush_cb(display), driver);
    EXPECT_EQ(lv_display_get_event_count(display), 1u) << "only the driver's own delete handler is left";
}

TEST(DisplayTapDeathTest, OnlyOneTapAtATime) {
    Viewer::DisplayTap first([](const auto&) {}, [] { return false; });
    EXPECT_DEATH(Viewer::DisplayTap([](const auto&) {}, [] { return false; }),
                 "only one DisplayTap at a time");
}

}  // namespace
