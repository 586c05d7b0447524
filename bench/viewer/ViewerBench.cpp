// The tap's cost inside a full-screen repaint (no watcher and one watcher), and framing a whole
// 1280 x 800 screen once for any number of browsers.
#include "viewer/DisplayTap.h"
#include "viewer/WebSocketServer.h"

#include <benchmark/benchmark.h>
#include <lv_test.h>
#include <lvgl.h>

#include <optional>

namespace {

// Mode 0 repaints without a tap, mode 1 with a tap whose second callback answers false, and mode 2
// with one that answers true.
void repaint(benchmark::State& state, int mode) {
    lv_display_t* display = LvTest::createDisplay(1280, 800);
    lv_obj_t* box = lv_obj_create(lv_display_get_screen_active(display));
    lv_obj_set_size(box, 1280, 800);
    lv_obj_set_style_bg_opa(box, LV_OPA_COVER, 0);
    std::optional<Viewer::DisplayTap> tap;
    std::size_t sent = 0;
    if (mode > 0) {
        tap.emplace([&](const Viewer::DisplayTap::Rectangle& r) { sent += r.pixels.size(); },
                    [mode] { return mode == 2; });
        tap->attach();
    }
    // Each pass adds 1 to red, 2 to green and 3 to blue, giving 0x010203, then 0x020406. Blue
    // first carries into green on the 86th pass.
    std::uint32_t colour = 0;
    for (auto _ : state) {
        // A new colour each time, so every row differs from the shadow.
        lv_obj_set_style_bg_color(box, lv_color_hex(colour += 0x010203), 0);
        lv_obj_invalidate(lv_display_get_screen_active(display));
        // Draws at once instead of waiting for the refresh timer, so the repaint falls inside the
        // timed pass.
        lv_refr_now(display);
    }
    benchmark::DoNotOptimize(sent);
    // The tap must go before the display it is attached to. Left to the end of the function, it
    // would outlive both the display and the sum its callback writes to.
    tap.reset();
    lv_display_delete(display);
}

void BM_FullRepaintWithoutTap(benchmark::State& state) {
    repaint(state, 0);
}
void BM_FullRepaintTapNoWatcher(benchmark::State& state) {
    repaint(state, 1);
}
void BM_FullRepaintTapOneWatcher(benchmark::State& state) {
    repaint(state, 2);
}
BENCHMARK(BM_FullRepaintWithoutTap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRepaintTapNoWatcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRepaintTapOneWatcher)->Unit(benchmark::kMillisecond);

void BM_FrameWholeScreen(benchmark::State& state) {
    // 4,096,000 bytes of pixels and 9 more, filled once before the timing.
    const std::vector<std::uint8_t> screen(1280 * 800 * 4 + 9, 0x5A);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Viewer::makeBinaryFrame(screen));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(screen.size()));
}
BENCHMARK(BM_FrameWholeScreen)->Unit(benchmark::kMillisecond);

}  // namespace
