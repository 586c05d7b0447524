// Drag and drop of tiles and group selection against the real core.
#include "ControllerFixture.h"

#include "ui/controller/TileMoveController.h"
#include "ui/controller/TileSelectionController.h"

#include <filesystem>

namespace ControllerTest {
namespace {
using Ui::TileMoveController;
using Keep = TileMoveController::KeepSources;
using Preview = TileMoveController::DropPreview;
using Tiles = std::vector<Core::Address>;

// Keeps the order of the indices, which matters because drop() treats the first tile as the one
// being held.
Tiles tiles(std::initializer_list<std::uint32_t> indices) {
    Tiles out;
    for (const std::uint32_t i : indices)
        out.push_back(tile(i));
    return out;
}

// Lets each test fill tiles, drop a group and then read samples and selection back from the core,
// so what is checked is the resulting state and not what the controller reports about itself.
class TileMove : public ControllerFixture {
protected:
    TileMoveController& mover() { return controller->getTileMoveController(); }

    // Gives the tile a sample and a volume of its own, so its content can be recognised.
    std::filesystem::path fill(std::uint32_t t) {
        // The volume is -(t + 1) dB: tile 0 gets -1 and tile 3 gets -4. The content of a tile can
        // therefore still be traced to its origin after a move.
        const auto sample = graph.makeSample(10);
        set(t, T::Sample, Core::SampleSource{sample});
        set(t, T::Volume, -static_cast<float>(t) - 1.f);
        return sample;
    }

    Core::SampleSource sample(std::uint32_t t) { return get<Core::SampleSource>(t, T::Sample); }
    // Empty means that the tile has no source at all; a live input counts as content.
    bool isEmpty(std::uint32_t t) { return std::holds_alternative<std::monostate>(sample(t)); }

    // Keeps the order in which the core lists the tiles, so comparisons check that order as well
    // as the members.
    std::vector<std::uint32_t> selected() {
        std::vector<std::uint32_t> out;
        for (const Core::Address a : core().getSelectedTiles())
            out.push_back(a.index());
        return out;
    }

    // The first dragged tile is the one held, and the target is where that tile lands; the others
    // keep their distance to it. The list must not be empty, because front() needs an element.
    void drop(const Tiles& dragged, std::uint32_t target, Keep keep) {
        mover().moveTiles(dragged, dragged.front(), tile(target), keep);
    }
};

// A move empties the source and a copy leaves it filled. In both cases the selection goes to the
// tile that received the content.
TEST_F(TileMove, OneTileMovedOrCopiedOntoAnEmptyTile) {
    const auto a = fill(3);
    drop(tiles({3}), 10, Keep::No);
    EXPECT_EQ(sample(10), Core::SampleSource{a});
    // The -4 dB that fill() gave tile 3 shows that the parameters travel along with the sample.
    EXPECT_FLOAT_EQ(get<float>(10, T::Volume), -4.f);
    EXPECT_TRUE(isEmpty(3));
    EXPECT_EQ(selected(), (std::vector<std::uint32_t>{10}));

    drop(tiles({10}), 11, Keep::Yes);
    EXPECT_EQ(sample(10), Core::SampleSource{a});
    EXPECT_EQ(sample(11), Core::SampleSource{a});
    EXPECT_EQ(selected(), (std::vector<std::uint32_t>{11}));
}

// Tiles 0 and 1 shift by one, so tile 1 is both a source and a target. The move must not lose the
// sample of tile 1 when that of tile 0 arrives there. As a copy the same drop is refused, since
// tile 1 would have to hold both.
TEST_F(TileMove, AGroupMovedOntoItselfArrivesIntact) {
    const auto a = fill(0);
    const auto b = fill(1);
    const Tiles group = tiles({0, 1});
    EXPECT_FALSE(mover().findDropTargets(group, tile(0), tile(1), Keep::Yes));  // column 1 keeps its content
    drop(group, 1, Keep::No);
    EXPECT_TRUE(isEmpty(0));
    EXPECT_EQ(sample(1), Core::SampleSource{a});
    EXPECT_EQ(sample(2), Core::SampleSource{b});
    EXPECT_EQ(selected(), (std::vector<std::uint32_t>{2, 1}));
}

// The grid has six columns, so tile 5 ends the first row. Moving 4 and 5 one to the right would
// push the second tile off the row, and then the whole drop is refused and no tile changes.
TEST_F(TileMove, AGroupThatWouldLeaveTheGridIsBlocked) {
    fill(4);
    const auto b = fill(5);
    const Tiles group = tiles({4, 5});
    mover().dragOver(group, tile(4), tile(5), Keep::No);
    EXPECT_EQ(mover().getDropPreview(tile(5)), Preview::Blocked);
    EXPECT_EQ(mover().getDropPreview(tile(6)), Preview::None);  // the next row is not the next column
    EXPECT_EQ(mover().getDropPreview(tile(4)), Preview::None);
    drop(group, 5, Keep::No);
    EXPECT_EQ(sample(5), Core::SampleSource{b});
    EXPECT_FALSE(isEmpty(4));
    mover().dragOver(group, tile(4), tile(3), Keep::No);
    EXPECT_EQ(mover().getDropPreview(tile(3)), Preview::Free);
    // Tile 4 is occupied, but by a tile that is itself moving away, so it counts as free for the
    // one coming from 5.
    EXPECT_EQ(mover().getDropPreview(tile(4)), Preview::Free);
}

// Collects the reasons to refuse a drop: a target with a live input, and addresses that are not on
// the grid of 36 tiles or do not fit the dragged group.
TEST_F(TileMove, OccupiedLiveInputAndForeignAddressesBlock) {
    fill(0);
    set(7, T::Sample, Core::SampleSource{Core::LineInLiveInput{}});
    EXPECT_FALSE(mover().findDropTargets(tiles({0}), tile(0), tile(7), Keep::No));

    // Steps alone do not make a tile occupied.
    setSteps(8, {0, 4});
    EXPECT_TRUE(mover().findDropTargets(tiles({0}), tile(0), tile(8), Keep::No));

    struct Payload {
        const char* what;
        Tiles dragged;
        Core::Address grabbed;
        Core::Address target;
    };
    // In the first row tile 0 alone could move to tile 1, but one bad address among the dragged
    // tiles must refuse the entire drop.
    const Payload payloads[] = {
        {"a dragged tile beyond the grid", tiles({0, 40}), tile(0), tile(1)},
        {"a grabbed tile beyond the grid", tiles({0}), tile(40), tile(1)},
        {"a target beyond the grid", tiles({0}), tile(0), tile(40)},
        {"a target without a tile", tiles({0}), tile(0), Core::Address()},
        {"a grabbed tile that is not dragged", tiles({0}), tile(2), tile(3)},
    };
    for (const Payload& p : payloads) {
        SCOPED_TRACE(p.what);
        mover().dragOver(p.dragged, p.grabbed, p.target, Keep::No);
        // Blocked and None are both accepted here; what matters is that no tile offers itself as a
        // free target.
        for (std::uint32_t t = 0; t < 36; ++t)
            EXPECT_NE(mover().getDropPreview(tile(t)), Preview::Free) << t;
        // The drop is tried even though the preview already refused it, because moveTiles has to
        // check its arguments itself. Tiles 1 and 3 are the valid targets named in the table and
        // must stay empty.
        mover().moveTiles(p.dragged, p.grabbed, p.target, Keep::No);
        EXPECT_FALSE(isEmpty(0));
        for (std::uint32_t t : {1u, 3u})
            EXPECT_TRUE(isEmpty(t));
    }
}

// A drag reports the same tile over and over, and the preview should not be recomputed for each
// report. Adding the computation is run 1, the first dragOver run 2, the changed flag run 3 and
// the first dragLeft run 4.
TEST_F(TileMove, RepeatedDragOverOneTileNotifiesOnlyWhenTheKeepFlagChanges) {
    fill(0);
    int runs = 0;
    Reactive::Computations preview;
    preview.add([&] {
        mover().getDropPreview(tile(1));
        ++runs;
    });
    mover().dragOver(tiles({0}), tile(0), tile(1), Keep::No);
    EXPECT_EQ(runs, 2);
    for (int i = 0; i < 5; ++i)
        mover().dragOver(tiles({0}), tile(0), tile(1), Keep::No);
    EXPECT_EQ(runs, 2);
    mover().dragOver(tiles({0}), tile(0), tile(1), Keep::Yes);
    EXPECT_EQ(runs, 3);
    mover().dragLeft();
    mover().dragLeft();
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(mover().getDropPreview(tile(1)), Preview::None);
}

// Both calls replace the selection with the tiles that match, and both look just at tiles that
// have a sample. When no tile matches, the earlier selection stays, so it never becomes empty
// here.
TEST_F(TileMove, SelectingTilesWithASampleOrAColour) {
    auto& selection = controller->getTileSelectionController();
    selectTiles({20});
    selection.selectAllTilesWithSample();  // none: the last selected tile stays
    EXPECT_EQ(selected(), (std::vector<std::uint32_t>{20}));

    fill(12);
    fill(3);
    set(30, T::Sample, Core::SampleSource{Core::MicrophoneLiveInput{}});
    selection.selectAllTilesWithSample();
    // The highest index comes first, although tile 12 was filled before tile 3 and tile 30 last.
    // The live input on tile 30 counts as a sample.
    EXPECT_EQ(selected(), (std::vector<std::uint32_t>{30, 12, 3}));

    set(12, T::Color, Core::Color::Red);
    set(5, T::Color, Core::Color::Red);  // no sample: ignored
    selection.selectTilesWithColor(Core::Color::Red);
    EXPECT_EQ(selected(), (std::vector<std::uint32_t>{12}));
}
}  // namespace
}  // namespace ControllerTest
