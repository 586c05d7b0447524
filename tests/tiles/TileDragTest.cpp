/*
 * Drags tiles and other payloads over the grid with simulated fingers and checks what each drop
 * leaves behind. The setup gives tiles 0, 1, 3, 7 and 12 a sample and keeps the paths, so a test
 * can ask which original sample a tile holds after a move, a copy or a refused drop. A tile drag
 * goes press, small moves, hover, release, with main loop ticks in between; the move controller
 * has a current drag while the finger is over a tile and none once it leaves the grid. Payload
 * drags start from a temporary box instead.
 */
#include "TileFixture.h"

#include "ui/controller/TileMoveController.h"

#include <gmock/gmock.h>

#include <map>

using testing::ElementsAre;

class TileDragTest : public TileTest {
protected:
    void SetUp() override {
        TileTest::SetUp();
        controller().selectPage(Ui::Page::Reverb);
        for (uint32_t t : {0u, 1u, 3u, 7u, 12u}) {
            samples[t] = graph->makeSample(4800 + t);
            set(t, T::Sample, Core::SampleSource{samples[t]});
        }
        tick(2);
    }
    lv_point_t at(uint32_t tile) const { return centreOf(tileAt(tile)); }
    Core::SampleSource sampleOf(uint32_t tile) const {
        return std::get<Core::SampleSource>(
            graph->getCoreApi()->getParameter(Core::Address(tile), T::Sample));
    }
    // `original` is the tile the sample was set on in the setup, not where it is now: holds(4, 1)
    // asks whether tile 4 has what began on tile 1. It must be one of the five setup tiles, since
    // the map's at() throws for others.
    bool holds(uint32_t tile, uint32_t original) const {
        return sampleOf(tile) == Core::SampleSource{samples.at(original)};
    }
    // A default-constructed source stands for no sample.
    bool empty(uint32_t tile) const { return sampleOf(tile) == Core::SampleSource{}; }
    // Presses on a tile and moves far enough to start the drag.
    void grab(LvTest::Finger& f, uint32_t tile) {
        // Two diagonal steps of 15 pixels, each with its own tick, so the main loop sees the
        // finger travel. The finger stays down: the caller moves it on and releases it.
        f.press(at(tile).x, at(tile).y);
        tick();
        f.move(at(tile).x + 15, at(tile).y + 15);
        tick();
        f.move(at(tile).x + 30, at(tile).y + 30);
        tick();
    }
    void moveTo(LvTest::Finger& f, lv_point_t p) {
        f.move(p.x, p.y);
        tick(2);
    }
    Ui::TileMoveController& moves() { return controller().getTileMoveController(); }
    // Keeps the controller's order, which the tests compare; the list is empty when there is no
    // current drag.
    std::vector<uint32_t> dragged() {
        std::vector<uint32_t> tiles;
        if (const auto& drag = moves().getDrag()) {
            for (const Core::Address& a : drag->draggedTiles) {
                tiles.push_back(a.index());
            }
        }
        return tiles;
    }
    lv_obj_t* previewOf(uint32_t tile) const { return inTile(tile, {"drop-preview"}); }
    static int opacityOf(lv_obj_t* object) { return lv_obj_get_style_bg_opa(object, LV_PART_MAIN); }

    std::map<uint32_t, std::filesystem::path> samples;
};

TEST_F(TileDragTest, TheGrabbedTileLeadsTheRestInSelectionOrderAndTheImageShowsFive) {
    select({3, 7, 12});
    tick(2);
    auto& f = finger(1);
    grab(f, 7);
    moveTo(f, at(20));
    // Selecting 3, 7, 12 reads back as 12, 7, 3; putting the grabbed 7 in front leaves 7, 12, 3.
    EXPECT_THAT(dragged(), ElementsAre(7, 12, 3)) << "grabbed first, then most recent first";
    lv_obj_t* image = Compose::DragDropContext::get().dragWidget();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(findAllBelow(image, {"drag-proxy-tile-frame"}).size(), 3u);
    f.release();
    tick(3);

    select({0, 1, 3, 7, 12, 20, 21, 22});
    tick(2);
    grab(f, 0);
    moveTo(f, at(30));
    EXPECT_EQ(dragged().size(), 8u);
    image = Compose::DragDropContext::get().dragWidget();
    ASSERT_NE(image, nullptr);
    const auto frames = findAllBelow(image, {"drag-proxy-tile-frame"});
    // All eight tiles are dragged, but the image stops at five frames, stepped by 0, 10, 20, 30
    // and 40 pixels in both directions.
    ASSERT_EQ(frames.size(), 5u);
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(lv_obj_get_x(frames[size_t(k)]), 10 * k);
        EXPECT_EQ(lv_obj_get_y(frames[size_t(k)]), 10 * k);
        EXPECT_EQ(findAllBelow(frames[size_t(k)], {"drop-preview"}).size(), 0u);
    }
    ASSERT_TRUE(png("tile-drag"));
    // Let go off the grid: nothing moves.
    moveTo(f, {200, 300});
    f.release();
    tick(3);
    EXPECT_TRUE(holds(0, 0));
    EXPECT_EQ(Compose::DragDropContext::get().dragWidget(), nullptr);
}

TEST_F(TileDragTest, TheDropMovesOrCopiesAndOnItselfDoesNothing) {
    // Released on itself: the drag hovered elsewhere first.
    select({1});
    tick(2);
    auto& f = finger(1);
    grab(f, 1);
    moveTo(f, at(2));
    moveTo(f, at(1));
    f.release();
    tick(3);
    EXPECT_TRUE(holds(1, 1));
    EXPECT_TRUE(empty(2));

    // Lifted before the release of the dragging finger: a move.
    grab(f, 1);
    // The second finger rests on tile 33, away from the drag. While it is down the drag keeps its
    // sources; lifting it first turns the drop into a move, so its state at the release counts,
    // not the one during the hover.
    auto& second = finger(2);
    second.press(at(33).x, at(33).y);
    tick();
    moveTo(f, at(4));
    EXPECT_EQ(moves().getDrag()->keepSources, Ui::TileMoveController::KeepSources::Yes);
    second.release();
    tick();
    f.release();
    tick(3);
    EXPECT_TRUE(empty(1));
    EXPECT_TRUE(holds(4, 1));

    // Still held at the release: a copy.
    grab(f, 4);
    second.press(at(33).x, at(33).y);
    tick();
    moveTo(f, at(5));
    f.release();
    tick(3);
    // Lifted only after the drop has arrived, or this would be a move like the one above.
    second.release();
    tick();
    EXPECT_TRUE(holds(4, 1));
    EXPECT_TRUE(holds(5, 1));
    EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{5}));
}

TEST_F(TileDragTest, ThePreviewFollowsTheFingerOverTheTiles) {
    select({0});
    tick(2);
    auto& f = finger(1);
    grab(f, 0);
    moveTo(f, at(2));
    // Tile 2 got no sample in the setup. 153 of 255 is 60 percent opacity; the blocked tile below
    // has 140, about 55 percent.
    EXPECT_EQ(opacityOf(previewOf(2)), 153) << "free";
    EXPECT_EQ(opacityOf(previewOf(0)), 0);
    moveTo(f, at(3));
    EXPECT_EQ(opacityOf(previewOf(2)), 0);
    EXPECT_EQ(opacityOf(previewOf(3)), 140) << "blocked: 3 holds a sample";
    ASSERT_TRUE(png("tile-drag-blocked"));
    moveTo(f, {200, 300});
    EXPECT_EQ(opacityOf(previewOf(3)), 0);
    EXPECT_FALSE(moves().getDrag().has_value());
    f.release();
    tick(3);
}

TEST_F(TileDragTest, ARecordingDroppedOnATileBecomesItsSample) {
    dragFrom(dragSource("recording", "/data/recordings/take 1.flac"), at(9));
    EXPECT_EQ(sampleOf(9), Core::SampleSource{std::filesystem::path("/data/recordings/take 1.flac")});
    EXPECT_TRUE(holds(0, 0));
}

TEST_F(TileDragTest, PayloadsThatNameNoTilesChangeNothing) {
    struct Case {
        const char* type;
        const char* payload;
        bool moves;  // tile 0 to tile 4
    };
    // The valid payload comes last because the grid is not reset between cases: once tile 0 has
    // moved to tile 4, the checks for a refused drop could no longer hold. 99 and -1 lie outside
    // the 36 tiles.
    const Case cases[] = {
        {.type = "tile", .payload = "{}", .moves = false},
        {.type = "tile", .payload = "[]", .moves = false},
        {.type = "tile", .payload = R"(["a"])", .moves = false},
        {.type = "tile", .payload = "[99]", .moves = false},
        {.type = "tile", .payload = "[-1]", .moves = false},
        {.type = "tile", .payload = "[null]", .moves = false},
        {.type = "tile", .payload = "null", .moves = false},
        {.type = "recording", .payload = "5", .moves = false},
        {.type = "tile", .payload = "[0]", .moves = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.payload);
        dragFrom(dragSource(c.type, nlohmann::json::parse(c.payload)), at(4));
        EXPECT_FALSE(moves().getDrag().has_value());
        EXPECT_EQ(holds(4, 0), c.moves);
        EXPECT_EQ(empty(0), c.moves);
        EXPECT_TRUE(holds(1, 1));
    }
}
