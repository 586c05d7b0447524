// The controller against the real engine: the audio side runs on a test thread, as the audio
// back end's thread would, while the main loop runs the UI timer.
#include "AudioThread.h"
#include "ControllerFixture.h"

#include "core/Tavrel.h"
#include "dsp/Tavrel.h"
#include "dsp/api/DisplayInterface.h"
#include "dsp/api/RealtimeInterface.h"
#include "support/MainLoop.h"

#include <set>

namespace ControllerTest {
namespace {
using namespace std::chrono_literals;

TEST(ControllerWithEngine, APlayingTilesCurrentStepFollowsTheEngineAndShowsWhite) {
    TestSupport::TestDependencies graph;
    graph.useRealDisplay(true);
    graph.getCore()->initialize();
    auto& core = *graph.getCoreApi();
    {
        Reactive::Deferrer scope;
        core.setParameter(G::Tempo, 120.f);
        core.setParameter(tile(0), T::Sample, Core::SampleSource{graph.makeSample(4800)});
        for (unsigned char s = 0; s < 64; s += 4)
            core.setParameter(tile(0), s, S::IsSet, true);
    }
    Ui::Controller& controller = *graph.getUiController();
    Dsp::Api::Realtime::Interface& realtime = *graph.getDsp()->getRealtimeApi();
    Dsp::Api::Display::Interface& display = *graph.getDspDisplayApi();

    AudioThread audio(realtime);

    std::set<unsigned char> seen;
    Reactive::Computations watcher;
    watcher.add([&] { seen.insert(controller.getCurrentStep(tile(0))); });
    // At 120 BPM a step lasts 6000 frames, 125 ms at real speed.
    const bool moved = TestSupport::runMainLoopUntil([&] { return seen.size() >= 4; }, 10s);
    audio.stop();
    ASSERT_TRUE(moved) << "steps seen: " << seen.size();

    controller.runUiTimer();
    const unsigned char step = core.loopPositionToStep(tile(0), display.getSequencerPosition());
    ASSERT_LT(step, 64);
    EXPECT_EQ(controller.getCurrentStep(tile(0)), step);
    EXPECT_EQ(controller.getColor(step), (Ui::Controller::ColorAndBrightness{Ui::Color::White, 1.f}));
}
}  // namespace
}  // namespace ControllerTest
