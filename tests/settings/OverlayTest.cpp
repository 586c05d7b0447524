/*
 * Checks how the settings overlay opens, switches tabs and closes, by touches on the test screen.
 * The controller's open flag and the overlay follow each other: setting the flag shows or removes
 * the overlay, and the close button has to clear the flag. Objects are found by paths of class
 * names, and choosing another tab replaces the page, so pointers into the old page must not be
 * used after that.
 */
#include "SettingsScreen.h"

#include "ui/controller/Controller.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using TestSupport::classesOf;
using TestSupport::textsBelow;

namespace SettingsTest {

namespace {

class Overlay : public SettingsScreen {};

std::vector<std::vector<std::string>> tabClasses(const std::vector<lv_obj_t*>& tabs) {
    std::vector<std::vector<std::string>> classes;
    for (lv_obj_t* tab : tabs) {
        classes.push_back(classesOf(tab));
    }
    return classes;
}

}  // namespace

TEST_F(Overlay, OpensOnMainAndEveryOpeningStartsThereAgain) {
    open();
    ASSERT_TRUE(isOpen());
    const auto tabs = findAll({"settings-overlay", "tabs", "tab"});
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_THAT(tabClasses(tabs),
                ElementsAre(ElementsAre("tab", "selected"), ElementsAre("tab", "unselected"),
                            ElementsAre("tab", "unselected")));
    EXPECT_THAT(textsBelow(get({"settings-overlay", "tabs"})), ElementsAre("MAIN", "COLORS", "MANUAL"));
    EXPECT_NE(find({"settings-overlay", "page", "columns"}), nullptr);
    EXPECT_TRUE(png("settings-main"));

    tap(tabs[1]);
    // Looked up afresh instead of read from `tabs`, so the check holds whether or not the tap
    // rebuilt the tabs.
    EXPECT_THAT(classesOf(findAll({"settings-overlay", "tabs", "tab"})[1]), ElementsAre("tab", "selected"));
    EXPECT_EQ(find({"settings-overlay", "columns"}), nullptr) << "only the chosen page lives";
    EXPECT_NE(find({"settings-overlay", "page", "colors-page"}), nullptr);

    tap(get({"settings-overlay", "close-button"}));
    EXPECT_FALSE(isOpen());
    // The flag has to fall with the overlay, because open() below works by setting this same flag
    // to true.
    EXPECT_FALSE(controller().getSettingsOpen().get());
    open();
    EXPECT_THAT(classesOf(findAll({"settings-overlay", "tabs", "tab"})[0]), ElementsAre("tab", "selected"));
    EXPECT_NE(find({"settings-overlay", "columns"}), nullptr);
}

TEST_F(Overlay, TheSelectedTabAgainRebuildsNothingAndTheManualTabShowsTheManual) {
    open();
    lv_obj_t* page = get({"settings-overlay", "columns"});
    lv_obj_t* mainTab = findAll({"settings-overlay", "tab"})[0];
    tap(mainTab);
    // The unchanged addresses show that the page and the tab are still the objects from before the
    // tap.
    EXPECT_EQ(find({"settings-overlay", "columns"}), page);
    EXPECT_EQ(findAll({"settings-overlay", "tab"})[0], mainTab);
    tap(findAll({"settings-overlay", "tab"})[2]);
    EXPECT_NE(find({"settings-overlay", "page", "manual-page", "content"}), nullptr);
}

TEST_F(Overlay, TheBackdropAndEmptyPanelPartsKeepItOpenAndTheGlyphCloses) {
    open();
    finger(3).tap(4, 4);  // the backdrop in the corner of the screen
    tick(2);
    EXPECT_TRUE(isOpen());
    lv_obj_t* tabBar = get({"settings-overlay", "tab-bar"});
    lv_area_t bar;
    lv_obj_get_coords(tabBar, &bar);
    // The middle of the bar is empty only while the tabs end to its left; more or wider tabs could
    // slide under this point.
    finger(4).tap((bar.x1 + bar.x2) / 2, (bar.y1 + bar.y2) / 2);  // between the tabs and the close button
    tick(2);
    EXPECT_TRUE(isOpen());

    lv_obj_t* glyph = get({"settings-overlay", "close-button", "icon"});
    EXPECT_EQ(TestSupport::textOf(glyph), "\xEF\x80\x8D");
    // LVGL passes over objects that are not clickable when it looks for the one touched, so the
    // button behind the glyph gets the press.
    EXPECT_FALSE(lv_obj_has_flag(glyph, LV_OBJ_FLAG_CLICKABLE));
    tap(glyph);
    EXPECT_FALSE(isOpen());
}

TEST_F(Overlay, ClosingFromElsewhereRemovesItAtOnce) {
    open();
    controller().getSettingsOpen().set(false);
    // A single tick has to do here, where open() and close() run two.
    tick(1);
    EXPECT_FALSE(isOpen());
}

}  // namespace SettingsTest

namespace SettingsTest {

TEST_F(Overlay, PicturesOfTheColoursAndTheManual) {
    open();
    tap(findAll({"settings-overlay", "tab"})[1]);
    EXPECT_TRUE(png("settings-colors"));
    tap(findAll({"settings-overlay", "tab"})[2]);
    EXPECT_TRUE(png("settings-manual-start"));
}

}  // namespace SettingsTest
