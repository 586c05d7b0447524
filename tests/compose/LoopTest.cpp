/*
 * Runs the application's main loop from touch input to rendered frame, and checks windows whose
 * input or output devices are missing. The two loop scenarios write touch events into a pipe, let
 * timers drive the steps, and end the loop by deleting the display. They collect what went wrong
 * as text and pass it to finish, whose exit code and message the parent process checks. The other
 * tests stay in the test process: some use the fixture's screen, others start and stop LVGL
 * themselves.
 */
#include "support/LogCapture.h"
#include "support/Polling.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/compose/ComposeFixture.h"

#include <compose/widgets/Application.h>
#include <compose/widgets/Window.h>
#include <reactive/Reactive.h>

#include <fmt/format.h>
#include <glibmm/main.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace Compose;
using TestSupport::ComposeTest;

namespace {

// The kernel's multi-touch protocol, written into a pipe that stands in for the touch screen.
class TouchPipe {
public:
    // Non-blocking, so that a read from the empty pipe returns at once instead of holding up the
    // loop, and a write to a full one fails instead of hanging.
    TouchPipe() {
        if (pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
    }
    // Closes what is still owned here. After input() the read end is -1 and gets skipped, so it is
    // not closed twice.
    ~TouchPipe() {
        for (int fd : m_fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // The read end, handed to the window, which closes it.
    TouchInput input() {
        TouchInput in;
        in.source = TouchInput::Source{m_fds[0], std::nullopt};
        // Gives up ownership. A second call would hand over -1, so input() is meant to be called
        // once per pipe.
        m_fds[0] = -1;
        return in;
    }
    // The slot event comes first because the events after it apply to the slot chosen last. The id
    // marks a new contact and has to be non-negative; nothing counts as complete until sync().
    void contact(int slot, int id, int x, int y) {
        event(EV_ABS, ABS_MT_SLOT, slot);
        event(EV_ABS, ABS_MT_TRACKING_ID, id);
        event(EV_ABS, ABS_MT_POSITION_X, x);
        event(EV_ABS, ABS_MT_POSITION_Y, y);
    }
    // A tracking id of -1 is how the protocol ends the contact in a slot. No position is needed.
    void lift(int slot) {
        event(EV_ABS, ABS_MT_SLOT, slot);
        event(EV_ABS, ABS_MT_TRACKING_ID, -1);
    }
    // Closes the report. Contacts written before the same sync arrive as one change, which is how
    // two fingers can land at the same moment.
    void sync() { event(EV_SYN, SYN_REPORT, 0); }

private:
    // Writes one whole record. Anything less would shift the records after it for the reader, so
    // it throws.
    void event(uint16_t type, uint16_t code, int32_t value) {
        input_event e{};
        e.type = type;
        e.code = code;
        e.value = value;
        if (::write(m_fds[1], &e, sizeof e) != ssize_t(sizeof e)) {
            throw std::runtime_error("short write");
        }
    }
    int m_fds[2] = {-1, -1};
};

// Runs a scenario in the death test's child: runBlocking leaves its teardown scope open for the
// rest of the process, which no later test may inherit.
[[noreturn]] void finish(const std::string& failures) {
    // The parent matches its expected text against the child's stderr, and on a failure this
    // output shows the reasons.
    std::cerr << (failures.empty() ? std::string("scenario passed") : "scenario failed:\n" + failures)
              << std::endl;
    // Leaves without running destructors or exit handlers, so the scenario's application, pipe and
    // computations are never torn down. std::endl has flushed the text by then.
    _exit(failures.empty() ? 0 : 1);
}

// Presses and lifts one finger on a box whose click handler writes three values, and logs the
// computations, the click and the frames in one list. The checks after the loop are about the
// order in that list.
void clickScenario(const std::string& framebuffer) {
    std::ostringstream failures;
    TouchPipe touch;
    // The window gets the read end of the pipe, while touch keeps the write end and so has to live
    // as long as the loop runs.
    Application app(Rect{0, 0, 320, 240}, Rotation::ROTATION_0, framebuffer, touch.input());
    Reactive::Var<int> a{0}, b{0}, c{0}, quitValue{0}, buildValue{0};
    std::vector<std::string> order;
    bool pressed = false, lifted = false, clicked = false;
    int builds = 0;
    Reactive::Computations watchers;
    // A computation runs once when added, which is how it learns what it depends on. This one
    // reads three values, so it shows whether three writes cause one run or three.
    watchers.add([&] { order.push_back(fmt::format("sum {}", a.get() + b.get() + c.get())); });
    watchers.add([&] { order.push_back(fmt::format("b {}", b.get())); });
    watchers.add([&] {
        // Logs nothing on its first run, when the value is still 0; it gets an entry once the
        // quitting timer has written 1.
        if (quitValue.get()) {
            order.push_back("quit seen");
        }
    });
    // Drops the entries of the first runs, so the log starts with what happens in the loop.
    order.clear();

    app.runBlocking([&](Window& window) {
        ++builds;
        // Read so that the build callback has a value it could depend on. That value is written
        // after the loop, and builds still has to be 1 at the end.
        buildValue.get();
        // LVGL takes a plain function pointer, so the lambda cannot capture and gets the log
        // through its user data.
        lv_display_add_event_cb(
            window.display(),
            [](lv_event_t* e) {
                static_cast<std::vector<std::string>*>(lv_event_get_user_data(e))->push_back("render");
            },
            LV_EVENT_RENDER_START, &order);
        Fixed page(Widget(lv_display_get_screen_active(window.display())));
        page.setModifier(Width{320});
        page.setModifier(Height{240});
        Fixed target = TestSupport::clickableBox(page, 10, 10, 100, 100);
        // Copied into a local that the handlers below capture by value: they run after this
        // callback has returned, when a reference to the local would dangle.
        lv_display_t* display = window.display();
        target.click << [&, display](Position) {
            // Logged before the writes, so a computation that runs because of them comes after it
            // in the log.
            order.push_back("click");
            a.set(1);
            b.set(2);
            c.set(3);
            clicked = true;
            // The 200 ms leave time for a frame after the click. The callback owns the heap pair
            // passed as user data and frees it, after using both pointers and deleting its timer.
            lv_timer_create(
                [](lv_timer_t* t) {
                    auto* state = static_cast<std::pair<Reactive::Var<int>*, lv_display_t*>*>(
                        lv_timer_get_user_data(t));
                    // The write comes in the same tick that removes the last display. It still has
                    // to reach its computation although no frame follows.
                    state->first->set(1);
                    lv_display_delete(state->second);
                    lv_timer_delete(t);
                    delete state;
                },
                200, new std::pair<Reactive::Var<int>*, lv_display_t*>(&quitValue, display));
            return true;
        };
        // Each step waits for the one before it to be seen, so that a loaded machine that turns
        // the loop late never hands LVGL the press and the lift in one reading; the display goes
        // after the click, or after a long while without one (the scenario then fails).
        lv_obj_add_event_cb(
            target.get(), [](lv_event_t* e) { *static_cast<bool*>(lv_event_get_user_data(e)) = true; },
            LV_EVENT_PRESSED, &pressed);
        // Fires once the loop is turning. The point 50,50 lies inside the box, which covers 10 to
        // 110 on both axes.
        Glib::signal_timeout().connect_once(
            [&] {
                touch.contact(0, 12, 50, 50);
                touch.sync();
            },
            80);
        // In microseconds of the monotonic clock, so changes to the wall clock neither shorten nor
        // lengthen the 30 seconds.
        const gint64 giveUp = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        Glib::signal_timeout().connect(
            [&, giveUp, display] {
                // Returning false removes this source. It stops as soon as the click is seen,
                // because from then on the click's own timer deletes the display, which must
                // happen once.
                if (clicked)
                    return false;
                // The flag keeps the lift from being written again on each 10 ms turn while the
                // click is still on its way.
                if (pressed && !lifted) {
                    lifted = true;
                    touch.lift(0);
                    touch.sync();
                }
                if (g_get_monotonic_time() > giveUp) {
                    // Deleting the display is what lets runBlocking return. The missing click then
                    // shows up in the checks on the log.
                    lv_display_delete(display);
                    return false;
                }
                return true;
            },
            10);
    });
    if (lv_display_get_next(nullptr)) {
        failures << "a display is left\n";
    }
    buildValue.set(1);
    a.set(10);
    // Without a click the copied range is empty, and the size check below turns that into a
    // reported failure.
    auto it = std::find(order.begin(), order.end(), "click");
    std::vector<std::string> afterClick(it == order.end() ? order.end() : it, order.end());
    // The click's three writes re-run each dependent once, before that tick renders.
    std::vector<std::string> expected = {"click", "sum 6", "b 2", "render"};
    // The size is tested first because std::equal reads four entries from the log. With a run per
    // write the log would show "sum 1" and "sum 3" before "sum 6"; entries after the first four
    // are free to vary.
    if (afterClick.size() < 4 || !std::equal(expected.begin(), expected.end(), afterClick.begin())) {
        failures << "order after the click:";
        for (const auto& s : afterClick) {
            failures << " [" << s << "]";
        }
        failures << "\n";
    }
    // Being last also means that no frame was started after the display went.
    if (order.empty() || order.back() != "quit seen") {
        failures << "the quitting timer's write did not propagate at the end of its tick\n";
    }
    if (std::count(order.begin(), order.end(), "sum 13") != 0) {
        failures << "a computation ran during teardown\n";
    }
    if (builds != 1) {
        failures << "build ran " << builds << " times\n";
    }
    finish(failures.str());
}

// Puts one finger on each of two boxes in the same report, lifts both in another, and compares
// what each box's touch handlers recorded.
void twoFingerScenario(const std::string& framebuffer) {
    std::ostringstream failures;
    TouchPipe touch;
    Application app(Rect{0, 0, 320, 240}, Rotation::ROTATION_0, framebuffer, touch.input());
    std::vector<std::string> records;
    bool lifted = false;
    size_t devices = 0;
    size_t tagged = 0;
    app.runBlocking([&](Window& window) {
        // Counted while the window is being built, before any touch, so the number does not depend
        // on how many fingers the scenario uses.
        devices = window.touchInputs().size();
        for (lv_indev_t* indev : window.touchInputs()) {
            tagged += touchInputHeader(indev) != nullptr;
        }
        Fixed page(Widget(lv_display_get_screen_active(window.display())));
        page.setModifier(Width{320});
        page.setModifier(Height{240});
        for (int i = 0; i < 2; ++i) {
            Fixed widget = TestSupport::clickableBox(page, 10 + 150 * i, 10, 100, 100);
            // The index is captured by value because the handlers run after the loop has ended.
            // The records belong to the scenario and outlive the main loop, so a reference is
            // enough.
            widget.touch << [&records, i](Touch* t) {
                t->begin << [&records, i](unsigned id, Position p, unsigned long n) {
                    records.push_back(fmt::format("begin {} id {} at {},{} of {}", i, id, p.x, p.y, n));
                };
                t->end << [&records, i](unsigned id, Position, unsigned long n) {
                    records.push_back(fmt::format("end {} id {} of {}", i, id, n));
                };
            };
        }
        lv_display_t* display = window.display();
        Glib::signal_timeout().connect_once(
            [&] {
                // Both contacts go out under one sync, so each begin should already count two
                // fingers.
                touch.contact(0, 12, 50, 50);
                touch.contact(1, 13, 200, 60);
                touch.sync();
            },
            80);
        // The lift once both fingers were seen down, the end of the display once both were seen
        // up (or after a long while, when the scenario fails): never two steps in one reading of
        // a loop that a loaded machine turns late.
        const gint64 giveUp = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        Glib::signal_timeout().connect(
            [&, giveUp, display] {
                // Counts the records that start with the given word: rfind with position 0 can
                // match nowhere but at the beginning.
                const auto seen = [&](const char* what) {
                    return std::count_if(records.begin(), records.end(),
                                         [&](const std::string& r) { return r.rfind(what, 0) == 0; });
                };
                if (!lifted && seen("begin") == 2) {
                    lifted = true;
                    touch.lift(0);
                    touch.lift(1);
                    touch.sync();
                }
                if (seen("end") == 2 || g_get_monotonic_time() > giveUp) {
                    // Ends the main loop. Returning false right after it removes this source, so
                    // the deleted display is not touched again.
                    lv_display_delete(display);
                    return false;
                }
                return true;
            },
            10);
    });
    if (devices != 5 || tagged != 5) {
        failures << devices << " pointer devices, " << tagged << " tagged\n";
    }
    // The order in which the two boxes report is not under test, so sorting removes it from the
    // comparison.
    std::sort(records.begin(), records.end());
    // Positions are relative to the box. The second box starts at 160,10, so a finger at 200,60 is
    // recorded as 40,50. Both lifts come in one report, so each end counts zero fingers left.
    std::vector<std::string> expected = {"begin 0 id 12 at 40,40 of 2", "begin 1 id 13 at 40,50 of 2",
                                         "end 0 id 12 of 0", "end 1 id 13 of 0"};
    if (records != expected) {
        failures << "records:";
        for (const auto& r : records) {
            failures << " [" << r << "]";
        }
        failures << "\n";
    }
    finish(failures.str());
}

}  // namespace

TEST(ApplicationLoopDeathTest, AClickTickPropagatesBeforeItsFrameAndTheLoopEndsWithTheLastDisplay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestSupport::TempDir dir;
    // Both the exit code and the text must match, so a crash, or an exit that did not go through
    // finish, fails the test.
    EXPECT_EXIT(clickScenario((dir / "fb").string()), testing::ExitedWithCode(0), "scenario passed");
}

TEST(ApplicationLoopDeathTest, TwoFingersThroughThePipePressTwoWidgetsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestSupport::TempDir dir;
    EXPECT_EXIT(twoFingerScenario((dir / "fb").string()), testing::ExitedWithCode(0), "scenario passed");
}

TEST_F(ComposeTest, EveryNewObjectCarriesOnlyTheScrollbarThemeStyle) {
    // The test sets no style on these objects, so whatever the checks find comes from the class
    // defaults or from the theme applied at creation.
    lv_obj_t* objects[] = {lv_obj_create(screen), lv_button_create(screen), lv_label_create(screen),
                           lv_canvas_create(screen)};
    for (lv_obj_t* o : objects) {
        // Names the object's class in a failure message, since the same checks run for four kinds
        // of object.
        SCOPED_TRACE(lv_obj_class_get_name(lv_obj_get_class(o)));
        EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(o, LV_PART_SCROLLBAR)),
                  lv_color_to_u32(lv_palette_darken(LV_PALETTE_GREY, 2)));
        EXPECT_EQ(lv_obj_get_style_bg_opa(o, LV_PART_SCROLLBAR), 102);
        EXPECT_EQ(lv_obj_get_style_radius(o, LV_PART_SCROLLBAR), 0x7FFF);
        EXPECT_EQ(lv_obj_get_style_pad_left(o, LV_PART_SCROLLBAR), 7);
        EXPECT_EQ(lv_obj_get_style_pad_right(o, LV_PART_SCROLLBAR), 7);
        EXPECT_EQ(lv_obj_get_style_pad_top(o, LV_PART_SCROLLBAR), 7);
        EXPECT_EQ(lv_obj_get_style_pad_bottom(o, LV_PART_SCROLLBAR), 7);
        EXPECT_EQ(lv_obj_get_style_width(o, LV_PART_SCROLLBAR), 5);
        // Nothing else of a theme: the main part keeps the class defaults.
        EXPECT_EQ(lv_obj_get_style_radius(o, LV_PART_MAIN), 0);
        EXPECT_EQ(lv_obj_get_style_border_width(o, LV_PART_MAIN), 0);
        EXPECT_EQ(lv_obj_get_style_pad_left(o, LV_PART_MAIN), 0);
        EXPECT_EQ(lv_obj_get_style_bg_opa(o, LV_PART_MAIN), 0);
    }
}

TEST_F(ComposeTest, ATickWithoutARefreshStillClosesItsScope) {
    Reactive::Var<int> value{0};
    int runs = 0;
    Reactive::Computations watcher;
    watcher.add([&] {
        value.get();
        ++runs;
    });
    // A period of 0 makes the timer due in the first tick. Its callback writes the value and then
    // deletes the display, so no refresh follows that could propagate the write.
    lv_timer_t* timer = lv_timer_create(
        [](lv_timer_t* t) {
            auto* v = static_cast<Reactive::Var<int>*>(lv_timer_get_user_data(t));
            v->set(v->get() + 1);
            lv_display_delete(lv_display_get_default());
            lv_timer_delete(t);
        },
        0, &value);
    ASSERT_NE(timer, nullptr);
    tick();
    // One run from adding the computation, one from the timer's write.
    EXPECT_EQ(runs, 2) << "the write propagated at the end of the tick";
    EXPECT_EQ(lv_display_get_next(nullptr), nullptr);
}

TEST(WindowTest, AProbeWhereNothingQualifiesGivesNoPointerDeviceAndNoFallback) {
    TestSupport::TempDir dir;
    // The name fits the probe pattern below, so the file is found, but a plain text file does not
    // answer as an input device.
    std::ofstream(dir / "event0") << "not an event device";
    // There is no fixture here, so the test starts and stops LVGL itself. The inner block makes
    // sure that the window is destroyed before lv_deinit.
    lv_init();
    lv_display_t* disp = LvTest::createDisplay(100, 100);
    {
        TouchInput input;
        input.probePattern = (dir / "event%d").string();
        Window window(disp, input);
        EXPECT_TRUE(window.touchInputs().empty());
        EXPECT_EQ(window.fallbackInput(), nullptr);
        EXPECT_EQ(lv_indev_get_next(nullptr), nullptr);
        window.close();
        // Closing twice has to be harmless. The display pointer is expected to be null afterwards.
        window.close();
        EXPECT_EQ(window.display(), nullptr);
    }
    lv_deinit();
}

// The disk has room for the driver's own first size, 800 x 480, and not for the screen's: the
// window sets that one first, and it once kept its 1.5 MB though nothing could be shown.
TEST(WindowTest, AScreenWithoutOutputIsOneErrorLineWithItsReasonAndTheWindowRunsOn) {
    TestSupport::TempDir dir;
    // 2 << 20 is 2097152 bytes. At 4 bytes a pixel, 800 x 480 needs 1536000 and fits, while the
    // 1280 x 800 asked for below needs 4096000 and does not.
    TestSupport::SmallDisk disk(2 << 20);
    // Both files exist but are empty, so opening them works and what remains to be seen is whether
    // they can grow to the screen's size.
    std::ofstream(dir / "screen.fb");
    std::ofstream(disk / "screen.fb");
    struct Case {
        std::string device;
        std::string reason;  // empty: no Error line
        bool leftAsFound;    // the file is still empty and the disk has all its room
    };
    std::vector<Case> cases = {
        {.device = (dir / "screen.fb").string(), .reason = "", .leftAsFound = false},
        {.device = (dir / "missing" / "fb0").string(),
         .reason = "cannot open " + (dir / "missing" / "fb0").string() + ": No such file or directory",
         .leftAsFound = false},
    };
    // Not each machine can mount the small disk. Where it is required its absence fails the test;
    // elsewhere the case is left out and the reason printed.
    if (disk.mounted()) {
        cases.push_back({.device = (disk / "screen.fb").string(),
                         .reason = "cannot reserve 4096000 bytes for " + (disk / "screen.fb").string() +
                                   ": No space left on device",
                         .leftAsFound = true});
    } else if (TestSupport::SmallDisk::required()) {
        ADD_FAILURE() << "the case of a full disk cannot run: " << disk.whyNot();
    } else {
        std::printf("the case of a full disk is left out: %s\n", disk.whyNot().c_str());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // Taken before the window exists, to be compared once its reservation has failed.
        const std::uint64_t freeBefore = disk.freeBytes();
        lv_init();
        {
            // Has to exist before the window, because the error is written while the window is
            // being constructed.
            TestSupport::LogCapture log;
            TouchInput input;
            input.probePattern = (dir / "event%d").string();
            Window window(Rect{0, 0, 1280, 800}, Rotation::ROTATION_0, c.device, input);
            const std::string err = log.err();
            if (c.reason.empty()) {
                EXPECT_EQ(err, "");
            } else {
                // Counted as well as matched: the text below is compared at the end of the output,
                // which alone would let an earlier error line pass.
                EXPECT_EQ(TestSupport::countOf(err, "Error:"), 1u) << err;
                // Checked before the first frame: without the reason the frame would be written
                // into a file that cannot hold it.
                ASSERT_THAT(err, testing::EndsWith("Error:  No screen output: " + c.reason + " \n"));
            }
            if (c.leftAsFound) {
                // A size of 0 shows that neither the driver's first size nor part of the larger
                // one was left in the file.
                EXPECT_EQ(std::filesystem::file_size(c.device), 0u);
                EXPECT_EQ(disk.freeBytes(), freeBefore);
            }
            // An opaque object over the whole screen and a forced refresh make the window draw a
            // full frame, which has to work without an output too.
            lv_obj_t* o = lv_obj_create(lv_display_get_screen_active(window.display()));
            lv_obj_set_size(o, 1280, 800);
            lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
            lv_refr_now(window.display());
            window.close();
        }
        lv_deinit();
    }
}

TEST(WindowTest, FramebufferSizeIsEmptyForWhatIsNoFramebuffer) {
    TestSupport::TempDir dir;
    std::ofstream(dir / "fb") << "x";
    // Two ways to fail: a path that does not exist and a regular file that opens but is no
    // framebuffer. Both give an empty optional.
    EXPECT_FALSE(framebufferSize("/nonexistent").has_value());
    EXPECT_FALSE(framebufferSize((dir / "fb").string()).has_value());
}
