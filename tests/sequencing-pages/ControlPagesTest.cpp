// The pattern and performance pages: labelled pictures of the board's controls on those pages.
#include "PageSupport.h"

#include "core/Api.h"
#include "ui/controller/Controller.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using namespace SequencingPages;
using TestSupport::classesOf;
using TestSupport::textsBelow;
using Snapshot = Core::Api::Interface::SnapshotType;

namespace {

// Adds what both pages need to the shared screen test: checks of the common knob block, a lookup
// from button number to cell, and lists of objects to compare before and after an action.
class ControlPages : public TestSupport::ScreenTest {
protected:
    // The two ticks come before any lookup, so callers can search for the page's objects as soon
    // as this returns.
    void show(Ui::Page page) {
        controller().selectPage(page);
        tick(2);
    }

    // The knob block's rows with the knob names in each, checked against the page's table.
    void expectKnobRows(lv_obj_t* block, const char* arrangement) {
        EXPECT_THAT(classesOf(block), ElementsAre("knobs", arrangement));
        EXPECT_THAT(childClasses(block),
                    ElementsAre(ElementsAre("row", "first"), ElementsAre("row", "second"),
                                ElementsAre("row", "third"), ElementsAre("row", "fourth")));
        // Knob numbers by row, from top to bottom. Both pages share this table and differ only in
        // the arrangement class, so a changed order has to be changed for both.
        const std::vector<std::vector<unsigned>> knobs = {{0, 6}, {1, 5}, {3}, {2, 4}};
        const auto rows = childrenOf(block);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto cells = childrenOf(rows[r]);
            // The sizes must agree before the loop indexes the table. A failure leaves only this
            // helper, not the test that called it.
            ASSERT_EQ(cells.size(), knobs[r].size()) << "row " << r;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                EXPECT_THAT(classesOf(cells[i]), ElementsAre("labeled-knob"));
                EXPECT_EQ(nameOf(cells[i], true), controller().getLabel(Ui::knob(knobs[r][i])))
                    << "knob " << knobs[r][i];
            }
        }
    }

    std::string buttonName(lv_obj_t* cell) { return nameOf(cell, false); }

    // The performance page's cell of a soft button, by its place in the rows.
    lv_obj_t* cellOf(unsigned softButton) {
        if (softButton <= 81) {
            return lv_obj_get_child(find({"davuvuva-page", "mute-store"}), int32_t(softButton - 80 + 1));
        }
        if (softButton <= 84) {
            return lv_obj_get_child(find({"davuvuva-page", "slots"}), int32_t(softButton - 82));
        }
        return lv_obj_get_child(find({"davuvuva-page", "snapshot"}), int32_t(softButton - 85));
    }

    // A button counts as lit when the background of its face is not fully transparent. A cell
    // without a face adds a failure besides returning false, so an EXPECT_FALSE(lit(...)) cannot
    // pass merely because the face is missing.
    bool lit(unsigned softButton) {
        std::vector<lv_obj_t*> objects;
        collectTree(cellOf(softButton), objects);
        for (lv_obj_t* object : objects) {
            const auto classes = classesOf(object);
            if (std::find(classes.begin(), classes.end(), "button-content") != classes.end()) {
                return lv_obj_get_style_bg_opa(object, 0) > LV_OPA_TRANSP;
            }
        }
        ADD_FAILURE() << "no face for " << softButton;
        return false;
    }

    std::vector<lv_obj_t*> tree(const char* pageClass) {
        std::vector<lv_obj_t*> objects;
        collectTree(find({pageClass}), objects);
        return objects;
    }

    // The page's containers, which must survive every board action.
    std::vector<lv_obj_t*> containers(const char* pageClass) {
        std::vector<lv_obj_t*> found;
        for (const char* name : {"knobs", "row", "footer", "side-buttons", "button-section",
                                 "davuvuva-controls", "labeled-knob", "labeled-button"}) {
            for (lv_obj_t* object : findAll({pageClass, name})) {
                found.push_back(object);
            }
        }
        found.insert(found.begin(), find({pageClass}));
        return found;
    }

    // Every object gets a finger number of its own, counting from 10, so no tap continues an
    // earlier one. The ticks at the end let the touches take effect before the caller checks for
    // changes.
    void tapEverything(const char* pageClass) {
        int id = 10;
        lv_area_t page;
        lv_obj_get_coords(find({pageClass}), &page);
        for (lv_obj_t* object : tree(pageClass)) {
            // A heading's lines reach past the page, clipped; their middle may lie on the tiles.
            const lv_point_t c = centreOf(object);
            // Both edges belong to an LVGL area, so a centre exactly on x2 or y2 is still tapped.
            if (c.x < page.x1 || c.x > page.x2 || c.y < page.y1 || c.y > page.y2) {
                continue;
            }
            finger(id++).tap(c.x, c.y);
        }
        tick(2);
    }

    Core::Api::Interface& api() { return *graph->getCoreApi(); }
    bool muted(unsigned tile) {
        // Reads the value from the core rather than from the page, so a wrong picture cannot hide
        // a changed state. std::get throws if the parameter does not hold a bool.
        return std::get<bool>(api().getParameter(Core::Address(tile), Core::TileParameterId::Mute));
    }
};

}  // namespace

TEST_F(ControlPages, ThePatternPageLabelsItsKnobsAndFourButtons) {
    show(Ui::Page::Pattern);
    lv_obj_t* page = find({"pattern-page"});
    ASSERT_NE(page, nullptr);
    // The structure is asserted, not merely expected, because the lookups by child index below
    // rely on it.
    ASSERT_THAT(childClasses(page), ElementsAre(ElementsAre("knobs", "butterfly"), ElementsAre("footer")));
    expectKnobRows(lv_obj_get_child(page, 0), "butterfly");
    // The other knob names are compared with the controller's labels, which would also agree if
    // both were wrong; this literal text pins one of them down.
    EXPECT_EQ(nameOf(find({"pattern-page", "first", "labeled-knob"}), true), "Pattern\nGlobal");

    lv_obj_t* footer = lv_obj_get_child(page, 1);
    ASSERT_THAT(childClasses(footer), ElementsAre(ElementsAre("side-buttons")));
    lv_obj_t* side = lv_obj_get_child(footer, 0);
    ASSERT_THAT(childClasses(side),
                ElementsAre(ElementsAre("labeled-button"), ElementsAre("button-section", "steps-section")));
    EXPECT_EQ(buttonName(lv_obj_get_child(side, 0)), "Tap\nRecording");
    lv_obj_t* steps = lv_obj_get_child(side, 1);
    ASSERT_THAT(childClasses(steps), ElementsAre(ElementsAre("section-title"), ElementsAre("row")));
    EXPECT_THAT(textsBelow(lv_obj_get_child(steps, 0)), ElementsAre("STEPS"));
    std::vector<std::string> names;
    for (lv_obj_t* cell : childrenOf(lv_obj_get_child(steps, 1))) {
        names.push_back(buttonName(cell));
    }
    EXPECT_THAT(names, ElementsAre("Random", "Set All", "Clear All"));
    // The four are the recording button and the three of the steps section.
    EXPECT_EQ(findAll({"pattern-page", "labeled-button"}).size(), 4u) << "no faces for 81 to 84";
    EXPECT_TRUE(findAll({"pattern-page", "labeled-button", "value"}).empty()) << "no value lines";
    EXPECT_TRUE(png("pattern-page"));
}

TEST_F(ControlPages, ThePerformancePageShowsMuteAndSnapshotButtonsInBoardOrder) {
    show(Ui::Page::Davuvuva);
    lv_obj_t* page = find({"davuvuva-page"});
    ASSERT_NE(page, nullptr);
    ASSERT_THAT(childClasses(page),
                ElementsAre(ElementsAre("knobs", "t-layout"), ElementsAre("davuvuva-controls")));
    expectKnobRows(lv_obj_get_child(page, 0), "t-layout");
    // The totals over the whole page, seven knobs and the buttons 80 to 87, rule out extra cells
    // outside the rows checked below.
    EXPECT_EQ(findAll({"davuvuva-page", "labeled-knob"}).size(), 7u);
    EXPECT_EQ(findAll({"davuvuva-page", "labeled-button"}).size(), 8u);
    EXPECT_TRUE(findAll({"davuvuva-page", "labeled-button", "value"}).empty());

    lv_obj_t* controls = lv_obj_get_child(page, 1);
    ASSERT_THAT(childClasses(controls),
                ElementsAre(ElementsAre("row", "mute-store"), ElementsAre("section-title"),
                            ElementsAre("row", "slots"), ElementsAre("section-title"),
                            ElementsAre("row", "snapshot")));
    EXPECT_THAT(textsBelow(lv_obj_get_child(controls, 1)), ElementsAre("Mute"));
    EXPECT_THAT(textsBelow(lv_obj_get_child(controls, 3)), ElementsAre("Snapshot"));
    lv_obj_t* store = lv_obj_get_child(controls, 0);
    ASSERT_THAT(childClasses(store), ElementsAre(ElementsAre("spacer"), ElementsAre("labeled-button"),
                                                 ElementsAre("labeled-button")));
    EXPECT_EQ(lv_obj_get_child_count(lv_obj_get_child(store, 0)), 0u) << "the spacer stays empty";
    const std::vector<std::pair<lv_obj_t*, std::vector<unsigned>>> rows = {
        {store, {80, 81}},
        {lv_obj_get_child(controls, 2), {82, 83, 84}},
        {lv_obj_get_child(controls, 4), {85, 86, 87}}};
    for (const auto& [row, buttons] : rows) {
        auto cells = childrenOf(row);
        if (row == store) {
            // The spacer is dropped so that the remaining cells line up with buttons 80 and 81.
            cells.erase(cells.begin());
        }
        ASSERT_EQ(cells.size(), buttons.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(buttonName(cells[i]), controller().getLabel(Ui::button(buttons[i]))) << buttons[i];
        }
    }
}

TEST_F(ControlPages, TheBoardWorksTheSnapshotsAndMutesThePageShows) {
    show(Ui::Page::Davuvuva);
    // Holding Enable lights the whole snapshot row; releasing puts it out.
    pressButton(86);
    tick();
    EXPECT_TRUE(lit(85));
    EXPECT_TRUE(lit(86));
    EXPECT_TRUE(lit(87));
    releaseButton(86);
    tick();
    EXPECT_FALSE(lit(85));
    EXPECT_FALSE(lit(86));
    EXPECT_FALSE(lit(87));

    // Enable was released above, so these two pushes come without it and full slot 0 must stay
    // empty.
    pushButton(85);
    pushButton(87);
    EXPECT_FALSE(api().isSnapshotSlotFilled(Snapshot::Full, 0)) << "Save without Enable stores nothing";

    // Save held, then slot 2 (button 83): the mutes go into mute slot 1.
    {
        // The inner block ends the Deferrer's life before the next button is pressed.
        Reactive::Deferrer scope;
        api().setParameter(Core::Address(3), Core::TileParameterId::Mute, true);
    }
    // Button 80 has to stay down while the slot is pushed; the same slot button pushed alone
    // recalls instead. The slot index is the button number less 82, so 83 fills slot 1.
    pressButton(80);
    tick();
    EXPECT_TRUE(lit(80));
    pushButton(83);
    releaseButton(80);
    tick();
    EXPECT_TRUE(api().isSnapshotSlotFilled(Snapshot::Mute, 1));
    EXPECT_TRUE(lit(83)) << "a filled slot stays lit";
    EXPECT_FALSE(lit(80));
    EXPECT_FALSE(lit(84));
    // Button 84 is slot 2, still empty. Tile 3 is muted at this point, so a recall of blank mutes
    // would show as an unmuted tile.
    pushButton(84);
    EXPECT_TRUE(muted(3)) << "an empty slot recalls nothing";
    EXPECT_TRUE(png("davuvuva-page-filled-mute-slot"));

    {
        Reactive::Deferrer scope;
        // Tile 35 is the last of the 36. With tile 3 still muted, button 81 has to clear mutes at
        // both ends of the range, and the loop checks that no tile is left out.
        api().setParameter(Core::Address(35), Core::TileParameterId::Mute, true);
    }
    pushButton(81);
    for (unsigned t = 0; t < 36; ++t) {
        EXPECT_FALSE(muted(t)) << t;
    }
    EXPECT_FALSE(lit(81));
}

TEST_F(ControlPages, TouchesChangeNothingAndBoardActionsRebuildNoContainer) {
    struct Case {
        Ui::Page page;
        const char* pageClass;
    };
    for (const Case& c :
         {Case{Ui::Page::Pattern, "pattern-page"}, Case{Ui::Page::Davuvuva, "davuvuva-page"}}) {
        SCOPED_TRACE(c.pageClass);
        show(c.page);
        for (lv_obj_t* object : tree(c.pageClass)) {
            // The comparison matches plain objects only; labels and other widgets have classes of
            // their own and are not checked here.
            if (lv_obj_get_class(object) == &lv_obj_class) {
                EXPECT_FALSE(lv_obj_has_flag(object, LV_OBJ_FLAG_CLICKABLE)) << "a clickable container";
            }
        }
        // Taken before the taps and compared after the knob and button actions, so the list covers
        // both kinds of input.
        const std::vector<lv_obj_t*> before = containers(c.pageClass);
        tapEverything(c.pageClass);
        EXPECT_EQ(controller().getSelectedPage(), c.page);
        // No tile was muted and no slot filled beforehand, so any effect of a tap on a mute, save
        // or slot button would show here.
        for (unsigned t = 0; t < 36; ++t) {
            EXPECT_FALSE(muted(t));
        }
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_FALSE(api().isSnapshotSlotFilled(Snapshot::Mute, slot));
            EXPECT_FALSE(api().isSnapshotSlotFilled(Snapshot::Full, slot));
        }
        // Each knob is turned one step with a tick after it, so the page gets the chance to react
        // to every change separately.
        for (unsigned k = 0; k < 7; ++k) {
            turnKnob(k, 1);
            tick();
        }
        pushButton(86);
        EXPECT_EQ(containers(c.pageClass), before) << "the same objects";
    }
    // A fresh showing builds a fresh tree of the same shape.
    const std::size_t objects = tree("davuvuva-page").size();
    show(Ui::Page::Global);
    show(Ui::Page::Davuvuva);
    EXPECT_EQ(tree("davuvuva-page").size(), objects);
}
