/*
 * Exercises a list that builds widgets just for the items near its viewport and recycles their
 * containers while it scrolls. A count or model and an item builder feed the list's state, which
 * sizes a pane for the whole model and moves a small group of containers along it. The fixture
 * makes such a list, scrolls it, and reads back the containers and the item ids they hold, while
 * the built counter tells recycling from rebuilding. The list's computations read reactive values,
 * so the list has to be deleted before those values go.
 */
#include "support/LogCapture.h"
#include "support/compose/ComposeFixture.h"

#include <compose/widgets/List.h>
#include <reactive/Reactive.h>

#include <fmt/format.h>
#include <gmock/gmock.h>

using namespace Compose;
using TestSupport::ComposeTest;

namespace {

using IndexPane = BasicListPane<unsigned long>;

}  // namespace

// A 300 x 400 list of items 40 px high (10 in view) on a 480 x 480 screen.
class ListTest : public ComposeTest {
protected:
    void SetUp() override { start(480, 480); }
    // Tests whose computations read local variables delete the list themselves and reset the
    // pointer, in which case there is nothing left to do here but the base teardown.
    void TearDown() override {
        if (list) {
            lv_obj_delete(list->get());  // before the values its computations read
            list.reset();
        }
        ComposeTest::TearDown();
    }

    // Both axes get 400 px along the scroll direction and items 40 px long, so the same index
    // arithmetic holds for either. The closing ticks give the new items a layout; tests that need
    // the settled number of containers scroll once more.
    ListByIndex& makeList(Axis axis = Axis::VERTICAL) {
        list = std::make_unique<ListByIndex>(root(), axis);
        list->setModifier(Width{axis == Axis::HORIZONTAL ? 400 : 300});
        list->setModifier(Height{axis == Axis::HORIZONTAL ? 100 : 400});
        list->size << [this] { return count.get(); };
        // The axis is captured by value because the builder runs again long after makeList has
        // returned.
        list->itemBuilder << [this, axis](Widget& cell, const unsigned long& index) {
            ++built;
            Fixed item(cell);
            item.setModifier(Width{axis == Axis::HORIZONTAL ? 40 : 200});
            item.setModifier(Height{axis == Axis::HORIZONTAL ? 80 : 40});
            lv_obj_set_style_bg_color(item.get(), lv_color_hex(index % 2 ? 0x2050A0 : 0xC05020), 0);
            lv_obj_set_style_bg_opa(item.get(), LV_OPA_COVER, 0);
        };
        tick(2);
        return *list;
    }

    // Looked up through the state on each call, so a test notices when the pane has been replaced.
    lv_obj_t* pane() const { return list->ensureState()->pane; }
    lv_obj_t* visibleItems() const { return IndexPane(pane()).ensureState()->visibleItems; }
    std::vector<lv_obj_t*> containers() const {
        std::vector<lv_obj_t*> found;
        for (uint32_t i = 0; i < lv_obj_get_child_count(visibleItems()); ++i) {
            found.push_back(lv_obj_get_child(visibleItems(), int32_t(i)));
        }
        return found;
    }
    // Gives the ids in child order, which is also the order along the list: front() is the first
    // item in view. A slot that holds no item gives an empty optional.
    std::vector<std::optional<unsigned long>> shown() const {
        std::vector<std::optional<unsigned long>> ids;
        for (lv_obj_t* c : containers()) {
            ids.push_back(BasicListItemContainer<unsigned long>(c).getChildId());
        }
        return ids;
    }
    // Without animation the offset changes at once, and the tick then lets the list react to it.
    // Offsets beyond the end are limited by LVGL.
    void scrollTo(int32_t y) {
        lv_obj_scroll_to_y(list->get(), y, LV_ANIM_OFF);
        tick();
    }

    Reactive::Var<uint64_t> count{10000};
    int built = 0;
    std::unique_ptr<ListByIndex> list;
};

TEST_F(ListTest, TenThousandItemsKeepAtMostTwelveContainersAndScrollingWithinAnIndexBuildsNothing) {
    makeList();
    scrollTo(0);  // the first update after the items were laid out
    EXPECT_LE(containers().size(), 12u);
    EXPECT_EQ(lv_obj_get_height(pane()), 400000);
    EXPECT_EQ(shown().front(), 0ul);

    // 4000 / 40 makes item 100 the first. Twelve containers are the ten in view and two more, and
    // their parent sits at the start of item 100.
    scrollTo(4000);
    EXPECT_EQ(containers().size(), 12u);
    EXPECT_EQ(shown().front(), 100ul);
    EXPECT_EQ(lv_obj_get_y(visibleItems()), 4000);

    built = 0;
    // Containers are compared by pointer, so swapping one for an equal new one would fail as well.
    const std::vector<lv_obj_t*> before = containers();
    scrollTo(4039);  // still item 100 first
    EXPECT_EQ(built, 0);
    EXPECT_EQ(containers(), before);
    EXPECT_EQ(lv_obj_get_y(visibleItems()), 4000);

    // Item 101 now comes first and 101 + 11 = 112 last. Eleven containers keep their items, so the
    // builder runs once.
    scrollTo(4040);  // one item on: one container recycled
    EXPECT_EQ(built, 1);
    EXPECT_EQ(shown().front(), 101ul);
    EXPECT_EQ(shown().back(), 112ul);

    // At the end one or two trailing slots fall past the model and stay empty.
    scrollTo(400000);
    // The offset stops at 399600, which is item 9990. Twelve slots from there reach index 10001,
    // while the last item is 9999.
    EXPECT_EQ(lv_obj_get_scroll_top(list->get()), 400000 - 400);
    EXPECT_EQ(shown().front(), 9990ul);
    EXPECT_EQ(shown().back(), std::nullopt);

    // The same count again updates without building anything.
    built = 0;
    list->ensureState()->setModel(ListModel<unsigned long>{10000});
    EXPECT_EQ(built, 0);
}

TEST_F(ListTest, AListWhoseViewportIsLaidOutBeforeItsItemsBuildsOnlyTheRowsInView) {
    // Made by hand because makeList would set the builder before any layout. Here the viewport's
    // size has to be known while no item has been measured.
    list = std::make_unique<ListByIndex>(root(), Axis::VERTICAL);
    list->setModifier(Width{300});
    list->setModifier(Height{400});
    list->size << [this] { return count.get(); };
    lv_obj_update_layout(list->get());
    // Items of unknown length must not be taken for 1 px long: that built a row per pixel.
    list->itemBuilder << [this](Widget& cell, const unsigned long&) {
        ++built;
        Fixed item(cell);
        item.setModifier(Width{200});
        item.setModifier(Height{40});
    };
    tick(2);
    EXPECT_LE(built, 12);
    EXPECT_LE(containers().size(), 12u);
    EXPECT_EQ(shown().front(), 0ul);
}

TEST_F(ListTest, TheListFollowsAReactiveCountAndAShortModelFillsTheViewport) {
    makeList();
    // Three items take 120 px, less than the viewport, so the pane is held at 400 px and there is
    // nothing to scroll.
    count.set(3);
    tick();
    EXPECT_THAT(shown(), testing::ElementsAre(0ul, 1ul, 2ul));
    EXPECT_EQ(lv_obj_get_height(pane()), 400);  // at least the viewport
    EXPECT_EQ(lv_obj_get_scroll_top(list->get()), 0);
    count.set(0);
    tick();
    EXPECT_TRUE(containers().empty());  // no empty builder: no slots
    // Filled again after being empty: the items are measured at once, so the list can scroll.
    count.set(20);
    EXPECT_EQ(containers().size(), 12u);
    tick();
    EXPECT_EQ(lv_obj_get_height(pane()), 800);
}

TEST_F(ListTest, TheEmptyStateContainerIsRecycledForTheFirstItem) {
    // Set before the list is made, so the list starts out empty and has no item container that
    // could be reused.
    count.set(0);
    makeList();
    int emptyBuilt = 0;
    list->emptyBuilder << [&](Widget& cell) {
        ++emptyBuilt;
        Fixed note(cell);
        note.setModifier(Width{100});
        note.setModifier(Height{20});
    };
    ASSERT_EQ(containers().size(), 1u);
    lv_obj_t* empty = containers().front();
    EXPECT_EQ(lv_obj_get_child_count(empty), 1u);
    EXPECT_EQ(lv_obj_get_height(lv_obj_get_child(empty, 0)), 20);
    list->ensureState()->bruteForceUpdate();
    EXPECT_EQ(emptyBuilt, 1);  // kept while it has content

    count.set(1);
    tick();
    ASSERT_EQ(containers().size(), 1u);
    // The same object now serves item 0. Its child is 40 px high instead of 20, which shows that
    // the note has given way to the item.
    EXPECT_EQ(containers().front(), empty);
    EXPECT_EQ(shown().front(), 0ul);
    EXPECT_EQ(lv_obj_get_height(lv_obj_get_child(empty, 0)), 40);
}

TEST_F(ListTest, ScrollToAlignsTheStartOrTheEndAndIgnoresAnIndexPastTheCount) {
    makeList();
    scrollTo(0);
    Reactive::Var<unsigned long> selected{0};
    list->scrollTo << [&] { return selected.get(); };
    struct Case {
        unsigned long index;
        int32_t scrollTop;
    };
    // The order matters, as each case starts from the offset the one before it left. Item 50 ends
    // at 2040, so the offset becomes 1640 and items 41 to 50 are in view; item 40 then pulls it
    // back to 1600.
    const Case cases[] = {
        {50, 50 * 40 + 40 - 400},  // below: its end meets the viewport's end
        {45, 1640},                // fully visible: nothing
        {41, 1640},                // the first fully visible one
        {40, 1600},                // partly above: its start meets the viewport's start
        {10, 400},
        {10000, 400},  // not less than the count
        {20000, 400},
        {9999, 400000 - 400},
    };
    for (const Case& c : cases) {
        selected.set(c.index);
        tick();
        EXPECT_EQ(lv_obj_get_scroll_top(list->get()), c.scrollTop) << "index " << c.index;
    }
    EXPECT_EQ(shown().front(), 9990ul);
    lv_obj_delete(list->get());  // before the selection its computation reads
    list.reset();
}

TEST_F(ListTest, ARerunOfTheListsCompositionKeepsItsChildren) {
    makeList();
    scrollTo(0);
    // Read inside the composition, so writing it causes the second run. It is a local variable,
    // which is why the list is deleted at the end of the test.
    Reactive::Var<int> version{0};
    int runs = 0;
    *list << [&](ListByIndex& l) {
        ++runs;
        version.get();
        (void)l;
    };
    const lv_obj_t* paneBefore = pane();
    const std::vector<lv_obj_t*> before = containers();
    built = 0;
    version.set(1);
    tick();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(pane(), paneBefore);
    EXPECT_EQ(containers(), before);
    EXPECT_EQ(built, 0);
    lv_obj_delete(list->get());
    list.reset();
}

TEST_F(ListTest, AHorizontalListMeasuresWidthsAndMovesTheItemsAlongX) {
    makeList(Axis::HORIZONTAL);
    // The fixture's scrollTo moves along y, so this test calls LVGL directly.
    lv_obj_scroll_to_x(list->get(), 0, LV_ANIM_OFF);
    tick();
    EXPECT_EQ(containers().size(), 12u);
    EXPECT_EQ(lv_obj_get_width(pane()), 400000);
    // 401 / 40 gives item 10. The group of items is placed at that item's start, 400, and not at
    // the scroll offset.
    lv_obj_scroll_to_x(list->get(), 401, LV_ANIM_OFF);
    tick();
    EXPECT_EQ(shown().front(), 10ul);
    EXPECT_EQ(lv_obj_get_x(visibleItems()), 400);
    ASSERT_TRUE(writePng("list-horizontal.png"));
}

TEST_F(ListTest, AHugeCountIsClampedToTheCoordinateRange) {
    // 2^40 items of 40 px are far beyond a 32-bit coordinate, so the length of the pane has to be
    // limited before it is stored.
    count.set(uint64_t(1) << 40);
    makeList();
    scrollTo(LV_COORD_MAX);
    EXPECT_EQ(lv_obj_get_height(pane()), LV_COORD_MAX);
    EXPECT_LE(containers().size(), 12u);
    // Reading through the optional needs an item in the first slot, so the limited range must
    // still map to a valid index.
    EXPECT_GT(*shown().front(), 0ul);
}

TEST_F(ListTest, AnItemBuilderThatThrowsIsLoggedAndTheOtherItemsAreBuilt) {
    makeList();
    // Moves items 0 to 11 out of the containers, so that scrolling back has to build them with the
    // throwing builder.
    scrollTo(4000);
    TestSupport::LogCapture capture;
    list->itemBuilder << [&](Widget& cell, const unsigned long& index) {
        if (index == 3) {
            throw std::runtime_error("no such file");
        }
        Fixed item(cell);
        item.setModifier(Width{200});
        item.setModifier(Height{40});
    };
    scrollTo(0);
    // Both streams are searched, so the test does not depend on which one the message goes to.
    EXPECT_THAT(capture.err() + capture.out(), testing::HasSubstr("List item builder failed: no such file"));
    EXPECT_EQ(shown().size(), 12u);
    // Item 4 comes right after the failing item 3 and must have its content.
    EXPECT_EQ(lv_obj_get_child_count(containers()[4]), 1u);
}

class ListStringTest : public ComposeTest {};

TEST_F(ListStringTest, StringKeysRecycleLikeIndices) {
    BasicList<std::string> names(root(), Axis::VERTICAL);
    names.setModifier(Width{300});
    names.setModifier(Height{100});
    std::vector<std::string> builtFor;
    names.itemBuilder << [&](Widget& cell, const std::string& name) {
        builtFor.push_back(name);
        Fixed item(cell);
        item.setModifier(Width{200});
        item.setModifier(Height{40});
    };
    auto* state = names.ensureState();
    // The model goes straight into the state, without a reactive count. At 100 px the viewport has
    // room for two whole items, and four get built.
    state->setModel(ListModel<std::string>{{"kick", "snare", "hat", "clap", "tom", "ride"}});
    tick();
    state->bruteForceUpdate();
    EXPECT_THAT(builtFor, testing::ElementsAre("kick", "snare", "hat", "clap"));
    builtFor.clear();
    // "tom" is item 4 and ends at 200, so the offset becomes 200 - 100 = 100. The first item in
    // view is then "hat", and since "hat" and "clap" keep their containers, just the last two are
    // built.
    state->scrollTo("tom");  // its end meets the viewport's end at 200
    tick();
    EXPECT_EQ(lv_obj_get_scroll_top(names.get()), 100);
    EXPECT_THAT(builtFor, testing::ElementsAre("tom", "ride"));
    // An unknown key leaves the offset alone. So does "clap", which spans 120 to 160 inside the
    // visible 100 to 200.
    state->scrollTo("cowbell");
    state->scrollTo("clap");  // fully visible
    EXPECT_EQ(lv_obj_get_scroll_top(names.get()), 100);
}
