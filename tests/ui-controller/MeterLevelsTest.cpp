// Peak-hold meters over the scripted display and over the real engine.
#include "AudioThread.h"
#include "ControllerFixture.h"

#include "core/Tavrel.h"
#include "dsp/Tavrel.h"
#include "dsp/api/RealtimeInterface.h"
#include "samples/Interface.h"
#include "support/MainLoop.h"
#include "ui/controller/MeterLevels.h"

#include <cmath>
#include <limits>

namespace ControllerTest {
namespace {
using Ui::MeterLevels;
using Cell = TestSupport::ScriptedDisplay::Cell;
using Frame = Samples::StereoFrame;

// Holds a MeterLevels of its own over the fixture's scripted display. Tests call update() by hand,
// so they decide how many decays have passed.
class Meters : public ControllerFixture {
protected:
    Meters() : meters(graph) {}
    TestSupport::ScriptedDisplay& display() { return graph.display(); }
    MeterLevels meters;
};

TEST_F(Meters, APeakFallsByTheDecayAndDropsToZeroBelowTheFloor) {
    // A scripted level counts for one update. The next update finds nothing as loud, so the held 1
    // falls instead of being refreshed.
    display().setLevel(Cell::Main, {1.f, 1.f});
    meters.update();
    EXPECT_EQ(meters.main().get(), (Frame{1.f, 1.f}));
    meters.update();
    // 1 times the decay is exact in float, so this pins the constant itself, about -1.2 dB an
    // update. The next value is a rounded product and gets the tolerant comparison.
    EXPECT_EQ(meters.main().get().left, 0.8709636f);
    meters.update();
    EXPECT_FLOAT_EQ(meters.main().get().left, 0.7585775f);

    // The float recipe decides the update on which it reaches 0.
    float held = 0.7585775f;
    // Three updates have already run. The loop compares exactly, so it must do the same float
    // steps in the same order as the meter: multiply, then cut to 0 below the floor.
    int updates = 3;
    while (held != 0.f) {
        held *= MeterLevels::c_decay;
        if (held < MeterLevels::c_floor)
            held = 0.f;
        meters.update();
        ++updates;
        ASSERT_EQ(meters.main().get().left, held) << "update " << updates;
    }
    // After n updates the peak has decayed n - 1 times: 39 decays of 1.2 dB are 46.8 dB, an
    // amplitude near 0.0046.
    EXPECT_NEAR(updates, 40, 1);
}

TEST_F(Meters, ALouderReadingReplacesTheHeldValueAtOnce) {
    display().setLevel(Cell::DelayInput, {0.2f, 0.1f});
    meters.update();
    display().setLevel(Cell::DelayInput, {0.9f, 0.05f});
    meters.update();
    // The channels are held separately. Left jumps to 0.9, while the right reading of 0.05 loses
    // to the decayed 0.1, about 0.087.
    EXPECT_EQ(meters.delayInput().get(), (Frame{0.9f, 0.1f * MeterLevels::c_decay}));
}

TEST_F(Meters, EveryReadingReachesItsOwnValue) {
    const Cell cells[] = {Cell::Main,         Cell::Headphone,  Cell::ReverbInput,
                          Cell::ReverbOutput, Cell::DelayInput, Cell::DelayOutput};
    // Paired with the cells by index, so both lists must keep the same order. The left levels run
    // from 0.1 to 0.6, all different, so a reading that lands in the wrong value fails.
    const Reactive::Var<Frame>* values[] = {&meters.main(),        &meters.headphones(),
                                            &meters.reverbInput(), &meters.reverbOutput(),
                                            &meters.delayInput(),  &meters.delayOutput()};
    for (std::size_t i = 0; i < std::size(cells); ++i)
        display().setLevel(cells[i], {0.1f * static_cast<float>(i + 1), 0.5f});
    display().setTileLevel(7, {0.25f, 0.5f});
    display().setDistortionLevels(7, {0.125f, 0.f}, {0.75f, 0.375f});
    meters.update();
    for (std::size_t i = 0; i < std::size(cells); ++i)
        EXPECT_EQ(values[i]->get(), (Frame{0.1f * static_cast<float>(i + 1), 0.5f})) << i;
    EXPECT_EQ(meters.tile(tile(7)).get(), (Frame{0.25f, 0.5f}));
    EXPECT_EQ(meters.distortionInput(tile(7)).get(), (Frame{0.125f, 0.f}));
    EXPECT_EQ(meters.distortionOutput(tile(7)).get(), (Frame{0.75f, 0.375f}));
    // The neighbour of the scripted tile must stay at zero, which catches an index that is off by
    // one.
    EXPECT_EQ(meters.tile(tile(6)).get(), (Frame{}));
}

TEST_F(Meters, IdleAndSubFloorReadingsNotifyNobody) {
    int runs = 0;
    Reactive::Computations view;
    view.add([&] {
        meters.main().get();
        meters.tile(tile(0)).get();
        ++runs;
    });
    // Readings below the floor are held as 0, which the values already are, so nothing changes and
    // the view is not run again.
    display().setLevel(Cell::Main, {0.001f, 0.003f});
    display().setTileLevel(0, {0.002f, 0.f});
    meters.update();
    meters.update();
    // The single run is the one that add() makes itself.
    EXPECT_EQ(runs, 1);
}

TEST_F(Meters, TheRecordingSourceFalls20DecibelsPer500Milliseconds) {
    // Nothing is held yet, so the level is taken whole and the elapsed 40 ms do not matter.
    meters.holdRecordingSource({0.5f, 1.f}, std::chrono::milliseconds(40));
    EXPECT_EQ(meters.recordingSource().get(), (Frame{0.5f, 1.f}));
    // The decay follows the time passed in, as 0.1^(ms / 500): 500 ms leave a tenth, and 40 ms
    // leave about 0.832 of that, so 0.1 becomes 0.0832.
    meters.holdRecordingSource({}, std::chrono::milliseconds(500));
    EXPECT_FLOAT_EQ(meters.recordingSource().get().right, 0.1f);
    const float k = std::pow(0.1f, 40.f / 500.f);
    meters.holdRecordingSource({}, std::chrono::milliseconds(40));
    EXPECT_FLOAT_EQ(meters.recordingSource().get().right, 0.1f * k);
}

TEST(MeterFill, OnA48DecibelScale) {
    struct Case {
        float amplitude;
        float fill;
    };
    // The fill is 1 + dB / 48, clamped to 0 to 1. Amplitude 0.5 is -6.02 dB, which gives 0.8746.
    // Zero, negative and NaN amplitudes have no usable logarithm and must give an empty meter.
    const Case amplitudes[] = {
        {0.f, 0.f},    {-0.5f, 0.f}, {std::numeric_limits<float>::quiet_NaN(), 0.f},
        {1.f, 1.f},    {2.f, 1.f},   {0.5f, 0.8745709f},
        {0.001f, 0.f},  // -60 dB
    };
    for (const Case& c : amplitudes)
        EXPECT_NEAR(MeterLevels::fillOf(c.amplitude), c.fill, 1e-6) << c.amplitude;
    // Here the amplitude field holds decibels: -12 gives 1 - 12 / 48 = 0.75, and 6 would give
    // 1.125 but is clamped.
    const Case decibels[] = {{-12.f, 0.75f}, {-3.f, 0.9375f}, {-60.f, 0.f}, {6.f, 1.f}};
    for (const Case& c : decibels)
        EXPECT_FLOAT_EQ(MeterLevels::fillOfDecibels(c.amplitude), c.fill) << c.amplitude;
}

TEST_F(Meters, TheControllerUpdatesEvery30Milliseconds) {
    // The UI timer's ticks are 5 ms apart: the meters read the engine on ticks 0, 6, 12.
    std::vector<int> reads;
    for (int tick = 0; tick <= 12; ++tick) {
        controller->runUiTimer();
        reads.push_back(display().reads("getMainLevel"));
    }
    EXPECT_EQ(reads, (std::vector<int>{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3}));
}

TEST(MetersWithEngine, APlayingTileLiftsItsMeterWhichThenFalls) {
    using namespace std::chrono_literals;
    TestSupport::TestDependencies graph;
    graph.useRealDisplay(true);
    graph.getCore()->initialize();
    auto& core = *graph.getCoreApi();
    // A square wave of amplitude 0.5 that lasts the whole loop.
    std::vector<Samples::StereoFrame> frames(96000);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i].left = frames[i].right = (i / 50) % 2 ? 0.5f : -0.5f;
    const auto square = graph.getSampleLibrary()->store(std::move(frames), graph.dir() / "square");
    {
        Reactive::Deferrer scope;
        core.setParameter(G::Tempo, 120.f);
        core.setParameter(tile(0), T::Sample, Core::SampleSource{square});
        core.setParameter(tile(0), 0, S::IsSet, true);
    }
    Ui::Controller& controller = *graph.getUiController();
    Dsp::Api::Realtime::Interface& realtime = *graph.getDsp()->getRealtimeApi();
    const auto& meter = controller.getMeterLevels().tile(tile(0));

    AudioThread audio(realtime);
    // The meter only moves when the controller's timer runs, so the wait has to turn the main loop
    // while the audio thread plays.
    const bool lifted = TestSupport::runMainLoopUntil([&] { return meter.get().left > 0.1f; }, 10s);
    audio.stop();
    ASSERT_TRUE(lifted);
    EXPECT_LE(meter.get().left, 1.f);

    // One more update takes the engine's last peak; after that the held value only decays.
    for (int i = 0; i < 6; ++i)
        controller.runUiTimer();
    // Six ticks of 5 ms contain exactly one 30 ms meter update wherever the count stood, so each
    // loop of six is worth one update.
    const float held = meter.get().left;
    for (int i = 0; i < 6; ++i)
        controller.runUiTimer();
    EXPECT_EQ(meter.get().left, held * MeterLevels::c_decay);
}
}  // namespace
}  // namespace ControllerTest
