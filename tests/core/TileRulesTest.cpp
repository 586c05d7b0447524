// The rules that tie a tile parameter to others, and the worked examples of the increment recipe.
#include "CoreFixture.h"

#include <cmath>

namespace CoreTest {
using Core::Color;
using Core::TempoRatios;
using P = std::optional<long>;

using TileRules = CoreFixture;

// Selected holds an order number, with 0 for not selected. Setting any non-zero value selects the
// tile and gives it the next number after the highest, so the last tile chosen has the largest.
TEST_F(TileRules, SelectionOrderMovesReselectedTilesToTheEnd) {
    // Clears the selection that a new core starts with, so that the numbering begins at 1.
    core.loadParameter(Address(0), TileParameterId::Selected, ParameterValue{0UL});
    auto order = [&](uint32_t t) {
        return std::get<unsigned long>(core.getParameter(Address(t), TileParameterId::Selected));
    };
    core.setParameter(Address(3), TileParameterId::Selected, ParameterValue{1UL});
    // The 99 is not stored; it only means select, and the tile gets number 2.
    core.setParameter(Address(7), TileParameterId::Selected, ParameterValue{99UL});
    // Selecting tile 3 again moves it from 1 to 3. Tile 7 keeps its 2, so gaps are normal and the
    // numbers only show order.
    core.setParameter(Address(3), TileParameterId::Selected, ParameterValue{1UL});
    EXPECT_EQ(order(7), 2u);
    EXPECT_EQ(order(3), 3u);
    // Removing a tile does not renumber the others.
    core.setParameter(Address(7), TileParameterId::Selected, ParameterValue{0UL});
    EXPECT_EQ(order(7), 0u);
    EXPECT_EQ(order(3), 3u);
    // The last selected tile stays selected.
    core.setParameter(Address(3), TileParameterId::Selected, ParameterValue{0UL});
    EXPECT_EQ(order(3), 3u);

    core.loadParameter(Address(5), TileParameterId::Selected, ParameterValue{7UL});
    EXPECT_EQ(order(5), 7u) << "a load stores the number unchanged";
    // Reset and increment have no effect on a selection; only set and load change it.
    core.resetParameter(Address(5), TileParameterId::Selected, true);
    core.incParameter(Address(5), TileParameterId::Selected, 4, true, true);
    EXPECT_EQ(order(5), 7u);
}

// The two effects of setting a sample are separate: the source is written only if it differs,
// while the points are cleared in either case.
TEST_F(TileRules, SettingTheSampleClearsTheEnvelopeEvenForTheSameSource) {
    const Core::SampleSource guitar{Core::GuitarLiveInput{}};
    core.setParameter(Address(2), TileParameterId::Sample, ParameterValue{guitar});
    // Loads the points directly, so the rules that tie them to the sample do not alter the 12.
    for (auto id : {TileParameterId::EnvelopeFadeInPos, TileParameterId::EnvelopeFadedOutPos,
                    TileParameterId::HitPoint})
        core.loadParameter(Address(2), id, ParameterValue{P(12)});
    int reruns = 0;
    Watch sample([&] { (void)core.getParameter(Address(2), TileParameterId::Sample); });
    core.setParameter(Address(2), TileParameterId::Sample, ParameterValue{guitar});
    reruns = sample.reruns();
    EXPECT_EQ(reruns, 0) << "the same source writes nothing";
    for (int id = 6; id <= 10; ++id)
        EXPECT_EQ(getPoint(2, static_cast<TileParameterId>(id)), std::nullopt);

    // Loading and resetting the sample leave the points alone.
    core.loadParameter(Address(2), TileParameterId::HitPoint, ParameterValue{P(12)});
    // Code that restores a saved state can therefore load sample and points in any order without
    // losing the points.
    core.loadParameter(Address(2), TileParameterId::Sample, ParameterValue{Core::SampleSource{}});
    core.resetParameter(Address(2), TileParameterId::Sample, false);
    EXPECT_EQ(getPoint(2, TileParameterId::HitPoint), P(12));
}

// Moving the start of the fade-in drags its end along, so the length of the fade is kept. The pair
// stops when its end meets the start of the fade-out.
TEST_F(TileRules, FadeInStartKeepsTheFadeLengthWithinTheSample) {
    const auto path = deps.makeSample(48000);
    // The sample has to be set before the points are loaded, because setting it clears them.
    core.setParameter(Address(1), TileParameterId::Sample, ParameterValue{Core::SampleSource{path}});
    core.loadParameter(Address(1), TileParameterId::EnvelopeFadeInPos, ParameterValue{P(1000)});
    core.loadParameter(Address(1), TileParameterId::EnvelopeFadedInPos, ParameterValue{P(5000)});
    core.loadParameter(Address(1), TileParameterId::EnvelopeFadeOutPos, ParameterValue{P(20000)});

    // The fade is 5000 - 1000 = 4000 frames long and must end by 20000, so the start can be no
    // later than 16000.
    core.setParameter(Address(1), TileParameterId::EnvelopeFadeInPos, ParameterValue{P(30000)});
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadeInPos), P(16000));
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadedInPos), P(20000));

    // Absent again: the fade keeps its length from the start of the sample.
    core.setParameter(Address(1), TileParameterId::EnvelopeFadeInPos, ParameterValue{P()});
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadeInPos), std::nullopt);
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadedInPos), P(4000));

    // Ten frames per coarse detent, through the same rule.
    core.incParameter(Address(1), TileParameterId::EnvelopeFadeInPos, 3, true, true);
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadeInPos), P(30));
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadedInPos), P(4030));
    // The increment above asked for a free run, but envelope points do not record one; they stay
    // bound by their neighbours.
    EXPECT_FALSE(stored<TileParameterId::EnvelopeFadeInPos>(1).freeRunStart.has_value());
}

// The fade-out mirrors the rule for the fade-in: moving its end carries its start along. The two
// inner points move alone and are held between their neighbours.
TEST_F(TileRules, FadedOutKeepsTheFadeLengthAndTheOtherPointsClampToNeighbours) {
    const auto path = deps.makeSample(10000);
    core.setParameter(Address(1), TileParameterId::Sample, ParameterValue{Core::SampleSource{path}});
    core.loadParameter(Address(1), TileParameterId::EnvelopeFadedInPos, ParameterValue{P(2000)});
    core.loadParameter(Address(1), TileParameterId::EnvelopeFadeOutPos, ParameterValue{P(6000)});
    core.loadParameter(Address(1), TileParameterId::EnvelopeFadedOutPos, ParameterValue{P(8000)});

    // The end is held to the sample length, 10000, and the start follows at the kept length of
    // 2000.
    core.setParameter(Address(1), TileParameterId::EnvelopeFadedOutPos, ParameterValue{P(99999)});
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadedOutPos), P(10000));
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadeOutPos), P(8000));
    // The start may not pass the faded-in point at 2000, so the end stops at 2000 + 2000.
    core.setParameter(Address(1), TileParameterId::EnvelopeFadedOutPos, ParameterValue{P(0)});
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadedOutPos), P(4000))
        << "no earlier than faded-in plus the fade";
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadeOutPos), P(2000));
    // An absent end counts as the end of the sample, so the start lands at 10000 - 2000.
    core.setParameter(Address(1), TileParameterId::EnvelopeFadedOutPos, ParameterValue{P()});
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadeOutPos), P(8000));

    // Held at the faded-in point; the next set shows the same limit from the other side, with the
    // faded-in point held at the fade-out start.
    core.setParameter(Address(1), TileParameterId::EnvelopeFadeOutPos, ParameterValue{P(50)});
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadeOutPos), P(2000));
    core.setParameter(Address(1), TileParameterId::EnvelopeFadedInPos, ParameterValue{P(9000)});
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadedInPos), P(2000));
    core.incParameter(Address(1), TileParameterId::EnvelopeFadeOutPos, -5, false, false);
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadeOutPos), P(2000));
    // Five coarse detents of ten frames each add 50.
    core.incParameter(Address(1), TileParameterId::EnvelopeFadeOutPos, 5, true, false);
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadeOutPos), P(2050));

    core.setParameter(Address(1), TileParameterId::HitPoint, ParameterValue{P(-40)});
    EXPECT_EQ(getPoint(1, TileParameterId::HitPoint), P(-40)) << "the hit point is stored as given";
    // Unlike a set, an increment keeps the hit point inside the sample: -41 becomes 0.
    core.incParameter(Address(1), TileParameterId::HitPoint, -1, false, false);
    EXPECT_EQ(getPoint(1, TileParameterId::HitPoint), P(0));
    core.loadParameter(Address(1), TileParameterId::HitPoint, ParameterValue{P(9995)});
    // 9995 + 10 is held to 9999, the last frame. The faded-out point may be 10000, because it
    // marks an end and not a frame to play.
    core.incParameter(Address(1), TileParameterId::HitPoint, 1, true, false);
    EXPECT_EQ(getPoint(1, TileParameterId::HitPoint), P(9999));
}

// The outer points and the hit point's increment need a sample length, so without one they do
// nothing and stay absent. An inner point is still written.
TEST_F(TileRules, WithoutASampleOnlyTheInnerPointsMove) {
    core.setParameter(Address(6), TileParameterId::EnvelopeFadeInPos, ParameterValue{P(100)});
    core.setParameter(Address(6), TileParameterId::EnvelopeFadedOutPos, ParameterValue{P(100)});
    core.incParameter(Address(6), TileParameterId::HitPoint, 4, false, false);
    EXPECT_EQ(getPoint(6, TileParameterId::EnvelopeFadeInPos), std::nullopt);
    EXPECT_EQ(getPoint(6, TileParameterId::EnvelopeFadedOutPos), std::nullopt);
    EXPECT_EQ(getPoint(6, TileParameterId::HitPoint), std::nullopt);
    // With no length both neighbours count as 0, so 100 is held to 0. The result is a stored 0,
    // not an absent point.
    core.setParameter(Address(6), TileParameterId::EnvelopeFadedInPos, ParameterValue{P(100)});
    EXPECT_EQ(getPoint(6, TileParameterId::EnvelopeFadedInPos), P(0))
        << "clamped against the sanitised neighbours";
}

// Reversing replaces each point by the sample length minus its counterpart, and the start and end
// of the fades change places. An absent point gives an absent counterpart.
TEST_F(TileRules, ReverseMirrorsThePresentPoints) {
    const auto path = deps.makeSample(1000);
    core.setParameter(Address(1), TileParameterId::Sample, ParameterValue{Core::SampleSource{path}});
    core.loadParameter(Address(1), TileParameterId::HitPoint, ParameterValue{P(100)});
    // 1000 - 100 = 900. The hit point is its own counterpart, and mirroring it a second time
    // restores it.
    core.setParameter(Address(1), TileParameterId::Reverse, ParameterValue{true});
    EXPECT_EQ(getPoint(1, TileParameterId::HitPoint), P(900));
    for (int id = 6; id <= 9; ++id)
        EXPECT_EQ(getPoint(1, static_cast<TileParameterId>(id)), std::nullopt);

    // The mirror depends on the flag changing, not on the call; otherwise a repeated set would
    // move the points back.
    core.setParameter(Address(1), TileParameterId::Reverse, ParameterValue{true});
    EXPECT_EQ(getPoint(1, TileParameterId::HitPoint), P(900)) << "no change, no mirror";

    core.loadParameter(Address(1), TileParameterId::EnvelopeFadeInPos, ParameterValue{P(100)});
    core.loadParameter(Address(1), TileParameterId::EnvelopeFadedInPos, ParameterValue{P(200)});
    core.loadParameter(Address(1), TileParameterId::EnvelopeFadedOutPos, ParameterValue{P(700)});
    core.setParameter(Address(1), TileParameterId::Reverse, ParameterValue{false});
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadeInPos), P(300));         // from faded-out 700
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadedInPos), std::nullopt);  // fade-out start was absent
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadeOutPos), P(800));        // from faded-in 200
    EXPECT_EQ(getPoint(1, TileParameterId::EnvelopeFadedOutPos), P(900));       // from fade-in start 100
    EXPECT_EQ(getPoint(1, TileParameterId::HitPoint), P(100));

    // Restoring a saved flag must not move points that were saved along with it.
    core.loadParameter(Address(1), TileParameterId::Reverse, ParameterValue{true});
    core.resetParameter(Address(1), TileParameterId::Reverse, false);
    EXPECT_EQ(getPoint(1, TileParameterId::HitPoint), P(100)) << "load and reset do not mirror";
}

// Fine steps walk through all ratios, coarse steps only through the simple ones. A step that would
// pass either end is dropped as a whole instead of stopping at the end.
TEST_F(TileRules, TempoRatioLadder) {
    struct Case {
        TempoRatios from;
        int delta;
        bool coarse;
        TempoRatios expected;
    } cases[] = {
        {TempoRatios::R7_4, 1, false, TempoRatios::R2_1},  {TempoRatios::R7_4, 2, false, TempoRatios::R7_4},
        {TempoRatios::R1_1, -1, true, TempoRatios::R3_4},  {TempoRatios::R1_1, -3, true, TempoRatios::R1_2},
        {TempoRatios::R1_1, -4, true, TempoRatios::R1_1},  {TempoRatios::R7_4, 3, true, TempoRatios::R7_4},
        {TempoRatios::R4_7, 1, true, TempoRatios::R2_3},   {TempoRatios::R1_1, 2, true, TempoRatios::R3_2},
        {TempoRatios::R1_1, 0, true, TempoRatios::R1_1},   {TempoRatios::R1_2, -1, false, TempoRatios::R1_2},
        {TempoRatios::R1_2, 18, false, TempoRatios::R2_1},
    };
    // Each case loads its own starting ratio, so no result depends on the case before it. From
    // R1_1, coarse -3 reaches R1_2 and -4 would pass it, so the ratio stays R1_1. R4_7 is not a
    // coarse ratio; one step up takes it to the next one above, R2_3.
    for (const auto& c : cases) {
        core.loadParameter(Address(0), TileParameterId::TempoRatio, ParameterValue{c.from});
        core.incParameter(Address(0), TileParameterId::TempoRatio, c.delta, c.coarse, true);
        EXPECT_EQ(std::get<TempoRatios>(core.getParameter(Address(0), TileParameterId::TempoRatio)),
                  c.expected)
            << static_cast<int>(c.from) << " by " << c.delta << (c.coarse ? " coarse" : "");
    }
}

TEST_F(TileRules, RotationWrapsColourLimitsDownsampleSteps) {
    // Rotation has no end to stop at: one below 0 is 63. The coarse flag makes no difference, as
    // the single fine step back to 0 shows.
    core.incParameter(Address(0), TileParameterId::PatternRotation, -1, true, true);
    EXPECT_EQ(core.getParameter(Address(0), TileParameterId::PatternRotation), ParameterValue{63});
    core.incParameter(Address(0), TileParameterId::PatternRotation, 1, false, false);
    EXPECT_EQ(core.getParameter(Address(0), TileParameterId::PatternRotation), ParameterValue{0});
    // -130 needs three turns of 64 to become positive: -130 + 192 = 62.
    core.incParameter(Address(0), TileParameterId::PatternRotation, -130, false, false);
    EXPECT_EQ(core.getParameter(Address(0), TileParameterId::PatternRotation), ParameterValue{62});

    core.loadParameter(Address(0), TileParameterId::Color, ParameterValue{Color::Magenta});
    // Colours stop at their first and last value, unlike the rotation, which wraps.
    core.incParameter(Address(0), TileParameterId::Color, 3, true, true);
    EXPECT_EQ(core.getParameter(Address(0), TileParameterId::Color), ParameterValue{Color::Magenta});
    core.incParameter(Address(0), TileParameterId::Color, -20, false, false);
    EXPECT_EQ(core.getParameter(Address(0), TileParameterId::Color), ParameterValue{Color::White});

    core.incParameter(Address(0), TileParameterId::Downsample, -1, true, false);
    EXPECT_EQ(core.getParameter(Address(0), TileParameterId::Downsample), ParameterValue{48000 - 2370});
    // The limit applies on reading: a load of 100 reads as 480, the smallest value returned.
    core.loadParameter(Address(0), TileParameterId::Downsample, ParameterValue{100});
    EXPECT_EQ(core.getParameter(Address(0), TileParameterId::Downsample), ParameterValue{480});
    core.loadParameter(Address(0), TileParameterId::PatternBar2, ParameterValue{-5});
    EXPECT_EQ(core.getParameter(Address(0), TileParameterId::PatternBar2), ParameterValue{-1});
    // The int sum never overflows into undefined behaviour.
    core.loadParameter(Address(0), TileParameterId::Downsample, ParameterValue{2147483000});
    // The increment starts from the raw number, not from the 48000 a read would give, and the sum
    // stops at the largest int. Starting from 48000 it would end at 2418000.
    core.incParameter(Address(0), TileParameterId::Downsample, 1000, true, false);
    EXPECT_EQ(stored<TileParameterId::Downsample>(0).value.get(), 2147483647);
}

// Pins the float results to the last bit, so a change in how steps are summed or scaled shows up
// here.
TEST_F(TileRules, WorkedExamplesOfTheFloatRecipe) {
    for (int i = 0; i < 12; ++i)
        core.incParameter(Address(0), TileParameterId::Speed, 1, false, false);
    // Twelve rounded additions end two float steps below 1. EXPECT_FLOAT_EQ would also accept 1,
    // so the test uses exact equality.
    EXPECT_EQ(stored<TileParameterId::Speed>(0).value.get(), 0.99999988f);
    EXPECT_EQ(getFloat(0, TileParameterId::Speed), 0.99999988f);

    core.resetParameter(Address(0), TileParameterId::Speed, false);
    // One coarse detent covers the distance of twelve fine ones but rounds only once, so it lands
    // on exactly 1.
    core.incParameter(Address(0), TileParameterId::Speed, 1, true, false);
    EXPECT_EQ(stored<TileParameterId::Speed>(0).value.get(), 1.0f);

    for (int i = 0; i < 50; ++i)
        core.incParameter(Address(0), TileParameterId::Shuffle, 1, false, false);
    // Fifty small steps gather more rounding error than the twelve above; the result is again not
    // tidied to 1.
    EXPECT_EQ(stored<TileParameterId::Shuffle>(0).value.get(), 0.9999996f);
}

// Plain increments store values past the limit, and only reading clamps them. Each step past the
// end therefore has to be turned back before the readable value moves.
TEST_F(TileRules, PlainIncrementsOvershootAndMustComeBack) {
    core.loadParameter(Address(0), TileParameterId::Gain, ParameterValue{24.f});
    core.incParameter(Address(0), TileParameterId::Gain, 1, false, false);
    EXPECT_EQ(stored<TileParameterId::Gain>(0).value.get(), 24.5f);
    EXPECT_EQ(getFloat(0, TileParameterId::Gain), 24.f);
    // The stored value goes from 24.5 to 24, so the reading does not change; the next detent gives
    // 23.5.
    core.incParameter(Address(0), TileParameterId::Gain, -1, false, false);
    EXPECT_EQ(getFloat(0, TileParameterId::Gain), 24.f);
    core.incParameter(Address(0), TileParameterId::Gain, -1, false, false);
    EXPECT_EQ(stored<TileParameterId::Gain>(0).value.get(), 23.5f);
}

// In a free run the stored value may leave its range, and the value from before the run is kept in
// freeRunStart. Tiles turned together thus keep their distance even when one of them hits the
// limit.
TEST_F(TileRules, AFreeRunKeepsTheDifferencesOfTilesEditedTogether) {
    core.loadParameter(Address(0), TileParameterId::Gain, ParameterValue{23.f});
    core.loadParameter(Address(1), TileParameterId::Gain, ParameterValue{10.f});
    auto both = [&](int delta, bool free) {
        for (uint32_t t : {0u, 1u})
            core.incParameter(Address(t), TileParameterId::Gain, delta, false, free);
    };
    // Four steps of 0.5 take the tiles to 25 and 12. Tile 0 reads 24, but the extra 1 is still
    // stored.
    for (int i = 0; i < 4; ++i)
        both(1, true);
    EXPECT_EQ(stored<TileParameterId::Gain>(0).value.get(), 25.f);
    EXPECT_EQ(getFloat(0, TileParameterId::Gain), 24.f);
    EXPECT_EQ(getFloat(1, TileParameterId::Gain), 12.f);
    EXPECT_EQ(stored<TileParameterId::Gain>(0).freeRunStart, std::optional<float>(23.f));
    // Turning back by the same amount restores 23 and 10. Had tile 0 been cut to 24 on the way up,
    // it would end at 22.
    for (int i = 0; i < 4; ++i)
        both(-1, true);
    EXPECT_EQ(getFloat(0, TileParameterId::Gain), 23.f);
    EXPECT_EQ(getFloat(1, TileParameterId::Gain), 10.f);

    for (int i = 0; i < 4; ++i)
        both(1, true);
    // With the last argument true, reset returns to the start of the run instead of the reset
    // value, and it ends the run.
    for (uint32_t t : {0u, 1u})
        core.resetParameter(Address(t), TileParameterId::Gain, true);
    EXPECT_EQ(getFloat(0, TileParameterId::Gain), 23.f);
    EXPECT_EQ(getFloat(1, TileParameterId::Gain), 10.f);
    EXPECT_FALSE(stored<TileParameterId::Gain>(0).freeRunStart.has_value());

    // A plain increment after a free run first brings the value back into range.
    for (int i = 0; i < 4; ++i)
        both(1, true);
    // The stored 25 is first cut to 24 and then lowered to 23.5. Without the cut it would be 24.5
    // and still read as 24, so the detent would seem dead. The run is over afterwards.
    core.incParameter(Address(0), TileParameterId::Gain, -1, false, false);
    EXPECT_EQ(stored<TileParameterId::Gain>(0).value.get(), 23.5f);
    EXPECT_FALSE(stored<TileParameterId::Gain>(0).freeRunStart.has_value());

    // Set and load end a run too.
    both(1, true);
    // Only tile 1 is written, so only its run is checked here; each tile keeps its own start.
    core.setParameter(Address(1), TileParameterId::Gain, ParameterValue{3.f});
    EXPECT_FALSE(stored<TileParameterId::Gain>(1).freeRunStart.has_value());

    // Int ids and resets outside a run go to the reset value.
    core.incParameter(Address(0), TileParameterId::Downsample, -3, false, true);
    core.resetParameter(Address(0), TileParameterId::Downsample, true);
    EXPECT_EQ(core.getParameter(Address(0), TileParameterId::Downsample), ParameterValue{48000});
    // A load does not open a run, so there is no start to return to and Drive goes to its reset
    // value.
    core.loadParameter(Address(0), TileParameterId::Drive, ParameterValue{30.f});
    core.resetParameter(Address(0), TileParameterId::Drive, true);
    EXPECT_EQ(getFloat(0, TileParameterId::Drive), 0.f);
}

TEST_F(TileRules, WritesNotifyOnlyOnChange) {
    Watch shuffle([&] { (void)core.getParameter(Address(0), TileParameterId::Shuffle); });
    // The raw 5 is stored while reads give 1. The comparison that decides on a notification must
    // find these later writes of 5 equal, or the count below would rise.
    core.setParameter(Address(0), TileParameterId::Shuffle, ParameterValue{5.f});
    EXPECT_EQ(stored<TileParameterId::Shuffle>(0).value.get(), 5.f);
    EXPECT_EQ(getFloat(0, TileParameterId::Shuffle), 1.f);
    core.setParameter(Address(0), TileParameterId::Shuffle, ParameterValue{5.f});
    core.loadParameter(Address(0), TileParameterId::Shuffle, ParameterValue{5.f});
    // An increment of 0 writes nothing and does not pull the stored 5 back into range either.
    core.incParameter(Address(0), TileParameterId::Shuffle, 0, false, false);
    EXPECT_EQ(shuffle.reruns(), 1);
}

// Values that are not finite can be stored, but reads replace them and increments start from the
// replacement.
TEST_F(TileRules, NonFiniteValuesNeverLeakOut) {
    core.loadParameter(Address(0), TileParameterId::Volume, ParameterValue{std::nanf("")});
    EXPECT_EQ(getFloat(0, TileParameterId::Volume), 0.f) << "NaN reads as the reset value";
    // Adding to the stored NaN would give NaN again and the knob would be stuck, so the step
    // starts from 0.
    core.incParameter(Address(0), TileParameterId::Volume, 1, false, false);
    EXPECT_EQ(getFloat(0, TileParameterId::Volume), 0.5f) << "and the knob moves on from there";

    core.loadParameter(Address(0), TileParameterId::Volume, ParameterValue{INFINITY});
    EXPECT_EQ(getFloat(0, TileParameterId::Volume), 18.f);
    // Infinity minus a step is still infinity, so the step starts from the upper limit: 18 - 0.5 =
    // 17.5.
    core.incParameter(Address(0), TileParameterId::Volume, -1, false, false);
    EXPECT_EQ(getFloat(0, TileParameterId::Volume), 17.5f);
}
}  // namespace CoreTest
