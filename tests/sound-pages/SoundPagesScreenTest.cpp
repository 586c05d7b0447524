// The five sound pages on the whole screen: their trees, what the board and the fingers do to them,
// and what they redraw.
#include "support/LogCapture.h"
#include "support/screen/ScreenFixture.h"

#include <compose/style/StyleSheetLoader.h>
#include <compose/widgets/Label.h>
#include <core/Api.h>
#include <samples/Interface.h>
#include <ui/controller/Controller.h>
#include <ui/touch-ui/pages/FilterResponse.h>
#include <ui/touch-ui/pages/SoundPageParts.h>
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

// Splits a control's label into the texts its cell shows: "Cross\nFeedback" gives two entries. An
// empty label gives none, so an unbound control adds nothing to the expected list.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// LVGL areas include their x2 and y2 pixels, so the comparisons use <= and two areas that share a
// single row or column of pixels do intersect.
bool intersects(const lv_area_t& a, const lv_area_t& b) {
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// The coordinates are absolute on the screen, which makes them comparable with flushed areas and
// usable for pixel() and finger positions.
lv_area_t areaOf(lv_obj_t* object) {
    lv_area_t area;
    lv_obj_get_coords(object, &area);
    return area;
}

// Children come in their order in the parent, and the tests read rows and cells by that order. The
// index is cast because lv_obj_get_child takes a signed one, where negative values count from the
// end.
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

    // The ticks after the selection let the page be built and laid out; a find() straight after
    // selectPage() could still search the old page.
    void show(Page page) {
        controller().selectPage(page);
        tick(3);
    }

    // Tile 0 with a decaying tone, a shaped filter and distortion; the delay and reverb set up.
    void prepare() {
        std::vector<Samples::StereoFrame> frames(48000);
        for (size_t i = 0; i < frames.size(); ++i) {
            // One second of a 110 Hz sine at 48000 frames per second. The decay reaches exp(-3),
            // about 0.05, at the end, and the second channel is 0.8 of the first, so the two
            // differ.
            const float v =
                std::exp(-float(i) / 16000.0f) * std::sin(float(i) * 2.0f * float(M_PI) * 110.0f / 48000.0f);
            frames[i] = {v, 0.8f * v};
        }
        // The frames are moved into the library and must not be used afterwards; the tile refers
        // to the stored sample by the returned path.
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
        // Set apart from the table because this parameter takes an int, while the table passes
        // floats.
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

// `rows` and `controls` run in parallel: controls[r] lists the cells of rows[r] from left to
// right, so both need the same length.
struct GridCase {
    Page page;
    const char* pageClass;
    const char* layout;
    std::vector<std::string> rows;
    std::vector<std::vector<unsigned>> controls;  // knobs, or a soft button (80 and above)
};

}  // namespace

TEST_F(SoundPages, KnobGridsMirrorTheBoard) {
    // The pages share these knob pairs, so a knob keeps its row wherever the row appears. The
    // reverb page has no fourth row, which is why knobs 2 and 4 serve as the unbound ones at the
    // end.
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
        // None of LVGL's own layouts may be active on the grid, since one would move the rows by
        // its own rules.
        EXPECT_EQ(lv_obj_get_style_layout(grid, LV_PART_MAIN), LV_LAYOUT_NONE);
        const auto rows = childrenOf(grid);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(c.rows[r]);
            EXPECT_THAT(classesOf(rows[r]), ElementsAre("row", c.rows[r]));
            const auto cells = childrenOf(rows[r]);
            // An assert and not an expectation, because the loop below uses the same index for the
            // cells and for the expected controls.
            ASSERT_EQ(cells.size(), c.controls[r].size());
            for (size_t i = 0; i < cells.size(); ++i) {
                const unsigned control = c.controls[r][i];
                std::vector<std::string> expected;
                if (control >= 80) {
                    EXPECT_THAT(classesOf(cells[i]), ElementsAre("labeled-button"));
                    // The value comes first and the name's lines after it. valueOf() depends on
                    // this order when it takes a cell's first text.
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
                    // Without this, an unbound knob would pass: its expected list would hold just
                    // the display value and no name.
                    EXPECT_FALSE(controller().getLabel(Ui::knob(control)).empty()) << control << " is bound";
                }
                EXPECT_THAT(textsBelow(cells[i]), ElementsAreArray(expected)) << control;
            }
        }
    }
    // A control the page leaves unbound is still shown, empty: knob 2 on the reverb page.
    show(Page::Reverb);
    // The top layer lies outside the page tree, so the extra grid leaves the shown page alone. It
    // also means that no page change removes it; the test has to delete it itself.
    Compose::Column holder(lv_layer_top());
    static constexpr Ui::KnobRow kRows[] = {Ui::KnobRows::fourth};
    Ui::KnobGrid(holder, graph.get(), "butterfly", kRows);
    tick(2);
    // The holder's first child is the grid and the grid's first child is its only row.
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
        // The pumping above only brings the decoded sample in; these ticks draw it before the
        // picture is taken.
        tick(3);
        EXPECT_TRUE(png(name)) << name;
    }
}

namespace {

// The filter page with tile 0's low-pass handle on the 0 dB line in the middle of the plot and the
// other two handles at the plot's edges.
class FilterPage : public SoundPages {
protected:
    void SetUp() override {
        SoundPages::SetUp();
        // The values are set before the page is shown, so its first drawing already has the
        // handles in their places. Resonance 0.5 means Q 1, which puts the low-pass handle at 0
        // dB.
        const std::pair<T, float> values[] = {{T::FilterHighpassCutoff, 0.0f},
                                              {T::FilterLowpassCutoff, 0.5f},
                                              {T::FilterLowpassResonance, 0.5f},
                                              {T::FilterPeakFrequency, 1.0f},
                                              {T::FilterPeakGain, 0.0f}};
        for (const auto& [id, value] : values) {
            core().setParameter(Core::Address(0), id, value);
        }
        show(Page::Filter);
        canvas = find({"filter-page", "response", "response-canvas"});
        ASSERT_NE(canvas, nullptr);
    }
    // std::get throws if the parameter holds another type, so this works for float parameters
    // only, not for the on/off switch or the downsampling.
    float get(T id, int tile = 0) { return std::get<float>(core().getParameter(Core::Address(tile), id)); }
    int w() const { return lv_obj_get_width(canvas); }
    int h() const { return lv_obj_get_height(canvas); }
    // Screen position of a canvas point.
    lv_point_t onCanvas(int x, int y) const {
        const lv_area_t a = areaOf(canvas);
        return {a.x1 + x, a.y1 + y};
    }
    // Where the graph draws tile 0's low-pass handle: on the curve at the section's frequency.
    lv_point_t lowpassHandle() {
        // The curve is the joint response of all sections, so the peak and high-pass values are
        // needed too, although only the low-pass handle is wanted. They are read anew on each
        // call; call this again after a change rather than keeping an old point.
        const Ui::FilterParameters p{.lowpassCutoff = get(T::FilterLowpassCutoff),
                                     .lowpassResonance = get(T::FilterLowpassResonance),
                                     .peakFrequency = get(T::FilterPeakFrequency),
                                     .peakBandwidth = get(T::FilterPeakBandwidth),
                                     .peakGain = get(T::FilterPeakGain),
                                     .highpassCutoff = get(T::FilterHighpassCutoff),
                                     .highpassResonance = get(T::FilterHighpassResonance)};
        const float frequency = Ui::filterFrequency(p.lowpassCutoff);
        return onCanvas(Ui::filterPlotX(w(), frequency),
                        Ui::filterPlotY(h(), Ui::filterResponseDb(Ui::filterSections(p), frequency)));
    }
    // Looks at the areas flushed since the last clearFlushed(), so clear first and tick after the
    // change. It compares bounding boxes: a flush that merely overlaps the object counts, even if
    // none of its pixels changed.
    bool flushedOver(lv_obj_t* object) const {
        for (const lv_area_t& area : flushed()) {
            if (intersects(area, areaOf(object))) {
                return true;
            }
        }
        return false;
    }

    // Looked up once in SetUp and valid only while the page keeps its canvas, so a test must not
    // leave the filter page and go on using it.
    lv_obj_t* canvas = nullptr;
};

constexpr uint32_t kLowpassYellow = 0xFFD400;

}  // namespace

TEST_F(FilterPage, AFingerDragsTheLowpassHandle) {
    const lv_point_t handle = lowpassHandle();
    EXPECT_EQ(pixel(handle.x, handle.y), kLowpassYellow);
    auto& f = finger(1);
    // Pressed 10 px beside the handle on purpose: the offset is kept during the drag, so moving by
    // 100 px shifts the handle by exactly 100 px.
    f.press(handle.x + 10, handle.y);
    tick(2);
    // Cleared after the grab, so the checks on redrawing below see the move alone.
    clearFlushed();
    f.move(handle.x + 10 + 100, handle.y - 20);
    tick(2);
    // The plot is the canvas width less 20 px on either side. On a 440 px canvas, 100 px would be
    // 100 / 400, taking the cutoff from 0.5 to 0.75.
    EXPECT_NEAR(get(T::FilterLowpassCutoff), 0.5f + 100.0f / float(w() - 40), 1e-5f);
    // The grab snapped the handle to its pixel row; 20 px up from there.
    const float plot = float(h() - 40), row = std::round(plot * 48.0f / 120.0f) - 20.0f;
    const float q = std::pow(10.0f, (48.0f - row / plot * 120.0f) / 20.0f);
    EXPECT_NEAR(get(T::FilterLowpassResonance), 1.0f - 0.5f / q, 1e-4f);
    EXPECT_TRUE(flushedOver(canvas));
    EXPECT_FALSE(flushedOver(find({"tiles"}))) << "the drag redraws the page only";
    f.release();
    tick(2);
    EXPECT_TRUE(png("sound-page-filter-dragged"));
    // Computed again from the changed parameters; the point taken before the drag is where the
    // handle used to be.
    const lv_point_t moved = lowpassHandle();
    EXPECT_EQ(pixel(moved.x, moved.y), kLowpassYellow) << "the handle follows the finger";
}

TEST_F(FilterPage, TheGraphFollowsTheEditedTileOnly) {
    // Kept for the comparison after the tile change: equal pointers show that the page was redrawn
    // in place and not built again.
    lv_obj_t* page = find({"filter-page"});
    lv_obj_t* response = find({"filter-page", "response"});
    tick(2);
    clearFlushed();
    core().setParameter(Core::Address(5), T::FilterLowpassCutoff, 0.9f);
    tick(2);
    EXPECT_FALSE(flushedOver(canvas)) << "another tile's filter";
    core().setParameter(Core::Address(0), T::FilterOnOff, false);
    tick(2);
    // The record was not cleared in between, so this covers both changes: neither may have touched
    // the canvas.
    EXPECT_FALSE(flushedOver(canvas)) << "the on/off switch leaves the curve";

    // With false the touched tile becomes the only selected one, and the page turns to it; true
    // adds a tile to the selection.
    controller().onTileTouched(Core::Address(5), false);
    tick(3);
    EXPECT_EQ(find({"filter-page"}), page);
    EXPECT_EQ(find({"filter-page", "response"}), response);
    EXPECT_TRUE(flushedOver(canvas));
    // The position is worked out by hand because lowpassHandle() reads tile 0 only. Q 0.5 is 20 *
    // log10(0.5), about -6 dB; across, a 440 px canvas would give 0.9 * 400 + 20 = 380.
    const lv_point_t at = onCanvas(int(std::round(0.9f * float(w() - 40))) + 20, Ui::filterPlotY(h(), -6.0f));
    EXPECT_EQ(pixel(at.x, at.y), kLowpassYellow) << "tile 5's handle: at 0.9, Q 0.5";
}

TEST_F(SoundPages, ABrokenGraphStyleLeavesTheGraphEmptyAndTheKnobsWorking) {
    struct Row {
        const char* why;
        std::string variables;
        std::string message;
    };
    const std::string colours =
        "    hp-color: \"#40C4FF\"\n    lp-color: \"#FFD400\"\n    bp-color: \"E040FB\"\n";
    // Only the grid colour varies: absent, of a wrong length, or a number where a string is
    // expected. The last message stops at the exception's type, so the test does not depend on the
    // rest of the JSON library's wording.
    const Row rows[] = {
        {"missing", colours, "Computation::execute() failed: style variable not found: graphgrid"},
        {"too short", "    graphgrid: \"#12345\"\n" + colours,
         "Computation::execute() failed: Invalid hex string length"},
        {"not a string", "    graphgrid: 5\n" + colours,
         "Computation::execute() failed: [json.exception.type_error"},
    };
    show(Page::Reverb);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const auto file = graph->dir() / "broken.yaml";
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the loader opens it.
        std::ofstream(file) << ".x:\n  .response:\n" << row.variables;
        Compose::StyleSheets sheets = Compose::loadStyleSheetsFromFiles({file});
        Compose::Style style;
        // The style gets a raw pointer while `sheets` keeps ownership, so `sheets` has to stay
        // alive until the holder is deleted at the end of the round.
        style.lookupScope.push_back(sheets.front().get());
        Compose::Column holder{Compose::Widget(lv_layer_top())};
        holder.setModifier(Compose::Width{548});
        holder.setModifier(Compose::Height{500});
        holder.setStyle(style);
        // Has to exist before the page is built, because the style is read from there on and the
        // error would otherwise be logged uncaught.
        TestSupport::LogCapture log;
        Ui::FilterPage(holder, graph.get());
        tick(2);
        EXPECT_THAT(log.err(), testing::HasSubstr(row.message));
        lv_obj_t* page = lv_obj_get_child(holder.get(), 0);
        // The failure must stay inside the graph: its empty container is still there, and the grid
        // follows as the second child with its five rows.
        ASSERT_EQ(lv_obj_get_child_count(page), 2u);
        lv_obj_t* response = lv_obj_get_child(page, 0);
        EXPECT_THAT(classesOf(response), ElementsAre("response"));
        EXPECT_EQ(lv_obj_get_child_count(response), 0u) << "no canvas";
        EXPECT_EQ(Compose::Widget(response).getData<Compose::Touch::Data>("TouchData"), nullptr)
            << "no touch";
        lv_obj_t* grid = lv_obj_get_child(page, 1);
        EXPECT_THAT(classesOf(grid), ElementsAre("knobs", "butterfly"));
        EXPECT_EQ(lv_obj_get_child_count(grid), 5u);
        // Deleted in every round, since objects on the top layer would otherwise pile up and
        // outlive the style sheets they were built with.
        lv_obj_delete(holder.get());
    }
}

namespace {

// The labelled cell `index` of a grid row.
lv_obj_t* cellOf(lv_obj_t* row, uint32_t index) {
    // A row that find() did not meet gives null instead of being passed to LVGL; lv_obj_get_child
    // itself returns null for an index past the end.
    return row ? lv_obj_get_child(row, int32_t(index)) : nullptr;
}

// The first text of a cell is its value and the name follows, as the grid test checks. A cell
// without texts gives an empty string.
std::string valueOf(lv_obj_t* cell) {
    const auto texts = textsBelow(cell);
    return texts.empty() ? std::string() : texts.front();
}

}  // namespace

TEST_F(SoundPages, ABoardKnobChangesItsValueAndTheDisplayOnly) {
    // `cell` is the knob's place within its row and must agree with `knob`: row "first" holds
    // knobs 0 and 6, so knob 6 is cell 1, while knob 1 is cell 0 of "second".
    struct Row {
        Page page;
        const char* pageClass;
        const char* row;
        uint32_t cell;
        unsigned knob;
        int delta;
        std::vector<std::string> display;
    };
    const Row rows[] = {
        {Page::Filter, "filter-page", "first", 1, 6, -10, {"response-canvas"}},
        {Page::Distortion, "distortion-page", "first", 0, 0, 10, {"shaper", "curve-canvas"}},
        {Page::Envelope, "envelope-page", "second", 0, 1, 20, {"waveform"}},
        {Page::Reverb, "reverb-page", "third", 0, 3, -10, {"reverb-circle"}},
        {Page::Delay, "delay-page", "second", 0, 1, 20, {"delay-taps"}},
    };
    prepare();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pageClass);
        show(row.page);
        for (int i = 0; i < 100; ++i) {
            pumpMainContext();  // the envelope's sample decodes on the library's worker
        }
        // The path starts at the page's class, so the display is looked for within this page only.
        std::vector<std::string> displayPath{row.pageClass};
        displayPath.insert(displayPath.end(), row.display.begin(), row.display.end());
        lv_obj_t* display = find(displayPath);
        ASSERT_NE(display, nullptr);
        lv_obj_t* grid = find({row.pageClass, "knobs"});
        // The row objects themselves are compared after the turn; a rebuilt grid would look the
        // same but have other pointers.
        const auto rowsBefore = childrenOf(grid);
        lv_obj_t* knobRow = find({row.pageClass, "knobs", row.row});
        const std::string before = valueOf(cellOf(knobRow, row.cell));
        // Cleared right before the turn, so building the page and decoding the sample do not count
        // as a redraw.
        clearFlushed();
        turnKnob(row.knob, row.delta);
        tick(3);
        EXPECT_NE(valueOf(cellOf(knobRow, row.cell)), before);
        EXPECT_EQ(find({row.pageClass, "knobs"}), grid);
        EXPECT_EQ(childrenOf(grid), rowsBefore) << "no row is rebuilt";
        bool redrawn = false;
        for (const lv_area_t& area : flushed()) {
            redrawn = redrawn || intersects(area, areaOf(display));
        }
        EXPECT_TRUE(redrawn) << "the display follows the knob";
    }
}

TEST_F(FilterPage, AKnobTurnMovesItsHandle) {
    turnKnob(6, 10);  // the low-pass cutoff
    tick(3);
    // Asserted first: had the knob done nothing, the handle would still be at its old place and
    // the pixel check below would pass.
    ASSERT_GT(get(T::FilterLowpassCutoff), 0.5f);
    const lv_point_t handle = lowpassHandle();
    EXPECT_EQ(pixel(handle.x, handle.y), kLowpassYellow);
}

TEST_F(SoundPages, TheDistortionPageFollowsTheEditedTile) {
    show(Page::Distortion);
    // These objects are remembered to tell apart what a tile change keeps (header, grid, both
    // curves) from what it replaces (the meters in the header).
    lv_obj_t* header = find({"distortion-page", "header"});
    lv_obj_t* grid = find({"distortion-page", "knobs"});
    lv_obj_t* shaper = find({"distortion-page", "shaper", "curve-canvas"});
    lv_obj_t* step = find({"distortion-page", "step", "curve-canvas"});
    ASSERT_NE(step, nullptr);
    const auto meters = childrenOf(header);
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_THAT(textsBelow(header), ElementsAre("Input Level", "Output Level"));
    // The controller hands its levels out read-only; the test casts const away so that it can set
    // them itself.
    auto& levels = const_cast<Ui::MeterLevels&>(controller().getMeterLevels());
    // Finds the canvas anew on each call, because the meters are replaced when another tile is
    // edited and a kept pointer would be stale. Meter 0 is the input, the first match in the
    // header, and 1 the output.
    auto meterFlushed = [&](int meter) {
        lv_obj_t* canvas = find({"distortion-page", "header", "level-meter-canvas"});
        if (meter == 1) {
            canvas = findAll({"distortion-page", "header", "level-meter-canvas"}).at(1);
        }
        for (const lv_area_t& area : flushed()) {
            if (intersects(area, areaOf(canvas))) {
                return true;
            }
        }
        return false;
    };
    // Clears the record before writing, so the meterFlushed() that follows judges this one change.
    auto level = [&](Ui::MeterLevels::Level& var, float value) {
        clearFlushed();
        var.set(Samples::StereoFrame{value, value});
        tick(2);
    };
    // Tile 0 is edited at the start.
    level(const_cast<Ui::MeterLevels::Level&>(levels.distortionInput(Core::Address(0))), 0.5f);
    EXPECT_TRUE(meterFlushed(0));
    level(const_cast<Ui::MeterLevels::Level&>(levels.distortionOutput(Core::Address(5))), 0.5f);
    EXPECT_FALSE(meterFlushed(1));

    controller().onTileTouched(Core::Address(5), false);
    tick(3);
    EXPECT_EQ(find({"distortion-page", "header"}), header);
    // The header stays while its children change, so `meters` must only be compared from here on,
    // not used.
    EXPECT_NE(childrenOf(header), meters) << "the meters are made for tile 5";
    EXPECT_EQ(find({"distortion-page", "knobs"}), grid);
    EXPECT_EQ(find({"distortion-page", "shaper", "curve-canvas"}), shaper);
    EXPECT_EQ(find({"distortion-page", "step", "curve-canvas"}), step);
    // 0.9 and not 0.5 again: the variable already holds 0.5 from the write above, so the same
    // value would change nothing on the meter.
    level(const_cast<Ui::MeterLevels::Level&>(levels.distortionOutput(Core::Address(5))), 0.9f);
    EXPECT_TRUE(meterFlushed(1));

    // With several selected, the first in the core's order.
    controller().onTileTouched(Core::Address(9), true);
    tick(3);
    // Asks the core which tile comes first instead of assuming 5 or 9, because the page follows
    // the core's order and not the order of touching.
    const Core::Address edited = core().getSelectedTiles().front();
    level(const_cast<Ui::MeterLevels::Level&>(levels.distortionInput(edited)), 0.25f);
    EXPECT_TRUE(meterFlushed(0));

    // Every flushed area has to miss `untouched` and at least one has to meet `expected`, so an
    // empty record fails as well.
    auto onlyFlushed = [&](lv_obj_t* expected, lv_obj_t* untouched) {
        bool hit = false;
        for (const lv_area_t& area : flushed()) {
            hit = hit || intersects(area, areaOf(expected));
            EXPECT_FALSE(intersects(area, areaOf(untouched)));
        }
        EXPECT_TRUE(hit);
    };
    clearFlushed();
    // The fold shapes the first curve only and the downsampling the step curve only. Each change
    // is made after a clear, so the two cannot cover for one another.
    core().setParameter(edited, T::ShaperFold, 0.1f);
    tick(2);
    onlyFlushed(shaper, step);
    clearFlushed();
    core().setParameter(edited, T::Downsample, 2400);
    tick(2);
    onlyFlushed(step, shaper);
}

TEST_F(SoundPages, ThePicturesKeepTheirDefaultColours) {
    core().setParameter(G::ReverbRoomSize, 0.6f);
    core().setParameter(G::ReverbColor, 0.5f);
    show(Page::Reverb);
    lv_obj_t* circle = find({"reverb-page", "reverb-circle"});
    ASSERT_NE(circle, nullptr);
    const int cw = lv_obj_get_width(circle), ch = lv_obj_get_height(circle);
    // The same radius as the drawing uses, half the shorter side less 2 px; a 201 x 150 canvas
    // would give 73.
    const int cx = cw / 2, cy = ch / 2, outer = int(float(std::min(cw, ch)) * 0.5f - 2.0f);
    EXPECT_EQ(at(circle, 1, 1), 0x000000u) << "background";
    EXPECT_EQ(at(circle, cx + 5, cy), 0x808080u) << "colour 0.5 is grey 128";
    // 8 px inside the edge is clear of the 2 px ring and beyond the grey disc, which at room 0.6
    // ends at 0.6 of the radius.
    EXPECT_EQ(at(circle, cx + outer - 8, cy), 0x1A1A1Au) << "the outer disc";
    bool ring = false;
    // The ring is a thin stroke around the radius, so its pure colour is searched for in five
    // columns instead of being expected in one.
    for (int dx = outer - 2; dx <= outer + 2; ++dx) {
        ring = ring || at(circle, cx + dx, cy) == 0x666666u;
    }
    EXPECT_TRUE(ring);
    // Half the radius lies between the two sizes of the grey disc: inside it at room 0.6 and
    // outside it below 0.45. With a radius of 73 this is pixel 36, against edges at 43.8 before
    // and under 32.9 after the turn.
    const int inside = int(0.5f * float(outer));
    EXPECT_EQ(at(circle, cx + inside, cy), 0x808080u);
    turnKnob(3, -20);  // room size down
    tick(3);
    // Makes sure that the turn was large enough for the disc's edge to pass the sampled point;
    // otherwise the colour check would say nothing.
    ASSERT_LT(std::get<float>(core().getParameter(G::ReverbRoomSize)), 0.45f);
    EXPECT_EQ(at(circle, cx + inside, cy), 0x1A1A1Au) << "the grey disc shrank";

    core().setParameter(G::DelayFeedback, 0.0f);
    core().setParameter(G::DelayCrossFeedback, 0.0f);
    show(Page::Delay);
    lv_obj_t* taps = find({"delay-page", "delay-taps"});
    ASSERT_NE(taps, nullptr);
    // Half the height is the centre line: first-line bars are looked for above it and second-line
    // bars below.
    const int tw = lv_obj_get_width(taps), hh = lv_obj_get_height(taps) / 2;
    EXPECT_EQ(at(taps, 1, 1), 0x333333u);
    // The same mix as (41, 100, 112) in decimal: 0.3 of the way from 0x333333 to 0x14D7FF.
    EXPECT_EQ(at(taps, 40, hh), 0x296470u) << "the centre line, 30 % towards the light blue";
    // The direct sound covers x = 14 to 16, so 15 is its middle column; 5 px from the centre keeps
    // clear of the line.
    EXPECT_EQ(at(taps, 15, hh - 5), 0x14D7FFu) << "the direct sound, first line";
    EXPECT_EQ(at(taps, 15, hh + 5), 0x5AFF50u) << "and second line";
    // Counts the places in a row of pixels where background turns into something else. It starts
    // at 18, past the direct sound's last column at 16, and stops at the right margin. Bars that
    // touch count as one and bars too short to reach the row are missed, so with many echoes the
    // result is a lower bound.
    auto bars = [&](int y) {
        int count = 0;
        for (int x = 18; x < tw - 14; ++x) {
            if (at(taps, x, y) != 0x333333u && at(taps, x - 1, y) == 0x333333u) {
                ++count;
            }
        }
        return count;
    };
    EXPECT_EQ(bars(hh - 3), 1) << "feedback 0: one echo per line";
    EXPECT_EQ(bars(hh + 3), 1);
    EXPECT_TRUE(png("sound-page-delay-no-feedback"));
    // Starts from feedback 0, where one echo per line was counted, so more than two bars can only
    // come from the added feedback.
    turnKnob(1, 50);  // feedback up
    tick(3);
    EXPECT_GT(bars(hh - 3), 2) << "feedback adds echoes";
    EXPECT_GT(bars(hh + 3), 2);
}

TEST_F(SoundPages, TheEnvelopePageShowsTheWaveformAboveTheGrid) {
    show(Page::Envelope);
    lv_obj_t* page = find({"envelope-page"});
    ASSERT_NE(page, nullptr);
    const auto children = childrenOf(page);
    // Asserted before the children are read by index; their order is also the order from top to
    // bottom.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_THAT(classesOf(children[0]), ElementsAre("waveform-displays"));
    EXPECT_THAT(classesOf(children[1]), ElementsAre("knobs", "t-layout"));
    EXPECT_NE(find({"envelope-page", "waveform-displays", "waveform"}), nullptr);
}

TEST_F(FilterPage, TheCurveIsDrawnInTheBorderColour) {
    // The bandwidth and the high-pass resonance are read from the tile because the fixture leaves
    // them at their defaults, and they shape the curve too. The other values repeat what SetUp
    // wrote.
    const Ui::FilterSections sections =
        Ui::filterSections({.lowpassCutoff = 0.5f,
                            .lowpassResonance = 0.5f,
                            .peakFrequency = 1.0f,
                            .peakBandwidth = get(T::FilterPeakBandwidth),
                            .peakGain = 0.0f,
                            .highpassCutoff = 0.0f,
                            .highpassResonance = get(T::FilterHighpassResonance)});
    for (const int x : {60, 120, 300}) {
        SCOPED_TRACE(x);
        // Turns a pixel back into a frequency: 20 Hz at x = 20, growing by a factor of 1102.5 to
        // 22050 Hz at the plot's right edge. On a 440 px canvas x = 120 is a quarter of the way,
        // about 115 Hz.
        const float frequency = 20.0f * std::pow(1102.5f, float(x - 20) / float(w() - 40));
        const lv_point_t p = onCanvas(x, Ui::filterPlotY(h(), Ui::filterResponseDb(sections, frequency)));
        EXPECT_EQ(pixel(p.x, p.y), 0x00CCFFu);
    }
}

// A knob's name on two lines ("Cross\nFeedback") reads as the one-line names beside it.
TEST_F(SoundPages, TwoLineKnobNamesKeepTheFontOfOneLineNames) {
    // A page in this list needs both one-line and two-line knob names, since the asserts below
    // fail without either kind.
    for (const Page page : {Page::Delay, Page::Reverb, Page::Distortion, Page::Envelope}) {
        SCOPED_TRACE(int(page));
        show(page);
        std::vector<Compose::Font> single, lines;
        for (lv_obj_t* cell : findAll({"knobs", "labeled-knob"})) {
            for (lv_obj_t* object : childrenOf(cell)) {
                const auto classes = classesOf(object);
                // The whole class list has to match, so labels with a further or different class,
                // which may have a font of their own, are left out.
                if (classes == std::vector<std::string>{"label"}) {
                    single.push_back(
                        BaseWidget(object).getExistingData<Compose::LabelData>("LabelData").font.get());
                }
                if (classes == std::vector<std::string>{"label-multi"}) {
                    // A two-line name is a container with one label per line, so the fonts are
                    // found on its children and not on the object itself.
                    for (lv_obj_t* line : childrenOf(object)) {
                        lines.push_back(
                            BaseWidget(line).getExistingData<Compose::LabelData>("LabelData").font.get());
                    }
                }
            }
        }
        // Guards front() below, which is undefined on an empty vector; the next assert keeps the
        // loop from passing without a single comparison.
        ASSERT_FALSE(single.empty());
        ASSERT_FALSE(lines.empty()) << "the page has a two-line name";
        for (const Compose::Font& font : lines) {
            EXPECT_EQ(font.size, single.front().size);
            EXPECT_EQ(font.weight, single.front().weight);
        }
    }
}
