// A file list of 10,000 entries in a 400 px viewport (items 40 px high): scrolled one item per
// scroll event (one slot rebuilt, the rest reordered), and a jump to the middle that rebuilds
// every slot. Each step includes the layout of the moved items.
#include "support/allocation/AllocationCounter.h"

#include <compose/widgets/Application.h>
#include <compose/widgets/List.h>
#include <lv_test.h>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Compose;

namespace {

constexpr uint64_t kItems = 10000;
// Both the height of an entry and the scroll arithmetic use this, so that one step moves the list
// by exactly one item.
constexpr int32_t kExtent = 40;

struct FileList {
    lv_display_t* disp = nullptr;
    // Held by pointer because the list can be made only after lv_init() and the display, and must
    // be gone before lv_deinit().
    std::unique_ptr<ListByIndex> list;

    FileList() {
        lv_init();
        disp = LvTest::createDisplay(1280, 800);
        Application::attachDisplay(disp);
        list = std::make_unique<ListByIndex>(Widget(lv_display_get_screen_active(disp)), Axis::VERTICAL);
        list->setModifier(Width{600});
        list->setModifier(Height{400});
        list->size << [] { return kItems; };
        // Fills one slot for the item at the given index: a row with a fixed-size box in it,
        // coloured by whether the index is odd or even.
        list->itemBuilder << [](Widget& cell, const unsigned long& index) {
            Row entry(cell);
            entry.setModifier(Width{560});
            entry.setModifier(Height{kExtent});
            lv_obj_set_style_bg_color(entry.get(), lv_color_hex(index % 2 ? 0x202830 : 0x303840), 0);
            lv_obj_set_style_bg_opa(entry.get(), LV_OPA_COVER, 0);
            Fixed icon(entry);
            icon.setModifier(Width{32});
            icon.setModifier(Height{32});
        };
        // Runs in the constructor, so the work of these ticks stays outside the timed loops.
        Application::tick(16);
        Application::tick(16);
    }
    ~FileList() {
        list.reset();
        lv_deinit();
    }
    void scrollTo(int32_t y) {
        // Without animation the whole distance is covered in this call, so its cost falls within
        // the measured step.
        lv_obj_scroll_to_y(list->get(), y, LV_ANIM_OFF);
        lv_obj_update_layout(list->get());
    }
};

void BM_ListScrolledOneItemPerEvent(benchmark::State& state) {
    FileList files;
    // The last offset that still fills the viewport: 10000 * 40 - 400 = 399600.
    const int32_t end = int32_t(kItems) * kExtent - 400;
    int32_t y = 0;
    size_t allocations = 0;
    for (auto _ : state) {
        // At 399600 the next step would pass the end, so y returns to 0. That long jump comes once
        // in 9991 passes.
        y = y + kExtent > end ? 0 : y + kExtent;
        TestSupport::AllocationCounter counter;
        files.scrollTo(y);
        allocations = counter.count();
    }
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_ListScrolledOneItemPerEvent)->Unit(benchmark::kMicrosecond);

void BM_ListJumpToTheMiddleRebuildsEverySlot(benchmark::State& state) {
    FileList files;
    bool middle = false;
    size_t allocations = 0;
    for (auto _ : state) {
        middle = !middle;
        TestSupport::AllocationCounter counter;
        // Alternates between 200000 and 0. The viewport shows about ten items, so the two
        // positions have no visible item in common.
        files.scrollTo(middle ? int32_t(kItems / 2) * kExtent : 0);
        allocations = counter.count();
    }
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_ListJumpToTheMiddleRebuildsEverySlot)->Unit(benchmark::kMicrosecond);

}  // namespace
