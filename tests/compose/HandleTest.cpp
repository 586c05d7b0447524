/*
 * Checks that a handle such as Row or Widget is a view of an LVGL object, whose style,
 * computations and handler data sit under string keys in a map on that object. Handles are
 * dropped, copied and mixed across classes while the object carries on, and deleting the object is
 * what destroys the entries. A computation runs once when attached and again after a write to a
 * value it read. Objects therefore have to be deleted before the values their computations read go
 * out of scope.
 */
#include "support/LogCapture.h"
#include "support/compose/ComposeFixture.h"

#include <reactive/Reactive.h>

#include <gmock/gmock.h>

#include <stdexcept>
#include <system_error>

using namespace Compose;
using namespace std::string_literals;
using TestSupport::ComposeTest;

namespace {

// Adds one to the counter when destroyed, so a test can tell how many map entries were freed. The
// counter is borrowed and must outlive the object that holds the entry.
struct Counted {
    explicit Counted(int* counter) : counter(counter) {}
    ~Counted() { ++*counter; }
    int* counter;
};

}  // namespace

TEST_F(ComposeTest, DroppingEveryHandleLeavesStyleComputationsAndClickWorking) {
    Reactive::Var<int> value{0};
    int runs = 0;
    int clicks = 0;
    lv_obj_t* object = nullptr;
    {
        Row row(root());
        object = row.get();
        Style style;
        style.set(BackgroundColor{Color{255, 0, 0, 1.0f}});
        row.setStyle(style);
        row << [&](Row&) {
            value.get();
            ++runs;
        };
        row.click << [&](Position) {
            ++clicks;
            value.set(value.get() + 1);
            return true;
        };
    }
    tick();
    EXPECT_EQ(runs, 1);
    ASSERT_NE(Widget(object).getData<Style>("Style"), nullptr);
    EXPECT_TRUE(Widget(object).getData<Style>("Style")->get<BackgroundColor>().has_value());
    // The object needs an area that covers 50,50, and the tick lays it out before the tap looks
    // for its target.
    lv_obj_set_size(object, 100, 100);
    tick();
    finger(1).tap(50, 50);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(runs, 2) << "the click's write re-ran the computation once";
    lv_obj_clean(screen);  // the computation must not outlive the value it reads
}

TEST_F(ComposeTest, HandlesOfDifferentClassesShareOneStyleAndOneComputationsEntry) {
    Column column(root());
    // Building from a raw lv_obj_t pointer wraps that object, while building from a handle, as in
    // Row child(row), creates a child. All three handles here name one object.
    Row asRow(column.get());
    Widget asWidget(column.get());
    // Equal addresses show that the second call finds the existing entry and does not make
    // another.
    EXPECT_EQ(&asRow.ensureDataForKeyExistsOwning<Style>("Style"),
              &asWidget.ensureDataForKeyExistsOwning<Style>("Style"));
    asRow << [](Row&) {};
    asWidget << [](Widget&) {};
    auto* computations = column.getData<Reactive::Computations>("Computations");
    ASSERT_NE(computations, nullptr);
    EXPECT_EQ(asWidget.getData<Reactive::Computations>("Computations"), computations);
}

TEST_F(ComposeTest, CopiedHandleActsOnTheSameObjectThroughItsOwnMembers) {
    Row row(root());
    lv_obj_set_size(row.get(), 80, 80);
    lv_obj_add_flag(row.get(), LV_OBJ_FLAG_CLICKABLE);  // presses land on it
    std::vector<Position> began;
    Widget copy = [&] {
        Widget original(row.get());
        original.touch.begin << [&](Position p) { began.push_back(p); };
        return Widget(original);  // the copy keeps the callback set on the original
    }();
    // The begin callback was set on a handle that is gone by now. Installing touch through the
    // copy, with a setup function that adds nothing, must still deliver the press to it.
    copy.touch << [](Touch*) {};
    tick();
    finger(5).tap(10, 20);
    ASSERT_EQ(began.size(), 1u);
    EXPECT_EQ(began[0], (Position{10, 20}));
    EXPECT_EQ(copy.dragDrop.contents().get(), Widget(copy).dragDrop.contents().get())
        << "copies share the drag-and-drop map";
}

TEST_F(ComposeTest, ClearDropsHandlerAndViewStateKeepsTheSixKeysAndDeletesChildren) {
    Row row(root());
    Row child(row);
    int deleted = 0;
    static const char* const kKept[] = {"Style",      "SVGData",    "LabelData",
                                        "CanvasData", "BitmapData", "Computations"};
    for (const char* key : kKept) {
        // These two keys hold real types: Computations is filled by the << below and Style comes
        // with the built row. A Counted stored there would later be read as the wrong type.
        if (std::string(key) != "Style" && std::string(key) != "Computations") {
            row.ensureDataForKeyExistsOwning<Counted>(key, [&] { return new Counted(&deleted); });
        }
    }
    row << [](Row&) {};
    row.click << [](Position) { return true; };
    row.timerTick << [] {};
    row.touch << [](Touch*) {};
    row.ensureDataForKeyExistsOwning<Reactive::Var<bool>>("WITH_STATE_pressed_bool");
    // Taken after all the installs, so the difference after clear() is what clear() removed: one
    // click callback and five for touch. The timer tick accounts for none of the six.
    const uint32_t callbacks = lv_obj_get_event_count(row.get());

    row.clear();

    EXPECT_EQ(deleted, 0) << "kept entries are not destroyed";
    for (const char* key : kKept) {
        EXPECT_NE(row.getData<void>(key), nullptr) << key;
    }
    for (const char* key : {"Click", "TimerData", "TouchData", "WITH_STATE_pressed_bool"}) {
        EXPECT_EQ(row.getData<void>(key), nullptr) << key;
    }
    EXPECT_EQ(lv_obj_get_event_count(row.get()), callbacks - 6)
        << "click and the five touch callbacks are gone";
    EXPECT_EQ(lv_obj_get_child_count(row.get()), 0u);
    EXPECT_FALSE(lv_obj_is_valid(child.get()));
    row.click << [](Position) { return true; };  // accepted again after clear
    EXPECT_NE(row.getData<void>("Click"), nullptr);
    // Deleting the object destroys the kept entries too. Six keys less Style and Computations
    // leave four Counted entries.
    lv_obj_delete(row.get());
    EXPECT_EQ(deleted, 4);
}

TEST_F(ComposeTest, ClearKeepsTheStoredStyleForChildrenBuiltAfterwards) {
    Row row(root());
    Style style;
    style.set(Height{40});
    row.setStyle(style);
    row.clear();
    Row child(row);
    // Nothing sets a height on the child, so 40 can only come from the row's stored style, which
    // clear() must leave in place.
    EXPECT_EQ(child.getData<Style>("Style")->get<Height>(), Height{40});
}

TEST_F(ComposeTest, DeletingAParentFreesDescendantDataAndEndsTheirComputations) {
    Reactive::Var<int> value{0};
    int runs = 0;
    int freed = 0;
    Column parent(root());
    {
        Row child(parent);
        Row grandchild(child);
        grandchild << [&](Row&) {
            value.get();
            ++runs;
        };
        child.ensureDataForKeyExistsOwning<Counted>("ViewData", [&] { return new Counted(&freed); });
        grandchild.ensureDataForKeyExistsOwning<Counted>("ViewData", [&] { return new Counted(&freed); });
    }
    EXPECT_EQ(runs, 1);
    // The handles to the child and grandchild are already gone, so the two entries are freed by
    // LVGL deleting the tree and not by a handle's destructor.
    lv_obj_delete(parent.get());
    EXPECT_EQ(freed, 2);
    value.set(1);
    EXPECT_EQ(runs, 1) << "a deleted descendant's computation never runs again";
}

TEST_F(ComposeTest, MissingKeysAreNullOrOutOfRange) {
    // A plain LVGL object wrapped by hand starts without user data, which lets the test see which
    // call creates the map.
    Widget row(lv_obj_create(screen));
    EXPECT_EQ(row.getData<int>("Nothing"), nullptr);
    EXPECT_EQ(lv_obj_get_user_data(row.get()), nullptr) << "getData creates no map";
    // Unlike getData, this call has created the map by the time it throws, as the check below
    // shows.
    EXPECT_THROW(row.getExistingData<int>("Nothing"), std::out_of_range);
    EXPECT_NE(lv_obj_get_user_data(row.get()), nullptr);
}

TEST_F(ComposeTest, AutorunRebuildsChildrenAndReportsFailuresByKind) {
    Reactive::Var<int> count{2};
    Column column(root());
    column << [&](Column& self) {
        // Reading count in the loop condition ties the computation to it, so the write below
        // re-runs it at once, without a tick. Children left from the first run would make five
        // instead of three.
        for (int i = 0; i < count.get(); ++i) {
            Row child(self);
        }
    };
    EXPECT_EQ(lv_obj_get_child_count(column.get()), 2u);
    count.set(3);
    EXPECT_EQ(lv_obj_get_child_count(column.get()), 3u) << "clear before the re-run deletes the old children";

    // One kind of exception and the text that a single failure should log. An empty text means
    // that nothing is logged, as for code 11, while code 12 in the same category is reported.
    struct Case {
        std::function<void()> thrower;
        std::string expected;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("x"); }, "Computation::execute() failed: x\n"},
        {[] { throw std::system_error(11, std::generic_category()); }, ""},
        {[] { throw std::system_error(12, std::generic_category()); },
         "Computation::execute() failed: "s + std::system_error(12, std::generic_category()).what() + "\n"},
        {[] { throw 5; }, "Computation::execute() failed.\n"},
    };
    for (const auto& c : cases) {
        TestSupport::LogCapture log;
        Reactive::Var<int> trigger{0};
        int runs = 0;
        Row row(root());
        row << [&](Row&) {
            // Has to come before the throw: a value not yet read when the run fails could not
            // trigger the second run.
            trigger.get();
            ++runs;
            c.thrower();
        };
        trigger.set(1);
        EXPECT_EQ(runs, 2) << "the failed computation stays attached";
        // The text is expected twice, once for the run on attaching and once for the run after the
        // write.
        EXPECT_EQ(log.err(), c.expected + c.expected);
        // The trigger lives for one pass of the loop, so the computation reading it has to go
        // first.
        lv_obj_delete(row.get());
    }
    lv_obj_clean(screen);
}

namespace {

// A kind that keeps its children when its computation re-runs, as the list widgets do.
class KeepingColumn : public Column {
public:
    using Column::Column;
    bool shouldClearBeforeAutorunCompose() const override { return false; }
};

}  // namespace

TEST_F(ComposeTest, AKindThatDoesNotClearKeepsItsChildrenOnARerun) {
    Reactive::Var<int> count{0};
    Column column(root());
    // The object was built as a plain Column. The class of the handle that attaches the
    // computation decides whether children are cleared, so one child per run adds up to two.
    KeepingColumn keeping(column.get());
    keeping << [&](KeepingColumn& self) {
        count.get();
        Row child(self);
    };
    count.set(1);
    EXPECT_EQ(lv_obj_get_child_count(column.get()), 2u);
    lv_obj_clean(screen);
}
