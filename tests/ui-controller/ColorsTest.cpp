// Step LED colours and their precedence, and the colours of knobs and soft buttons.
#include "ControllerFixture.h"

namespace ControllerTest {
namespace {
using Colors = ControllerFixture;
using Ui::Color;
using CB = Ui::Controller::ColorAndBrightness;

constexpr std::int64_t c_framesPerStep = 6545;  // a sixteenth at 110 BPM
constexpr std::int64_t c_loop = 64 * c_framesPerStep;

void playAt(TestSupport::TestDependencies& graph, Ui::Controller& controller, int step) {
    graph.display().setSequencerPosition({.position = step * c_framesPerStep + 10, .loopLength = c_loop});
    controller.runUiTimer();
}

TEST_F(Colors, StepPrecedencePlayingThenSelectedThenTheTileColour) {
    selectTiles({2, 1});
    set(1, T::Color, Core::Color::Green);
    set(2, T::Color, Core::Color::Red);
    setSteps(1, {5, 20});
    setSteps(2, {5, 6});
    EXPECT_EQ(controller->getColor(5), (CB{Color::Red, 1.f}));  // the tile selected last
    EXPECT_EQ(controller->getColor(6), (CB{Color::Red, 1.f}));
    EXPECT_EQ(controller->getColor(20), (CB{Color::Green, 1.f}));
    EXPECT_EQ(controller->getColor(30), (CB{Color::Off, 1.f}));  // unlit: off at full brightness

    set(1, T::PatternLength, 16);  // step 20 lies behind the pattern: never lit, still set
    EXPECT_EQ(controller->getColor(20), (CB{Color::Off, 1.f}));
    EXPECT_TRUE(controller->isStepSet(tile(1), 20));
    EXPECT_FALSE(controller->isStepLit(20));

    selectPage(Page::Steps);
    selectSteps(2, {6});
    EXPECT_EQ(controller->getColor(6), (CB{Color::Red, 1.f}));  // red either way: check another colour
    set(2, T::Color, Core::Color::Blue);
    EXPECT_EQ(controller->getColor(5), (CB{Color::Blue, 1.f}));
    EXPECT_EQ(controller->getColor(6), (CB{Color::Red, 1.f}));  // selected in step selection mode
    playAt(graph, *controller, 6);
    EXPECT_EQ(controller->getColor(6), (CB{Color::White, 1.f}));  // playing wins
    selectPage(Page::Global);
    playAt(graph, *controller, 7);
    EXPECT_EQ(controller->getColor(6), (CB{Color::Blue, 1.f}));
}

TEST_F(Colors, AStepPlayingOnlyInAnUnselectedTileIsNotWhite) {
    selectTiles({3});
    set(4, T::PatternLength, 8);  // tile 4 plays step 2 where tile 3 plays step 10
    playAt(graph, *controller, 10);
    EXPECT_TRUE(controller->isCurrentStep(10));
    EXPECT_EQ(controller->getCurrentStep(tile(4)), 2);
    EXPECT_FALSE(controller->isCurrentStep(2));
    EXPECT_EQ(controller->getColor(2).first, Color::Off);
}

TEST_F(Colors, KnobsAndSoftButtons) {
    EXPECT_EQ(controller->getColor(knob(0)), (CB{Color::Off, 0.f}));  // no entry
    EXPECT_EQ(controller->getColor(knob(6)), (CB{Color::Green, 1.f}));
    EXPECT_EQ(controller->getColor(knob(4)), (CB{Color::Blue, 1.f}));
    followMidiClock();
    EXPECT_EQ(controller->getColor(knob(4)), (CB{Color::Off, 0.f}));  // disabled turn entry decides
    EXPECT_EQ(controller->getColor(knob(2)), (CB{Color::Off, 0.f}));
    struct Nav {
        unsigned button;
        Color color;
        float brightness;
    };
    for (const Nav& n :
         {Nav{64, Color::White, 1.f}, Nav{65, Color::Yellow, 0.25f}, Nav{69, Color::Magenta, 0.25f},
          Nav{70, Color::Blue, 0.25f}, Nav{71, Color::Red, 0.25f}})
        EXPECT_EQ(controller->getColor(button(n.button)), (CB{n.color, n.brightness})) << n.button;
    EXPECT_TRUE(controller->isSelectedGroup(button(64)));
    EXPECT_FALSE(controller->isSelectedGroup(button(65)));
    EXPECT_FALSE(controller->isSelectedGroup(button(85)));
    EXPECT_EQ(controller->getColor(button(86)), (CB{Color::Blue, 1.f}));
}

// A tile moving one step recolours only the LEDs of the step it left and the one it entered.
TEST_F(Colors, OneTileMovingReNotifiesAtMostTwoStepLatchesAndAnIdleTickNone) {
    playAt(graph, *controller, 0);
    int notified = 0;
    Reactive::Computations leds;
    for (unsigned char s = 0; s < 64; ++s)
        leds.add([this, s, &notified] {
            controller->getColor(s);
            ++notified;
        });
    notified = 0;
    playAt(graph, *controller, 1);
    EXPECT_EQ(notified, 2);
    notified = 0;
    controller->runUiTimer();
    EXPECT_EQ(notified, 0);
}
}  // namespace
}  // namespace ControllerTest
