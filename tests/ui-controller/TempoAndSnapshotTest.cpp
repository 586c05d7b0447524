// The tempo controls and the snapshot slots, directly and through the control table.
#include "ControllerFixture.h"

#include "samples/Interface.h"
#include "samples/SampleDisplayData.h"
#include "samples/SampleFile.h"
#include "support/MainLoop.h"
#include "ui/controller/SnapshotController.h"
#include "ui/controller/TempoController.h"

#include <algorithm>

namespace ControllerTest {
namespace {
using Tempo = ControllerFixture;
using Snapshots = ControllerFixture;
using Mode = Core::Api::Interface::SnapshotType;
using namespace std::chrono_literals;

// Runs each row through incFine and compares the tempo that the core then holds. A fine step is
// 0.01 BPM, so 110 with -2 steps gives 109.98. The two coarse rows overshoot a limit on purpose:
// 399.8 with 5 steps ends at exactly 400, and 20.1 with -3 steps ends at exactly 20.
TEST_F(Tempo, FineStepsSnapToHundredthsAndStayWithin20To400) {
    struct Case {
        float before;
        int steps;
        bool coarse;
        float after;
    };
    const Case cases[] = {
        {120.004f, 1, false, 120.01f},  // snapped to the grid before the step
        {399.8f, 5, true, 400.f},
        {20.1f, -3, true, 20.f},
        {110.f, -2, false, 109.98f},
    };
    for (const Case& c : cases) {
        // The rows share one assertion, so the trace names the start value, the steps and the
        // coarse flag of the row that failed.
        SCOPED_TRACE(testing::Message() << c.before << " + " << c.steps << (c.coarse ? " coarse" : ""));
        set(G::Tempo, c.before);
        controller->getTempoController().incFine(c.steps, c.coarse);
        EXPECT_FLOAT_EQ(get<float>(G::Tempo), c.after);
    }
    set(G::Tempo, 98.99f);
    // resetFine drops the fraction instead of rounding: 98.99 is nearer to 99, yet 98 must come
    // out.
    controller->getTempoController().resetFine();
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 98.f);
}

// Reaches the fine tempo through the control table instead of calling the controller. The push
// button removes the fraction, as resetFine does, and each of the three turn steps adds 0.01.
TEST_F(Tempo, TheFineKnobOnTheGlobalPage) {
    set(G::Tempo, 123.45f);
    click(76);  // knob 4's push button
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 123.f);

    set(G::Tempo, 120.5f);
    EXPECT_EQ(controller->getDisplayValue(knob(4)), "120.50");
    // The ring shows the fraction of the tempo, not its place between 20 and 400: 120.5 gives 0.5.
    EXPECT_EQ(controller->getControlPositionValues(knob(4)), (std::vector<float>{0.5f}));
    turn(4, 3);
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 120.53f);
}

// The nudge is a factor that rests at 1. "+" sets it to 1.2 and "-" to 0.8, and a later press
// replaces the earlier one instead of combining with it. The lights follow the factor, so one of
// the two at most is lit in the states checked here.
TEST_F(Tempo, TheNudgeButtonsLastWhileHeldAndEitherReleaseEndsBoth) {
    auto& tempo = controller->getTempoController();
    const auto lit = [](const Ui::ButtonInfo& info) { return info.lit.at(0); };
    EXPECT_FALSE(lit(tempo.speedUpInfo()));
    EXPECT_FALSE(lit(tempo.slowDownInfo()));
    press(87);  // "+"
    EXPECT_FLOAT_EQ(get<float>(G::TempoNudge), 1.2f);
    EXPECT_TRUE(lit(tempo.speedUpInfo()));
    release(87);
    EXPECT_FLOAT_EQ(get<float>(G::TempoNudge), 1.f);

    press(87);
    press(85);  // "-" replaces the nudge
    EXPECT_FLOAT_EQ(get<float>(G::TempoNudge), 0.8f);
    EXPECT_TRUE(lit(tempo.slowDownInfo()));
    EXPECT_FALSE(lit(tempo.speedUpInfo()));
    // "-" is still down here, yet releasing "+" resets the factor to 1. The release of "-" that
    // follows must then leave it at 1.
    release(87);
    EXPECT_FLOAT_EQ(get<float>(G::TempoNudge), 1.f);
    release(85);
    EXPECT_FLOAT_EQ(get<float>(G::TempoNudge), 1.f);
}

// Walks the mute slots through their three modes: saving while armed, loading when nothing is
// armed, and clearing. Neither saving nor clearing disarms the mode, so one arming can serve
// several slots until disarm is called.
TEST_F(Snapshots, SaveHeldArmsEverySlotPressUntilDisarmed) {
    auto& mutes = controller->getMuteController();
    mutes.handleSlot(1);  // empty slot, normal mode: nothing
    EXPECT_FALSE(mutes.isSlotFilled(1));

    set(3, T::Mute, true);
    mutes.armSaveTo();
    mutes.handleSlot(0);
    mutes.handleSlot(2);
    EXPECT_TRUE(mutes.isSaveToArmed());
    EXPECT_TRUE(mutes.isSlotFilled(0));
    // Slot 1 lies between the two pressed slots, which shows that a save fills just the slot it
    // was given.
    EXPECT_FALSE(mutes.isSlotFilled(1));
    EXPECT_TRUE(mutes.isSlotFilled(2));
    mutes.disarm();
    EXPECT_FALSE(mutes.isSaveToArmed());

    set(3, T::Mute, false);
    // Tile 3 was unmuted by hand just before, so a mute found now can come from slot 2 alone.
    mutes.handleSlot(2);
    EXPECT_TRUE(get<bool>(3, T::Mute));

    mutes.armClear();
    mutes.handleSlot(2);
    EXPECT_FALSE(mutes.isSlotFilled(2));
    EXPECT_TRUE(mutes.isClearArmed());
}

// Counts how often an observer of the armed state runs. Adding it gives run 1, the first armSaveTo
// run 2 and the first disarm run 3; the repeated calls change nothing and must not wake it.
TEST_F(Snapshots, ArmingTwiceNotifiesOnce) {
    auto& mutes = controller->getMuteController();
    int runs = 0;
    Reactive::Computations lights;
    lights.add([&] {
        // The result is dropped on purpose: reading the state inside the computation is what
        // subscribes it to later changes.
        mutes.isSaveToArmed();
        ++runs;
    });
    mutes.armSaveTo();
    mutes.armSaveTo();
    EXPECT_EQ(runs, 2);
    mutes.disarm();
    mutes.disarm();
    EXPECT_EQ(runs, 3);
}

// Guards against an armed save that outlives its page. "Save" goes down on the mute page but comes
// up on another one, and the next slot press must load the stored mutes, not overwrite them.
TEST_F(Snapshots, AMuteSaveHeldAcrossAPageChangeLetsALaterSlotPressLoad) {
    click(69);
    set(3, T::Mute, true);
    press(80);  // "Save"
    click(82);  // slot 1 saves
    click(64);  // another page while "Save" is held
    release(80);
    click(64);
    click(69);
    // The buttons mean different things on different pages, so the test stops here if the clicks
    // did not lead back.
    ASSERT_EQ(controller->getSelectedPage(), Page::Davuvuva);
    set(3, T::Mute, false);
    click(82);  // loads now
    EXPECT_TRUE(get<bool>(3, T::Mute));
    click(81);  // "Unmute All"
    for (std::uint32_t t = 0; t < 36; ++t)
        EXPECT_FALSE(get<bool>(t, T::Mute)) << t;
}

// The same clicks on "Save" and "Load" are tried without and with "Enable" held. The volume goes
// from -6 dB to 0 dB in between, so each outcome can be told apart: a blocked load leaves 0, a
// working one brings back -6.
TEST_F(Snapshots, TheEnableButtonGatesFullSnapshotSaveAndLoad) {
    click(69);
    set(2, T::Volume, -6.f);
    click(85);  // "Save" without "Enable": nothing
    EXPECT_FALSE(controller->getSnapshotController().isSlotFilled(0));
    press(86);
    click(85);
    release(86);
    EXPECT_TRUE(controller->getSnapshotController().isSlotFilled(0));
    set(2, T::Volume, 0.f);
    click(87);  // "Load" without "Enable": nothing
    EXPECT_FLOAT_EQ(get<float>(2, T::Volume), 0.f);
    press(86);
    click(87);
    release(86);
    EXPECT_FLOAT_EQ(get<float>(2, T::Volume), -6.f);
}

// Stores one ramp on two tiles, one of them reversed, and compares the waveforms drawn from the
// saved snapshot. The remaining tiles and widths cover the inputs that must give an empty
// waveform.
TEST_F(Snapshots, TheWaveformOfASnapshotTileFollowsItsSampleAndDirection) {
    // A rising ramp, so reversed peaks differ from the forward ones.
    std::vector<Samples::StereoFrame> frames(4800);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i].left = frames[i].right = static_cast<float>(i) / static_cast<float>(frames.size());
    const auto ramp = graph.getSampleLibrary()->store(std::move(frames), graph.dir() / "ramps");
    // A recording's peaks are fed to its display data on the main loop.
    const auto displayData = graph.getSampleLibrary()->get(ramp).getDisplayData();
    // The peaks arrive asynchronously, so the loop may run for up to 10 s. A timeout ends the test
    // here, before it could compare waveforms that were never filled.
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return displayData->getNumFrames() == 4800; }, 10s));
    set(1, T::Sample, Core::SampleSource{ramp});
    set(1, T::Reverse, true);
    set(2, T::Sample, Core::SampleSource{ramp});
    set(3, T::Sample, Core::SampleSource{Core::GuitarLiveInput{}});
    {
        // The inner block ends the scope before the waveforms are read below.
        Reactive::Deferrer scope;
        core().saveSnapshot(Mode::Full, 0);
    }
    const auto& snapshots = controller->getSnapshotController();
    const auto forward = snapshots.getWaveform(0, tile(2), 8);
    auto reversed = snapshots.getWaveform(0, tile(1), 8);
    ASSERT_EQ(forward.size(), 8u);
    // The ramp climbs from 0 to just under 1, so the first of the 8 columns must be lower than the
    // last. Without this check two flat waveforms would pass the mirror comparison below.
    EXPECT_LT(forward.front(), forward.back());
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, forward);
    EXPECT_TRUE(snapshots.getWaveform(0, tile(3), 8).empty());  // live input
    EXPECT_TRUE(snapshots.getWaveform(0, tile(4), 8).empty());  // no sample
    // A width of zero or less is answered with an empty result, even for a tile that has a
    // waveform.
    EXPECT_TRUE(snapshots.getWaveform(0, tile(2), 0).empty());
    EXPECT_TRUE(snapshots.getWaveform(0, tile(2), -5).empty());
}
}  // namespace
}  // namespace ControllerTest
