/*
 * Checks the tile grid as a whole: which tile a touch reaches, when the tile objects are replaced,
 * and which beat drops are accepted. Fingers act by screen position, and results are read back
 * from the selection, the tempo or the object tree. The overlay replaces the tiles when its flag
 * is set and the Steps page is selected, both together; later tests use that swap to force a
 * rebuild or to cover the grid. Tile objects have to be looked up again after it.
 */
#include "TileFixture.h"

#include "core/BeatLibrary.h"
#include "ui/controller/BeatsController.h"
#include "ui/controller/StepController.h"

#include <compose/widgets/DragDropContext.h>

#include <gmock/gmock.h>

using testing::ElementsAre;
using TestSupport::classesOf;

TEST_F(TileTest, TheTileUnderEachPlaceOfTheGridHasTheRowMajorAddress) {
    // By screen position: the tile whose area holds the point is the one that reacts to a tap.
    const auto tiles = findAll({"tiles", "tile"});
    ASSERT_EQ(tiles.size(), 36u);
    struct Case {
        int row, column;
        uint32_t address;
    };
    // The address is row * 6 + column, so row 2, column 3 gives 2 * 6 + 3 = 15. The corners 5 and
    // 30 would trade places if rows and columns were swapped.
    const Case cases[] = {
        {.row = 0, .column = 0, .address = 0},  {.row = 0, .column = 5, .address = 5},
        {.row = 5, .column = 0, .address = 30}, {.row = 5, .column = 5, .address = 35},
        {.row = 2, .column = 3, .address = 15},
    };
    lv_area_t grid;
    lv_obj_get_coords(find({"tiles"}), &grid);
    // The division drops less than a pixel per column or row, so the centres computed from it
    // drift by under six pixels, even in the last one.
    const int32_t w = lv_area_get_width(&grid) / 6, h = lv_area_get_height(&grid) / 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const int32_t x = grid.x1 + c.column * w + w / 2, y = grid.y1 + c.row * h + h / 2;
        finger(1).tap(x, y);
        tick(2);
        // The list is compared whole, so the tap must also have deselected the tile of the case
        // before.
        EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{c.address}));
    }
    // The rows are the grid's children, six tiles each.
    lv_obj_t* column = find({"tiles"});
    ASSERT_EQ(lv_obj_get_child_count(column), 6u);
    for (uint32_t r = 0; r < 6; ++r) {
        EXPECT_THAT(classesOf(lv_obj_get_child(column, r)), ElementsAre("row"));
        EXPECT_EQ(lv_obj_get_child_count(lv_obj_get_child(column, r)), 6u);
    }
}

TEST_F(TileTest, TheOverlaySwapsInOnTheStepsPageAndEveryTileObjectStaysOtherwise) {
    auto& steps = controller().getStepController();
    const auto before = findAll({"tiles", "tile"});
    // Flag clear: no page change touches the grid.
    for (Ui::Page page : {Ui::Page::Steps, Ui::Page::Reverb, Ui::Page::Davuvuva, Ui::Page::Global}) {
        controller().selectPage(page);
        tick(2);
        // Compares the object pointers, not just their number, so a grid rebuilt with 36 new tiles
        // is not taken for the old one.
        EXPECT_EQ(findAll({"tiles", "tile"}), before);
    }
    {
        Reactive::Deferrer scope;
        steps.toggleOverlay();
    }
    tick(2);
    ASSERT_TRUE(steps.isOverlayOpen());
    EXPECT_EQ(findAll({"tiles", "tile"}).size(), 36u) << "the overlay shows only on the Steps page";
    // The flag is already set, so the page change alone brings in the overlay.
    controller().selectPage(Ui::Page::Steps);
    tick(2);
    EXPECT_EQ(find({"tiles", "tile"}), nullptr);
    EXPECT_NE(find({"tiles", "dynamics-overlay"}), nullptr);
    // Nothing clears the flag here: leaving the Steps page is enough to get the tiles back.
    controller().selectPage(Ui::Page::Reverb);
    tick(2);
    EXPECT_EQ(find({"tiles", "dynamics-overlay"}), nullptr);
    EXPECT_EQ(findAll({"tiles", "tile"}).size(), 36u);
}

TEST_F(TileTest, EveryBuildSharesOneFreshCounterAmongItsTiles) {
    // A finger held on tile 0 makes a touch on tile 35 a multi-selection step.
    auto& held = finger(1);
    held.press(centreOf(tileAt(0)).x, centreOf(tileAt(0)).y);
    tick(2);
    finger(2).tap(centreOf(tileAt(35)).x, centreOf(tileAt(35)).y);
    tick(2);
    // Tile 35 joined tile 0 instead of replacing it, because finger 1 was still down; the latest
    // comes first.
    EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{35, 0}));
    // A rebuild while the finger is held: the new grid counts nothing, so the next touch selects
    // alone.
    {
        Reactive::Deferrer scope;
        controller().getStepController().toggleOverlay();
    }
    // Both page changes are needed, as the flag alone changes nothing off the Steps page. Going in
    // removes the tiles, coming out builds new ones.
    controller().selectPage(Ui::Page::Steps);
    tick(2);
    controller().selectPage(Ui::Page::Reverb);
    tick(2);
    // Finger 1 is still down. Had its count carried over, 20 would have joined the earlier
    // selection.
    finger(3).tap(centreOf(tileAt(20)).x, centreOf(tileAt(20)).y);
    tick(2);
    EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{20}));
    held.release();
    tick(2);
}

TEST_F(TileTest, ALibraryBeatDroppedOnTheGridLoadsOnlyAStoredPosition) {
    // Two stored beats, told apart by their tempo.
    auto& beats = controller().getBeatsController();
    // The order of saving sets the positions: 0 holds 100 and 1 holds 140.
    for (float tempo : {100.0f, 140.0f}) {
        Reactive::Deferrer scope;
        graph->getCoreApi()->setParameter(Core::GlobalParameterId::Tempo, tempo);
        beats.saveCurrentBeat();
    }
    ASSERT_EQ(graph->getBeatLibrary()->size(), 2u);
    auto tempo = [&] {
        return std::get<float>(graph->getCoreApi()->getParameter(Core::GlobalParameterId::Tempo));
    };
    auto setTempo = [&](float value) {
        Reactive::Deferrer scope;
        graph->getCoreApi()->setParameter(Core::GlobalParameterId::Tempo, value);
    };
    struct Case {
        const char* payload;
        float tempo;  // after the drop, from 120
    };
    // Neither beat has tempo 120, so reading 120 after a drop means that nothing was loaded. With
    // two beats stored, 2 is the first position past the end; "[0]" is refused although the number
    // inside it is valid.
    const Case cases[] = {
        {.payload = "0", .tempo = 100.0f},      {.payload = "1", .tempo = 140.0f},
        {.payload = "2", .tempo = 120.0f},      {.payload = "-1", .tempo = 120.0f},
        {.payload = R"("x")", .tempo = 120.0f}, {.payload = "3.5", .tempo = 120.0f},
        {.payload = "null", .tempo = 120.0f},   {.payload = "[0]", .tempo = 120.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        setTempo(120.0f);
        // dragFrom deletes its source, so each case needs a new one.
        dragFrom(beatSource(nlohmann::json::parse(c.payload)), centreOf(tileAt(14)));
        EXPECT_FLOAT_EQ(tempo(), c.tempo);
    }
    // Between the tiles, on the grid's own background.
    setTempo(120.0f);
    lv_area_t first;
    lv_obj_get_coords(find({"tiles", "tile-cell"}), &first);
    // Three pixels right of the first cell's edge and 20 below its top, which is in the gap before
    // the next cell.
    dragFrom(beatSource(nlohmann::json(1)), {first.x2 + 3, first.y1 + 20});
    EXPECT_FLOAT_EQ(tempo(), 140.0f);
    // Elsewhere on the screen the grid takes nothing.
    setTempo(120.0f);
    dragFrom(beatSource(nlohmann::json(1)), {200, 300});
    EXPECT_FLOAT_EQ(tempo(), 120.0f);
    // Nor while the overlay covers it.
    {
        Reactive::Deferrer scope;
        controller().getStepController().toggleOverlay();
    }
    controller().selectPage(Ui::Page::Steps);
    tick(2);
    // There is no tile to aim at now, so the drop goes to the centre of the container. Position 0
    // is valid and would have set the tempo to 100.
    dragFrom(beatSource(nlohmann::json(0)), centreOf(find({"tiles"})));
    EXPECT_FLOAT_EQ(tempo(), 120.0f);
}
