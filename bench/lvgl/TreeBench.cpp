/*
 * Measures what LVGL spends on objects without drawing them: creating, laying out and deleting a
 * tree whose size is the benchmark's argument. One benchmark times the whole cycle, the other the
 * deletion alone. Each round deletes its tree, so the next one starts without it.
 */
#include <lv_test.h>
#include <lvgl.h>

#include <benchmark/benchmark.h>

namespace {

// Roughly the main screen: 36 tiles with a handful of nested rows, labels and canvases each, plus
// panels of controls: about 3,000 objects, every one a flex container as the widget framework makes.
lv_obj_t* buildTree(lv_obj_t* screen, int count) {
    lv_obj_t* root = lv_obj_create(screen);
    lv_obj_set_size(root, LV_PCT(100), LV_PCT(100));
    lv_obj_set_flex_flow(root, LV_FLEX_FLOW_ROW_WRAP);
    int made = 1;
    while (made < count) {
        lv_obj_t* tile = lv_obj_create(root);
        lv_obj_set_size(tile, 60, 60);
        lv_obj_set_flex_flow(tile, LV_FLEX_FLOW_COLUMN);
        ++made;
        // A full tile is 1 + 4 * (1 + 3) = 17 objects, and both inner loops also stop at count.
        // For 750, the root and 44 tiles make 749, and a last bare tile completes it.
        for (int r = 0; r < 4 && made < count; ++r) {
            lv_obj_t* row = lv_obj_create(tile);
            lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
            lv_obj_set_size(row, LV_PCT(100), LV_SIZE_CONTENT);
            ++made;
            for (int k = 0; k < 3 && made < count; ++k) {
                lv_obj_t* leaf = lv_obj_create(row);
                lv_obj_set_size(leaf, 0, 10);
                lv_obj_set_style_flex_grow(leaf, 1, 0);
                ++made;
            }
        }
    }
    return root;
}

void BM_BuildLayoutDelete(benchmark::State& state) {
    lv_display_t* disp = LvTest::createDisplay(1280, 800);
    const int count = int(state.range(0));
    for (auto _ : state) {
        lv_obj_t* root = buildTree(lv_screen_active(), count);
        // LVGL computes layouts lazily; without this call the flex positions would not be worked
        // out before the tree is deleted.
        lv_obj_update_layout(root);
        lv_obj_delete(root);
    }
    state.SetItemsProcessed(state.iterations() * count);
    lv_display_delete(disp);
    lv_deinit();
}
BENCHMARK(BM_BuildLayoutDelete)->Arg(750)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_Delete(benchmark::State& state) {
    lv_display_t* disp = LvTest::createDisplay(1280, 800);
    const int count = int(state.range(0));
    for (auto _ : state) {
        // Building and layout stay outside the timing, so deletion is measured on a tree already
        // laid out.
        state.PauseTiming();
        lv_obj_t* root = buildTree(lv_screen_active(), count);
        lv_obj_update_layout(root);
        state.ResumeTiming();
        lv_obj_delete(root);
    }
    state.SetItemsProcessed(state.iterations() * count);
    lv_display_delete(disp);
    lv_deinit();
}
BENCHMARK(BM_Delete)->Arg(750)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
