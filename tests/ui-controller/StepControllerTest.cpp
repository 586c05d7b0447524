// Step buttons: toggling with bar mirroring, selection with mirror modes, selection commands and
// the overlay's fractions.
#include "ControllerFixture.h"

#include "ui/controller/StepController.h"

namespace ControllerTest {
namespace {
using Steps = ControllerFixture;
using Mode = Ui::StepController::MirrorMode;

// The step numbers come out in ascending order, so the expected lists must be sorted too.
std::vector<unsigned> bits(const std::bitset<64>& mask) {
    std::vector<unsigned> out;
    for (unsigned s = 0; s < 64; ++s)
        if (mask.test(s))
            out.push_back(s);
    return out;
}

// The family of step 5 is every step with the same remainder by 4, which is 1. Steps 1, 5, 9, 13
// and 33 share it, 40 does not, and 17 or 21 stay out because they are not set.
TEST_F(Steps, MirrorModeEvery4SelectsAndClearsEverySetStepOfTheFamily) {
    selectPage(Page::Steps);
    setSteps(0, {1, 5, 9, 13, 33, 40});
    auto& steps = controller->getStepController();
    steps.toggleStepSelectionMirrorMode(Mode::Every4);
    controller->onStepButtonEvent(5, c_press);
    EXPECT_EQ(bits(core().getSelectedSteps(tile(0))), (std::vector<unsigned>{1, 5, 9, 13, 33}));
    controller->onStepButtonEvent(5, c_release);  // releases do nothing
    // Step 5 is selected by now, so this press clears the whole family.
    controller->onStepButtonEvent(5, c_press);
    EXPECT_TRUE(bits(core().getSelectedSteps(tile(0))).empty());
    controller->onStepButtonEvent(2, c_press);  // not set: nothing
    EXPECT_TRUE(bits(core().getSelectedSteps(tile(0))).empty());
}

// 40 leaves 8 when divided by 16, as do 8, 24 and 56; 41 leaves 9 and stays unselected.
TEST_F(Steps, MirrorModeEvery16OnStep40) {
    selectPage(Page::Steps);
    setSteps(0, {8, 24, 40, 56, 41});
    controller->getStepController().toggleStepSelectionMirrorMode(Mode::Every16);
    controller->onStepButtonEvent(40, c_press);
    EXPECT_EQ(bits(core().getSelectedSteps(tile(0))), (std::vector<unsigned>{8, 24, 40, 56}));
}

// Step 21 is the sixth step of its bar of 16, so its mirrors are 5, 21, 37 and 53. The tiles start
// out opposite, which shows that each one flips from its own state and does not copy the other's.
TEST_F(Steps, BarMirrorTogglesStep21OnAllFourBarsOfEachSelectedTile) {
    selectTiles({0, 1});
    setSteps(0, {5, 21, 37, 53});
    controller->getStepController().toggleMirror();
    controller->onStepButtonEvent(21, c_press);
    EXPECT_TRUE(bits(core().getStepsThatAreSet(tile(0))).empty());
    EXPECT_EQ(bits(core().getStepsThatAreSet(tile(1))), (std::vector<unsigned>{5, 21, 37, 53}));
    controller->onStepButtonEvent(21, c_press);
    EXPECT_EQ(bits(core().getStepsThatAreSet(tile(0))), (std::vector<unsigned>{5, 21, 37, 53}));
    EXPECT_TRUE(bits(core().getStepsThatAreSet(tile(1))).empty());
}

TEST_F(Steps, SelectionCommands) {
    auto& steps = controller->getStepController();
    setSteps(0, {1, 2, 3});
    selectSteps(0, {63});
    // Rotation wraps around all 64 steps and does not ask whether a step is set: 63 moves to 0,
    // although only 1, 2 and 3 are set.
    steps.rotateStepSelection(Ui::StepController::Direction::Up);
    EXPECT_EQ(bits(core().getSelectedSteps(tile(0))), std::vector<unsigned>{0});
    steps.rotateStepSelection(Ui::StepController::Direction::Down);
    EXPECT_EQ(bits(core().getSelectedSteps(tile(0))), std::vector<unsigned>{63});
    selectSteps(0, {2});
    // Inverting stays within the set steps: {1, 2, 3} without 2 leaves 1 and 3, not the other 63.
    steps.invertStepSelection();
    EXPECT_EQ(bits(core().getSelectedSteps(tile(0))), (std::vector<unsigned>{1, 3}));
    steps.selectAllSteps();
    EXPECT_EQ(bits(core().getSelectedSteps(tile(0))), (std::vector<unsigned>{1, 2, 3}));
    steps.clearStepSelections();
    EXPECT_TRUE(bits(core().getSelectedSteps(tile(0))).empty());
}

TEST_F(Steps, MirrorModeToggleReturnsToNoneAndNotifiesOnlyOnChange) {
    auto& steps = controller->getStepController();
    int runs = 0;
    Reactive::Computations watcher;
    // Reading the mode inside the computation is what makes it run again on a change; adding it
    // accounts for the first run.
    watcher.add([&] {
        steps.getStepSelectionMirrorMode();
        ++runs;
    });
    // The mode is None already, so nothing is notified.
    steps.toggleStepSelectionMirrorMode(Mode::None);
    EXPECT_EQ(runs, 1);
    steps.toggleStepSelectionMirrorMode(Mode::Every8);
    // Toggling the active mode switches it off; with the switch on before, that makes runs two and
    // three.
    steps.toggleStepSelectionMirrorMode(Mode::Every8);
    EXPECT_EQ(steps.getStepSelectionMirrorMode(), Mode::None);
    EXPECT_EQ(runs, 3);
}

TEST_F(Steps, FractionsAreClampedAndRounded) {
    auto& steps = controller->getStepController();
    steps.setStepParamFraction(tile(0), 3, S::NoteLength, 1.3f);
    EXPECT_EQ(getStep<Core::NoteLength>(0, 3, S::NoteLength), Core::NoteLength::D1);  // 21
    // Hits go from 1 to 16, so half way is 1 + 0.5 * 15. Read back further down, 9 hits give (9 -
    // 1) / 15.
    steps.setStepParamFraction(tile(0), 3, S::NumHits, 0.5f);
    EXPECT_EQ(getStep<int>(0, 3, S::NumHits), 9);  // 8.5 goes to 9
    // Clamped to 0, the lower end of the pitch range.
    steps.setStepParamFraction(tile(0), 3, S::Pitch, -0.2f);
    EXPECT_FLOAT_EQ(getStep<float>(0, 3, S::Pitch), -2.f);
    // IsSet takes no fraction: the write is ignored and the step stays off.
    steps.setStepParamFraction(tile(0), 3, S::IsSet, 1.f);
    EXPECT_FALSE(getStep<bool>(0, 3, S::IsSet));
    EXPECT_EQ(steps.stepParamFraction(tile(0), 3, S::IsSet), 0.f);
    EXPECT_FLOAT_EQ(steps.stepParamFraction(tile(0), 3, S::NumHits), 8.f / 15.f);
    // The writes above named other parameters, so setting a fraction does not change which one is
    // displayed.
    EXPECT_EQ(steps.getDisplayedParam(), S::DelaySend);
    EXPECT_FLOAT_EQ(steps.paramDefaultFraction(S::NoteLength), 1.f / 3.f);
    EXPECT_TRUE(Ui::StepController::isParamBidirectional(S::Pitch));
    EXPECT_FALSE(Ui::StepController::isParamBidirectional(S::Velocity));
}
}  // namespace
}  // namespace ControllerTest
