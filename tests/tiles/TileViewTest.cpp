/*
 * Reads back what a tile shows, as LVGL styles, coordinates, flushed areas and canvas pixels, and
 * compares it with the model. The tests change the model through the fixture, tick so that the
 * widgets follow, and then look at the widgets. The first tests use tiles of the real grid. The
 * later ones build a single tile on LVGL's top layer under a tiny style sheet of their own, so
 * that colours the sheet leaves out must come from the code, and so that a drag image can be
 * compared with a normal tile.
 */
#include "TileFixture.h"

#include "support/TempDir.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/TileMoveController.h"
#include "ui/touch-ui/tiles/Tile.h"

#include <compose/style/StyleSheetLoader.h>

#include <gmock/gmock.h>

#include <fstream>
#include <map>

using testing::ElementsAre;
using Keep = Ui::TileMoveController::KeepSources;

namespace {

// Colour as 0xRRGGBB and opacity from 0 to 255, held together so that one comparison covers both.
struct Shown {
    uint32_t rgb;
    int opacity;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    // The stream would keep printing in hex, so it is set back to decimal before the opacity.
    return out << std::hex << s.rgb << std::dec << " at " << s.opacity;
}

Shown backgroundOf(lv_obj_t* object) {
    // lv_color_to_u32 fills the top byte with 0xFF; the mask drops it, which leaves the same form
    // as rgbOf gives.
    return {lv_color_to_u32(lv_obj_get_style_bg_color(object, LV_PART_MAIN)) & 0xFFFFFF,
            int(lv_obj_get_style_bg_opa(object, LV_PART_MAIN))};
}

uint32_t rgbOf(Compose::Color c) {
    // Red 0x5A, green 0xFF and blue 0x50 give 0x5AFF50.
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

// Tells whether something was attached to the object under the key, without having to trigger it.
// An object with no data map at all counts as having nothing.
bool hasData(lv_obj_t* object, const char* key) {
    const auto* map = Compose::Widget(object).findDataMap();
    return map && map->count(key);
}

}  // namespace

class TileViewTest : public TileTest {
protected:
    // The step cells of a tile by step index.
    std::map<int, lv_obj_t*> stepsOf(uint32_t tile) const {
        std::map<int, lv_obj_t*> steps;
        // Numbers the cells of one side in the order they are found. The top takes 0 to 16 and the
        // right 17 to 31; the bottom counts down from 48 to 32 and the left from 63 to 49, because
        // the ring runs against the order of their cells. A side with a cell too few leaves a gap
        // in the map.
        auto side = [&](const char* name, int first, int direction) {
            int step = first;
            for (lv_obj_t* cell : findAllBelow(cellAt(tile), {name, "step"})) {
                steps[step] = cell;
                step += direction;
            }
        };
        side("top-stripe", 0, 1);
        side("right-steps", 17, 1);
        side("bottom-stripe", 48, -1);
        side("left-steps", 63, -1);
        return steps;
    }
    Shown tileColour(Core::Color color) const {
        return {rgbOf(Ui::displayColor(graph->getUiController()->getColorTable(), color)), 255};
    }
};

TEST_F(TileViewTest, TheRingRunsClockwiseFromTheTopLeftCorner) {
    const auto steps = stepsOf(14);
    // Stops here if a cell is missing, since steps.at() below would throw.
    ASSERT_EQ(steps.size(), 64u);
    lv_area_t tile;
    lv_obj_get_coords(tileAt(14), &tile);
    auto at = [&](int step) { return centreOf(steps.at(step)); };
    // The corners belong to the stripes.
    EXPECT_LT(at(0).x, at(1).x);
    EXPECT_LT(at(0).y, at(63).y);
    EXPECT_GT(at(16).x, at(15).x);
    EXPECT_LT(at(16).y, at(17).y);
    EXPECT_GT(at(32).y, at(31).y);
    EXPECT_GT(at(32).x, at(33).x);
    EXPECT_LT(at(48).x, at(47).x);
    EXPECT_GT(at(48).y, at(49).y);
    for (int step = 0; step < 64; ++step) {
        SCOPED_TRACE(step);
        // The modulo makes step 0 the neighbour of step 63, which closes the ring at the top left
        // corner.
        const lv_point_t p = at(step), next = at((step + 1) % 64);
        // Clockwise: right along the top, down the right, left along the bottom, up the left.
        if (step < 16) {
            EXPECT_GT(next.x, p.x);
        } else if (step < 32) {
            EXPECT_GT(next.y, p.y);
        } else if (step < 48) {
            EXPECT_LT(next.x, p.x);
        } else {
            EXPECT_LT(next.y, p.y);
        }
        // LVGL's x2 and y2 still belong to the area, hence <= on both ends.
        EXPECT_TRUE(p.x >= tile.x1 && p.x <= tile.x2 && p.y >= tile.y1 && p.y <= tile.y2);
    }
}

TEST_F(TileViewTest, OnlyStepsInsideThePatternShowAsSet) {
    // All 64 steps are set, so only the pattern length can keep a cell from showing as set.
    for (int step = 0; step < 64; ++step) {
        setStep(14, (unsigned char)step, true);
    }
    set(14, T::Color, Core::Color(6));
    struct Case {
        int patternLength;
        int setCells;  // the first ones
    };
    const Case cases[] = {
        // The core reads a stored length below 1 as 1.
        {.patternLength = 16, .setCells = 16},  {.patternLength = 0, .setCells = 1},
        {.patternLength = -1, .setCells = 1},   {.patternLength = 64, .setCells = 64},
        {.patternLength = 100, .setCells = 64},
    };
    // Looked up once for all cases: the cells are expected to stay the same objects while the
    // length and the colour change.
    const auto steps = stepsOf(14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patternLength);
        graph->getCoreApi()->loadParameter(Core::Address(14), T::PatternLength, c.patternLength);
        tick(2);
        for (int step = 0; step < 64; ++step) {
            EXPECT_EQ(Ui::isStepSet(graph.get(), Core::Address(14), (unsigned char)step), step < c.setCells)
                << step;
            // The model and the view are held to the same limit. With length 0 only step 0 may
            // have the tile's colour; what an unset cell looks like instead is not checked here.
            EXPECT_EQ(backgroundOf(steps.at(step)) == tileColour(Core::Color(6)), step < c.setCells) << step;
        }
    }
    // Tuning the colour recolours the set cells.
    set(14, T::Color, Core::Color(4));
    tick(2);
    // The last case left the length at 100, so step 3 is inside the pattern.
    EXPECT_EQ(backgroundOf(steps.at(3)), tileColour(Core::Color(4)));
}

TEST_F(TileViewTest, AStepToggleRedrawsItsTileOnlyAndOutsideThePatternNothing) {
    set(14, T::PatternLength, 16);
    tick(3);
    lv_area_t tile;
    lv_obj_get_coords(cellAt(14), &tile);
    // The new length may itself have caused drawing, so the ticks let that pass and the record
    // starts empty.
    clearFlushed();
    // Step 40 lies beyond the 16 steps of the pattern, so setting it changes nothing on screen.
    setStep(14, 40, true);
    tick(2);
    EXPECT_TRUE(flushed().empty());
    setStep(14, 3, true);
    tick(2);
    // With no flushed area the loop below would pass without checking anything.
    ASSERT_FALSE(flushed().empty());
    for (const lv_area_t& a : flushed()) {
        EXPECT_TRUE(a.x1 >= tile.x1 && a.x2 <= tile.x2 && a.y1 >= tile.y1 && a.y2 <= tile.y2)
            << a.x1 << "," << a.y1 << " " << a.x2 << "," << a.y2;
    }
}

// One tile outside the grid, under a sheet that sets no colours and no sizes.
class BareTileTest : public TileViewTest {
protected:
    void SetUp() override {
        // The base class goes first, as lv_layer_top() needs a display.
        TileViewTest::SetUp();
        const auto file = sheets.path() / "bare.yaml";
        // The unnamed stream is closed at the end of the statement, so the whole text is in the
        // file before the loader reads it.
        std::ofstream(file) << ".bare:\n  .selected-tile:\n    border-color: \"#00FF00\"\n"
                               "  .unselected-tile:\n    border-color: \"#0000FF\"\n"
                               "  .level-meter:\n    width: 1\n    height: 20\n";
        own = Compose::loadStyleSheetsFromFiles({file});
        Compose::Style style;
        // The scope takes a bare pointer, so the sheets in own must outlive the widgets styled by
        // them. As a member, own lasts until after TearDown() has deleted the host.
        style.lookupScope.push_back(own.front().get());
        Compose::Fixed holder{Compose::Widget(lv_layer_top())};
        holder.setStyle(style);
        host = holder.get();
    }
    void TearDown() override {
        // The host goes while the graph its tiles were built on still exists.
        lv_obj_delete(host);
        TileViewTest::TearDown();
    }
    // The bare tile of the address; a drag image's when asked.
    lv_obj_t* build(uint32_t address, bool dragImage) {
        Compose::Fixed holder(host);
        // A drag image gets a null counter, a normal tile a fresh one at 0.
        Ui::Tile(holder, graph.get(), dragImage ? std::shared_ptr<int>() : std::make_shared<int>(0),
                 Core::Address(address), dragImage);
        tick(2);
        // The newest tile is the host's last child, also when several were built.
        return lv_obj_get_child(host, int32_t(lv_obj_get_child_count(host)) - 1);
    }
    std::vector<lv_obj_t*> below(lv_obj_t* top, const char* name) const { return findAllBelow(top, {name}); }

    TestSupport::TempDir sheets;
    Compose::StyleSheets own;
    lv_obj_t* host = nullptr;
};

TEST_F(BareTileTest, BuiltInColoursStandInForTheSheet) {
    set(3, T::Sample, Core::SampleSource{graph->makeSample(4800)});
    setStep(2, 0, true);
    lv_obj_t* cell = build(2, false);
    const auto cells = below(cell, "step");
    ASSERT_EQ(cells.size(), 64u);
    // The sheet names no colour for steps, so this grey comes from the code.
    EXPECT_EQ(backgroundOf(cells[1]), (Shown{0x666666, 255})) << "an unset cell";
    EXPECT_EQ(backgroundOf(cells[0]), tileColour(colorOf(2))) << "step 0, set";

    lv_obj_t* preview = below(cell, "drop-preview").at(0);
    EXPECT_FALSE(lv_obj_has_flag(preview, LV_OBJ_FLAG_SCROLLABLE));
    auto& moves = graph->getUiController()->getTileMoveController();
    struct Case {
        const char* name;
        std::vector<uint32_t> dragged;  // the first one grabbed and dropped on tile 2
        Shown preview;
    };
    // The grabbed tile lands on tile 2 and the others keep their distance to it: dragging 4 to 2
    // shifts by -2, which takes 5 to 3. Tile 2 has a step set but no sample, and still counts as
    // empty.
    const Case cases[] = {
        {.name = "no drag", .dragged = {}, .preview = {0x000000, 0}},
        {.name = "free: tile 2 is empty", .dragged = {3}, .preview = {0x5AFF50, 153}},
        {.name = "blocked: 5 would land on 3, which holds a sample",
         .dragged = {4, 5},
         .preview = {0xFF3B30, 140}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without a drag has no front() to pass as the grabbed tile.
        if (c.dragged.empty()) {
            moves.dragLeft();
        } else {
            std::vector<Core::Address> tiles;
            for (uint32_t t : c.dragged) {
                tiles.emplace_back(t);
            }
            moves.dragOver(tiles, tiles.front(), Core::Address(2), Keep::No);
        }
        tick(2);
        EXPECT_EQ(backgroundOf(preview), c.preview);
    }
    // The last case left the preview in its blocked colour, so this also shows that leaving clears
    // it.
    moves.dragLeft();
    tick(2);
    EXPECT_EQ(backgroundOf(preview), (Shown{0x000000, 0}));

    // Selection and mute follow the model.
    lv_obj_t* tile = below(cell, "tile").at(0);
    select({2});
    tick(2);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_border_color(cell, LV_PART_MAIN)) & 0xFFFFFF, 0x00FF00u);
    // Selecting 5 replaces the selection, so tile 2 goes back to the unselected border of the
    // sheet.
    select({5});
    tick(2);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_border_color(cell, LV_PART_MAIN)) & 0xFFFFFF, 0x0000FFu);
    // The overlay exists only while the tile is muted; it is created and removed, not hidden.
    EXPECT_TRUE(below(cell, "mute-overlay").empty());
    set(2, T::Mute, true);
    tick(2);
    const auto overlay = below(cell, "mute-overlay");
    ASSERT_EQ(overlay.size(), 1u);
    EXPECT_THAT(TestSupport::classesOf(overlay[0]), ElementsAre("content", "mute-overlay"));
    // LVGL draws later children on top, so index 1 covers the child at index 0.
    EXPECT_EQ(lv_obj_get_index(overlay[0]), 1) << "over the content column";
    set(2, T::Mute, false);
    tick(2);
    EXPECT_TRUE(below(cell, "mute-overlay").empty());
    // A normal tile has both keys, which gives meaning to their absence on a drag image in the
    // next test.
    EXPECT_TRUE(hasData(tile, "TouchData"));
    EXPECT_TRUE(hasData(tile, "Click"));
}

TEST_F(BareTileTest, ADragImageTileOnlyShows) {
    set(2, T::Sample, Core::SampleSource{graph->makeSample(4800)});
    lv_obj_t* cell = build(2, true);
    lv_obj_t* tile = below(cell, "tile").at(0);
    // A drag image takes no part in input: no touch, no click, neither source nor target of a
    // drag, and no preview for a drop.
    EXPECT_TRUE(below(cell, "drop-preview").empty());
    EXPECT_FALSE(hasData(tile, "TouchData"));
    EXPECT_FALSE(hasData(tile, "Click"));
    EXPECT_FALSE(hasData(tile, "DragDropSource_tile"));
    EXPECT_FALSE(hasData(tile, "DragDropTarget_tile"));
    EXPECT_FALSE(hasData(tile, "DragDropTarget_recording"));
    lv_obj_t* thumb = lv_obj_get_child(below(cell, "waveform-thumb").at(0), 0);
    EXPECT_FALSE(hasData(thumb, "TimerData"));
    // It still follows the model.
    set(2, T::Mute, true);
    setStep(2, 5, true);
    tick(2);
    EXPECT_EQ(below(cell, "mute-overlay").size(), 1u);
    EXPECT_EQ(backgroundOf(below(cell, "step")[5]), tileColour(colorOf(2)));
    // A grid tile has the tick.
    lv_obj_t* gridThumb = lv_obj_get_child(inTile(2, {"waveform-thumb"}), 0);
    // Shows that the key is the right one; a misspelt key would also have been absent above.
    EXPECT_TRUE(hasData(gridThumb, "TimerData"));
}

TEST_F(BareTileTest, AMeterOnePixelWideDrawsNoBar) {
    lv_obj_t* cell = build(2, false);
    lv_obj_t* meter = below(cell, "level-meter").at(0);
    // The width comes from the sheet; at 1 the column x = 0 read below is the whole meter.
    ASSERT_EQ(lv_obj_get_width(meter), 1);
    graph->display().setTileLevel(2, {1.0f, 1.0f});
    // The level set on the display reaches the meter levels through this timer run.
    controller().runUiTimer();
    tick(2);
    // Makes sure a loud level has arrived, so that an empty canvas is not just the picture of
    // silence.
    ASSERT_GT(controller().getMeterLevels().tile(Core::Address(2)).get().left, 0.5f);
    // 20 is the meter's height in the sheet.
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(lv_canvas_get_px(meter, 0, y).alpha, 0) << y;
    }
}
