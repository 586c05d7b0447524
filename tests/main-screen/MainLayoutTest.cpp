/*
 * Renders the main screen through the fixture and checks its structure by class names, texts,
 * sizes and pictures. The tests go from the frame around the layout to the view of each page and
 * the global toolbox, shown where a page has no view of its own. Changes made through the
 * controller appear after ticks, so a tick comes between a change and the lookups that depend on
 * it. The last test needs no screen: it applies a small sheet to a style and checks the order of
 * the classes.
 */
#include "support/screen/ScreenFixture.h"

#include "support/TempDir.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/screen/GlobalToolbox.h"
#include "ui/touch-ui/screen/MainLayout.h"
#include "ui/touch-ui/screen/Navigation.h"
#include "ui/touch-ui/screen/PagesArea.h"
#include "ui/touch-ui/screen/TabBar.h"

#include <compose/style/StyleSheetLoader.h>
#include <gmock/gmock.h>

#include <fstream>

using testing::ElementsAre;
using TestSupport::classesOf;
using TestSupport::ScreenTest;
using TestSupport::textsBelow;

TEST_F(ScreenTest, TheTreeIsTheThemedLayoutOfExactlyTheScreenSize) {
    // Builds the screen at 720 lines, so the size checks cannot pass on 800.
    buildScreen(1280, 720);
    lv_obj_t* root = lv_display_get_screen_active(disp);
    // Three levels are expected: the active screen, a frame as its one child, and the layout as
    // the frame's one child. The outer two carry no classes.
    ASSERT_EQ(lv_obj_get_child_count(root), 1u);
    lv_obj_t* frame = lv_obj_get_child(root, 0);
    ASSERT_EQ(lv_obj_get_child_count(frame), 1u) << "no positioned reference images";
    lv_obj_t* layout = lv_obj_get_child(frame, 0);
    EXPECT_TRUE(classesOf(root).empty());
    EXPECT_TRUE(classesOf(frame).empty());
    EXPECT_EQ(lv_obj_get_width(frame), 1280);
    EXPECT_EQ(lv_obj_get_height(frame), 720);
    EXPECT_EQ(lv_obj_get_width(layout), 1280);
    EXPECT_EQ(lv_obj_get_height(layout), 720);
    EXPECT_FALSE(lv_obj_has_flag(root, LV_OBJ_FLAG_SCROLLABLE));
    EXPECT_FALSE(lv_obj_has_flag(frame, LV_OBJ_FLAG_SCROLLABLE));
    EXPECT_THAT(classesOf(lv_obj_get_child(layout, 0)), ElementsAre("left-column"));
    EXPECT_THAT(classesOf(lv_obj_get_child(layout, 1)), ElementsAre("right-column"));
    // The last pixel of the picture, as columns run from 0 to 1279 and rows from 0 to 719.
    EXPECT_EQ(pixel(1279, 719), 0x000000u);
    // The row's style has the classes of every size and of its own: the shipped sheets give the
    // tile gap to every size and the header height to 1280 x 800 only.
    const auto* style = BaseWidget(layout).getData<Compose::Style>("Style");
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->getVariable("tile-gap"), 6);
    EXPECT_THROW(style->getVariable("header-height"), std::invalid_argument);
    ASSERT_TRUE(png("layout-1280x720"));
}

TEST_F(ScreenTest, EveryPageShowsTheTabBarAndItsViewAndHasAPicture) {
    // Indexed by page number, so the order has to follow the page enum, and a new page needs an
    // entry here before the loop reaches it.
    const std::vector<const char*> classes = {
        "global-page",  "beats-page",    "reverb-page",     "delay-page",  "sample-page",   "envelope-page",
        "pattern-page", "dynamics-page", "distortion-page", "filter-page", "davuvuva-page", "recording-page"};
    for (int page = 0; page < Ui::c_numPages; ++page) {
        SCOPED_TRACE(classes[page]);
        controller().selectPage(Ui::Page(page));
        tick(2);
        lv_obj_t* area = find({"toolboxes", "page"});
        ASSERT_NE(area, nullptr);
        // Exactly two children, tab bar first: a view left over from the page before would make it
        // three.
        ASSERT_EQ(lv_obj_get_child_count(area), 2u);
        EXPECT_THAT(classesOf(lv_obj_get_child(area, 0)), ElementsAre("tab-bar"));
        EXPECT_THAT(classesOf(lv_obj_get_child(area, 1)), ElementsAre(classes[page]));
        EXPECT_TRUE(Ui::hasPage(Ui::Page(page)));
        EXPECT_TRUE(png(std::string("page-") + classes[page]));
    }
    // The pages are numbered 0 to 11, so 12 is the first number without a view and 255 is far
    // beyond.
    EXPECT_FALSE(Ui::hasPage(Ui::Page(12)));
    EXPECT_FALSE(Ui::hasPage(Ui::Page(255)));
}

TEST_F(ScreenTest, APageWithoutAViewShowsTheGlobalToolboxWhoseOpenButtonOpensTheSettings) {
    // A number past the last page selects no view, which brings up the toolbox.
    controller().selectPage(Ui::Page(12));
    tick(2);
    lv_obj_t* toolbox = find({"toolboxes", "toolbox"});
    ASSERT_NE(toolbox, nullptr);
    EXPECT_THAT(classesOf(toolbox), ElementsAre("toolbox", "global"));
    EXPECT_THAT(textsBelow(find({"global", "title"})), ElementsAre("GLOBAL"));
    const auto groups = findAll({"global", "group-label"});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(TestSupport::textOf(groups[0]), "Tempo");
    EXPECT_EQ(TestSupport::textOf(groups[1]), "Settings");
    EXPECT_THAT(textsBelow(find({"global", "settings-button"})), ElementsAre("Open"));
    const auto knobRows = findAll({"global", "knobs", "row"});
    // Seven knobs in rows of four and three, and three buttons below them.
    ASSERT_EQ(knobRows.size(), 2u);
    EXPECT_EQ(lv_obj_get_child_count(knobRows[0]), 4u);
    EXPECT_EQ(lv_obj_get_child_count(knobRows[1]), 3u);
    EXPECT_EQ(lv_obj_get_child_count(find({"global", "tempo-buttons", "row"})), 3u);
    EXPECT_TRUE(png("global-toolbox"));

    lv_obj_t* column = find({"toolboxes"});
    // Counted before the tap, so that the second child found afterwards must be the settings
    // overlay.
    ASSERT_EQ(lv_obj_get_child_count(column), 1u);
    const lv_point_t open = centreOf(find({"global", "settings-button"}));
    finger(1).tap(open.x, open.y);
    tick(2);
    EXPECT_TRUE(controller().getSettingsOpen().get());
    // Looked up again, since the earlier pointer dates from before the settings opened.
    column = find({"toolboxes"});
    ASSERT_EQ(lv_obj_get_child_count(column), 2u) << "the overlay comes after the toolbox";
    EXPECT_THAT(classesOf(lv_obj_get_child(column, 0)), ElementsAre("toolbox", "global"));
    EXPECT_TRUE(png("global-toolbox-settings-open"));
}

TEST_F(ScreenTest, TheGlobalToolboxShowsTheKnobsAsOnTheBoard) {
    // On the filter page every knob has its own name, and each cell shows the name of its knob.
    controller().selectPage(Ui::Page::Filter);
    tick();
    // The filter page shows its own view in place of the toolbox, so one is built by hand on the
    // top layer.
    Compose::Column host(lv_display_get_layer_top(disp));
    Ui::GlobalToolbox(host, graph.get());
    tick(2);
    // One list of texts per cell, as a cell may show more than the name; the matchers below
    // therefore ask only that the name is among them.
    const auto cellNames = [](lv_obj_t* row) {
        std::vector<std::vector<std::string>> cells;
        for (uint32_t i = 0; i < lv_obj_get_child_count(row); ++i) {
            cells.push_back(textsBelow(lv_obj_get_child(row, int32_t(i))));
        }
        return cells;
    };
    const auto hasName = [](const std::string& name) { return testing::Contains(name); };
    const auto knobRows = findAll({"global", "knobs", "row"});
    ASSERT_EQ(knobRows.size(), 2u);
    const auto label = [this](unsigned k) { return controller().getLabel(Ui::knob(k)); };
    // Without names on this page the comparison below would say nothing about which knob is where.
    ASSERT_NE(label(0), "");
    // The cells do not run in number order: the upper row holds knobs 0, 1, 5 and 6, the lower one
    // 2, 3 and 4.
    EXPECT_THAT(cellNames(knobRows[0]),
                ElementsAre(hasName(label(0)), hasName(label(1)), hasName(label(5)), hasName(label(6))));
    EXPECT_THAT(cellNames(knobRows[1]), ElementsAre(hasName(label(2)), hasName(label(3)), hasName(label(4))));
}

TEST_F(ScreenTest, TheGlobalToolboxsButtonsAreTheBoardsButtons82To84) {
    // The Steps page names all three, so each cell shows which board button it is.
    controller().selectPage(Ui::Page::Steps);
    tick();
    Compose::Column host(lv_display_get_layer_top(disp));
    Ui::GlobalToolbox(host, graph.get());
    tick(2);
    lv_obj_t* row = find({"global", "tempo-buttons", "row"});
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(lv_obj_get_child_count(row), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        // Cell 0 belongs to button 82 and cell 2 to button 84, so the name in a cell tells whether
        // the three are in order.
        const std::string name = controller().getLabel(Ui::button(82 + i));
        // An empty name would not tell the buttons apart, so it stops the test.
        ASSERT_NE(name, "");
        EXPECT_THAT(textsBelow(lv_obj_get_child(row, int32_t(i))), testing::Contains(name)) << 82 + i;
    }
}

TEST(ThemedStyle, AppliesTheThemeThenEveryResolutionThenItsOwnInThisOrder) {
    TestSupport::TempDir dir;
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // it is loaded. Three rules set "applied", and the one used last wins. The nested rules count
    // only if their outer class was applied earlier, which makes the order visible.
    std::ofstream(dir / "sheet.yaml") << R"(
.root:
  .theme-dark:
    applied: theme-dark
    .screen-resolution-all:
      after-theme: true
      .screen-resolution-1280x720:
        after-all: true
  .screen-resolution-all:
    applied: screen-resolution-all
  .screen-resolution-1280x720:
    applied: screen-resolution-1280x720
  .screen-resolution-1280x800:
    other-size: true
)";
    Compose::StyleSheets sheets = Compose::loadStyleSheetsFromFiles({dir / "sheet.yaml"});
    ASSERT_FALSE(sheets.empty());
    Compose::Style root;
    for (const auto& sheet : sheets) {
        // The scope holds plain pointers into the loaded sheets, so those have to outlive the
        // style.
        root.lookupScope.push_back(sheet.get());
    }
    Compose::Detail::applyStyleClasses(root, "root");
    // Returns a new style and leaves the one passed in unchanged, as the last check shows.
    const Compose::Style themed = Ui::themedStyle(root, 1280, 720);
    EXPECT_EQ(themed.getVariable("applied"), "screen-resolution-1280x720");
    // Found only if the class for every resolution is applied after the theme, because its rule
    // sits inside the theme's.
    EXPECT_EQ(themed.getVariable("after-theme"), true);
    // Needs all three steps in order: theme, every resolution, then 1280x720. Any other order
    // misses the innermost rule.
    EXPECT_EQ(themed.getVariable("after-all"), true);
    EXPECT_THROW(themed.getVariable("other-size"), std::invalid_argument);
    EXPECT_THROW(root.getVariable("applied"), std::invalid_argument) << "the root style stays as it was";
}
