/*
 * Drives simulated fingers over boxes on a page and checks what click, touch and timer handlers
 * receive. A tick after building a box settles its layout, and a tick after a press, move or
 * release lets LVGL read it, while tap goes through the whole sequence itself. Positions reach a
 * handler relative to its own widget. Handlers stay on the object until clear() or deletion,
 * whatever happens to the handle that installed them.
 */
#include "support/compose/ComposeFixture.h"

#include <reactive/Reactive.h>

#include <fmt/format.h>
#include <gmock/gmock.h>

using namespace Compose;
using TestSupport::ComposeTest;

namespace {

// One begin or end as the callback got it. The count is the number of touches on the widget: a
// second finger begins with 2, and the last one to lift ends with 0.
struct TouchRecord {
    std::string what;
    unsigned id;
    Position position;
    unsigned long count;
    bool operator==(const TouchRecord&) const = default;
};

// Lets a failed match print the records in readable form.
std::ostream& operator<<(std::ostream& os, const TouchRecord& r) {
    return os << r.what << "(" << r.id << ", " << r.position.x << "," << r.position.y << ", " << r.count
              << ")";
}

// Records begins and ends (updates are only counted) of one widget's touch registration.
struct TouchLog {
    std::vector<TouchRecord> records;
    int updates = 0;

    void install(const Widget& widget) {
        // A local handle is enough, since the registration stays on the object. The callbacks keep
        // a pointer to this log, so it must not move or go away while touches can still reach the
        // widget.
        Widget handle(widget.get());
        handle.touch << [this](Touch* t) {
            t->begin << [this](unsigned id, Position p, unsigned long n) {
                records.push_back({"begin", id, p, n});
            };
            t->update << [this](Position) { ++updates; };
            t->end << [this](unsigned id, Position p, unsigned long n) {
                records.push_back({"end", id, p, n});
            };
        };
    }
};

}  // namespace

class HandlerTest : public ComposeTest {
protected:
    void SetUp() override {
        ComposeTest::SetUp();
        page = std::make_unique<Fixed>(root());
        page->setModifier(Width{W});
        page->setModifier(Height{H});
    }
    void TearDown() override {
        // Drops only the handle. The page object is left to the base fixture, which has to run
        // last.
        page.reset();
        ComposeTest::TearDown();
    }

    Fixed box(const Widget& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
        return TestSupport::clickableBox(parent, x, y, w, h);
    }

    std::unique_ptr<Fixed> page;
};

TEST_F(HandlerTest, AChildClickThatConsumesStopsTheParentsElseItBubblesWithTheParentsPosition) {
    Fixed parent = box(*page, 100, 50, 200, 200);
    Fixed child = box(parent, 20, 30, 50, 50);
    std::vector<std::string> calls;
    // Captured by reference, so the same installed callback answers differently on the second tap.
    bool consume = true;
    parent.click << [&](Position p) {
        calls.push_back(fmt::format("parent {},{}", p.x, p.y));
        return true;
    };
    child.click << [&](Position p) {
        calls.push_back(fmt::format("child {},{}", p.x, p.y));
        return consume;
    };
    EXPECT_TRUE(lv_obj_has_flag(parent.get(), LV_OBJ_FLAG_CLICKABLE))
        << "installing makes a container clickable";
    tick();
    auto& f = finger(1);
    // The child's corner is at 100+20, 50+30, that is 120,80, so the tap is 10,10 for the child.
    // For the parent at 100,50 the same tap is 30,40.
    f.tap(130, 90);
    EXPECT_THAT(calls, testing::ElementsAre("child 10,10"));
    calls.clear();
    consume = false;
    f.tap(130, 90);
    EXPECT_THAT(calls, testing::ElementsAre("child 10,10", "parent 30,40"));
}

TEST_F(HandlerTest, ClickWritesPropagateOnceWhenTheCallbackReturns) {
    Reactive::Var<int> a{0}, b{0}, c{0};
    int runs = 0;
    Reactive::Computations watcher;
    watcher.add([&] {
        static_cast<void>(a.get() + b.get() + c.get());
        ++runs;
    });
    Fixed target = box(*page, 0, 0, 50, 50);
    target.click << [&](Position) {
        a.set(1);
        b.set(2);
        c.set(3);
        return true;
    };
    tick();
    finger(1).tap(10, 10);
    // One run when the watcher was added and one for the three writes together. Writes that
    // propagated one by one would give four.
    EXPECT_EQ(runs, 2);
}

using HandlerDeathTest = HandlerTest;

TEST_F(HandlerDeathTest, ASecondClickInstallStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Fixed target = box(*page, 0, 0, 50, 50);
    target.click << [](Position) { return true; };
    // The second install happens in a child process that dies. In this process the first handler
    // is still in place, so clear() is needed before the next install.
    EXPECT_DEATH(
        target.click << [](Position) { return true; }, "!self.getData<EventData>\\(m_key\\)");
    int second = 0;
    target.clear();
    target.click << [&](Position) { return ++second, true; };
    tick();
    finger(1).tap(5, 5);
    EXPECT_EQ(second, 1);
}

TEST_F(HandlerTest, TwoFingersGiveOneBeginAndOneEndPerIdWithTheirCounts) {
    Fixed target = box(*page, 10, 10, 200, 100);
    TouchLog log;
    log.install(target);
    tick();
    auto& a = finger(12);
    auto& b = finger(13);
    a.press(20, 20);
    tick();
    b.press(60, 30);
    tick();
    a.move(25, 22);
    tick(2);
    a.release();
    tick();
    b.release();
    tick();
    // The box starts at 10,10, so finger 12 pressed at 20,20 begins at 10,10 and, moved to 25,22,
    // ends at 15,12. One touch is left after it lifts and none after finger 13.
    EXPECT_THAT(log.records, testing::ElementsAre(
                                 TouchRecord{"begin", 12, {10, 10}, 1}, TouchRecord{"begin", 13, {50, 20}, 2},
                                 TouchRecord{"end", 12, {15, 12}, 1}, TouchRecord{"end", 13, {50, 20}, 0}));
    EXPECT_GE(log.updates, 4);
}

TEST_F(HandlerTest, SlidingOffEndsAtTheCurrentPositionAndDeletionEndsWithCountZero) {
    Fixed target = box(*page, 0, 0, 50, 50);
    TouchLog log;
    log.install(target);
    tick();
    auto& f = finger(7);
    f.press(10, 10);
    tick();
    // With press lock the press stays with the box although 120 lies outside its 50 pixels, so the
    // end comes on release and carries the outside position.
    f.move(120, 10);
    tick(2);
    f.release();
    tick();
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[1], (TouchRecord{"end", 7, {120, 10}, 0}));

    // Without press lock the press is lost as the finger leaves the object.
    lv_obj_remove_flag(target.get(), LV_OBJ_FLAG_PRESS_LOCK);
    log.records.clear();
    f.press(10, 10);
    tick();
    f.move(70, 10);
    tick(2);
    // Checked before the release: the touch has ended while the finger is still down, and the
    // count is 1, not the 0 that follows a release.
    EXPECT_THAT(log.records, testing::ElementsAre(TouchRecord{"begin", 7, {10, 10}, 1},
                                                  TouchRecord{"end", 7, {70, 10}, 1}));
    f.release();
    tick();

    log.records.clear();
    f.press(20, 20);
    tick();
    // No release and no tick come before the check. Deletion itself sends the end, at the last
    // position and with count 0, although the finger is still down.
    lv_obj_delete(target.get());
    EXPECT_THAT(log.records, testing::ElementsAre(TouchRecord{"begin", 7, {20, 20}, 1},
                                                  TouchRecord{"end", 7, {20, 20}, 0}));
}

TEST_F(HandlerTest, TheUntaggedPointerClicksButNeverTouches) {
    Fixed target = box(*page, 0, 0, 50, 50);
    TouchLog log;
    log.install(target);
    int clicks = 0;
    target.click << [&](Position) { return ++clicks, true; };
    tick();
    // Passing false leaves the pointer without a touch id. Click handlers get it, but the touch
    // registration ignores it completely, updates included.
    auto& mouse = finger(0, false);
    mouse.press(10, 10);
    tick();
    mouse.release();
    tick();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(log.records.empty());
    EXPECT_EQ(log.updates, 0);
}

TEST_F(HandlerTest, ASecondTimerTickIsIgnoredUntilClear) {
    Fixed target = box(*page, 0, 0, 50, 50);
    int first = 0, second = 0;
    target.timerTick << [&] { ++first; };
    // A second timer handler is dropped quietly and the first keeps running, whereas a second
    // click install stops the program.
    target.timerTick << [&] { ++second; };
    tick(3);
    // A lower bound, so one of the three ticks may pass without a call.
    EXPECT_GE(first, 2);
    EXPECT_EQ(second, 0);
    target.clear();
    int before = first;
    target.timerTick << [&] { ++second; };
    tick(3);
    EXPECT_EQ(first, before);
    EXPECT_GE(second, 2);
}

TEST_F(HandlerTest, ATouchAlreadyUnderWayGetsUpdatesWithoutABegin) {
    Fixed target = box(*page, 0, 0, 50, 50);
    tick();
    auto& f = finger(3);
    f.press(10, 10);
    tick();
    // The press was handled before touch was installed, so its begin is lost. Later moves and the
    // release are still delivered, and the end reports 0 touches left.
    TouchLog log;
    log.install(target);
    f.move(12, 12);
    tick();
    f.release();
    tick();
    EXPECT_GE(log.updates, 1);
    EXPECT_THAT(log.records, testing::ElementsAre(TouchRecord{"end", 3, {12, 12}, 0}));
}
