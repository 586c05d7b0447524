/*
 * Drives drag and drop with simulated fingers on a real widget tree and checks what the shared
 * DragDropContext reports, what the targets are told and what is drawn. Boxes become sources
 * through makeSource or targets through TargetLog::attach, a first tick settles them, and drag
 * then presses and moves a finger with a tick per step. The gesture passes from undecided to
 * decided to dragging, and the drop comes one timer pass after the release. The list tests add a
 * scrollable column, where one movement must either scroll or drag.
 */
#include "support/LogCapture.h"
#include "support/compose/ComposeFixture.h"

#include <compose/widgets/DragDropContext.h>

#include <fmt/format.h>
#include <gmock/gmock.h>

using namespace Compose;
using testing::ElementsAre;
using TestSupport::ComposeTest;
using Direction = StartAxis::Direction;
using SourceData = DragDrop::DragDropForContent::Source::Data;

namespace {

// What targets were told, in order: "<name> over <payload>", "<name> left", "<name> drop <payload>".
struct TargetLog {
    std::vector<std::string> calls;

    // The callbacks keep a pointer to this log and a copy of the name, so the log must stay in
    // place while a drag can still reach the widget.
    void attach(Widget& widget, const std::string& name, const std::string& type = "tile") {
        widget.dragDrop(type) << [this, name](DragDrop::DragDropForContent* content) {
            *content->target << [this, name](const nlohmann::json& payload) {
                calls.push_back(name + " drop " + payload.dump());
            };
            content->dragOver << [this, name](const std::optional<nlohmann::json>& payload) {
                // An empty optional stands for two events here: the drag leaving, and a drag over
                // the widget whose getter gave no payload. Both are logged as left.
                calls.push_back(payload ? name + " over " + payload->dump() : name + " left");
            };
        };
    }
};

void makeSource(Widget& widget, DragDrop::Getter getter, Direction axis = Direction::ANY,
                const std::string& type = "tile") {
    widget.dragDrop(type, StartAxis{axis})
        << [getter](DragDrop::DragDropForContent* content) { *content->source << getter; };
}

DragDrop::Getter payload(int value) {
    return [value] { return std::optional<nlohmann::json>(value); };
}

Fixed colouredBox(const Widget& parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    Fixed box = TestSupport::clickableBox(parent, x, y, w, h);
    lv_obj_set_style_bg_color(box.get(), lv_color_hex(rgb), 0);
    lv_obj_set_style_bg_opa(box.get(), LV_OPA_COVER, 0);
    return box;
}

}  // namespace

class DragDropTest : public ComposeTest {
protected:
    DragDropContext& context() { return DragDropContext::get(); }
    // Reads the gesture state that the source keeps on its widget under a key built from the type,
    // DragDropSource_tile by default.
    SourceData* sourceData(const Widget& widget, const std::string& type = "tile") {
        return widget.getData<SourceData>(("DragDropSource_" + type).c_str());
    }
    // Press, then move in the given steps with a tick after each.
    void drag(LvTest::Finger& f, lv_point_t from, std::initializer_list<lv_point_t> steps) {
        // The tick lets the input device see the press at its own point before the first move;
        // distances are measured from there. The finger is still down on return, so the caller has
        // to release it.
        f.press(from.x, from.y);
        tick();
        for (lv_point_t p : steps) {
            f.move(p.x, p.y);
            tick();
        }
    }
};

TEST_F(DragDropTest, ExactlyFourPixelsDecideNothingAndExactlyTwentyStartNothing) {
    Fixed source = colouredBox(root(), 10, 10, 100, 50, 0x3060C0);
    makeSource(source, payload(1));
    tick();
    auto& f = finger(1);
    drag(f, {20, 20}, {{24, 20}});
    ASSERT_NE(sourceData(source), nullptr);
    EXPECT_EQ(sourceData(source)->decision, 0);
    // The move before was 4 px from the press, just at the limit. This one is 5 px from it:
    // decided, but still short of a drag.
    f.move(20, 25);
    tick();
    EXPECT_EQ(sourceData(source)->decision, 1);
    f.move(32, 36);  // (12, 16): exactly 20 px
    tick();
    EXPECT_FALSE(context().isDragging());
    // (12, 17) from the press is about 20.8 px. Counted from (20, 25), where the decision fell, it
    // would be only about 17 px, so the start distance runs from the press point.
    f.move(32, 37);
    tick();
    EXPECT_TRUE(context().isDragging());
    EXPECT_EQ(context().getDraggedType(), "tile");
    f.release();
    tick();
    EXPECT_FALSE(context().isDragging());
    EXPECT_EQ(sourceData(source)->decision, 0);
    EXPECT_EQ(context().dragWidget(), nullptr);
}

// A column 200 px high with ten items of 40 px, 400 px in all, so there is something to scroll.
// The items start a drag on horizontal movement only, which leaves vertical movement to the list.
class DragDropListTest : public DragDropTest {
protected:
    void SetUp() override {
        DragDropTest::SetUp();
        list = std::make_unique<Column>(root());
        list->setModifier(Width{300});
        list->setModifier(Height{200});
        lv_obj_add_flag(list->get(), LV_OBJ_FLAG_SCROLLABLE);
        for (int i = 0; i < 10; ++i) {
            // The wrapper ends with each turn of the loop while the LVGL object lives on in the
            // list; items keeps the raw pointers for later comparison.
            Fixed item(*list);
            lv_obj_add_flag(item.get(), LV_OBJ_FLAG_CLICKABLE);
            item.setModifier(Height{40});
            lv_obj_set_style_bg_color(item.get(), lv_color_hex(i % 2 ? 0x2050A0 : 0xC05020), 0);
            lv_obj_set_style_bg_opa(item.get(), LV_OPA_COVER, 0);
            makeSource(item, payload(i), Direction::HORIZONTAL);
            items.push_back(item.get());
        }
        tick();
    }
    void TearDown() override {
        list.reset();
        DragDropTest::TearDown();
    }
    // Walks from the list up to the screen, whose parent is null. The order is fixed, so comparing
    // two results shows whether the flags came back on just the objects that had them.
    std::vector<lv_obj_t*> scrollables() const {
        std::vector<lv_obj_t*> found;
        for (lv_obj_t* o = list->get(); o; o = lv_obj_get_parent(o)) {
            if (lv_obj_has_flag(o, LV_OBJ_FLAG_SCROLLABLE)) {
                found.push_back(o);
            }
        }
        return found;
    }
    std::unique_ptr<Column> list;
    std::vector<lv_obj_t*> items;
};

TEST_F(DragDropListTest,
       AMostlyVerticalMoveScrollsTheListAndAMostlyHorizontalOneLocksEveryScrollableAncestor) {
    const std::vector<lv_obj_t*> before = scrollables();
    ASSERT_FALSE(before.empty());
    auto& f = finger(1);
    // The first step is (2, -6), about 6.3 px and mostly vertical, so the item gives up the drag
    // and the later steps scroll the list.
    drag(f, {100, 100}, {{102, 94}, {102, 80}, {102, 60}});
    EXPECT_FALSE(context().isDragging());
    EXPECT_GT(lv_obj_get_scroll_top(list->get()), 0);
    f.release();
    tick();

    // Equal distances are not a drag either.
    drag(f, {100, 100}, {{106, 106}, {130, 130}});
    // (6, 6) and (30, 30) have no larger axis, so a horizontal source refuses both although the
    // second is about 42 px long.
    EXPECT_FALSE(context().isDragging());
    f.release();
    tick();
    EXPECT_EQ(scrollables(), before);

    drag(f, {100, 100}, {{106, 101}});
    // (6, 1) is about 6.1 px: enough to decide, too short to start. The flags must already be gone
    // here, or the list could begin to scroll before the drag does.
    for (lv_obj_t* o : before) {
        EXPECT_FALSE(lv_obj_has_flag(o, LV_OBJ_FLAG_SCROLLABLE));
    }
    f.move(130, 120);
    tick();
    EXPECT_TRUE(context().isDragging());
    f.release();
    tick();
    EXPECT_EQ(scrollables(), before);
}

TEST_F(DragDropListTest, ScrollingComesBackOnPressLostResetAndDestruction) {
    const std::vector<lv_obj_t*> before = scrollables();
    auto& f = finger(1);
    lv_point_t point{100, 30};
    lv_obj_t* pressed = lv_indev_search_obj(lv_screen_active(), &point);
    ASSERT_EQ(pressed, items[0]);

    // Reset of the input device: the drag ends without a drop, the flags come back.
    drag(f, {100, 30}, {{110, 30}, {140, 30}});
    EXPECT_TRUE(context().isDragging());
    // No tick follows before the checks, so the drag has to end inside the reset call itself.
    lv_indev_reset(f.indev(), nullptr);
    EXPECT_FALSE(context().isDragging());
    EXPECT_EQ(scrollables(), before);
    f.release();
    tick();

    // Press lost: without the press lock, leaving the item takes the press away.
    lv_obj_remove_flag(pressed, LV_OBJ_FLAG_PRESS_LOCK);
    drag(f, {100, 30}, {{110, 30}});
    // 10 px to the right lies between the two limits: decided and scrolling locked, but no drag
    // yet. The flags have to return from that state too.
    EXPECT_EQ(sourceData(Widget(pressed))->decision, 1);
    EXPECT_TRUE(scrollables().empty());
    f.move(110, 90);
    tick();
    EXPECT_EQ(sourceData(Widget(pressed))->decision, 0);
    EXPECT_EQ(scrollables(), before);
    f.release();
    tick();
    lv_obj_add_flag(pressed, LV_OBJ_FLAG_PRESS_LOCK);

    // Destruction of the source's object while decided and dragging.
    drag(f, {100, 30}, {{110, 30}, {140, 30}});
    EXPECT_TRUE(context().isDragging());
    // The comparison below still holds after the deletion, as scrollables looks at the list and
    // its ancestors and not at the items.
    lv_obj_delete(pressed);
    EXPECT_FALSE(context().isDragging());
    EXPECT_EQ(scrollables(), before);
    f.release();
    tick();
}

TEST_F(DragDropListTest, APngOfTheListMidDragShowsTheSnapshotUnderTheFinger) {
    auto& f = finger(1);
    // Item 1 (blue) at y 40..79; the finger drags it right over the other items.
    drag(f, {50, 60}, {{60, 61}, {200, 150}, {260, 230}});
    ASSERT_TRUE(context().isDragging());
    lv_obj_t* dragWidget = context().dragWidget();
    ASSERT_NE(dragWidget, nullptr);
    EXPECT_EQ(lv_obj_get_parent(dragWidget), lv_layer_top());
    tick();
    ASSERT_TRUE(writePng("drag-drop-list.png"));
    lv_area_t area;
    lv_obj_get_coords(dragWidget, &area);
    // Grabbed 50, 20 into the item: the floating image sits at the finger minus that.
    EXPECT_EQ(area.x1, 210);
    EXPECT_EQ(area.y1, 210);
    EXPECT_EQ(area.x2 - area.x1 + 1, 300);
    EXPECT_EQ(area.y2 - area.y1 + 1, 40);
    uint32_t stride = 0;
    const uint8_t* frame = LvTest::framebuffer(disp, &stride);
    // Row 230 lies below the 200 px high list, so the blue here comes from the floating image and
    // not from the item in its place.
    const uint8_t* under = frame + 230 * stride + 260 * 4;  // B, G, R
    EXPECT_EQ(under[2], 0x20);
    EXPECT_EQ(under[1], 0x50);
    EXPECT_EQ(under[0], 0xA0);
    f.release();
    tick();
}

TEST_F(DragDropTest, MovingFromATargetToAnotherAndReleasingDropsOnTheNextTimerPass) {
    Fixed source = colouredBox(root(), 0, 0, 80, 80, 0x808080);
    Fixed a = colouredBox(root(), 100, 0, 80, 80, 0x800000);
    Fixed b = colouredBox(root(), 200, 0, 80, 80, 0x008000);
    TargetLog log;
    log.attach(a, "A");
    log.attach(b, "B");
    makeSource(source, payload(7));
    tick();
    auto& f = finger(1);
    drag(f, {40, 40}, {{70, 40}, {120, 40}, {130, 45}});
    EXPECT_TRUE(context().isCurrentTarget(a.get()));
    f.move(230, 40);
    tick();
    f.move(240, 50);
    tick();
    EXPECT_THAT(log.calls, ElementsAre("A over 7", "A left", "B over 7"));
    log.calls.clear();

    bool draggingAtDrop = true;
    // A second dragDrop on the same widget replaces the drop callback but leaves the log's
    // dragOver callback in force, which is why B left is still recorded below.
    b.dragDrop("tile") << [&](DragDrop::DragDropForContent* content) {
        *content->target << [&](const nlohmann::json& payload) {
            draggingAtDrop = context().isDragging();
            log.calls.push_back("B drop " + payload.dump());
        };
    };
    f.release();
    // Reads the input device alone, without a timer pass, to show the state between release and
    // drop: the target has been left and the drag is over, but nothing has dropped.
    lv_indev_read(f.indev());
    EXPECT_THAT(log.calls, ElementsAre("B left"));
    EXPECT_FALSE(context().isDragging());
    tick();
    EXPECT_THAT(log.calls, ElementsAre("B left", "B drop 7"));
    EXPECT_FALSE(draggingAtDrop);
}

TEST_F(DragDropTest, ANestedTargetBeatsItsAncestorAndOtherTypesOrNoPayloadDropNothing) {
    Fixed source = colouredBox(root(), 0, 0, 80, 80, 0x808080);
    Fixed outer = colouredBox(root(), 100, 0, 200, 200, 0x800000);
    Fixed inner = colouredBox(outer, 20, 20, 60, 60, 0x008000);
    Fixed beats = colouredBox(root(), 320, 0, 60, 60, 0x000080);
    TargetLog log;
    log.attach(outer, "outer");
    log.attach(inner, "inner");
    log.attach(beats, "beats", "beat");
    bool yield = true;
    makeSource(source, [&]() -> std::optional<nlohmann::json> {
        return yield ? std::optional<nlohmann::json>(1) : std::nullopt;
    });
    tick();
    auto& f = finger(1);
    // The path runs over inner at (120, 20) to (179, 79), then over outer alone, then over beats.
    // While inner is the target, outer is told nothing.
    drag(f, {40, 40}, {{70, 40}, {130, 40}, {140, 50}, {250, 150}, {350, 30}});
    EXPECT_THAT(log.calls, ElementsAre("inner over 1", "inner left", "outer over 1", "outer left"));
    log.calls.clear();
    f.release();
    // Two passes give an unwanted drop the time to show up before its absence is checked.
    tick(2);
    EXPECT_TRUE(log.calls.empty());  // released over a target of another type

    yield = false;
    drag(f, {40, 40}, {{70, 40}, {140, 50}});
    f.release();
    tick(2);
    // The target is told of the drag with no payload, and nothing drops.
    EXPECT_THAT(log.calls, ElementsAre("inner left", "inner left"));
}

TEST_F(DragDropTest, ABuilderMakesTheDragWidgetAndTheGrabOffsetScalesToIt) {
    Fixed source = colouredBox(root(), 0, 0, 100, 50, 0x808080);
    source.dragDrop("tile") << [](DragDrop::DragDropForContent* content) {
        content->build << [](Widget& w) {
            Fixed box = TestSupport::clickableBox(w, 0, 0, 50, 25);
            (void)box;
        };
        *content->source << payload(3);
    };
    tick();
    auto& f = finger(1);
    // The finger ends at (60, 70); minus the scaled grab of (5, 5) that puts the corner at (55,
    // 65).
    drag(f, {10, 10}, {{40, 10}, {60, 70}});
    ASSERT_NE(context().dragWidget(), nullptr);
    lv_area_t area;
    lv_obj_get_coords(context().dragWidget(), &area);
    // Grab (10, 10) of 100 x 50 becomes (5, 5) of 50 x 25.
    EXPECT_EQ(area.x1, 55);
    EXPECT_EQ(area.y1, 65);
    f.release();
    tick();
}

TEST_F(DragDropTest, ChangingTheStartAxisOfAnExistingSourceTakesEffectAtTheNextDecision) {
    Fixed source = colouredBox(root(), 0, 0, 200, 200, 0x808080);
    makeSource(source, payload(1), Direction::HORIZONTAL);
    tick();
    auto& f = finger(1);
    drag(f, {100, 100}, {{100, 110}, {100, 140}});
    EXPECT_FALSE(context().isDragging());
    f.release();
    tick();
    // Only the axis is passed again; the getter set earlier stays, and the same gesture now starts
    // a drag.
    source.dragDrop("tile", StartAxis{Direction::VERTICAL});
    drag(f, {100, 100}, {{100, 110}, {100, 140}});
    EXPECT_TRUE(context().isDragging());
    f.release();
    tick();
}

TEST_F(DragDropTest, TheContextIsReadReactivelyAtTheStartAndEndOfADrag) {
    Fixed source = colouredBox(root(), 0, 0, 80, 80, 0x808080);
    Fixed a = colouredBox(root(), 100, 0, 80, 80, 0x800000);
    TargetLog log;
    log.attach(a, "A");
    makeSource(source, payload(1));
    std::vector<std::string> seen;
    // Declared after seen, so the computation is destroyed before the vector it writes to.
    Reactive::Computations bindings;
    bindings.add([&] {
        seen.push_back(fmt::format("{} {}", context().isDragging(), context().isCurrentTarget(a.get())));
    });
    tick();
    auto& f = finger(1);
    drag(f, {40, 40}, {{70, 40}, {130, 40}});
    f.release();
    tick(2);
    // The change of target inside the drag does not re-run the reader.
    EXPECT_THAT(seen, ElementsAre("false false", "true false", "false false"));
}

TEST_F(DragDropTest, AnotherDeviceNeitherMovesNorEndsTheDragAndATwoFingerPressIsIgnored) {
    Fixed source = colouredBox(root(), 0, 0, 80, 80, 0x808080);
    Fixed a = colouredBox(root(), 100, 0, 80, 80, 0x800000);
    TargetLog log;
    log.attach(a, "A");
    makeSource(source, payload(1));
    tick();
    auto& first = finger(1);
    auto& second = finger(2);
    drag(first, {40, 40}, {{70, 40}, {130, 40}});
    auto& mouse = finger(3, false);
    // Pressed, moved and released away from both boxes while the first finger holds the drag.
    // Taken for the dragging finger, it would have made the drag leave A.
    mouse.press(300, 250);
    tick();
    mouse.move(320, 260);
    tick();
    mouse.release();
    tick();
    EXPECT_TRUE(context().isCurrentTarget(a.get()));
    first.release();
    tick(2);
    EXPECT_THAT(log.calls, ElementsAre("A over 1", "A left", "A drop 1"));

    second.press(300, 250);
    tick();
    // With the second finger already down, this press on the source is not followed, so even a 60
    // px move starts nothing.
    first.press(40, 40);
    tick();
    first.move(100, 40);
    tick();
    EXPECT_FALSE(context().isDragging());
    first.release();
    second.release();
    tick();
}

TEST_F(DragDropTest, ViewCallbacksThatThrowAreLoggedAndTheDragStaysConsistent) {
    Fixed source = colouredBox(root(), 0, 0, 80, 80, 0x808080);
    Fixed a = colouredBox(root(), 100, 0, 80, 80, 0x800000);
    a.dragDrop("tile") << [](DragDrop::DragDropForContent* content) {
        *content->target << [](const nlohmann::json&) { throw std::runtime_error("drop broke"); };
        content->dragOver <<
            [](const std::optional<nlohmann::json>&) { throw std::runtime_error("over broke"); };
    };
    source.dragDrop("tile") << [](DragDrop::DragDropForContent* content) {
        content->build << [](Widget&) { throw std::runtime_error("builder broke"); };
        *content->source << payload(1);
    };
    tick();
    TestSupport::LogCapture capture;
    auto& f = finger(1);
    drag(f, {40, 40}, {{70, 40}, {130, 40}});
    // The target is recorded even though its dragOver callback threw.
    EXPECT_TRUE(context().isCurrentTarget(a.get()));
    f.release();
    tick(2);
    EXPECT_FALSE(context().isDragging());
    EXPECT_THAT(capture.err() + capture.out(),
                testing::HasSubstr("Drag widget builder failed: builder broke"));
    EXPECT_THAT(capture.err() + capture.out(), testing::HasSubstr("Drag over failed: over broke"));
    EXPECT_THAT(capture.err() + capture.out(), testing::HasSubstr("Drop failed: drop broke"));
}

TEST_F(DragDropTest, DeletingTheCurrentTargetDropsItSilentlyAndTheNextMoveFindsAnother) {
    Fixed source = colouredBox(root(), 0, 0, 80, 80, 0x808080);
    Fixed a = colouredBox(root(), 100, 0, 80, 80, 0x800000);
    Fixed under = colouredBox(root(), 90, 0, 200, 200, 0x000080);
    // Created last, it would otherwise cover A in the hit test.
    lv_obj_move_to_index(under.get(), 0);  // below a
    TargetLog log;
    log.attach(a, "A");
    log.attach(under, "U");
    makeSource(source, payload(1));
    tick();
    auto& f = finger(1);
    drag(f, {40, 40}, {{70, 40}, {130, 40}});
    lv_obj_delete(a.get());
    EXPECT_FALSE(context().isCurrentTarget(a.get()));
    // One pixel is enough: the move makes the context look for the target afresh. A left is
    // missing from the log because A no longer exists to be told.
    f.move(131, 41);
    tick();
    EXPECT_TRUE(context().isCurrentTarget(under.get()));
    f.release();
    tick(2);
    EXPECT_THAT(log.calls, ElementsAre("A over 1", "U over 1", "U left", "U drop 1"));
}

// The source and its view state on one object, the target its child: clearing the source for a
// recomposition ends the drag without running the target's callback against the freed state.
TEST_F(DragDropTest, ClearingSourceAndTargetTogetherNotifiesNothingBeingDeleted) {
    struct ViewState {
        std::vector<std::string> calls;
    };
    Fixed source = colouredBox(root(), 0, 0, 300, 200, 0x808080);
    // Owned by the source object, so clear frees it; the raw pointer captured below dangles from
    // then on.
    auto* state = &source.ensureDataForKeyExistsOwning<ViewState>("ViewState");
    Fixed child = colouredBox(source, 150, 50, 80, 80, 0x800000);
    makeSource(source, payload(1));
    child.dragDrop("tile") << [state](DragDrop::DragDropForContent* content) {
        content->dragOver << [state](const std::optional<nlohmann::json>& payload) {
            state->calls.push_back(payload ? "over" : "left");
        };
    };
    tick();
    auto& f = finger(1);
    drag(f, {40, 40}, {{70, 40}, {180, 80}});
    ASSERT_TRUE(context().isCurrentTarget(child.get()));
    EXPECT_THAT(state->calls, ElementsAre("over"));
    source.clear();
    EXPECT_FALSE(context().isDragging());
    EXPECT_EQ(context().dragWidget(), nullptr);
    // A postponed left call would run into the freed state during these passes. The test itself
    // must not read state any more either.
    tick(2);
    f.release();
    tick();
}

TEST_F(DragDropTest, DeletingTheSourceTellsASurvivingTargetOnTheNextPassWithoutADrop) {
    Fixed source = colouredBox(root(), 0, 0, 80, 80, 0x808080);
    Fixed a = colouredBox(root(), 100, 0, 80, 80, 0x800000);
    TargetLog log;
    log.attach(a, "A");
    makeSource(source, payload(1));
    tick();
    auto& f = finger(1);
    drag(f, {40, 40}, {{70, 40}, {130, 40}});
    lv_obj_delete(source.get());
    EXPECT_FALSE(context().isDragging());
    // Nothing is sent during the deletion; the left call waits for the next pass, so a target that
    // is being deleted in the same step is not called.
    EXPECT_THAT(log.calls, ElementsAre("A over 1"));
    tick();
    f.release();
    tick(2);
    EXPECT_THAT(log.calls, ElementsAre("A over 1", "A left"));
}

// A view that rebuilds its tiles whenever a drag starts or ends: the rebuild under the finger ends
// the drag (its source is gone) and nothing freed is touched.
TEST_F(DragDropTest, ARecompositionWhileAFingerIsDownTouchesNoFreedData) {
    Fixed grid = TestSupport::clickableBox(root(), 0, 0, 400, 300);
    // Declared after grid and so destroyed before it, which is why the test deletes the grid by
    // hand at the end.
    Reactive::Var<int> generation{0};
    grid << [&](Fixed& g) {
        int n = generation.get();
        for (int i = 0; i < 2; ++i) {
            Fixed tile = colouredBox(g, 10 + 150 * i, 10, 100, 100, 0x202020 * (i + 1));
            makeSource(tile, payload(n * 10 + i));
            tile.dragDrop("tile") << [](DragDrop::DragDropForContent* content) {
                content->dragOver << [](const std::optional<nlohmann::json>&) {};
            };
        }
    };
    tick();
    auto& f = finger(1);
    drag(f, {40, 40}, {{70, 40}, {180, 40}});
    EXPECT_TRUE(context().isDragging());
    // Setting the value rebuilds the tiles at once: the next check has no tick in between.
    generation.set(1);
    EXPECT_FALSE(context().isDragging());
    f.move(190, 50);
    tick();
    f.release();
    tick(2);
    EXPECT_FALSE(context().isDragging());
    lv_obj_delete(grid.get());  // before the value its computation reads
}
