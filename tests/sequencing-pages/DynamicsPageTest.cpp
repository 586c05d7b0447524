// The dynamics page: the knobs choose the step parameter the square shows, the square button opens
// the overlay, whose picture stands in the tile area while the Steps page is shown.
#include "PageSupport.h"

#include "core/Api.h"
#include "ui/controller/Controller.h"
#include "ui/controller/StepController.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/tiles/DynamicsOverlay.h"

#include <reactive/Deferrer.h>

#include <gmock/gmock.h>

using testing::ElementsAre;
using namespace SequencingPages;
using TestSupport::classesOf;
using TestSupport::textsBelow;
using S = Core::StepParameterId;

namespace {

// Packs the main part's border colour as 0xRRGGBB, red in bits 16 to 23, so a test can compare it
// with a plain hex literal such as 0xB0B0B0.
uint32_t borderOf(lv_obj_t* object) {
    const lv_color_t c = lv_obj_get_style_border_color(object, LV_PART_MAIN);
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

// Starts each test on the Steps page, after two ticks. Tests act through taps or the controller,
// then read the controller's state and the object tree. A redraw is shown by the areas flushed
// since the last clearFlushed(), so that call has to come right before the action under test.
class DynamicsPage : public TestSupport::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        controller().selectPage(Ui::Page::Steps);
        tick(2);
    }

    // The centre is read at the moment of the tap, so the object must be laid out and uncovered
    // there. Each tap uses the next finger number.
    void tap(lv_obj_t* object) {
        const lv_point_t c = centreOf(object);
        finger(m_fingers++).tap(c.x, c.y);
        tick(2);
    }

    // The index is the place within the row, not the knob number: ("second", 1) is knob 5.
    lv_obj_t* selectableKnob(const char* row, int index) {
        return lv_obj_get_child(find({"dynamics-page", "knobs", row}), index);
    }

    // True as soon as one flushed area shares a pixel with the object's present place. It can't
    // tell who caused the redraw: a neighbour's repaint that reaches over the object counts too.
    bool flushedOver(lv_obj_t* object) const {
        for (const lv_area_t& area : flushed()) {
            if (overlaps(area, object)) {
                return true;
            }
        }
        return false;
    }

    // The overlay as the tile grid shows it in its place while it is open on this page.
    lv_obj_t* openOverlay() {
        // The tap toggles, so the overlay must be closed when this is called; on an open one it
        // would close it.
        tap(find({"footer", "square-button"}));
        return find({"tiles", "dynamics-overlay", "dynamics-square"});
    }

    // Gives the square a varied picture. All changes are made within one Deferrer scope, which
    // ends on return, before the caller ticks.
    void setSteps() {
        Reactive::Deferrer scope;
        Core::Api::Interface& api = *graph->getCoreApi();
        const Core::Address tile = controller().getFirstSelectedTile();
        // Steps 0, 3, ... 63, 22 in all; the steps between them are left as they are.
        for (unsigned char step = 0; step < 64; step += 3) {
            api.setParameter(tile, step, S::IsSet, true);
            // step % 9 is 0, 3 or 6 here, so the sends cycle through -1, -0.25 and 0.5.
            api.setParameter(tile, step, S::DelaySend, float(step % 9) / 4.0f - 1.0f);
            // 3 and 22 share no factor, so the 22 steps take each of the values 0 to 21 once: step
            // 21 gives 21, step 24 gives 2, step 45 gives 1.
            api.setParameter(tile, step, S::NoteLength, Core::NoteLength(step % 22));
        }
    }

    Ui::StepController& steps() { return controller().getStepController(); }
    int32_t m_fingers = 1;
};

}  // namespace

TEST_F(DynamicsPage, TheTreeHoldsSelectableKnobsTheSquareButtonAndThreeSections) {
    lv_obj_t* page = find({"dynamics-page"});
    ASSERT_NE(page, nullptr);
    // childClasses() looks at direct children in order, with their full class lists, so an added
    // wrapper, a swapped pair or an extra class fails here.
    ASSERT_THAT(childClasses(page), ElementsAre(ElementsAre("knobs", "butterfly"), ElementsAre("footer")));
    // Knob numbers by row, left to right; each of 0 to 6 stands in one place.
    const std::vector<std::pair<const char*, std::vector<unsigned>>> rows = {
        {"first", {0, 6}}, {"second", {1, 5}}, {"third", {3}}, {"fourth", {2, 4}}};
    for (const auto& [row, knobs] : rows) {
        const auto cells = childrenOf(find({"dynamics-page", "knobs", row}));
        // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(cells.size(), knobs.size()) << row;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_THAT(classesOf(cells[i]), ElementsAre("selectable-knob"));
            ASSERT_THAT(childClasses(cells[i]), ElementsAre(ElementsAre("labeled-knob")));
            // With true, nameOf() leaves out the first text, the value line, and joins the rest
            // with line breaks, so a label of two lines still compares equal.
            EXPECT_EQ(nameOf(cells[i], true), controller().getLabel(Ui::knob(knobs[i]))) << knobs[i];
        }
    }
    lv_obj_t* footer = lv_obj_get_child(page, 1);
    ASSERT_THAT(childClasses(footer), ElementsAre(ElementsAre("square-button"), ElementsAre("controls")));
    EXPECT_THAT(childClasses(lv_obj_get_child(footer, 0)), ElementsAre(ElementsAre("square-mini")));
    lv_obj_t* controls = lv_obj_get_child(footer, 1);
    ASSERT_THAT(childClasses(controls), ElementsAre(ElementsAre("button-section", "move-section"),
                                                    ElementsAre("button-section", "selection-section"),
                                                    ElementsAre("button-section", "mirror-section")));
    lv_obj_t* move = lv_obj_get_child(controls, 0);
    ASSERT_THAT(childClasses(move), ElementsAre(ElementsAre("title-row"), ElementsAre("row")));
    EXPECT_THAT(childClasses(lv_obj_get_child(move, 0)),
                ElementsAre(ElementsAre("move-spacer"), ElementsAre("section-title")));
    EXPECT_THAT(childClasses(lv_obj_get_child(move, 1)),
                ElementsAre(ElementsAre("move-spacer"), ElementsAre("labeled-button"),
                            ElementsAre("labeled-button")));
    // The spacers hold nothing, in the title row as in the button row.
    EXPECT_EQ(lv_obj_get_child_count(lv_obj_get_child(lv_obj_get_child(move, 0), 0)), 0u);
    EXPECT_EQ(lv_obj_get_child_count(lv_obj_get_child(lv_obj_get_child(move, 1), 0)), 0u);
    EXPECT_THAT(textsBelow(move), ElementsAre("Move", controller().getLabel(Ui::button(80)),
                                              controller().getLabel(Ui::button(81))));
    EXPECT_THAT(textsBelow(lv_obj_get_child(controls, 1)), ElementsAre("Selection", "Invert", "All", "None"));
    EXPECT_THAT(textsBelow(lv_obj_get_child(controls, 2)), ElementsAre("Mirror", "4", "8", "16"));
    EXPECT_TRUE(findAll({"dynamics-page", "labeled-button", "value"}).empty()) << "no value lines";
}

TEST_F(DynamicsPage, AKnobClickShowsItsStepParameterInTheMiniatureAndTheOverlay) {
    setSteps();
    // Opened by the controller: a tap on the button would leave it focused, and its focus moving to
    // the knob would repaint the button's area whatever the square shows.
    {
        Reactive::Deferrer scope;
        steps().toggleOverlay();
    }
    tick(2);
    lv_obj_t* square = find({"tiles", "dynamics-overlay", "dynamics-square"});
    ASSERT_NE(square, nullptr);
    lv_obj_t* mini = find({"square-button", "square-mini"});
    tick(2);
    // The parameter shown before a knob has been touched; the first tap below relies on it being
    // knob 0's own.
    EXPECT_EQ(steps().getDisplayedParam(), S::DelaySend);

    // Drops what opening the overlay has drawn, which would otherwise count as a redraw caused by
    // the tap.
    clearFlushed();
    tap(selectableKnob("first", 0));
    EXPECT_EQ(steps().getDisplayedParam(), S::DelaySend);
    EXPECT_FALSE(flushedOver(mini)) << "the parameter shown already: no redraw";
    EXPECT_FALSE(flushedOver(square));

    tap(selectableKnob("second", 1));  // knob 5
    EXPECT_EQ(steps().getDisplayedParam(), S::NoteLength);
    EXPECT_TRUE(flushedOver(mini));
    EXPECT_TRUE(flushedOver(square));

    // The miniature follows the steps too.
    tick(2);
    // The knob tap's own areas still cover the miniature, so without this the check below would
    // pass whatever the step change draws.
    clearFlushed();
    {
        Reactive::Deferrer scope;
        // Step 1 is not among the multiples of 3 that setSteps() has set.
        graph->getCoreApi()->setParameter(controller().getFirstSelectedTile(), 1, S::IsSet, true);
    }
    tick(2);
    EXPECT_TRUE(flushedOver(mini));
}

TEST_F(DynamicsPage, AKnobWithoutAStepParameterChangesAndDrawsNothing) {
    // The same page built while the Global page, whose knob 6 is the volume, is selected.
    controller().selectPage(Ui::Page::Global);
    tick(2);
    // The host lies on the top layer, above the selected page, so the tap reaches this copy of the
    // knob. It borrows the style of the real page container.
    Compose::Column host(Compose::Widget(lv_display_get_layer_top(disp)), "dynamics-host");
    host.setStyle(*Compose::Widget(find({"toolboxes", "page"})).getData<Compose::Style>("Style"));
    lv_obj_set_pos(host.get(), 0, 0);
    lv_obj_set_size(host.get(), 544, 530);
    Ui::DynamicsPage(host, graph.get());
    tick(2);
    lv_obj_t* mini = find({"dynamics-host", "square-mini"});
    clearFlushed();
    // The second cell of the first row is knob 6.
    tap(lv_obj_get_child(find({"dynamics-host", "knobs", "first"}), 1));
    EXPECT_EQ(steps().getDisplayedParam(), S::DelaySend);
    EXPECT_FALSE(flushedOver(mini));
}

TEST_F(DynamicsPage, TheSquareButtonTogglesTheOverlayAndItsBorder) {
    lv_obj_t* button = find({"footer", "square-button"});
    const uint32_t white = 0xFFFFFF, lightgray = 0xB0B0B0;
    EXPECT_FALSE(steps().isOverlayOpen());
    EXPECT_EQ(borderOf(button), lightgray);
    tap(button);
    EXPECT_TRUE(steps().isOverlayOpen());
    EXPECT_TRUE(steps().isOverlayVisible()) << "on the Steps page the grid shows the overlay";
    EXPECT_EQ(borderOf(button), white);
    tap(button);
    EXPECT_FALSE(steps().isOverlayOpen());
    EXPECT_EQ(borderOf(button), lightgray);
    // The tap lands on the child, yet the button must toggle.
    tap(find({"square-button", "square-mini"}));
    EXPECT_TRUE(steps().isOverlayOpen()) << "the miniature is part of the button";

    // Built again while open: white from the start.
    controller().selectPage(Ui::Page::Global);
    tick(2);
    // Leaving the page hides the overlay but doesn't close it, which is why it is visible again on
    // return without a tap.
    EXPECT_FALSE(steps().isOverlayVisible());
    controller().selectPage(Ui::Page::Steps);
    tick(2);
    EXPECT_NE(find({"footer", "square-button"}), nullptr);
    // Looked up again, because the earlier pointer belongs to the page that has been replaced.
    EXPECT_EQ(borderOf(find({"footer", "square-button"})), white);
    EXPECT_TRUE(steps().isOverlayVisible());
}

TEST_F(DynamicsPage, AMiniatureWithoutAreaDrawsNothing) {
    lv_obj_t* mini = find({"square-button", "square-mini"});
    // Without width there is no area to draw into, while the step changes below still reach the
    // miniature.
    lv_obj_set_size(mini, 0, 40);
    tick(2);
    clearFlushed();
    setSteps();
    tick(2);
    for (const lv_area_t& area : flushed()) {
        lv_area_t m;
        lv_obj_get_coords(mini, &m);
        EXPECT_FALSE(area.x1 <= m.x1 && m.x1 <= area.x2 && area.y1 <= m.y1 && m.y1 <= area.y2 &&
                     lv_obj_get_width(mini) > 0);
    }
    // After the time without area the miniature must still take a new size.
    lv_obj_set_size(mini, 200, 200);
    tick(2);
    EXPECT_EQ(lv_obj_get_width(mini), 200);
}

TEST_F(DynamicsPage, APictureWithTheOverlayOpenInTheTileArea) {
    setSteps();
    {
        Reactive::Deferrer scope;
        // 0xF0F0 has bits 4 to 7 and 12 to 15 set, so two groups of four steps are selected in the
        // picture.
        graph->getCoreApi()->setSelectedSteps(controller().getFirstSelectedTile(), std::bitset<64>(0xF0F0));
    }
    lv_obj_t* square = openOverlay();
    ASSERT_TRUE(steps().isOverlayVisible());
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(find({"tiles", "tile"}), nullptr) << "the overlay stands in place of the grid";
    tick(2);
    EXPECT_TRUE(png("dynamics-page-overlay-open"));
    // The second tap closes the overlay; the grid must then have replaced it in the tile area.
    tap(find({"footer", "square-button"}));
    EXPECT_EQ(find({"tiles", "dynamics-overlay"}), nullptr);
    EXPECT_NE(find({"tiles", "tile"}), nullptr) << "and the grid is back";
}
