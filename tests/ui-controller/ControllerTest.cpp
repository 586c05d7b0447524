// What the UI controller gives the browser: the selected-tiles latch and its first tile.
#include "BrowserFixture.h"

namespace BrowserTest {
using ControllerTiles = BrowserFixture;

TEST_F(ControllerTiles, TheSelectedTilesLatchNotifiesOnlyWhenTheListChanges) {
    int runs = 0;
    std::vector<Core::Address> seen;
    Reactive::Computations watcher;
    watcher.add([&] {
        seen = controller->getSelectedTiles();
        ++runs;
    });
    EXPECT_EQ(seen, std::vector<Core::Address>{Core::Address(0)});
    EXPECT_EQ(controller->getFirstSelectedTile(), Core::Address(0));

    selectTiles({9, 2});
    EXPECT_EQ(seen, (std::vector<Core::Address>{Core::Address(9), Core::Address(2)}));
    EXPECT_EQ(controller->getFirstSelectedTile(), Core::Address(9));
    EXPECT_EQ(runs, 2);

    selectTiles({9, 2});  // the same list again
    core().setParameter(Core::Address(4), Core::TileParameterId::Gain, Core::ParameterValue{3.f});
    EXPECT_EQ(runs, 2);
}
}  // namespace BrowserTest
