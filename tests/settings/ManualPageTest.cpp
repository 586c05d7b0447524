/*
 * Drives the manual tab of the settings overlay with simulated touches and checks what it builds:
 * class names, texts, sizes and positions of the LVGL objects, and the navigation state of the
 * manual controller. A screen test first opens the overlay on its third tab, then uses the start
 * document or writes Markdown to a temporary file and follows a link to it. Objects are looked up
 * after the document is shown, since they belong to the page built for it. The size arithmetic for
 * pictures is tested on its own, without a screen.
 */
#include "SettingsScreen.h"

#include "ui/controller/Controller.h"
#include "ui/controller/manual/ManualController.h"
#include "ui/touch-ui/settings/SettingsPages.h"

#include <gmock/gmock.h>

#include <fstream>

using testing::ElementsAre;
using TestSupport::classesOf;
using TestSupport::textsBelow;

namespace SettingsTest {

namespace {

class ManualPage : public SettingsScreen {
protected:
    void openManual() {
        open();
        // The tabs stand in the order MAIN, COLORS, MANUAL, so index 2 is the manual. The index is
        // not checked, so the overlay must already be built here.
        tap(findAll({"settings-overlay", "tab"})[2]);
    }
    Ui::ManualController& manual() { return controller().getManualController(); }
    lv_obj_t* page() { return get({"settings-overlay", "manual-page"}); }
    std::vector<std::vector<std::string>> childClasses(lv_obj_t* object) {
        std::vector<std::vector<std::string>> classes;
        for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
            classes.push_back(classesOf(lv_obj_get_child(object, i)));
        }
        return classes;
    }
    // Shows a document of its own (as a link to it does).
    void show(const std::string& markdown) {
        // The counter gives each document of a test its own name, doc1.md, then doc2.md, so a
        // later call does not overwrite a file the history may still point to.
        const std::filesystem::path file = scratch / ("doc" + std::to_string(++m_documents) + ".md");
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before the link to it is followed.
        std::ofstream(file) << markdown;
        manual().followLink({file, ""});
        tick(2);
    }

private:
    int m_documents = 0;
};

}  // namespace

TEST_F(ManualPage, ALinkAddsTheBackRowAndOneTouchOnItsChevronGoesBackOnce) {
    openManual();
    EXPECT_THAT(childClasses(page()), ElementsAre(ElementsAre("content")));
    EXPECT_TRUE(png("settings-manual-start"));

    tap(findAll({"content", "list-item", "link"}).at(1));  // "Playing the steps"
    // The history holds the places to go back to, not the current one: after one link it has one
    // entry while the position is already the new document.
    ASSERT_EQ(manual().getNavigation().history.size(), 1u);
    EXPECT_EQ(manual().getNavigation().getPosition().document.filename(), "steps.md");
    EXPECT_THAT(childClasses(page()), ElementsAre(ElementsAre("back"), ElementsAre("content")));
    EXPECT_THAT(textsBelow(get({"manual-page", "back"})), ElementsAre("\xEF\x81\x93", "BACK"));
    EXPECT_TRUE(png("settings-manual-after-link"));

    // The touch lands on the icon inside the row, so the row has to react to touches on its child
    // as well.
    tap(get({"manual-page", "back", "icon"}));
    EXPECT_TRUE(manual().getNavigation().history.empty());
    EXPECT_THAT(childClasses(page()), ElementsAre(ElementsAre("content")));
}

TEST_F(ManualPage, LevelsAndDepthsBeyondThreeShareTheClassesOfThree) {
    openManual();
    // Both scales are exceeded: the level 5 heading ends up as heading-3, and d, four levels deep,
    // as depth-3 like its parent c. The items come out as siblings in document order, so only the
    // class tells how deep one is nested.
    show("##### Five\n\n- a\n  - b\n    - c\n      - d\n\n---\n");
    std::vector<std::vector<std::string>> classes = childClasses(get({"manual-page", "content"}));
    EXPECT_THAT(classes, ElementsAre(ElementsAre("heading-3"), ElementsAre("list-item", "depth-1"),
                                     ElementsAre("list-item", "depth-2"), ElementsAre("list-item", "depth-3"),
                                     ElementsAre("list-item", "depth-3"), ElementsAre("rule")));
    EXPECT_THAT(textsBelow(findAll({"content", "list-item"})[3]), ElementsAre("\xE2\x80\xA2", "d"));
}

TEST_F(ManualPage, CodeKeepsItsEmptyLinesAndTablesShareTheRowWidth) {
    openManual();
    show("```\na\n\nb\n```\n\n| x | y | z |\n|---|---|---|\n| 1 | 2 | 3 |\n");
    lv_obj_t* code = get({"content", "code"});
    EXPECT_THAT(textsBelow(code), ElementsAre("a", "", "b"));
    // The blank line has an object of its own with an empty text; without it, b would move up
    // directly under a.
    EXPECT_EQ(lv_obj_get_child_count(code), 3u);
    const auto rows = findAll({"content", "table-row"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_THAT(classesOf(rows[0]), ElementsAre("table-row", "header"));
    EXPECT_THAT(classesOf(rows[1]), ElementsAre("table-row", "body"));
    // The cells share the row by integer division, so up to two pixels stay over: a row of 200
    // would give cells of 66 and leave 2.
    const int32_t inner = lv_obj_get_style_width(rows[1], LV_PART_MAIN);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lv_obj_get_style_width(lv_obj_get_child(rows[1], i), LV_PART_MAIN), inner / 3);
    }
    EXPECT_THAT(textsBelow(rows[1]), ElementsAre("1", "2", "3"));
}

TEST(ImageDisplaySize, KeepsSmallPicturesAndScalesWideOnesDown) {
    const Ui::ImageFile picture{400, 300, "p.png"};
    struct Case {
        int inner;
        Ui::ImageDisplaySize shown;
    };
    // A picture is never enlarged, so 800 keeps 400 x 300. When scaled, the height is cut to whole
    // pixels: at 333 it is 300 * 333 / 400 = 249.75, shown as 249. A width of zero or less gives
    // an empty size.
    for (const Case& c : {Case{200, {200, 150}}, Case{800, {400, 300}}, Case{333, {333, 249}},
                          Case{0, {0, 0}}, Case{-5, {0, 0}}}) {
        EXPECT_EQ(Ui::imageDisplaySize(c.inner, picture), c.shown) << c.inner;
    }
    // The width fits exactly, yet scaling multiplies before it divides: 3 * 1,000,000,000 is above
    // 2,147,483,647, the largest 32-bit int, so the product needs a wider type.
    const Ui::ImageFile tall{3, 1'000'000'000, "t.svg"};
    EXPECT_EQ(Ui::imageDisplaySize(3, tall).width, 3);
    EXPECT_GT(Ui::imageDisplaySize(3, tall).height, 0) << "no overflow into negative sizes";
}

TEST_F(ManualPage, ThePictureIsShownAtItsSizeAndAPageLinkClosesTheSettings) {
    openManual();
    lv_obj_t* image = get({"content", "image"});
    ASSERT_EQ(lv_obj_get_child_count(image), 1u);
    lv_obj_t* renderer = lv_obj_get_child(image, 0);
    EXPECT_EQ(lv_obj_get_width(renderer), 360);
    EXPECT_EQ(lv_obj_get_height(renderer), 240);

    show("Go to the [Beats page](tavrel:page/Beats).\n\nNothing here.\n");
    const auto paragraphs = findAll({"content", "paragraph"});
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_THAT(classesOf(paragraphs[0]), ElementsAre("paragraph", "link"));
    EXPECT_THAT(classesOf(paragraphs[1]), ElementsAre("paragraph", "plain"));
    tap(paragraphs[1]);
    EXPECT_TRUE(isOpen());
    // Read only after show(), which follows a link itself, so that the comparison below sees the
    // page link alone.
    const size_t history = manual().getNavigation().history.size();
    tap(paragraphs[0]);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(controller().getSelectedPage(), Ui::Page::Beats);
    EXPECT_EQ(manual().getNavigation().history.size(), history) << "a page link leaves the manual's place";
}

TEST_F(ManualPage, AListMarkerStandsOnTheLineOfItsTextsFirstRow) {
    openManual();
    show("1. One\n2. Two, a longer item of the list\n\n- a bullet\n  - and a nested one\n");
    const auto items = findAll({"content", "list-item"});
    ASSERT_EQ(items.size(), 4u);
    for (lv_obj_t* item : items) {
        lv_obj_t* marker = lv_obj_get_child(item, 0);
        const auto lines = findAll({"content", "list-item", "line"});
        lv_obj_t* firstLine = nullptr;
        // The lines of all items are searched, so each one climbs its parents until it meets this
        // item or runs out of them. The first line that meets it is the top row of its text.
        for (lv_obj_t* line : lines) {
            for (lv_obj_t* o = line; o && !firstLine; o = lv_obj_get_parent(o)) {
                firstLine = o == item ? line : nullptr;
            }
            if (firstLine) {
                break;
            }
        }
        ASSERT_NE(firstLine, nullptr);
        SCOPED_TRACE(TestSupport::textOf(firstLine));
        lv_area_t m, l;
        lv_obj_get_coords(marker, &m);
        lv_obj_get_coords(firstLine, &l);
        // Equal top and bottom edges mean the marker has the height of one line, not of the whole
        // item, which matters once a text wraps.
        EXPECT_EQ(m.y1, l.y1) << "the same row";
        EXPECT_EQ(m.y2, l.y2);
        EXPECT_LT(m.x2, l.x1) << "the text starts right of its marker";
    }
}

}  // namespace SettingsTest
