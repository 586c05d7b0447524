/*
 * Checks that the on-screen navigation mirrors the board's page buttons and follows the selected
 * page. Button pushes go through the fixture, other page changes directly through the controller,
 * and the widgets are read back after ticks. The helpers in the middle turn a page group or a tab
 * into one line of text, so that the table test can compare the whole grid and tab bar at once for
 * every page. The first two tests check the position classes and the elapsed time text without a
 * screen.
 */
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
    // 64 and 87 are the ends of the range with positions, and 63 and 88 lie just outside it. 79 is
    // inside and still has none.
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
    // The last second before minutes and seconds roll over into the hours field.
    EXPECT_EQ(Ui::Detail::elapsedTimeText(minutes(59) + seconds(59)), "00:59:59");
    EXPECT_EQ(Ui::Detail::elapsedTimeText(hours(1)), "01:00:00");
    // Hours are padded to two digits but not limited to them: 100 hours take three digits and do
    // not wrap into days.
    EXPECT_EQ(Ui::Detail::elapsedTimeText(hours(100)), "100:00:00");
}

TEST_F(ScreenTest, TheNavigationMirrorsTheBoardAndFollowsItsButtons) {
    const auto groups = findAll({"navigation", "page-group"});
    // A grid of three by three, listed row by row: index 0 is the top left, 2 the top right and 4
    // the centre.
    ASSERT_EQ(groups.size(), 9u);
    EXPECT_THAT(classesOf(groups[2]), ElementsAre("page-group"))
        << "the board has no button at the top right";
    // The placeholder holds its place in the grid, so that the groups after it keep theirs.
    EXPECT_EQ(lv_obj_get_child_count(groups[2]), 0u);
    EXPECT_THAT(classesOf(groups[0]), ElementsAre("page-group", "Left_NorthWest"));
    EXPECT_THAT(textsBelow(groups[0]), ElementsAre("GLOBAL", "BEATS"));
    EXPECT_THAT(textsBelow(groups[4]), ElementsAre("PATTERN"));

    // Kept to compare addresses after two page changes: the same objects mean that the grid was
    // not rebuilt.
    lv_obj_t* tiles = find({"tiles"});
    lv_obj_t* firstTile = find({"tiles", "tile"});
    // Button 65 stands for two pages. The first push selects Reverb, and the next one, with Reverb
    // showing, moves on to Delay.
    pushButton(65);
    EXPECT_EQ(controller().getSelectedPage(), Ui::Page::Reverb);
    auto tabs = findAll({"tab-bar", "tab"});
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_THAT(classesOf(tabs[0]), ElementsAre("tab", "active", "left"));
    EXPECT_THAT(classesOf(tabs[1]), ElementsAre("tab", "inactive", "right"));
    EXPECT_THAT(textsBelow(tabs[0]), ElementsAre("REVERB"));
    // The fill carries the colour class only while one of the group's pages is selected, so
    // finding it proves that the indicator is lit.
    ASSERT_NE(find({"Left_North", "indicator", "background-color-yellow"}), nullptr)
        << "65's indicator fills";
    EXPECT_TRUE(png("navigation-reverb"));

    pushButton(65);
    EXPECT_EQ(controller().getSelectedPage(), Ui::Page::Delay);
    // Fetched again, because the earlier list was taken before the page changed.
    tabs = findAll({"tab-bar", "tab"});
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_THAT(classesOf(tabs[0]), ElementsAre("tab", "inactive", "left"));
    EXPECT_THAT(classesOf(tabs[1]), ElementsAre("tab", "active", "right"));
    EXPECT_EQ(find({"tiles"}), tiles) << "a page change leaves the tile grid alone";
    EXPECT_EQ(find({"tiles", "tile"}), firstTile);

    // Lets outstanding drawing finish before the record is cleared; otherwise it would be counted
    // against the second selection of the same page.
    tick(2);
    clearFlushed();
    controller().selectPage(Ui::Page::Delay);
    tick(2);
    EXPECT_TRUE(flushed().empty()) << "re-selecting the page draws nothing";

    // The navigation and the tabs only show.
    finger(1).tap(centreOf(find({"navigation", "Left_Center"})).x,
                  centreOf(find({"navigation", "Left_Center"})).y);
    // This is the inactive Reverb tab: if tabs reacted to touch, the tap would leave Delay.
    finger(2).tap(centreOf(tabs[0]).x, centreOf(tabs[0]).y);
    tick(2);
    EXPECT_EQ(controller().getSelectedPage(), Ui::Page::Delay);
}

namespace {

// "<colour> on|off" of an indicator.
std::string indicatorText(lv_obj_t* indicator) {
    // The colour is taken from the second class of the indicator, and at() throws if there is
    // none, so an unexpected structure fails loudly.
    const std::string border = classesOf(indicator).at(1);
    const std::string fill = classesOf(lv_obj_get_child(indicator, 0)).at(1);
    const std::string colour = border.substr(std::string("border-color-").size());
    // With "border-color-yellow" outside, a child of class "background-color-yellow" gives "yellow
    // on"; any other fill class gives "yellow off".
    return colour + (fill == "background-color-" + colour ? " on" : " off");
}

// A page group as "<position class>: [<indicator>] LABEL | LABEL"; the placeholder as "-".
std::string describeGroup(lv_obj_t* group) {
    const auto classes = classesOf(group);
    // A real group has a position class besides "page-group"; one class alone marks the
    // placeholder. Children under it give a text that matches no expected cell.
    if (classes.size() == 1) {
        return lv_obj_get_child_count(group) == 0 ? "-" : "placeholder with children";
    }
    // Relies on the child order: indicator first, then the box of labels.
    std::string text = classes.at(1) + ": [" + indicatorText(lv_obj_get_child(group, 0)) + "]";
    lv_obj_t* labels = lv_obj_get_child(group, 1);
    for (uint32_t i = 0; i < lv_obj_get_child_count(labels); ++i) {
        lv_obj_t* child = lv_obj_get_child(labels, int32_t(i));
        const auto kind = classesOf(child);
        // Each part brings its own leading space, so label, separator, label becomes " REVERB |
        // DELAY".
        text += kind.at(0) == "page-separator" ? " |" : " " + TestSupport::textOf(child);
    }
    return text;
}

// A tab as "<classes> <TITLE> [<indicator>]" in the order of its children.
std::string describeTab(lv_obj_t* tab) {
    std::string text;
    // The classes come in their stored order, so a tab whose classes are swapped gives a different
    // text.
    for (const auto& name : classesOf(tab)) {
        text += (text.empty() ? "" : " ") + name;
    }
    for (uint32_t i = 0; i < lv_obj_get_child_count(tab); ++i) {
        lv_obj_t* child = lv_obj_get_child(tab, int32_t(i));
        // Keeping the order of the children shows on which side the indicator is: before the title
        // in a left tab, after it in a right one.
        text += classesOf(child).at(0) == "indicator" ? " [" + indicatorText(child) + "]"
                                                      : " " + TestSupport::textOf(child);
    }
    return text;
}

}  // namespace

TEST_F(ScreenTest, TheNavigationGridAndTheTabBarFollowEveryPage) {
    using Ui::Page;
    // One page, the texts of its two tabs, and the position class of the one group that must be
    // lit.
    struct Row {
        Page page;
        std::vector<std::string> tabs;
        const char* filledGroup;
    };
    const std::vector<Row> rows = {
        {Page::Global,
         {"tab active left [white on] GLOBAL", "tab inactive right BEATS [white off]"},
         "Left_NorthWest"},
        {Page::Beats,
         {"tab inactive left [white off] GLOBAL", "tab active right BEATS [white on]"},
         "Left_NorthWest"},
        {Page::Reverb,
         {"tab active left [yellow on] REVERB", "tab inactive right DELAY [yellow off]"},
         "Left_North"},
        {Page::Delay,
         {"tab inactive left [yellow off] REVERB", "tab active right DELAY [yellow on]"},
         "Left_North"},
        {Page::Channel,
         {"tab active left [orange on] CHANNEL", "tab inactive right ENVELOPE [orange off]"},
         "Left_West"},
        {Page::Envelope,
         {"tab inactive left [orange off] CHANNEL", "tab active right ENVELOPE [orange on]"},
         "Left_West"},
        {Page::Pattern, {"tab active left [green on] PATTERN", "tab inactive"}, "Left_Center"},
        {Page::Steps, {"tab active left [lightblue on] STEPS", "tab inactive"}, "Left_East"},
        {Page::Distortion,
         {"tab active left [blue on] DISTORTION", "tab inactive right FILTER [blue off]"},
         "Left_South"},
        {Page::Filter,
         {"tab inactive left [blue off] DISTORTION", "tab active right FILTER [blue on]"},
         "Left_South"},
        {Page::Davuvuva, {"tab active left [magenta on] DAVUVUVA", "tab inactive"}, "Left_SouthWest"},
        {Page::Recorder, {"tab active left [red on] RECORDER", "tab inactive"}, "Left_SouthEast"},
    };
    // The grid row by row, with every indicator empty; the selected page's group is filled.
    const std::vector<std::string> grid = {
        "Left_NorthWest: [white off] GLOBAL | BEATS",
        "Left_North: [yellow off] REVERB | DELAY",
        "-",
        "Left_West: [orange off] CHANNEL | ENVELOPE",
        "Left_Center: [green off] PATTERN",
        "Left_East: [lightblue off] STEPS",
        "Left_SouthWest: [magenta off] DAVUVUVA",
        "Left_South: [blue off] DISTORTION | FILTER",
        "Left_SouthEast: [red off] RECORDER",
    };
    // Pages are visited in one running screen, so each row also checks that the group lit by the
    // row before has gone out.
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.page));
        controller().selectPage(row.page);
        tick(2);
        // A group with a single page still has a second tab, without title or indicator, which
        // reads "tab inactive".
        std::vector<std::string> tabs;
        for (uint32_t i = 0, n = lv_obj_get_child_count(find({"tab-bar"})); i < n; ++i) {
            tabs.push_back(describeTab(lv_obj_get_child(find({"tab-bar"}), int32_t(i))));
        }
        EXPECT_EQ(tabs, row.tabs);
        // A fresh copy for each row, so that the cell lit for one page is empty again for the
        // next.
        std::vector<std::string> expected = grid;
        for (std::string& cell : expected) {
            // The colon matters: "Left_North" alone would also match "Left_NorthWest", and two
            // cells would be lit.
            if (cell.starts_with(std::string(row.filledGroup) + ":")) {
                // " off]" is five characters long, so "[yellow off]" becomes "[yellow on]" and the
                // labels behind it stay as they are.
                cell.replace(cell.find(" off]"), 5, " on]");
            }
        }
        std::vector<std::string> cells;
        for (lv_obj_t* group : findAll({"navigation", "page-group"})) {
            cells.push_back(describeGroup(group));
        }
        // Compares all nine cells, so a group that is lit by mistake fails as well as one that
        // stays dark.
        EXPECT_EQ(cells, expected);
    }
}
