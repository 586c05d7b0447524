// Touches on the tile grid: selection, prelisten requests, the Davuvuva mute rule and the tiles a
// drag carries.
#include "ControllerFixture.h"

#include <vector>

namespace ControllerTest {
namespace {
// Each test touches tiles through the controller and then checks two separate effects: the
// selection, and the request to prelisten a tile.
class TileTouch : public ControllerFixture {
protected:
    // The most recently selected tile comes first, so the comparisons below check the order too.
    std::vector<std::uint32_t> selected() {
        std::vector<std::uint32_t> tiles;
        for (const Core::Address a : core().getSelectedTiles())
            tiles.push_back(a.index());
        return tiles;
    }

    // The tile the last prelisten request names; nothing when none names a tile.
    std::optional<std::uint32_t> prelistenedTile() {
        const auto request = get<Core::PrelistenRequest>(G::PrelistenRequest);
        if (const auto* a = std::get_if<Core::Address>(&request.second))
            return a->index();
        return std::nullopt;
    }

    // Overwrites the request with one that names no tile. Without this a request left by an
    // earlier touch could pass for the result of the next one.
    void forgetPrelisten() { set(G::PrelistenRequest, Core::PrelistenRequest{{}, std::monostate{}}); }
};

// A plain touch on a tile outside the selection replaces the selection, while one inside it leaves
// members and order alone. Both ask for a prelisten of the touched tile.
TEST_F(TileTouch, APlainTouchSelectsAnUnselectedTileAloneAndKeepsASelectionItBelongsTo) {
    selectTiles({3, 4, 5});
    controller->onTileTouched(tile(9), false);
    EXPECT_EQ(selected(), (std::vector<std::uint32_t>{9}));
    EXPECT_EQ(prelistenedTile(), 9u);

    selectTiles({3, 4, 5});
    forgetPrelisten();
    controller->onTileTouched(tile(4), false);
    EXPECT_EQ(selected(), (std::vector<std::uint32_t>{3, 4, 5}));
    EXPECT_EQ(prelistenedTile(), 4u);
}

// The touched tile becomes the most recent one, unless it already is: then it leaves, provided
// another tile remains. The touch requests a prelisten in each case, even when the tile has just
// been deselected.
TEST_F(TileTouch, MultiTouchEditsTheSelection) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> before;
        std::uint32_t touched;
        std::vector<std::uint32_t> after;
    };
    const Case cases[] = {
        {"the most recent of two leaves", {5, 2}, 5, {2}},
        {"the only one stays", {5}, 5, {5}},
        {"an older one becomes the most recent", {5, 2, 9}, 9, {9, 5, 2}},
        {"an unselected one joins as the most recent", {5, 2}, 7, {7, 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            Reactive::Deferrer scope;
            // Clears the selection left by the previous row, so that each row starts from exactly
            // its own tiles.
            for (std::uint32_t t = 0; t < 36; ++t)
                core().loadParameter(tile(t), T::Selected, Core::ParameterValue{0UL});
            // The parameter holds the rank of a tile: 0 is unselected and the highest number is
            // the most recent. For {5, 2, 9} tile 5 gets 3, tile 2 gets 2 and tile 9 gets 1.
            unsigned long order = c.before.size();
            for (std::uint32_t t : c.before)
                core().loadParameter(tile(t), T::Selected, Core::ParameterValue{order--});
        }
        controller->onTileTouched(tile(c.touched), true);
        EXPECT_EQ(selected(), c.after);
        EXPECT_EQ(prelistenedTile(), c.touched);
    }
}

// The grid has 36 tiles, and a multi touch must not select the last one that is left. The touch on
// tile 35 is refused outright: the count stays at 35 and the tile keeps rank 0.
TEST_F(TileTouch, MultiTouchGrowsASelectionTo35TilesButNot36) {
    {
        Reactive::Deferrer scope;
        for (std::uint32_t t = 0; t < 34; ++t)
            core().setParameter(tile(t), T::Selected, 1UL);
    }
    ASSERT_EQ(core().getSelectedTiles().size(), 34u);
    controller->onTileTouched(tile(34), true);
    EXPECT_EQ(core().getSelectedTiles().size(), 35u);
    controller->onTileTouched(tile(35), true);
    EXPECT_EQ(core().getSelectedTiles().size(), 35u);
    EXPECT_EQ(get<unsigned long>(35, T::Selected), 0u);
}

// On this page the multi touch flag makes no difference. A plain touch toggles the mute once, and
// the two multi touches toggle it twice and so cancel out. The loop checks this from both starting
// states.
TEST_F(TileTouch, OnDavuvuvaTouchesToggleTheMuteAndNothingElse) {
    selectTiles({3, 4});
    click(69);
    ASSERT_EQ(controller->getSelectedPage(), Page::Davuvuva);
    // Makes sure that the final check sees requests from the touches below and not from the setup.
    forgetPrelisten();
    for (const bool muted : {true, false}) {
        controller->onTileTouched(tile(7), false);
        EXPECT_EQ(get<bool>(7, T::Mute), muted);
        controller->onTileTouched(tile(7), true);
        controller->onTileTouched(tile(7), true);
        EXPECT_EQ(get<bool>(7, T::Mute), muted);
    }
    EXPECT_EQ(selected(), (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(prelistenedTile(), std::nullopt);
}

// Button 69 has two uses. Held during a touch it toggles the mute and its release keeps the
// current page; clicked without a touch it opens the mute page. The last click shows that the hold
// leaves nothing behind.
TEST_F(TileTouch, HoldingButton69OnStepsMakesATouchAMuteToggleAndTheReleaseKeepsSteps) {
    selectPage(Page::Steps);
    press(69);
    controller->onTileTouched(tile(2), false);
    EXPECT_TRUE(get<bool>(2, T::Mute));
    // Tile 0 is the selection at the start, so the touch on tile 2 did not select anything.
    EXPECT_EQ(selected(), (std::vector<std::uint32_t>{0}));
    release(69);
    EXPECT_EQ(controller->getSelectedPage(), Page::Steps);
    click(69);
    EXPECT_EQ(controller->getSelectedPage(), Page::Davuvuva);
}

// The touched tile moves to the front and the others keep their order: {5, 2, 9} touched at 9
// gives {9, 5, 2}.
TEST_F(TileTouch, ADragCarriesTheTouchedTileFirst) {
    selectTiles({5, 2, 9});
    const auto indices = [](const std::vector<Core::Address>& tiles) {
        std::vector<std::uint32_t> out;
        for (const Core::Address a : tiles)
            out.push_back(a.index());
        return out;
    };
    EXPECT_EQ(indices(controller->getTilesForDrag(tile(9))), (std::vector<std::uint32_t>{9, 5, 2}));
    EXPECT_EQ(indices(controller->getTilesForDrag(tile(5))), (std::vector<std::uint32_t>{5, 2, 9}));
    // Tile 30 is not selected and is not added: the selection is returned in its own order.
    EXPECT_EQ(indices(controller->getTilesForDrag(tile(30))), (std::vector<std::uint32_t>{5, 2, 9}));
    selectPage(Page::Davuvuva);
    // On the mute page the selection plays no part, so the touched tile is carried alone although
    // 5 and 2 are still selected.
    EXPECT_EQ(indices(controller->getTilesForDrag(tile(9))), (std::vector<std::uint32_t>{9}));
}
}  // namespace
}  // namespace ControllerTest
