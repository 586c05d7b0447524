/*
 * Checks how LED colours are computed, stored and reported for a board of 108 LEDs. The fixture
 * hands the LED state a callback that appends each reported change to a list, so a test can
 * compare what was reported with what the state holds. Some tests write colours directly; others
 * start the observing computations, which take colours from the controller, and then alter a
 * setting, the page or the colour tuning. Those alterations sit in a deferring scope, and the LEDs
 * are read straight after it closes, without running a main loop. The computations object has to
 * stay alive for as long as a test expects LEDs to follow.
 */
#include "core/Api.h"
#include "support/graph/TestDependencies.h"
#include "ui/controller/ColorAdjustmentController.h"
#include "ui/controller/Controller.h"
#include "ui/hw-ui/LedState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {
using Color = Ui::Hw::LedState::Color;

// Defaulted equality lets a test compare the whole list at once, so order and repeats count as
// well as the colours.
struct Change {
    unsigned long index;
    Color color;
    friend bool operator==(const Change&, const Change&) = default;
};

class LedStateTest : public testing::Test {
protected:
    void setBrightness(float brightness) {
        // Dependent LEDs are recomputed by the time this scope ends, which is why callers can read
        // them on the next line.
        Reactive::Deferrer scope;
        dependencies.getCoreApi()->setParameter(Core::SettingParameterId::LedBrightness,
                                                Core::ParameterValue{brightness});
    }
    void selectPage(Ui::Page page) {
        Reactive::Deferrer scope;
        dependencies.getUiController()->selectPage(page);
    }
    // The LED colour of a palette colour at a brightness, as the board shows it.
    Color expected(Ui::Color color, float factor) {
        const Ui::Rgb rgb =
            Ui::Hw::withBrightness(dependencies.getUiController()->getColorTable().peek(color).led, factor);
        // The board's colour type lists green first while the palette type lists red first, so
        // channels are copied by name rather than by position.
        return Color{.green = rgb.green, .red = rgb.red, .blue = rgb.blue};
    }

    TestSupport::TestDependencies dependencies;
    std::vector<Change> changes;
    // Declared last because its constructor uses the dependencies and its callback writes to the
    // list; it is therefore also destroyed before both.
    Ui::Hw::LedState leds{dependencies, [this](unsigned long i, Color c) { changes.push_back({i, c}); }};
};

TEST_F(LedStateTest, ReportsOnlyRealChanges) {
    const Color red{.green = 0, .red = 255, .blue = 0};
    EXPECT_TRUE(changes.empty());
    leds.push(5, red);
    // Repeating the colour an LED already has adds nothing to the list.
    leds.push(5, red);
    leds.set(static_cast<unsigned char>(6), red);
    leds.push(107, red);
    leds.push(108, red);  // beyond the board: ignored
    // Going back to dark is a change like any other, so it is reported.
    leds.push(5, Color{});
    EXPECT_EQ(changes, (std::vector<Change>{{5, red}, {6, red}, {107, red}, {5, Color{}}}));
}

TEST_F(LedStateTest, VisitsEveryLedInOrder) {
    leds.push(3, Color{.green = 1, .red = 2, .blue = 3});
    EXPECT_EQ(leds.size(), 108u);
    std::vector<unsigned long> order;
    leds.forEachLed([&](unsigned long i, Color c) {
        // Indices are collected here and checked afterwards, which catches skipped and repeated
        // LEDs as well as a wrong order.
        order.push_back(i);
        EXPECT_EQ(c, leds.at(i));
    });
    ASSERT_EQ(order.size(), 108u);
    for (unsigned long i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(leds.at(3), (Color{.green = 1, .red = 2, .blue = 3}));
    EXPECT_EQ(changes.size(), 1u);  // visiting does not report
}

TEST_F(LedStateTest, RingsAreWrittenLedByLedInAscendingOrder) {
    const Color green{.green = 255};
    // LEDs 73 and 75 belong to knob 0's ring, 72 to 75. Lighting them first means that setting the
    // ring has only 72 and 74 left to change.
    leds.push(73, green);
    leds.push(75, green);
    changes.clear();
    leds.set(Ui::knob(0), green);
    EXPECT_EQ(changes, (std::vector<Change>{{72, green}, {74, green}}));
    // Rings take four LEDs each from 72 on, so knob 6 starts at 72 + 4 * 6 = 96.
    EXPECT_EQ(Ui::Hw::firstLedOf(Ui::knob(6)), 96u);

    changes.clear();
    leds.set(Ui::button(64), green);
    // Buttons from 80 on lie behind the ring LEDs, shifted by 20: button 87 is LED 107.
    leds.set(Ui::button(87), green);
    leds.set(Ui::button(72), green);  // a knob push button has no LED of its own
    EXPECT_EQ(changes, (std::vector<Change>{{64, green}, {107, green}}));
}

// LEDs start dark, so one whose computed colour is dark causes no report. The reported set must
// therefore equal the lit set.
TEST_F(LedStateTest, ObserveReportsEachLitLedOnce) {
    Reactive::Computations computations;
    leds.observe(computations);
    std::set<unsigned long> reported;
    for (const Change& c : changes) {
        EXPECT_TRUE(reported.insert(c.index).second) << "LED " << c.index << " twice";
        EXPECT_NE(c.color, Color{}) << "LED " << c.index;
    }
    std::set<unsigned long> lit;
    leds.forEachLed([&](unsigned long i, Color c) {
        if (c != Color{})
            lit.insert(i);
    });
    EXPECT_EQ(reported, lit);
    EXPECT_TRUE(lit.contains(64));  // the navigation buttons are always lit
}

TEST_F(LedStateTest, BrightnessSettingDimsEveryLedButLowerRequestsKeepTheirOwn) {
    setBrightness(0.5f);
    Reactive::Computations computations;
    leds.observe(computations);
    // Navigation buttons: their toolbox's colour, full when it holds the page, a quarter otherwise.
    auto& controller = *dependencies.getUiController();
    // Float keys are fine here because 1.0 and 0.25 are represented exactly.
    std::map<float, int> requests;
    for (unsigned b = 64; b <= 71; ++b) {
        const auto [color, requested] = controller.getColor(Ui::button(b));
        ++requests[requested];
        // The smaller of setting and request wins: a request of 1.0 is cut to 0.5, while 0.25
        // stays.
        EXPECT_EQ(leds.at(b), expected(color, requested == 1.0f ? 0.5f : 0.25f)) << "button " << b;
    }
    // Both kinds of request must have occurred, otherwise the loop would have checked just one
    // branch.
    EXPECT_GT(requests[1.0f], 0);
    EXPECT_GT(requests[0.25f], 0);

    // At the lowest setting every LED is at 0.05: 255 becomes 12, anything below 20 becomes 0.
    setBrightness(0.05f);
    leds.forEachLed([&](unsigned long i, Color c) {
        for (const std::uint8_t channel : {c.green, c.red, c.blue})
            EXPECT_LE(channel, 12) << "LED " << i;
    });
    // Scaled channels are cut down, not rounded: 19 * 0.05 = 0.95 gives 0, and 255 * 0.05 = 12.75
    // gives 12.
    EXPECT_EQ(Ui::Hw::withBrightness(Ui::Rgb{.red = 255, .green = 19, .blue = 20}, 0.05f),
              (Ui::Rgb{.red = 12, .green = 0, .blue = 1}));
    setBrightness(1.0f);
    EXPECT_EQ(leds.at(64), expected(controller.getColor(Ui::button(64)).first,
                                    controller.getColor(Ui::button(64)).second));
}

TEST_F(LedStateTest, RingOfAKnobWithoutAnEnabledEntryStaysDark) {
    setBrightness(1.0f);
    Reactive::Computations computations;
    leds.observe(computations);
    // Global page: knob 0 has no entry (the prelisten knobs are on the front panel), knob 6 has.
    for (unsigned long i = 72; i < 76; ++i)
        EXPECT_EQ(leds.at(i), Color{}) << i;
    EXPECT_NE(leds.at(Ui::Hw::firstLedOf(Ui::knob(6))), Color{});
    // The running computations pick up the new page by themselves; nothing is observed again.
    selectPage(Ui::Page::Channel);
    EXPECT_NE(leds.at(72), Color{});
}

TEST_F(LedStateTest, TuningPreviewShowsOnChosenRingsAndLitStepsOnlyUntilTuningEnds) {
    using Tuning = Ui::ColorAdjustmentController;
    setBrightness(1.0f);
    {
        Reactive::Deferrer scope;
        // Step 3 is set so that one step LED is lit, since the preview appears on lit steps only.
        dependencies.getCoreApi()->setParameter(Core::Address(0), 3, Core::StepParameterId::IsSet, true);
    }
    Reactive::Computations computations;
    leds.observe(computations);
    std::vector<Color> normal;
    // Snapshot taken before tuning starts, indexed by LED; it serves both for LEDs outside the
    // preview and for the state after it ends.
    leds.forEachLed([&](unsigned long, Color c) { normal.push_back(c); });

    auto& tuning = dependencies.getUiController()->getColorAdjustmentController();
    {
        Reactive::Deferrer scope;
        tuning.begin();
        tuning.set(Tuning::Target::Led, Tuning::Channel::Red, 10);
        tuning.set(Tuning::Target::Led, Tuning::Channel::Green, 200);
        tuning.set(Tuning::Target::Led, Tuning::Channel::Blue, 30);
        tuning.toggle(Ui::button(64));
        tuning.toggle(Ui::button(72 + 2));  // knob 2's push button stands for its ring
    }
    // Red 10, green 200, blue 30 reach the board as green, red, blue.
    const Color tuned{.green = 200, .red = 10, .blue = 30};
    // LED 64 was toggled by hand; LED 3 joins merely because its step is lit. The loop below adds
    // knob 2's ring, 80 to 83.
    std::set<unsigned long> previewed = {64, 3};
    for (unsigned long i = Ui::Hw::firstLedOf(Ui::knob(2)); i < Ui::Hw::firstLedOf(Ui::knob(3)); ++i)
        previewed.insert(i);
    for (unsigned long i = 0; i < leds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(leds.at(i), previewed.contains(i) ? tuned : normal[i]);
    }
    ASSERT_FALSE(changes.empty());
    // Searching from the back finds the last report for LED 64, proving the preview was also sent
    // out and not just stored. The entry exists because that button was already lit when observing
    // began.
    EXPECT_EQ(
        std::find_if(changes.rbegin(), changes.rend(), [](const Change& c) { return c.index == 64; })->color,
        tuned);

    {
        Reactive::Deferrer scope;
        tuning.end();
    }
    for (unsigned long i = 0; i < leds.size(); ++i)
        EXPECT_EQ(leds.at(i), normal[i]) << i;
}

// Writing past the end is ignored, but reading there aborts. The death test runs the read in a
// child process and matches its error output as a regular expression, hence the escaped brackets.
TEST_F(LedStateTest, ReadingBeyondTheBoardStops) {
    EXPECT_DEATH(leds.at(108), "index < m_leds.size\\(\\)");
}

TEST_F(LedStateTest, BrightnessSettingCapsEveryRequest) {
    auto* core = dependencies.getCoreApi();
    struct Case {
        float setting;
        float requested;
        float factor;
    };
    const std::vector<Case> cases = {
        {0.5f, 0.25f, 0.25f},  // asks for less than the cap: keeps its own
        {0.5f, 1.0f, 0.5f},   {0.05f, 1.0f, 0.05f}, {1.0f, 0.0f, 0.05f},  // never below the floor
        {1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << " / " << c.requested);
        core->setParameter(Core::SettingParameterId::LedBrightness, Core::ParameterValue{c.setting});
        // The factor is the smaller of setting and request, raised to at least 0.05: setting 1.0
        // with request 0.0 gives 0.05.
        EXPECT_FLOAT_EQ(Ui::Hw::limitBrightness(dependencies, c.requested), c.factor);
    }
}
}  // namespace
