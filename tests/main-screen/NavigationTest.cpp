#include "support/screen/ScreenFixture.h"

#include "core/Api.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/screen/Navigation.h"
#include "ui/touch-ui/screen/Tilebar.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using TestSupport::classesOf;
using TestSupport::ScreenTest;
using TestSupport::textsBelow;

TEST(Navigation, PositionClassesNameTheButtonsPlaceOnTheBoard) {
    const std::vector<std::pair<unsigned, const char*>> rows = {
        {64, "Left_NorthWest"},  {75, "Center_Center"}, {79, "none"},
        {87, "Right_SouthEast"}, {63, "none"},          {88, "none"}};
    for (const auto& [button, name] : rows) {
        EXPECT_EQ(Ui::softButtonPositionClass(Ui::button(button)), name) << button;
    }
}

TEST(TopBar, ElapsedTimeCountsHoursWithoutWrapping) {
    using namespace std::chrono;
    EXPECT_EQ(Ui::Detail::elapsedTimeText(seconds(5)), "00:00:05");
    EXPECT_EQ(Ui::Detail::elapsedTimeText(minutes(59) + seconds(59)), "00:59:59");
    EXPECT_EQ(Ui::Detail::elapsedTimeText(hours(1)), "01:00:00");
    EXPECT_EQ(Ui::Detail::elapsedTimeText(hours(100)), "100:00:00");
}

TEST_F(ScreenTest, TheNavigationMirrorsTheBoardAndFollowsItsButtons) {
    const auto groups = findAll({"navigation", "page-group"});
    ASSERT_EQ(groups.size(), 9u);
    EXPECT_THAT(classesOf(groups[2]), ElementsAre("page-group"))
        << "the board has no button at the top right";
    EXPECT_EQ(lv_obj_get_child_count(groups[2]), 0u);
    EXPECT_THAT(classesOf(groups[0]), ElementsAre("page-group", "Left_NorthWest"));
    EXPECT_THAT(textsBelow(groups[0]), ElementsAre("GLOBAL", "BEATS"));
    EXPECT_THAT(textsBelow(groups[4]), ElementsAre("PATTERN"));

    lv_obj_t* tiles = find({"tiles"});
    lv_obj_t* firstTile = find({"tiles", "tile"});
    pushButton(65);
    EXPECT_EQ(controller().getSelectedPage(), Ui::Page::Reverb);
    auto tabs = findAll({"tab-bar", "tab"});
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_THAT(classesOf(tabs[0]), ElementsAre("tab", "active", "left"));
    EXPECT_THAT(classesOf(tabs[1]), ElementsAre("tab", "inactive", "right"));
    EXPECT_THAT(textsBelow(tabs[0]), ElementsAre("REVERB"));
    ASSERT_NE(find({"Left_North", "indicator", "background-color-yellow"}), nullptr)
        << "65's indicator fills";
    EXPECT_TRUE(png("navigation-reverb"));

    pushButton(65);
    EXPECT_EQ(controller().getSelectedPage(), Ui::Page::Delay);
    tabs = findAll({"tab-bar", "tab"});
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_THAT(classesOf(tabs[0]), ElementsAre("tab", "inactive", "left"));
    EXPECT_THAT(classesOf(tabs[1]), ElementsAre("tab", "active", "right"));
    EXPECT_EQ(find({"tiles"}), tiles) << "a page change leaves the tile grid alone";
    EXPECT_EQ(find({"tiles", "tile"}), firstTile);

    tick(2);
    clearFlushed();
    controller().selectPage(Ui::Page::Delay);
    tick(2);
    EXPECT_TRUE(flushed().empty()) << "re-selecting the page draws nothing";

    // The navigation and the tabs only show.
    finger(1).tap(centreOf(find({"navigation", "Left_Center"})).x,
                  centreOf(find({"navigation", "Left_Center"})).y);
    finger(2).tap(centreOf(tabs[0]).x, centreOf(tabs[0]).y);
    tick(2);
    EXPECT_EQ(controller().getSelectedPage(), Ui::Page::Delay);
}
