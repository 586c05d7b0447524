// The five sound pages on the whole screen: their trees, what the board and the fingers do to them,
// and what they redraw.
#include "support/LogCapture.h"
#include "support/screen/ScreenFixture.h"

#include <compose/style/StyleSheetLoader.h>
#include <core/Api.h>
#include <samples/Interface.h>
#include <ui/controller/Controller.h>
#include <ui/touch-ui/pages/FilterResponse.h>
#include <ui/touch-ui/pages/KnobGrid.h>
#include <ui/touch-ui/pages/Pages.h>

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>
#include <sstream>

using testing::ElementsAre;
using testing::ElementsAreArray;
using TestSupport::classesOf;
using TestSupport::textsBelow;
using G = Core::GlobalParameterId;
using T = Core::TileParameterId;
using Ui::Page;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

bool intersects(const lv_area_t& a, const lv_area_t& b) {
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

lv_area_t areaOf(lv_obj_t* object) {
    lv_area_t area;
    lv_obj_get_coords(object, &area);
    return area;
}

std::vector<lv_obj_t*> childrenOf(lv_obj_t* object) {
    std::vector<lv_obj_t*> children;
    for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
        children.push_back(lv_obj_get_child(object, int32_t(i)));
    }
    return children;
}

class SoundPages : public TestSupport::ScreenTest {
protected:
    Core::Api::Interface& core() { return *graph->getCoreApi(); }

    void show(Page page) {
        controller().selectPage(page);
        tick(3);
    }

    // Tile 0 with a decaying tone, a shaped filter and distortion; the delay and reverb set up.
    void prepare() {
        std::vector<Samples::StereoFrame> frames(48000);
        for (size_t i = 0; i < frames.size(); ++i) {
            const float v =
                std::exp(-float(i) / 16000.0f) * std::sin(float(i) * 2.0f * float(M_PI) * 110.0f / 48000.0f);
            frames[i] = {v, 0.8f * v};
        }
        const auto path = graph->getSampleLibrary()->store(std::move(frames), graph->dir() / "samples");
        Reactive::Deferrer scope;
        const Core::Address tile(0);
        core().setParameter(tile, T::Sample, Core::SampleSource{path});
        const std::pair<T, float> values[] = {
            {T::FilterHighpassCutoff, 0.15f},
            {T::FilterHighpassResonance, 0.3f},
            {T::FilterLowpassCutoff, 0.72f},
            {T::FilterLowpassResonance, 0.75f},
            {T::FilterPeakFrequency, 0.45f},
            {T::FilterPeakBandwidth, 0.45f},
            {T::FilterPeakGain, 9.0f},
            {T::Drive, 14.0f},
            {T::ShaperFold, 0.8f},
            {T::ShaperAsym, 0.15f},
            {T::BitReduction, 55.0f},
            {T::BitReductionOffset, 0.04f},
        };
        for (const auto& [id, value] : values) {
            core().setParameter(tile, id, value);
        }
        core().setParameter(tile, T::Downsample, 9600);
        const std::pair<G, float> globals[] = {{G::DelayFeedback, 0.6f},  {G::DelayCrossFeedback, 0.3f},
                                               {G::DelayStereo, 0.4f},    {G::DelayHiCut, 0.7f},
                                               {G::ReverbRoomSize, 0.6f}, {G::ReverbColor, 0.35f}};
        for (const auto& [id, value] : globals) {
            core().setParameter(id, value);
        }
    }

    // The canvas pixel (x, y) of an object as 0xRRGGBB from the frame.
    uint32_t at(lv_obj_t* object, int x, int y) const {
        const lv_area_t a = areaOf(object);
        return pixel(a.x1 + x, a.y1 + y);
    }
};

struct GridCase {
    Page page;
    const char* pageClass;
    const char* layout;
    std::vector<std::string> rows;
    std::vector<std::vector<unsigned>> controls;  // knobs, or a soft button (80 and above)
};

}  // namespace

TEST_F(SoundPages, KnobGridsMirrorTheBoard) {
    const std::vector<unsigned> first{0, 6}, second{1, 5}, third{3}, fourth{2, 4};
    const GridCase cases[] = {
        {Page::Filter,
         "filter-page",
         "butterfly",
         {"onoff", "first", "second", "third", "fourth"},
         {{80}, first, second, third, fourth}},
        {Page::Distortion,
         "distortion-page",
         "butterfly",
         {"onoff", "first", "second", "third", "fourth"},
         {{80}, first, second, third, fourth}},
        {Page::Envelope,
         "envelope-page",
         "t-layout",
         {"first", "second", "third", "fourth", "button"},
         {first, second, third, fourth, {82}}},
        {Page::Reverb,
         "reverb-page",
         "butterfly",
         {"first", "second", "third", "button"},
         {first, second, third, {87}}},
        {Page::Delay,
         "delay-page",
         "butterfly",
         {"first", "second", "third", "fourth", "button"},
         {first, second, third, fourth, {87}}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.pageClass);
        show(c.page);
        lv_obj_t* grid = find({c.pageClass, "knobs"});
        ASSERT_NE(grid, nullptr);
        EXPECT_THAT(classesOf(grid), ElementsAre("knobs", c.layout));
        EXPECT_EQ(lv_obj_get_style_layout(grid, LV_PART_MAIN), LV_LAYOUT_NONE);
        const auto rows = childrenOf(grid);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(c.rows[r]);
            EXPECT_THAT(classesOf(rows[r]), ElementsAre("row", c.rows[r]));
            const auto cells = childrenOf(rows[r]);
            ASSERT_EQ(cells.size(), c.controls[r].size());
            for (size_t i = 0; i < cells.size(); ++i) {
                const unsigned control = c.controls[r][i];
                std::vector<std::string> expected;
                if (control >= 80) {
                    EXPECT_THAT(classesOf(cells[i]), ElementsAre("labeled-button"));
                    expected.push_back(controller().getDisplayValue(Ui::button(control)));
                    for (const auto& line : lines(controller().getLabel(Ui::button(control)))) {
                        expected.push_back(line);
                    }
                } else {
                    EXPECT_THAT(classesOf(cells[i]), ElementsAre("labeled-knob"));
                    expected.push_back(controller().getDisplayValue(Ui::knob(control)));
                    for (const auto& line : lines(controller().getLabel(Ui::knob(control)))) {
                        expected.push_back(line);
                    }
                    EXPECT_FALSE(controller().getLabel(Ui::knob(control)).empty()) << control << " is bound";
                }
                EXPECT_THAT(textsBelow(cells[i]), ElementsAreArray(expected)) << control;
            }
        }
    }
    // A control the page leaves unbound is still shown, empty: knob 2 on the reverb page.
    show(Page::Reverb);
    Compose::Column holder(lv_layer_top());
    static constexpr Ui::KnobRow kRows[] = {Ui::KnobRows::fourth};
    Ui::KnobGrid(holder, graph.get(), "butterfly", kRows);
    tick(2);
    lv_obj_t* row = lv_obj_get_child(lv_obj_get_child(holder.get(), 0), 0);
    ASSERT_EQ(lv_obj_get_child_count(row), 2u);
    for (const auto& text : textsBelow(row)) {
        EXPECT_EQ(text, "");
    }
    lv_obj_delete(holder.get());
}

TEST_F(SoundPages, PagesAsTheMusicianSeesThem) {
    prepare();
    for (const auto& [page, name] :
         {std::pair{Page::Filter, "sound-page-filter"}, std::pair{Page::Distortion, "sound-page-distortion"},
          std::pair{Page::Envelope, "sound-page-envelope"}, std::pair{Page::Reverb, "sound-page-reverb"},
          std::pair{Page::Delay, "sound-page-delay"}}) {
        show(page);
        // The sample decodes on the library's worker.
        for (int i = 0; i < 100; ++i) {
            pumpMainContext();
        }
        tick(3);
        EXPECT_TRUE(png(name)) << name;
    }
}
