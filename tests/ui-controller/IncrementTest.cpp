// Parameter increments: the guards at both bounds, acceleration, free edits of several tiles and
// steps, pixels, resets.
#include "ControllerFixture.h"

#include "ui/controller/StepController.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ControllerTest {
namespace {
using Increments = ControllerFixture;

// A global or setting parameter put on one bound: a turn beyond it is refused (the stored value
// stays), a turn back passes.
TEST_F(Increments, GlobalAndSettingGuardsAtBothBounds) {
    // step is how far one plain turn, without acceleration, moves the value, so each row fixes the
    // range and the step size together.
    struct Case {
        Ui::ParameterId id;
        float lo, hi, step;
    };
    // Both bounds must be exact, because the guard is tested by standing right on them. The steps
    // differ by parameter: tempo moves by 1, the levels in decibel-like ranges by 0.5, line-in
    // gain by 3.
    const std::vector<Case> cases{
        {G::Tempo, 20.f, 400.f, 1.f},
        {G::TempoNudge, 0.8f, 1.2f, 0.01f},
        {G::Volume, -72.f, 0.f, 0.5f},
        {G::ReverbRoomSize, 0.f, 1.f, 0.01f},
        {G::ReverbReturn, -72.f, 0.f, 0.5f},
        {G::DelayTimeMultiplier, -1.f, 1.f, 0.02f},
        {G::DelayStereo, -1.f, 1.f, 0.02f},
        {G::DelayFeedback, 0.f, 1.f, 0.01f},
        {G::DelayHiCut, 0.f, 1.f, 0.01f},
        {G::DelayReturn, -72.f, 0.f, 0.5f},
        {Set::LedBrightness, 0.05f, 1.f, 0.0095f},
        {Set::FanSpeed, 0.f, 1.f, 0.01f},
        {Set::LineInGain, -6.f, 27.f, 3.f},
        {Set::PrelistenVolume, -72.f, 0.f, 0.5f},
        {Set::PrelistenMix, -72.f, 0.f, 0.5f},
    };
    // A ParameterId is a variant, and the visitor is compiled for every alternative, so the if
    // constexpr keeps getParameter and the float access away from kinds of id this table does not
    // hold. Those would read as 0.
    const auto read = [&](const Ui::ParameterId& id) {
        return std::visit(
            [&](auto p) -> float {
                if constexpr (std::is_same_v<decltype(p), G> || std::is_same_v<decltype(p), Set>)
                    return std::get<float>(core().getParameter(p));
                else
                    return 0.f;
            },
            id);
    };
    // The counterpart of read. The two branches look alike, but p has a different type in each,
    // and an id of another kind stores nothing.
    const auto store = [&](const Ui::ParameterId& id, float v) {
        std::visit(
            [&](auto p) {
                if constexpr (std::is_same_v<decltype(p), G>)
                    set(p, v);
                else if constexpr (std::is_same_v<decltype(p), Set>)
                    set(p, v);
            },
            id);
    };
    for (const Case& c : cases) {
        // The variant index and the enum number go with the title, so a failing row can be found
        // even where two titles are the same.
        SCOPED_TRACE(Ui::Controller::paramTitle(c.id) + " " + std::to_string(c.id.index()) + "/" +
                     std::to_string(std::visit([](auto p) { return int(p); }, c.id)));
        store(c.id, c.hi);
        // The two flags ask for acceleration and for a pixel delta; both are off here, so this is
        // one plain turn up from the upper bound.
        controller->incParam(c.id, 1, false, false);
        EXPECT_FLOAT_EQ(read(c.id), c.hi);
        controller->incParam(c.id, -1, false, false);
        // This also proves that the refused turn stored nothing: had tempo gone to 401 behind a
        // reading of 400, the turn back would give 400 and not 399. The tolerance is there because
        // steps such as 0.01 and 0.0095 have no exact float form.
        EXPECT_NEAR(read(c.id), c.hi - c.step, 1e-4);
        store(c.id, c.lo);
        // The same at the lower bound: tempo at 20 refuses the turn down and then moves to 21, LED
        // brightness at 0.05 moves to 0.0595.
        controller->incParam(c.id, -1, false, false);
        EXPECT_FLOAT_EQ(read(c.id), c.lo);
        controller->incParam(c.id, 1, false, false);
        EXPECT_NEAR(read(c.id), c.lo + c.step, 1e-4);
    }
}

TEST_F(Increments, TempoAcceleratedBeyondTheBoundStoresOneStepBeyondAndReadsTheBound) {
    set(G::Tempo, 399.5f);
    // The guard looks at the value before the turn, and 399.5 is still below 400, so the turn
    // passes. The accelerated step is 9, which stores 408.5 while the reading is held at 400.
    controller->incParam(G::Tempo, 1, true, false);
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 400.f);
    controller->incParam(G::Tempo, -1, false, false);  // stored 408.5: still reads 400
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 400.f);
    // The plain turn before left 407.5 stored, and 407.5 - 9 = 398.5. Had the core stored the
    // clamped 400, this would read 390.
    controller->incParam(G::Tempo, -1, true, false);  // 398.5
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 398.5f);
}

TEST_F(Increments, LineInGainTurnedWhileHeldMovesByThreeAsWell) {
    // The test starts from the untouched setting, which is 0, and the acceleration flag is on. The
    // result is still the plain step of 3 from the table above.
    controller->incParam(Set::LineInGain, 1, true, false);
    EXPECT_FLOAT_EQ(std::get<float>(core().getParameter(Set::LineInGain)), 3.f);
}

TEST_F(Increments, TileGuardsAtBothBounds) {
    // No step here: the float rows only check that a turn back into the range moves the value, not
    // by how much.
    struct Case {
        T id;
        float lo, hi;
    };
    // Every gated float parameter of a tile with its range.
    const std::vector<Case> floats{
        {T::Shuffle, -1, 1},
        {T::Balance, -1, 1},
        {T::Speed, -6, 6},
        {T::ReverbSend, -72, 0},
        {T::DelaySend, -72, 0},
        {T::Gain, 0, 24},
        {T::Volume, -60, 18},
        {T::FilterLowpassCutoff, 0, 1},
        {T::FilterPeakGain, -80, 36},
        {T::Drive, 0, 90},
        {T::BitReduction, 0, 100},
        {T::BitReductionOffset, -0.25f, 0.25f},
        {T::Attenuate, -48, 0},
        {T::Detune, -100, 100},
    };
    // Only tile 0 is written and read, so the turns below act on a single value and the guard has
    // no second tile to consider.
    for (const Case& c : floats) {
        SCOPED_TRACE(Ui::Controller::paramTitle(c.id));
        set(0, c.id, c.hi);
        controller->incParam(c.id, 1, false, false);
        EXPECT_FLOAT_EQ(get<float>(0, c.id), c.hi);
        controller->incParam(c.id, -1, false, false);
        // A refused turn that had secretly stored one step beyond the bound would bring this turn
        // back exactly to hi, and the strict comparison would fail.
        EXPECT_LT(get<float>(0, c.id), c.hi);
        set(0, c.id, c.lo);
        controller->incParam(c.id, -1, false, false);
        EXPECT_FLOAT_EQ(get<float>(0, c.id), c.lo);
        controller->incParam(c.id, 1, false, false);
        EXPECT_GT(get<float>(0, c.id), c.lo);
    }
    // up is the value read after one turn up from lo, not a step size. It differs from lo + 1 for
    // the first row.
    struct IntCase {
        T id;
        int lo, hi, up;
    };
    // Downsample goes from 480 to 717, so its first step is 237. The other rows move by one, and
    // PatternBar2 starts at -1, so its first turn gives 0.
    const std::vector<IntCase> ints{
        {T::Downsample, 480, 48000, 717},
        {T::PatternGlobal, 0, 70, 1},
        {T::PatternBar2, -1, 70, 0},
        {T::PatternLength, 1, 64, 2},
    };
    // At the top only the refusal is checked; at the bottom the turn back is checked as well.
    for (const IntCase& c : ints) {
        SCOPED_TRACE(Ui::Controller::paramTitle(c.id));
        set(0, c.id, c.hi);
        controller->incParam(c.id, 1, false, false);
        EXPECT_EQ(get<int>(0, c.id), c.hi);
        set(0, c.id, c.lo);
        controller->incParam(c.id, -1, false, false);
        EXPECT_EQ(get<int>(0, c.id), c.lo);
        controller->incParam(c.id, 1, false, false);
        // The exact value shows that the refused turn left lo in place: with PatternGlobal at a
        // stored -1, this turn would give 0 and not 1.
        EXPECT_EQ(get<int>(0, c.id), c.up);
    }
}

TEST_F(Increments, UngatedTileParametersFollowTheCoresOwnRules) {
    set(0, T::PatternRotation, 63);
    // Rotation wraps in both directions, 63 to 0 and 0 to 63. A guard at the bounds, as on the
    // parameters above, would block exactly these turns.
    controller->incParam(T::PatternRotation, 1, false, false);
    EXPECT_EQ(get<int>(0, T::PatternRotation), 0);
    controller->incParam(T::PatternRotation, -1, false, false);
    EXPECT_EQ(get<int>(0, T::PatternRotation), 63);
    set(0, T::Color, Core::Color::Magenta);
    // Colour does not wrap as rotation does: a turn up from Magenta leaves Magenta.
    controller->incParam(T::Color, 1, false, false);
    EXPECT_EQ(get<Core::Color>(0, T::Color), Core::Color::Magenta);
}

TEST_F(Increments, AttenuateBeyondTheTopStoresTheStepAndReadsTheBound) {
    set(0, T::Attenuate, -0.3f);
    // The step is 0.5 and the guard passes because -0.3 is below the top, so 0.2 is stored and the
    // reading is clamped to 0.
    controller->incParam(T::Attenuate, 1, false, false);
    EXPECT_FLOAT_EQ(get<float>(0, T::Attenuate), 0.f);
    controller->incParam(T::Attenuate, 1, false, false);  // refused
    // Back from the stored 0.2 by 0.5 gives -0.3 again. Had the refused turn gone through, 0.7
    // would be stored and this would read 0.
    controller->incParam(T::Attenuate, -1, false, false);
    EXPECT_NEAR(get<float>(0, T::Attenuate), -0.3f, 1e-6);
    // The stored 0.2 shows in the JSON form, which is not clamped.
    set(0, T::Attenuate, -0.3f);
    controller->incParam(T::Attenuate, 1, false, false);
    EXPECT_NEAR(core().save(tile(0))["parameters"]["attenuate"].get<float>(), 0.2f, 1e-6);
}

TEST_F(Increments, ShuffleOnTwoTilesKeepsTheirOffsetUpAndBack) {
    selectTiles({1, 2});
    set(1, T::Shuffle, 1.f);
    set(2, T::Shuffle, 0.5f);
    // Reads the raw value through the saved JSON, since get clamps to the bound and would hide how
    // far tile 1 has run past it.
    const auto stored = [&](std::uint32_t t) {
        return core().save(tile(t))["parameters"]["shuffle"].get<float>();
    };
    int turns = 0;
    // The gate passes as long as one selected tile still reads below the bound, and then both
    // tiles move. The limit of 40 ends the loop if tile 2 should stop moving.
    while (get<float>(2, T::Shuffle) < 1.f && turns < 40) {
        controller->incParam(T::Shuffle, 1, false, false);
        ++turns;
        EXPECT_FLOAT_EQ(get<float>(1, T::Shuffle), 1.f);
    }
    // From 0.5 to 1 at 0.02 a turn takes 25 turns; repeated float addition may end just short of 1
    // and need one more.
    EXPECT_GE(turns, 25);
    EXPECT_LE(turns, 26);
    // After 25 turns tile 1 holds about 1 + 25 * 0.02 = 1.5, which keeps the offset of 0.5 between
    // the two tiles.
    EXPECT_GT(stored(1), 1.4f);  // the first kept counting past its bound
    const float before = stored(1);
    controller->incParam(T::Shuffle, 1, false, false);  // both read 1: refused
    EXPECT_EQ(stored(1), before);
    controller->incParam(T::Shuffle, -1, false, false);
    EXPECT_FLOAT_EQ(get<float>(1, T::Shuffle), 1.f);  // still beyond: reads the bound
    EXPECT_LT(get<float>(2, T::Shuffle), 1.f);        // moves at once
    // Starts at 1 because one turn back was already made above; in total as many turns go down as
    // went up, so both tiles return to where they began.
    for (int i = 1; i < turns; ++i)
        controller->incParam(T::Shuffle, -1, false, false);
    EXPECT_NEAR(get<float>(1, T::Shuffle), 1.f, 1e-5);
    EXPECT_NEAR(get<float>(2, T::Shuffle), 0.5f, 1e-5);
    // Tile 1 is now back on its bound with nothing stored beyond it, so this turn shows on both
    // tiles.
    controller->incParam(T::Shuffle, -1, false, false);
    EXPECT_NEAR(get<float>(1, T::Shuffle), 0.98f, 1e-5);
    EXPECT_NEAR(get<float>(2, T::Shuffle), 0.48f, 1e-5);
}

TEST_F(Increments, PixelDeltasBecomeFramesAtTheWaveformsDensityAndATruncatedZeroDoesNothing) {
    // 48,000 frames across 160 pixels: 300 frames per pixel.
    set(0, T::Sample, Core::SampleSource{graph.makeSample(48000)});
    controller->getWaveformController().setWaveformWidth(160);
    // An assertion that stops the test, since the frame counts below are worked out from this
    // density.
    ASSERT_DOUBLE_EQ(controller->getWaveformController().getNumFramesPerPixel(), 300.0);
    set(0, T::HitPoint, std::optional<long>{10000});
    // -3 pixels * 300 frames = -900 frames, so 10000 becomes 9100. The last flag marks the delta
    // as pixels.
    controller->incParam(T::HitPoint, -3, false, true);
    EXPECT_EQ(get<std::optional<long>>(0, T::HitPoint), 9100);
    controller->incParam(T::HitPoint, 0, false, true);
    EXPECT_EQ(get<std::optional<long>>(0, T::HitPoint), 9100);

    // 160 frames across 400 pixels: 0.4 frames per pixel, so 2 pixels are no whole frame.
    set(0, T::Sample, Core::SampleSource{graph.makeSample(160)});
    controller->getWaveformController().setWaveformWidth(400);
    ASSERT_DOUBLE_EQ(controller->getWaveformController().getNumFramesPerPixel(), 0.4);
    set(0, T::HitPoint, std::optional<long>{100});
    // 2 * 0.4 = 0.8 frames, cut to 0. Rounding would give 1 and move the hit point to 101.
    controller->incParam(T::HitPoint, 2, false, true);
    EXPECT_EQ(get<std::optional<long>>(0, T::HitPoint), 100);
}

TEST_F(Increments, StepIncrementsTouchOnlySelectedSetStepsOfTheFirstTile) {
    // No set step among the selected: nothing, for every step parameter; the parameter still
    // becomes the displayed one.
    selectSteps(0, {3, 4});
    // Walks the step parameters by their numbers, 0 to 8. The displayed parameter changes before
    // or regardless of the check for set steps, so a turn that edits nothing still has a visible
    // effect.
    for (int id = 0; id < 9; ++id) {
        controller->incParam(static_cast<S>(id), 1, false, false);
        EXPECT_EQ(controller->getStepController().getDisplayedParam(), static_cast<S>(id));
    }
    // One hit and a sixteenth are the values of an untouched step; they stand for the nine turns
    // having changed nothing.
    EXPECT_EQ(getStep<int>(0, 3, S::NumHits), 1);
    EXPECT_EQ(getStep<Core::NoteLength>(0, 3, S::NoteLength), Core::NoteLength::N1_16);

    // Num-hits 16 and 10 on two selected set steps: the gate passes, both move, free.
    setSteps(0, {3, 4});
    setStep(0, 3, S::NumHits, 16);
    setStep(0, 4, S::NumHits, 10);
    selectSteps(0, {3, 4});
    // Step 4 reads 10, below the top of 16, so the gate lets the turn through for both. Step 3
    // stores 17 and reads 16.
    controller->incParam(S::NumHits, 1, false, false);
    EXPECT_EQ(getStep<int>(0, 3, S::NumHits), 16);
    EXPECT_EQ(getStep<int>(0, 4, S::NumHits), 11);
    controller->incParam(S::NumHits, -1, false, false);  // the first stored 17, so back to 16
    EXPECT_EQ(getStep<int>(0, 3, S::NumHits), 16);
    EXPECT_EQ(getStep<int>(0, 4, S::NumHits), 10);

    // A set step on the top and an unset selected one: up refused, down passes, touching only the
    // set step.
    setStep(0, 4, S::IsSet, false);
    // Step 4 stays in the selection although it is no longer set, so only the set flag can keep it
    // from being edited.
    selectSteps(0, {3, 4});
    setStep(0, 3, S::Velocity, 1.f);
    controller->incParam(S::Velocity, 1, false, false);
    EXPECT_FLOAT_EQ(getStep<float>(0, 3, S::Velocity), 1.f);
    // Step 3 goes from 1 to 0.99, while the selected but unset step 4 keeps 1.
    controller->incParam(S::Velocity, -1, false, false);
    EXPECT_FLOAT_EQ(getStep<float>(0, 3, S::Velocity), 0.99f);
    EXPECT_FLOAT_EQ(getStep<float>(0, 4, S::Velocity), 1.f);
}

TEST_F(Increments, ResetsRestoreDefaultsOnEverySelectedTileAndStep) {
    selectTiles({5, 6});
    set(5, T::Gain, 6.f);
    set(6, T::Gain, 12.f);
    // A reset writes the default to both selected tiles, whatever they held: 6 and 12 both become
    // 0.
    controller->resetParam(T::Gain);
    EXPECT_FLOAT_EQ(get<float>(5, T::Gain), 0.f);
    EXPECT_FLOAT_EQ(get<float>(6, T::Gain), 0.f);
    setSteps(5, {1, 2});
    setStep(5, 1, S::Pitch, 1.f);
    setStep(5, 7, S::Pitch, 1.f);  // unset, selected: reset too
    selectSteps(5, {1, 7});
    // Unlike an increment, a reset does not skip unset steps, so step 7 returns to 0 along with
    // step 1.
    controller->resetParam(S::Pitch);
    EXPECT_FLOAT_EQ(getStep<float>(5, 1, S::Pitch), 0.f);
    EXPECT_FLOAT_EQ(getStep<float>(5, 7, S::Pitch), 0.f);
    set(G::Tempo, 150.f);
    controller->resetParam(G::Tempo);
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 110.f);
}

// The rules are static functions of the controller, so this test needs no fixture and no graph.
TEST(IncrementRules, DefaultsAndAcceleration) {
    using C = Ui::Controller;
    EXPECT_FALSE(C::paramHasDefault(static_cast<G>(21)));
    EXPECT_FALSE(C::paramHasDefault(static_cast<T>(44)));
    EXPECT_TRUE(C::paramHasDefault(T::Detune));
    EXPECT_TRUE(C::paramHasDefault(Set::PrelistenMix));
    EXPECT_FALSE(C::paramHasAcceleration(T::Mute));
    EXPECT_FALSE(C::paramHasAcceleration(T::Color));
    EXPECT_TRUE(C::paramHasAcceleration(T::Detune));
    EXPECT_TRUE(C::paramHasAcceleration(T::TempoRatio));
    EXPECT_FALSE(C::paramHasAcceleration(G::DelayNoteLength));
    EXPECT_FALSE(C::paramHasAcceleration(S::NoteLength));
    EXPECT_TRUE(C::paramHasAcceleration(S::Pitch));
    // Counted as accelerated although a held turn moves it by the plain 3, as the line-in test
    // above shows; this answer alone does not tell how large a held step is.
    EXPECT_TRUE(C::paramHasAcceleration(Set::LineInGain));
    EXPECT_FALSE(C::paramHasAcceleration(Set::FanSpeed));
    EXPECT_FALSE(C::paramHasAcceleration(static_cast<T>(44)));
}
}  // namespace
}  // namespace ControllerTest
