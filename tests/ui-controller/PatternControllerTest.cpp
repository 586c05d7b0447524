// The pattern wizard against the real core.
#include "ControllerFixture.h"

#include "ui/controller/PatternController.h"

#include <random>

namespace ControllerTest {
namespace {
using Ui::PatternController;
using StepSet = Core::StepSet;

// The wizard's 8-step patterns, index 0 to 70.
constexpr std::uint8_t c_wizardBytes[] = {
    0x00, 0x01, 0x03, 0x05, 0x09, 0x11, 0x07, 0x0B, 0x0D, 0x13, 0x15, 0x19, 0x25, 0x0F, 0x17,
    0x1B, 0x1D, 0x27, 0x2B, 0x2D, 0x33, 0x35, 0x55, 0x1F, 0x2F, 0x37, 0x3B, 0x3D, 0x57, 0x5B,
    0x3F, 0x5F, 0x6F, 0x77, 0x7F, 0xFF, 0xFE, 0xEE, 0xF6, 0xFA, 0xFC, 0xDA, 0xEA, 0xBC, 0xDC,
    0xEC, 0xF4, 0xF8, 0xAA, 0xAC, 0xCC, 0xB4, 0xD4, 0xE4, 0xB8, 0xD8, 0xE8, 0xF0, 0xA4, 0x98,
    0xA8, 0xC8, 0xB0, 0xD0, 0xE0, 0x88, 0x90, 0xA0, 0xC0, 0x80, 0x00,
};

// Repeats the 8-step pattern over all 64 steps, lowest bit first: 0x01 sets steps 0, 8, 16 and so
// on up to 56.
StepSet expanded(std::uint8_t byte) {
    StepSet steps;
    for (std::size_t i = 0; i < 64; ++i)
        steps[i] = (byte >> (i % 8)) & 1u;
    return steps;
}

StepSet stepsOf(std::initializer_list<std::size_t> indices) {
    StepSet steps;
    for (const std::size_t i : indices)
        steps.set(i);
    return steps;
}

class Pattern : public ControllerFixture {
protected:
    PatternController& wizard() { return controller->getPatternController(); }
    StepSet steps(std::uint32_t t) { return core().getStepsThatAreSet(tile(t)); }
    // Writes the steps directly, without a pattern choice, so tests can start from steps that no
    // wizard entry produced.
    void writeSteps(std::uint32_t t, const StepSet& s) {
        Reactive::Deferrer scope;
        wizard().writeSteps(tile(t), s);
    }
};

TEST(WizardPatterns, AreTheRotationClassesDenserThenMirrored) {
    const std::vector<StepSet> patterns = Core::buildWizardPatterns();
    ASSERT_EQ(patterns.size(), std::size(c_wizardBytes));
    for (std::size_t i = 0; i < patterns.size(); ++i)
        EXPECT_EQ(patterns[i], expanded(c_wizardBytes[i])) << "index " << i;
    EXPECT_TRUE(patterns[35].all());
    // Equal addresses show that both calls return the same list instead of building one per call.
    EXPECT_EQ(&PatternController::wizardPatterns(), &PatternController::wizardPatterns());
}

TEST_F(Pattern, TheGlobalChoiceStaysWithin0To70AndOverwritesTheBarsRotated) {
    set(0, T::PatternGlobal, 70);
    // Already at the last entry, so the step up is dropped, and the knob shows 70 / 70 = 1.
    wizard().incGlobal(1, false);
    EXPECT_EQ(wizard().globalInfo().text, "70");
    EXPECT_EQ(wizard().globalInfo().values, (std::vector<float>{1.f}));
    set(0, T::PatternGlobal, 0);
    wizard().incGlobal(-1, false);
    EXPECT_EQ(wizard().globalInfo().text, "0");

    wizard().incBar2(3, false);  // from none (-1) to entry 2
    set(0, T::PatternRotation, 1);
    // All 64 steps are replaced, including those entry 2 put into bar 2. They become 1, 9, 17 up
    // to 57, while bar 2's own choice still reads "2".
    wizard().incGlobal(1, false);  // entry 1 rotated by one: every 8th step from step 1
    EXPECT_EQ(steps(0), PatternController::rotate(expanded(0x01), 1));
    EXPECT_EQ(wizard().bar2Info().text, "2");
}

TEST_F(Pattern, ABarTurnedBelowZeroShowsNoPatternAndKeepsItsSteps) {
    // All three steps lie in bar 2, which covers steps 16 to 31.
    writeSteps(0, stepsOf({16, 17, 30}));
    set(0, T::PatternBar2, 0);
    // Any turn below 0 ends at "none" (-1), not further down, so a single step up afterwards
    // reaches entry 0. "None" leaves the steps alone, while entry 0 is a real, empty pattern that
    // clears the bar.
    wizard().incBar2(-5, false);
    EXPECT_EQ(wizard().bar2Info(), (Ui::KnobInfo{.text = "-", .values = {}}));
    EXPECT_EQ(steps(0), stepsOf({16, 17, 30}));
    wizard().incBar2(1, false);
    EXPECT_EQ(wizard().bar2Info(), (Ui::KnobInfo{.text = "0", .values = {0.f}}));
    EXPECT_EQ(steps(0), StepSet());
    wizard().incBar4(100, false);
    EXPECT_EQ(wizard().bar4Info().text, "70");
    // Bar 3 starts at none, so -1 + 36 = 35. Bar 4, now at entry 70, adds no steps.
    wizard().incBar3(36, false);  // entry 35: all steps of bar 3 only
    EXPECT_EQ(steps(0), stepsOf({32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47}));
}

TEST_F(Pattern, RotationWrapsBothWaysAndTurnsTheSteps) {
    writeSteps(0, stepsOf({0, 5}));
    // The stored rotation goes from 0 to 63 and the steps move by the same turn: 0 wraps to 63 and
    // 5 becomes 4.
    wizard().incRotation(-1, false);
    EXPECT_EQ(wizard().rotationInfo(), (Ui::KnobInfo{.text = "63", .values = {}}));
    EXPECT_EQ(steps(0), stepsOf({63, 4}));
    wizard().incRotation(1, false);
    EXPECT_EQ(wizard().rotationInfo().text, "0");
    EXPECT_EQ(steps(0), stepsOf({0, 5}));
    // 130 is two full turns of 64 and 2 more, so the steps move by 2.
    wizard().incRotation(130, false);
    EXPECT_EQ(wizard().rotationInfo().text, "2");
    EXPECT_EQ(steps(0), stepsOf({2, 7}));
}

TEST_F(Pattern, LengthStaysWithin1To64) {
    // The range is only 63 wide, so a turn of 100 reaches the end from any start. The knob is
    // empty at 1 step and full at 64.
    wizard().incLength(100, false);
    EXPECT_EQ(wizard().lengthInfo(), (Ui::KnobInfo{.text = "64 steps", .values = {1.f}}));
    wizard().incLength(-100, false);
    EXPECT_EQ(wizard().lengthInfo(), (Ui::KnobInfo{.text = "1 steps", .values = {0.f}}));
}

TEST_F(Pattern, ShuffleStopsAtItsEnds) {
    set(0, T::Shuffle, 0.99f);
    wizard().incShuffle(1, true);
    EXPECT_FLOAT_EQ(get<float>(0, T::Shuffle), 1.f);
    // The knob maps -1 to 1 onto 0 to 1, so a shuffle of -100 % shows as an empty knob.
    EXPECT_EQ(wizard().shuffleInfo(), (Ui::KnobInfo{.text = "100 %", .values = {1.f}}));
    set(0, T::Shuffle, -1.f);
    wizard().incShuffle(-1, false);
    EXPECT_EQ(wizard().shuffleInfo(), (Ui::KnobInfo{.text = "-100 %", .values = {0.f}}));
    set(0, T::Shuffle, 0.f);
    wizard().incShuffle(2, false);
    EXPECT_EQ(wizard().shuffleInfo().text, "4.00 %");
}

TEST_F(Pattern, EveryOperationActsOnAllSelectedTilesAndTheTextsOnTheMostRecent) {
    // Tile 9 is selected last, so the info texts describe it, whatever the other tiles hold.
    selectTiles({4, 2, 9});
    set(2, T::PatternLength, 8);
    wizard().setAll();
    for (const std::uint32_t t : {4u, 2u, 9u})
        EXPECT_TRUE(steps(t).all()) << t;  // past the length as well
    EXPECT_TRUE(steps(0).none());
    // The change is relative for each tile: tile 2 goes from 8 to 7 while tile 9 goes from 64 to
    // 63, and the text shows tile 9.
    wizard().incLength(-1, false);
    EXPECT_EQ(get<int>(2, T::PatternLength), 7);
    EXPECT_EQ(wizard().lengthInfo().text, "63 steps");
    wizard().clearAll();
    for (const std::uint32_t t : {4u, 2u, 9u})
        EXPECT_TRUE(steps(t).none()) << t;
}

TEST_F(Pattern, RandomStepsAreTheEnginesCoinsTileByTile) {
    TestSupport::TestDependencies seeded;
    PatternController wizard(seeded, 42);
    UiControllerTest::selectOnly(*seeded.getCoreApi(), {7, 3});
    {
        Reactive::Deferrer scope;
        wizard.randomize();
    }
    std::mt19937 engine(42);
    // One engine runs on through both tiles in selection order. Tile 7 uses the first 128 draws
    // and tile 3 the next 128, so another tile order would give other steps.
    for (const std::uint32_t t : {7u, 3u}) {
        StepSet expected;
        for (std::size_t i = 0; i < 64; ++i) {
            // Two 32-bit draws form one 64-bit fraction, the first being the low half. They are
            // separate statements because the order of two calls inside one expression is not
            // fixed.
            const double a = engine();
            const double b = engine();
            // Dividing by 2^64 gives a value from 0 to 1, decided almost wholly by b: from b =
            // 2^31 up it is at least 0.5 and the step stays clear.
            expected[i] = (a + b * 4294967296.0) / 18446744073709551616.0 < 0.5;
        }
        EXPECT_EQ(seeded.getCoreApi()->getStepsThatAreSet(tile(t)), expected) << t;
    }
}

TEST_F(Pattern, TapRecordingSetsTheNearestStepAndNeverClears) {
    writeSteps(0, stepsOf({2}));
    // 256 positions over 64 steps are 4 per step, so 21 / 4 = 5.25.
    graph.display().setSequencerPosition({.position = 21, .loopLength = 256});  // a quarter into step 5
    wizard().tapRecord();
    EXPECT_EQ(steps(0), stepsOf({2, 5}));

    // A pattern of one step of length zero: no step is nearest.
    set(0, T::PatternLength, 1);
    setStep(0, 0, S::NoteLength, Core::NoteLength::Zero);
    // Makes sure the core really reports no step, an index above 63, before checking that the tap
    // then writes nothing.
    ASSERT_GT(core().loopPositionToNearestStep(tile(0), {.position = 21, .loopLength = 256}), 63);
    wizard().tapRecord();
    EXPECT_EQ(steps(0), stepsOf({2, 5}));
}
}  // namespace
}  // namespace ControllerTest
