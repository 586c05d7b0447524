/*
 * Drives the whole core together with the compiler and the engine, and checks what crosses the
 * border between them. CountingControl sits between core and engine, recording kernels and
 * pre-roll before it forwards the calls. Parameter writes reach it only once the main loop has
 * run, so tests write, call settle and then compare the hand-over count. Recording and bounce
 * return jobs, which are waited for in the same way.
 */
#include "core/Tavrel.h"
#include "dsp/AudioKernel.h"
#include "dsp/CoreToDspCompiler.h"
#include "dsp/Tavrel.h"
#include "dsp/api/ControlInterface.h"
#include "dsp/processor/Processor.h"
#include "samples/Interface.h"
#include "samples/SampleFile.h"
#include "samples/SampleLibrary.h"
#include "support/FlacReader.h"
#include "support/MainLoop.h"
#include "support/SharedLogCapture.h"
#include "support/graph/TestDependencies.h"
#include "tools/BackgroundJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace CoreTest {
namespace {
using Core::Address;
using Core::GlobalParameterId;
using Core::ParameterValue;
using Core::TileParameterId;
using namespace std::chrono_literals;

// Counts what the core hands to the engine and passes it on to the real one.
class CountingControl : public Dsp::Api::Control::Interface {
public:
    explicit CountingControl(Dsp::Api::Control::Interface& engine) : m_engine(engine) {}

    // The kernel is copied before the pointer is passed on, so lastKernel stays readable whatever
    // the engine does with the original. Kernels given to bounce are not counted here.
    void takeAudioKernel(Dsp::AudioKernel* kernel) override {
        ++handOvers;
        lastKernel = std::make_unique<Dsp::AudioKernel>(*kernel);
        m_engine.takeAudioKernel(kernel);
    }
    std::unique_ptr<Dsp::RecordingJob> startRecording(const std::filesystem::path& path,
                                                      unsigned long preRollFrames) override {
        lastPreRoll = preRollFrames;
        return m_engine.startRecording(path, preRollFrames);
    }
    std::unique_ptr<Dsp::RecordingJob> bounce(Dsp::AudioKernel* kernel,
                                              const std::filesystem::path& path) override {
        return m_engine.bounce(kernel, path);
    }

    int handOvers = 0;
    std::unique_ptr<Dsp::AudioKernel> lastKernel;
    unsigned long lastPreRoll = 0;

private:
    // Not owned; the engine has to outlive this wrapper.
    Dsp::Api::Control::Interface& m_engine;
};

class Facade : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before initialize, so that what the core hands over from start-up on passes
        // through the counter.
        deps.useDspControlApi(&control);
        core.initialize();
    }

    // Runs the main loop until the compiler has been quiet for a while (the empty path's sample
    // file finishes once, some passes after start-up, and re-translates every tile).
    void settle() {
        // The count is taken before each 150 ms window and compared after it. A change inside the
        // window starts another one, so this returns only after a full window without changes.
        int changes = 0;
        do {
            changes = deps.getCoreToDspCompiler()->getKernelChangeCount();
            TestSupport::runMainLoopFor(150ms);
        } while (changes != deps.getCoreToDspCompiler()->getKernelChangeCount());
    }

    // The order matters: the control needs the engine and the reference needs the core, and both
    // come from deps.
    TestSupport::TestDependencies deps;
    CountingControl control{*deps.getDsp()->getControlApi()};
    Core::Tavrel& core = *deps.getCore();
};

TEST_F(Facade, TheFirstKernelReachesTheEngineOnTheFirstPass) {
    EXPECT_EQ(control.handOvers, 0) << "nothing is handed over before the main loop runs";
    // The wait's result can be ignored, because a timeout leaves the count at 0 and fails the next
    // line. The test avoids settle, which would let later kernels through as well.
    TestSupport::runMainLoopUntil([&] { return control.handOvers > 0; }, 10s);
    EXPECT_EQ(control.handOvers, 1);
}

TEST_F(Facade, ManyWritesInOnePassGiveOneHandOverAndAnEqualWriteNone) {
    settle();
    struct Case {
        const char* name;
        bool insideScope;
    };
    for (const Case& c : {Case{"without a deferral scope", false}, Case{"inside one deferral scope", true}}) {
        SCOPED_TRACE(c.name);
        const int before = control.handOvers;
        // Needs a kernel from an earlier hand-over, which the settle at the top provides. It is
        // copied because lastKernel is replaced by the next one.
        const auto previous = *control.lastKernel;
        {
            // Stays empty in the first case. In the second, the scope ends at the closing brace,
            // before the main loop runs again.
            std::optional<Reactive::Deferrer> scope;
            if (c.insideScope)
                scope.emplace();
            // The extra 20 keeps the second case from repeating the first one's values: tile 3
            // gets -4, then -24. Equal values would count as no change and give no hand-over.
            for (uint32_t tile = 0; tile < 10; ++tile)
                core.setParameter(
                    Address(tile), TileParameterId::Volume,
                    ParameterValue{-1.0f - static_cast<float>(tile) - (c.insideScope ? 20.0f : 0.0f)});
        }
        settle();
        EXPECT_EQ(control.handOvers, before + 1);
        // The one kernel handed over carries all ten writes.
        ASSERT_NE(control.lastKernel, nullptr);
        EXPECT_EQ(*control.lastKernel, deps.getCoreToDspCompiler()->getKernel());
        // Comparing all ten tiles with the previous kernel shows that no write was lost when they
        // were merged.
        for (std::size_t tile = 0; tile < 10; ++tile)
            EXPECT_NE(control.lastKernel->tileSmoothed(tile)[Dsp::index(Dsp::SmoothedPerTile::volume)],
                      previous.tileSmoothed(tile)[Dsp::index(Dsp::SmoothedPerTile::volume)])
                << "tile " << tile;
    }

    // Both writes put back the value just read, so the count must stay where it is even after
    // settling.
    const int before = control.handOvers;
    core.setParameter(Address(3), TileParameterId::Volume,
                      core.getParameter(Address(3), TileParameterId::Volume));
    core.setParameter(GlobalParameterId::Tempo, core.getParameter(GlobalParameterId::Tempo));
    settle();
    EXPECT_EQ(control.handOvers, before) << "an unchanged value builds no kernel";
}

TEST_F(Facade, InitializeDrawsAWholeStartTempoAndSelectsTileZero) {
    // The tempo is drawn at random, so several fresh cores are started to give a value out of
    // range more chances to show.
    for (int run = 0; run < 8; ++run) {
        TestSupport::TestDependencies other;
        auto* fresh = other.getCore();
        fresh->initialize();
        const float tempo = std::get<float>(fresh->getParameter(GlobalParameterId::Tempo));
        EXPECT_GE(tempo, 60.0f);
        EXPECT_LE(tempo, 179.0f);
        // Equal to its own floor means there is no fractional part.
        EXPECT_EQ(tempo, std::floor(tempo));
        EXPECT_EQ(fresh->getSelectedTiles(), std::vector<Address>{Address(0)});
        EXPECT_TRUE(std::filesystem::is_directory(other.getSettingsDirPath()));
    }
    // The saver stores the settings shortly after start-up.
    EXPECT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return std::filesystem::exists(deps.getSettingsDirPath() / "settings.json"); }, 10s));
}

TEST_F(Facade, SamplesInUseComeFromTilesAndFilledSnapshots) {
    const auto a = deps.makeSample(100);
    const auto b = deps.makeSample(200);
    using Set = std::set<std::filesystem::path>;
    auto& model = core.getDataModel();
    EXPECT_EQ(core.getAllSamples(model), Set{""}) << "the empty path is always in use";

    core.setParameter(Address(0), TileParameterId::Sample, ParameterValue{Core::SampleSource{a}});
    // A live input has no file, so it must add nothing to the set.
    core.setParameter(Address(1), TileParameterId::Sample,
                      ParameterValue{Core::SampleSource{Core::GuitarLiveInput{}}});
    EXPECT_EQ(core.getAllSamples(model), (Set{"", a}));

    core.saveSnapshot(Core::Api::Interface::SnapshotType::Full, 0);
    // The tile drops the first sample here, which leaves the snapshot as its only user.
    core.setParameter(Address(0), TileParameterId::Sample, ParameterValue{Core::SampleSource{b}});
    EXPECT_EQ(core.getAllSamples(model), (Set{"", a, b})) << "the snapshot still refers to the old sample";

    // Clearing the snapshot removes the last reference, so the first sample leaves the set.
    core.clearSnapshot(Core::Api::Interface::SnapshotType::Full, 0);
    EXPECT_EQ(core.getAllSamples(model), (Set{"", b}));
}

TEST_F(Facade, TheHandOverReleasesSamplesNoLongerInUse) {
    settle();
    const auto a = deps.makeSample(100);
    const auto b = deps.makeSample(100);
    core.setParameter(Address(0), TileParameterId::Sample, ParameterValue{Core::SampleSource{a}});
    // Lets a kernel with the first sample go out before it is replaced. Without this pass the two
    // writes could merge, and the first sample might never have been in use.
    settle();
    core.setParameter(Address(0), TileParameterId::Sample, ParameterValue{Core::SampleSource{b}});
    settle();
    // The concrete class is needed for the file count, so the cast is checked before use.
    auto* library = dynamic_cast<Samples::SampleLibrary*>(deps.getSampleLibrary());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->getNumFiles(), 2u) << "only the empty path's file and the new sample stay";
}

TEST_F(Facade, ARecordingIntoAnUnwritableFolderFailsWithItsPath) {
    // A folder whose parent is a regular file can never be created.
    const auto blocker = deps.dir() / "not-a-folder";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is used as a parent folder.
    std::ofstream(blocker) << "x";
    const auto target = blocker / "Sessions" / "take.flac";

    // Capturing starts before the recording, so an early message is not missed.
    TestSupport::SharedLogCapture log;
    auto job = core.startRecording(target);
    // Checked without running the main loop, so the core must pass the pre-roll on within the call
    // itself.
    EXPECT_EQ(control.lastPreRoll, 480u);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return job->isDone(); }, 10s));
    EXPECT_NE(log.err().find("Recording failed: could not start recording to " + target.string() +
                             " - is the directory writable?"),
              std::string::npos)
        << log.out() << log.err();
    EXPECT_FALSE(std::filesystem::exists(target));
}
TEST_F(Facade, ABounceRendersTheModelsLongestLoopOnAnEngineOfItsOwn) {
    // Fixes the tempo, which start-up draws at random, at the fast end of that range. Loops are
    // shorter there, so there is less to render.
    core.setParameter(GlobalParameterId::Tempo, ParameterValue{179.0f});
    settle();
    std::int64_t longest = 0;
    for (const auto& tile : deps.getCoreToDspCompiler()->getKernel().tiles)
        longest = std::max(longest, tile.loopLength);
    // With a length of 0, the comparisons below would hold even if nothing were rendered.
    ASSERT_GT(longest, 0);

    const auto path = deps.dir() / "bounce.flac";
    // Noted before the bounce, so that any frames it pushed through the live engine would show up
    // later.
    const auto liveWritten = deps.getDsp()->getProcessor().getRing().writeCount.load();
    // The engine comes back with the job and is kept here, because its ring is read after the
    // render.
    auto [job, engine] = core.bounce(path);
    ASSERT_NE(engine.get(), deps.getDsp()) << "never the live engine";
    // The render runs as fast as the machine goes, minutes under an emulator: the deadline only
    // catches a bounce that never ends.
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return job->isDone(); }, 240s));
    // The job is destroyed first, so the checks below see the state it leaves behind.
    job.reset();
    EXPECT_EQ(engine->getProcessor().getRing().writeCount.load(), static_cast<std::uint64_t>(longest));
    EXPECT_EQ(deps.getDsp()->getProcessor().getRing().writeCount.load(), liveWritten);
    const auto content = TestSupport::readFlac(path);
    ASSERT_TRUE(content.decoded);
    // The file must hold exactly the longest loop, with nothing cut off or appended.
    EXPECT_EQ(content.totalSamples, static_cast<std::uint64_t>(longest));
}
}  // namespace
}  // namespace CoreTest
