// Knob turns and button events from the board, as scenarios against the real core.
#include "ControllerFixture.h"

#include "ui/controller/LruControls.h"
#include "ui/controller/SnapshotController.h"
#include "ui/controller/StepController.h"

namespace ControllerTest {
namespace {
using Dispatch = ControllerFixture;

TEST_F(Dispatch, KnobTurnsEditTheBoundParameterAndAcceleratedTurnsWhileHeld) {
    // Global page, knob 2 is the tempo.
    turn(2, 1);
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 111.f);
    press(74);
    turn(2, 1);  // while held: coarse
    release(74);
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 121.f);
}

TEST_F(Dispatch, AParamKnobClickResetsUnlessItsParameterIsDisabled) {
    turn(2, 5);
    click(74);
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 110.f);
    turn(2, 5);
    followMidiClock();
    click(74);  // following MIDI clock: the tempo is not ours to reset
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 115.f);
    turn(2, 1);
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 115.f);
}

TEST_F(Dispatch, StepsKnob5TurnedWhileHeldDoesNothing) {
    selectPage(Page::Steps);
    setSteps(0, {2});
    selectSteps(0, {2});
    press(77);
    turn(5, 1);
    release(77);
    EXPECT_EQ(getStep<Core::NoteLength>(0, 2, S::NoteLength), Core::NoteLength::N1_16);
    turn(5, 1);
    EXPECT_EQ(getStep<Core::NoteLength>(0, 2, S::NoteLength), Core::NoteLength::T1_8);
}

TEST_F(Dispatch, AKnobHeldAcrossAPageChangeGivesNoClick) {
    selectPage(Page::Channel);
    set(0, T::Volume, -12.f);
    set(0, T::HitPoint, std::optional<long>{100});
    press(75);  // knob 3: the tile volume here, the hit point on the Envelope page
    click(66);  // Channel → Envelope
    release(75);
    EXPECT_EQ(controller->getSelectedPage(), Page::Envelope);
    EXPECT_FLOAT_EQ(get<float>(0, T::Volume), -12.f);
    EXPECT_EQ(get<std::optional<long>>(0, T::HitPoint), 100);
    selectPage(Page::Channel);
    click(75);  // a plain click on one page resets
    EXPECT_FLOAT_EQ(get<float>(0, T::Volume), 0.f);
}

TEST_F(Dispatch, NavigationButtonsSelectAndCyclePages) {
    struct Step {
        unsigned button;
        Page page;
    };
    const std::vector<Step> steps{
        {64, Page::Beats},      {64, Page::Global}, {67, Page::Pattern}, {67, Page::Pattern},
        {70, Page::Distortion}, {70, Page::Filter}, {68, Page::Steps},   {71, Page::Recorder},
    };
    for (const Step& s : steps) {
        click(s.button);
        EXPECT_EQ(controller->getSelectedPage(), s.page) << "button " << s.button;
    }
}

TEST_F(Dispatch, Button69SelectsDavuvuvaOnReleaseUnlessATileWasTouched) {
    press(69);
    EXPECT_EQ(controller->getSelectedPage(), Page::Global);
    release(69);
    EXPECT_EQ(controller->getSelectedPage(), Page::Davuvuva);
    click(64);
    press(69);
    EXPECT_TRUE(controller->isDavuvuvaHeld());
    controller->setDavuvuvaTouched();
    release(69);
    EXPECT_FALSE(controller->isDavuvuvaHeld());
    EXPECT_EQ(controller->getSelectedPage(), Page::Global);
}

TEST_F(Dispatch, RecentlyUsedMarksFadeWithTicksAndClearOnAPageChange) {
    auto& lru = controller->getLruControls();
    turn(6, 1);
    press(85);
    EXPECT_FLOAT_EQ(lru.value(knob(6)), 1.f);
    EXPECT_FLOAT_EQ(lru.value(button(85)), 1.f);
    lru.tick();
    EXPECT_NEAR(lru.value(knob(6)), 14.f / 15.f, 1e-6);  // about 0.933
    for (int i = 0; i < 14; ++i)
        lru.tick();
    EXPECT_EQ(lru.value(knob(6)), 0.f);
    turn(6, 1);
    click(65);
    EXPECT_EQ(lru.value(knob(6)), 0.f);
}

TEST_F(Dispatch, NumbersOutsideTheBoardAreIgnored) {
    const float tempo = get<float>(G::Tempo);
    controller->onErpInc(knob(7), 1);
    controller->onErpInc(knob(0xFFFFFFFF), -1);
    for (const unsigned b : {0u, 63u, 88u, 1000u})
        controller->onSoftButtonEvent(button(b), c_press);
    controller->onStepButtonEvent(64, c_press);
    controller->onStepButtonEvent(255, c_press);
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), tempo);
    EXPECT_EQ(controller->getSelectedPage(), Page::Global);
    EXPECT_EQ(controller->getLruControls().value(knob(7)), 0.f);
    EXPECT_EQ(core().getStepsThatAreSet(tile(0)).count(), 0u);
}

TEST_F(Dispatch, AReleaseAfterTheControlBecameDisabledStillEndsThePress) {
    press(87);  // "+": nudges the tempo up
    EXPECT_TRUE(controller->isSoftButtonPressed(button(87)));
    EXPECT_FLOAT_EQ(get<float>(G::TempoNudge), 1.2f);
    click(64);  // the page changes while "+" is held
    release(87);
    EXPECT_FALSE(controller->isSoftButtonPressed(button(87)));
    EXPECT_FLOAT_EQ(get<float>(G::TempoNudge), 1.f);

    // Turn of knob 4 is disabled while following MIDI clock; a press of 87 is not, but the knob
    // push button 76 is released after the clock setting changed.
    click(64);
    press(76);
    followMidiClock();
    turn(4, 1);  // swallowed, not recorded as a turn of the held press
    release(76);
    EXPECT_FALSE(controller->isSoftButtonPressed(button(76)));
}

TEST_F(Dispatch, AMuteSaveHeldAcrossAPageChangeIsDisarmedOnRelease) {
    click(69);
    press(80);
    EXPECT_TRUE(controller->getMuteController().isSaveToArmed());
    click(64);
    release(80);
    EXPECT_FALSE(controller->getMuteController().isSaveToArmed());
    // A press swallowed elsewhere arms nothing for its release.
    release(80);
    EXPECT_FALSE(controller->isSoftButtonPressed(button(80)));
}

TEST_F(Dispatch, OtherEventValuesOnlyClearThePressedFlag) {
    press(86);
    controller->onSoftButtonEvent(button(86), static_cast<Ui::ButtonEvent>(7));
    EXPECT_FALSE(controller->isSoftButtonPressed(button(86)));
}

TEST_F(Dispatch, ToggleButtonsNegateEachSelectedTile) {
    selectPage(Page::Channel);
    selectTiles({3, 4});
    set(4, T::Mute, true);
    click(80);
    EXPECT_TRUE(get<bool>(3, T::Mute));
    EXPECT_FALSE(get<bool>(4, T::Mute));
}

TEST_F(Dispatch, SelectDisplayedStepParamFollowsTheKnob) {
    selectPage(Page::Steps);
    controller->selectDisplayedStepParam(knob(4));
    EXPECT_EQ(controller->getStepController().getDisplayedParam(), S::Pitch);
    selectPage(Page::Channel);
    controller->selectDisplayedStepParam(knob(3));  // a tile parameter: ignored
    EXPECT_EQ(controller->getStepController().getDisplayedParam(), S::Pitch);
}
}  // namespace
}  // namespace ControllerTest
