// Tap tempo with an injected clock, the tick arithmetic, and the step lookups on the per-tile grids.
#include "CoreFixture.h"

#include "core/LoopPositionToStep.h"
#include "dsp/Timing.h"

#include <chrono>

namespace CoreTest {
using Core::GlobalParameterId;
using namespace std::chrono_literals;

// The frames of a step are cut to a whole number before they are multiplied up to a loop. At 121
// bpm a step is 720000 / 121 = 5950.4 frames, cut to 5950, and the loop is 64 * 5950 = 380800.
// Cutting only at the end would give 380826.
TEST(TickArithmetic, FramesFollowTheTruncatedStep) {
    EXPECT_EQ(Dsp::Timing::ticksToFrames(24, 120.f, 1.f, static_cast<int>(Core::TempoRatios::R1_1)), 6000);
    EXPECT_EQ(Dsp::Timing::framesPerLoop(120.f, 1.f), 384000);
    EXPECT_EQ(Dsp::Timing::ticksToFrames(24, 121.f, 1.f, static_cast<int>(Core::TempoRatios::R1_1)), 5950);
    EXPECT_EQ(Dsp::Timing::framesPerLoop(121.f, 1.f), 380800);
    EXPECT_EQ(Dsp::Timing::noteLengthTicks(static_cast<int>(Core::NoteLength::N1_16)), 24);
    EXPECT_EQ(Dsp::Timing::noteLengthTicks(static_cast<int>(Core::NoteLength::Zero)), 0);
}

// Replaces the tap clock with a settable instant, so that intervals between taps are exact to the
// nanosecond and no test has to wait.
class TapTempo : public CoreFixture {
protected:
    Core::TimePoint now{std::chrono::seconds(1'700'000'000)};

    void SetUp() override {
        // The lambda reads the member at the time of the call, so changing now moves the clock
        // without installing it again.
        core.setTapClock([this] { return now; });
    }

    // The offset counts from the fixed base, not from the previous tap. The clock has to move
    // before addTap, which asks it for the time.
    void tapAt(std::chrono::nanoseconds offset) {
        now = Core::TimePoint{std::chrono::seconds(1'700'000'000)} + offset;
        core.addTap();
    }

    // Takes the value from the model instead of getParameter, so the tests see what was really
    // stored.
    float storedTempo() {
        return Core::valueOf<GlobalParameterId::Tempo>(core.getDataModel().globals).value.get();
    }

    std::optional<Core::TimePoint> firstTap() {
        return std::get<std::optional<Core::TimePoint>>(core.getParameter(GlobalParameterId::FirstTap));
    }
};

TEST_F(TapTempo, MeanIntervalOfTheRunSetsTheTempo) {
    const float before = storedTempo();
    tapAt(0ms);
    EXPECT_EQ(firstTap(), now);
    // One tap gives no interval, so it only opens a run and leaves the tempo alone.
    EXPECT_EQ(storedTempo(), before);
    tapAt(500ms);
    // 60000002048 is the float nearest to the 60000000000 nanoseconds in a minute. The expected
    // value repeats that rounding, so the comparison can be exact.
    EXPECT_EQ(storedTempo(), 60000002048.f / 500000000.f);
    EXPECT_FLOAT_EQ(storedTempo(), 120.0000076f);

    tapAt(10s);  // new run
    tapAt(10s + 500ms);
    tapAt(11s);
    tapAt(12s);
    // The four taps span 2 s in three intervals, a mean of 0.667 s and so 90 bpm. Using only the
    // last interval would give 60.
    EXPECT_EQ(storedTempo(), 90.f);
}

TEST_F(TapTempo, AGapOfMoreThanThreeSecondsStartsANewRun) {
    tapAt(0ms);
    // Exactly 3 s still belongs to the run; one nanosecond more, as below, does not.
    tapAt(3s);
    EXPECT_EQ(storedTempo(), 20.f);  // 3 s per beat, raised to the slowest tempo

    tapAt(6s + 1ns);
    EXPECT_EQ(firstTap(), now);
    EXPECT_EQ(storedTempo(), 20.f);
    tapAt(8s + 500ms + 1ns);
    // The new run has one interval of 2.5 s, which is 24 bpm. Had the old run gone on, 8.5 s over
    // three intervals would give about 21.
    EXPECT_EQ(storedTempo(), 24.f);
}

TEST_F(TapTempo, LatencyDatesTheTapEarlier) {
    deps.audio().setLatency(4ms);
    tapAt(0ms);
    EXPECT_EQ(firstTap(), now - 4ms);
    deps.audio().setLatency(2ms);
    // The taps are dated -4 ms and 500 ms, so the interval is 504 ms and not the 502 ms between
    // the calls. Latency is taken at each tap.
    tapAt(502ms);
    EXPECT_EQ(storedTempo(), 60000002048.f / 504000000.f);
}

TEST_F(TapTempo, DegenerateIntervalsStoreOnlyReadableTempos) {
    tapAt(0ms);
    // A zero interval has no finite tempo; the result is the upper limit of 400.
    tapAt(0ms);
    EXPECT_EQ(storedTempo(), 400.f);

    tapAt(10s);
    // 40 ms between taps would be 1500 bpm, which is cut to the same limit.
    tapAt(10s + 40ms);
    tapAt(10s + 80ms);
    EXPECT_EQ(storedTempo(), 400.f);

    // A tap that goes backwards stays in the run and never gives a negative tempo.
    tapAt(20s);
    // The interval is minus one second, and it ends at the lowest tempo rather than at a negative
    // one.
    tapAt(19s);
    EXPECT_EQ(storedTempo(), 20.f);
}

class StepLookup : public CoreFixture {
protected:
    // At 120 bpm a sixteenth is 6000 frames and the loop 384000. The literal positions in the
    // tests below rest on these two numbers.
    void SetUp() override { core.setParameter(GlobalParameterId::Tempo, ParameterValue{120.f}); }

    unsigned step(uint32_t tile, int64_t position, int64_t loop = 384000) {
        return core.loopPositionToStep(Address(tile), Dsp::SequencerPosition{position, loop});
    }

    unsigned nearest(uint32_t tile, int64_t position, int64_t loop = 384000) {
        return core.loopPositionToNearestStep(Address(tile), Dsp::SequencerPosition{position, loop});
    }

    void setNoteLength(uint32_t tile, unsigned s, Core::NoteLength length) {
        core.setParameter(Address(tile), static_cast<unsigned char>(s), StepParameterId::NoteLength,
                          ParameterValue{length});
    }
};

TEST_F(StepLookup, SixteenthsAtOneHundredTwenty) {
    struct Case {
        int64_t position, loop;
        unsigned step, nearest;
    };
    // The position is scaled by its own loop: 96000 of 192000 is half way, hence step 32 and not
    // 16. A position equal to the loop folds to 0. The nearest step changes at the midpoint, 3000,
    // and wraps from the end of step 63 to step 0. A loop of 0 yields step 0.
    const Case cases[] = {
        {0, 384000, 0, 0},      {2999, 384000, 0, 0},   {3000, 384000, 0, 1},
        {5999, 384000, 0, 1},   {6000, 384000, 1, 1},   {383999, 384000, 63, 0},
        {384000, 384000, 0, 0}, {192000, 192000, 0, 0}, {96000, 192000, 32, 32},
        {5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(step(0, c.position, c.loop), c.step) << c.position << "/" << c.loop;
        EXPECT_EQ(nearest(0, c.position, c.loop), c.nearest) << c.position << "/" << c.loop;
    }
}

TEST_F(StepLookup, PatternLengthFoldsThePosition) {
    core.setParameter(Address(1), TileParameterId::PatternLength, ParameterValue{16});
    // Sixteen steps of 6000 frames. Positions fold at this length, so 96000 is step 0 again, and
    // the nearest step just before it wraps within the pattern.
    EXPECT_EQ(core.stepMapper().gridOf(Address(1)).loopLength, 96000);
    EXPECT_EQ(step(1, 96000), 0u);
    EXPECT_EQ(step(1, 95999), 15u);
    EXPECT_EQ(nearest(1, 95999), 0u);
}

TEST_F(StepLookup, ZeroLengthStepsAreNeverReturned) {
    setNoteLength(2, 3, Core::NoteLength::Zero);
    setNoteLength(2, 4, Core::NoteLength::Zero);
    for (int64_t position = 0; position < 384000; position += 1000) {
        const auto s = step(2, position);
        EXPECT_NE(s, 3u);
        EXPECT_NE(s, 4u);
    }
    // Steps of zero length take up no time, so step 5 starts where step 3 would have, at 3 * 6000.
    EXPECT_EQ(step(2, 18000), 5u);
    EXPECT_EQ(nearest(2, 17999), 5u);

    for (unsigned s = 0; s < Core::NumSteps; ++s)
        setNoteLength(3, s, Core::NoteLength::Zero);
    // With no playable step the loop length is 1 instead of 0, and the lookups answer 64, one past
    // the last step, to say that there is none. Callers must check for it before they index.
    EXPECT_EQ(core.stepMapper().gridOf(Address(3)).loopLength, 1);
    EXPECT_EQ(step(3, 12345), 64u);
    EXPECT_EQ(nearest(3, 12345), 64u);

    // Only the pattern's own steps can play, even when later steps have a length.
    core.setParameter(Address(3), TileParameterId::PatternLength, ParameterValue{8});
    setNoteLength(3, 10, Core::NoteLength::N1_16);
    EXPECT_EQ(step(3, 0), 64u);
}

TEST_F(StepLookup, GridsFollowTheirInputs) {
    (void)step(0, 0);
    // A Watch runs its callback once when it is built, which brings the counters to 0; from then
    // on they count changes.
    int tile4Changes = -1, tile5Changes = -1;
    Watch watch4([&] {
        (void)core.stepMapper().gridOf(Address(4));
        ++tile4Changes;
    });
    Watch watch5([&] {
        (void)core.stepMapper().gridOf(Address(5));
        ++tile5Changes;
    });

    // Only tile 4's grid depends on this step. An eighth lasts 12000 frames, so step 1 now starts
    // there.
    setNoteLength(4, 0, Core::NoteLength::N1_8);
    EXPECT_EQ(tile4Changes, 1);
    EXPECT_EQ(tile5Changes, 0);
    EXPECT_EQ(step(4, 11999), 0u);
    EXPECT_EQ(step(4, 12000), 1u);

    // Tempo feeds the grid of each tile, so both counters move.
    core.setParameter(GlobalParameterId::Tempo, ParameterValue{121.f});
    EXPECT_EQ(tile4Changes, 2);
    EXPECT_EQ(tile5Changes, 1);
    EXPECT_EQ(core.stepMapper().gridOf(Address(5)).framesPerLoop, 380800);
    EXPECT_EQ(core.stepMapper().gridOf(Address(5)).stepEnds[0], 5950);

    // A write of the value already held rebuilds nothing a reader would see.
    setNoteLength(4, 0, Core::NoteLength::N1_8);
    EXPECT_EQ(tile4Changes, 2);
}

TEST_F(StepLookup, AddressesOutsideTheTilesThrow) {
    // The two failures differ: an address without a tile throws bad_optional_access, a tile number
    // past the end out_of_range.
    EXPECT_THROW(core.loopPositionToStep(Address(), {}), std::bad_optional_access);
    EXPECT_THROW(core.loopPositionToNearestStep(Address(36), {}), std::out_of_range);
}

TEST(StepLookupSizes, GridsFollowTheTileCount) {
    TestSupport::TestDependencies deps(4);
    auto& core = *deps.getCore();
    // The position is scaled to this tempo's own loop, 64 * 6545 = 418880 frames: 6000 * 418880 /
    // 336000 = 7480, which lies in step 1. Unscaled, 6000 would still be in step 0.
    EXPECT_EQ(core.loopPositionToStep(Address(3), Dsp::SequencerPosition{6000, 336000}), 1u);  // 110 bpm
    EXPECT_THROW(core.loopPositionToStep(Address(4), {}), std::out_of_range);
}
}  // namespace CoreTest
