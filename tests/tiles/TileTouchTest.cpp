/*
 * Presses simulated fingers and mouse-like pointers on the tile grid and compares the selection,
 * the mute state and the logged trace lines with what is expected. Every test selects a page
 * first, because the same touch selects a tile on Reverb but toggles its mute on Davuvuva. Input
 * takes effect over the following tick() calls, so the tests tick before they read the model.
 * Fingers are handled by the touch path and pointers by the click path, and the first test tells
 * the two apart by their trace lines.
 */
#include "TileFixture.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>

#include <regex>
#include <sstream>

using testing::ElementsAre;

namespace {

// The signatures are compared with the log character for character, blanks included.
constexpr const char* kTouch =
    "Ui::TileTouch(Compose::Widget&, Dependencies*, const std::shared_ptr<int>&, "
    "std::shared_ptr<bool>, Core::Address)::<lambda(Compose::Touch*)>::<lambda()>";
constexpr const char* kClick =
    "Ui::TileTouch(Compose::Widget&, Dependencies*, const std::shared_ptr<int>&, "
    "std::shared_ptr<bool>, Core::Address)::<lambda(Compose::Position)>";
constexpr const char* kBegin =
    "void Ui::OnTileDragBegin(Dependencies*, const std::shared_ptr<int>&, std::shared_ptr<bool>, "
    "Core::Address)";
constexpr const char* kEnd =
    "void Ui::OnTileDragEnd(Dependencies*, const std::shared_ptr<int>&, std::shared_ptr<bool>, "
    "Core::Address)";

// The trace lines of the output without their time stamps: "Warning: <signature> <number> ".
std::vector<std::string> traces(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    // The time stamp stays outside group 1, so "12:34:56.789 Warning:  f 112 " would be kept from
    // "Warning:" on. regex_match needs the whole line to fit, the blank after the number included.
    const std::regex line(R"(^\d\d:\d\d:\d\d\.\d\d\d (Warning:  .*(Ui::TileTouch|Ui::OnTileDrag).* \d+ )$)");
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line)) {
            lines.push_back(m[1]);
        }
    }
    return lines;
}

std::string trace(const char* signature, int number) {
    return std::string("Warning:  ") + signature + " " + std::to_string(number) + " ";
}

}  // namespace

class TileTouchTest : public TileTest {
protected:
    lv_point_t at(uint32_t tile) const { return centreOf(tileAt(tile)); }
    bool muted(uint32_t tile) const {
        return std::get<bool>(graph->getCoreApi()->getParameter(Core::Address(tile), T::Mute));
    }
    // A pointer that is not one of the touch screen's fingers (a mouse).
    LvTest::Finger& pointer() {
        // Each call adds a new pointer, so a test that clicks twice with the same one must keep
        // the reference. The first gets number 50 and the next 51, apart from the 1 to 3 passed to
        // finger(). The unique_ptr keeps earlier references valid when the vector grows.
        pointers.push_back(
            std::make_unique<LvTest::Finger>(disp, 50 + int32_t(pointers.size()), nullptr, false));
        return *pointers.back();
    }
    void TearDown() override {
        // The pointers were made on disp, so they go before the base class tears down.
        pointers.clear();
        TileTest::TearDown();
    }
    std::vector<std::unique_ptr<LvTest::Finger>> pointers;
};

TEST_F(TileTouchTest, ATapAndAClickWriteTheirTraceLinesAndTheClickAfterATouchIsConsumed) {
    controller().selectPage(Ui::Page::Reverb);
    tick(2);
    {
        TestSupport::LogCapture capture;
        finger(1).tap(at(9).x, at(9).y);
        tick(2);
        // LVGL's click for the same release arrives within 250 ms and is consumed silently.
        EXPECT_THAT(traces(capture.out()),
                    ElementsAre(trace(kTouch, 112), trace(kBegin, 31), trace(kTouch, 118), trace(kEnd, 43)));
    }
    EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{9}));
    {
        // A capture of its own keeps the lines of the touch above out of this comparison.
        TestSupport::LogCapture capture;
        pointer().tap(at(10).x, at(10).y);
        tick(2);
        EXPECT_THAT(traces(capture.out()),
                    ElementsAre(trace(kClick, 133), trace(kBegin, 31), trace(kEnd, 43)));
    }
    EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{10}));
}

TEST_F(TileTouchTest, TwoPointerClicksInARowBothAct) {
    controller().selectPage(Ui::Page::Davuvuva);
    tick(2);
    auto& mouse = pointer();
    mouse.tap(at(4).x, at(4).y);
    tick(2);
    EXPECT_TRUE(muted(4));
    // No touch came before, so this click must not be consumed: if it were, tile 4 would stay
    // muted.
    mouse.tap(at(4).x, at(4).y);
    tick(2);
    EXPECT_FALSE(muted(4));
}

TEST_F(TileTouchTest, ASecondFingerEditsTheSelectionAndTheCountGoesBackToZero) {
    controller().selectPage(Ui::Page::Reverb);
    // Tile 20 is selected beforehand to show that the first finger replaces a selection and does
    // not add to it.
    select({20});
    tick(2);
    auto& a = finger(1);
    auto& b = finger(2);
    a.press(at(1).x, at(1).y);
    tick(2);
    EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{1})) << "the first finger selects alone";
    b.press(at(2).x, at(2).y);
    tick(2);
    EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{2, 1})) << "the second adds";
    // Lifted in either order, the count is back at 0: the next touch selects alone again.
    for (bool bFirst : {true, false}) {
        SCOPED_TRACE(bFirst);
        // In the first round both fingers are still down from above; in the second they were
        // lifted and must press again.
        if (!a.pressed()) {
            a.press(at(1).x, at(1).y);
            tick(2);
            b.press(at(2).x, at(2).y);
            tick(2);
        }
        (bFirst ? b : a).release();
        tick(2);
        (bFirst ? a : b).release();
        tick(2);
        // Were the count still above 0, tile 7 would join the selection that is there and not
        // replace it.
        finger(3).tap(at(7).x, at(7).y);
        tick(2);
        EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{7}));
    }
}

TEST_F(TileTouchTest, OnDavuvuvaTheMuteTogglesAtTheLiftAndNotAfterADrag) {
    controller().selectPage(Ui::Page::Davuvuva);
    select({0});
    tick(2);
    auto& f = finger(1);
    f.press(at(3).x, at(3).y);
    tick(2);
    EXPECT_FALSE(muted(3)) << "nothing at the touch";
    EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{0}));
    f.release();
    tick(2);
    EXPECT_TRUE(muted(3));

    // Two fingers: each lift toggles its own tile.
    auto& g = finger(2);
    f.press(at(4).x, at(4).y);
    tick();
    g.press(at(5).x, at(5).y);
    tick();
    // The finger that came last lifts first, so tile 5 toggles while tile 4 still waits for its
    // own lift.
    g.release();
    tick(2);
    EXPECT_TRUE(muted(5));
    EXPECT_FALSE(muted(4));
    f.release();
    tick(2);
    EXPECT_TRUE(muted(4));

    // Dragged away and back onto itself: no toggle, no move.
    f.press(at(3).x, at(3).y);
    tick();
    // The last offset is 0, so the finger lifts over the tile it started on and only the drag in
    // between can prevent the toggle.
    for (int dx : {30, 60, 120, 60, 0}) {
        f.move(at(3).x + dx, at(3).y);
        tick();
    }
    f.release();
    tick(3);
    // Tile 3 was muted by the first lift; one more toggle would have cleared it.
    EXPECT_TRUE(muted(3));
}

TEST_F(TileTouchTest, NoSelectionChangesDuringADrag) {
    controller().selectPage(Ui::Page::Reverb);
    select({0});
    tick(2);
    // A beat dragged and held over the left side of the screen.
    lv_obj_t* source = beatSource(nlohmann::json(0));
    const lv_point_t from = centreOf(source);
    auto& dragging = finger(1);
    dragging.press(from.x, from.y);
    tick();
    dragging.move(from.x + 40, from.y - 100);
    tick();
    dragging.move(from.x + 80, from.y - 200);
    tick();
    // Without a running drag the tap below would be an ordinary touch and the check after it would
    // prove nothing.
    ASSERT_TRUE(Compose::DragDropContext::get().isDragging());
    finger(2).tap(at(12).x, at(12).y);
    tick(2);
    EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{0}));
    dragging.release();
    tick(3);
    // The source is deleted only after the release has ended the drag that started from it.
    lv_obj_delete(source);
    // After the drag a touch selects again, counted from 0.
    finger(3).tap(at(12).x, at(12).y);
    tick(2);
    EXPECT_EQ(selectedTiles(), (std::vector<uint32_t>{12}));
}
