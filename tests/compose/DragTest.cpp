/*
 * Plays pointer movements on one 300 x 200 box and checks which drag callbacks arrive and with
 * what deltas. DragLog writes begin, update and end into one list, so both their order and their
 * numbers are tested. A tick after a step lets the input devices report it to the widget. Further
 * pointers outside the box show how a second touch affects the gesture on it.
 */
#include "support/LogCapture.h"
#include "support/compose/ComposeFixture.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

using namespace Compose;
using TestSupport::ComposeTest;

namespace {

// Records one drag gesture's callbacks as text, updates with their deltas.
struct DragLog {
    std::vector<std::string> calls;

    void attach(Widget& widget, const std::string& tag = "") {
        widget.drag << [this, tag](Drag* d) {
            d->begin << [this, tag] { calls.push_back(tag + "begin"); };
            d->update <<
                [this, tag](int dx, int dy) { calls.push_back(fmt::format("{}update {},{}", tag, dx, dy)); };
            d->end << [this, tag] { calls.push_back(tag + "end"); };
        };
    }
};

}  // namespace

class DragTest : public ComposeTest {
protected:
    void SetUp() override {
        ComposeTest::SetUp();
        target = std::make_unique<Fixed>(TestSupport::clickableBox(root(), 0, 0, 300, 200));
        tick();
    }
    void TearDown() override {
        target.reset();
        ComposeTest::TearDown();
    }
    std::unique_ptr<Fixed> target;
};

TEST_F(DragTest, ASecondFingerEndsTheDragOnceAndTheFirstResumesSilentlyWithoutANewBegin) {
    DragLog log;
    log.attach(*target);
    auto& first = finger(1);
    auto& second = finger(2);
    first.press(10, 10);
    tick();
    first.move(15, 12);
    tick();
    // (350, 250) lies outside the box, yet the second touch still ends the drag. The first
    // finger's moves to (20, 14) and (25, 16) produce no update while it is down.
    second.press(350, 250);
    first.move(20, 14);
    tick();
    first.move(25, 16);
    tick();
    second.release();
    tick();
    // From (25, 16) to (40, 20) gives 15,4; counting from (15, 12), the last reported point, would
    // have made 25,8.
    first.move(40, 20);
    tick();
    first.move(43, 25);
    tick();
    first.release();
    tick();
    // The pressing event of the tick after the lift records (25, 16); movement counts from there.
    EXPECT_THAT(log.calls,
                testing::ElementsAre("begin", "update 5,2", "end", "update 15,4", "update 3,5", "end"));
}

TEST_F(DragTest, APressWhileTwoFingersAreDownIsIgnoredAndReleaseWithoutGestureCallsNothing) {
    DragLog log;
    log.attach(*target);
    auto& other = finger(1);
    auto& late = finger(2);
    other.press(350, 250);
    late.press(10, 10);
    tick();
    other.release();
    tick();
    late.move(14, 10);
    tick();
    late.move(20, 13);
    tick();
    late.release();
    tick();
    // A second release with nothing pressed must not add another end.
    late.release();
    tick();
    // The first pressing event with one finger down only records where the finger is.
    EXPECT_THAT(log.calls, testing::ElementsAre("update 4,0", "update 6,3", "end"));
}

TEST_F(DragTest, TheUntaggedPointerIsNeverMultiTouchAndASecondAttachmentKeepsTheFirstCallbacks) {
    DragLog first, second;
    first.attach(*target, "a ");
    second.attach(*target, "b ");
    auto& mouse = finger(0, false);
    auto& touch = finger(1);
    touch.press(350, 250);
    tick();
    touch.release();
    touch.press(350, 250);
    // The other touch is still held here, but the mouse begins a drag of its own all the same.
    mouse.press(10, 10);
    tick();
    mouse.move(30, 10);
    tick();
    mouse.release();
    tick();
    touch.release();
    tick();
    EXPECT_THAT(first.calls, testing::ElementsAre("a begin", "a update 20,0", "a end"));
    // The box already has a drag entry, so the second attachment adds nothing; only clear makes
    // room for new callbacks.
    EXPECT_TRUE(second.calls.empty());

    // After a clear the entry is gone and the next attachment's callbacks are the ones in force.
    target->clear();
    DragLog third;
    third.attach(*target, "c ");
    touch.press(10, 10);
    tick();
    touch.release();
    tick();
    EXPECT_THAT(third.calls, testing::ElementsAre("c begin", "c end"));
}

TEST_F(DragTest, AnExceptionFromACallbackIsLoggedAndTheGestureStaysConsistent) {
    std::vector<std::string> calls;
    target->drag << [&](Drag* d) {
        d->begin << [] { throw std::runtime_error("begin broke"); };
        d->update << [&](int dx, int) { calls.push_back(fmt::format("update {}", dx)); };
        d->end << [&] { calls.push_back("end"); };
    };
    TestSupport::LogCapture log;
    auto& f = finger(1);
    f.press(10, 10);
    tick();
    // 17 - 10 gives update 7: the exception in begin does not cancel the gesture.
    f.move(17, 10);
    tick();
    f.release();
    tick();
    EXPECT_THAT(calls, testing::ElementsAre("update 7", "end"));
    EXPECT_THAT(log.out() + log.err(), testing::HasSubstr("Drag begin failed: begin broke"));
}
