#include "dsp-engine/RingFrames.h"
#include "dsp-processor/KernelFixture.h"
#include "dsp/RecordBuffer.h"
#include "dsp/Tavrel.h"
#include "dsp/api/ControlInterface.h"
#include "dsp/api/ControlTavrel.h"
#include "dsp/processor/Processor.h"
#include "midi/Sync.h"
#include "support/FlacReader.h"
#include "support/MainLoop.h"
#include "support/Polling.h"
#include "support/SharedLogCapture.h"
#include "support/SmallDisk.h"
#include "support/graph/TestDependencies.h"
#include "tools/BackgroundJob.h"
#include "tools/Log.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {
using namespace std::chrono_literals;
using namespace EngineTest;

// A kernel whose longest tile loop is `frames` long, with everything a bounce must not reach set
// the way a live kernel has it: MIDI clock out and clock following, monitoring, a live recording
// target, a tile prelisten and a pending tap re-phase.
std::unique_ptr<Dsp::AudioKernel> liveKernel(std::int64_t frames,
                                             std::shared_ptr<Recorder::RecordBuffer> buffer) {
    auto kernel = DspTest::silentKernel(36, frames);
    kernel->tiles[0].source = DspTest::noiseSample(48000, 5);
    for (std::int64_t at = 0; at < frames; at += 6000)
        kernel->tiles[0].triggers[static_cast<long>(at)] = Dsp::AudioKernel::Trigger{};
    kernel->tiles[1].loopLength = frames / 3;  // a shorter loop does not bound the bounce
    for (long position = 0; position < frames; position += 1000)
        kernel->clockOutPositions.insert(position);
    kernel->clockSyncClient = true;
    kernel->monitoring = true;
    kernel->recordingTarget = Recorder::RecordNow{std::move(buffer), false};
    kernel->prelisten = Core::Address(0);
    kernel->firstTap = std::chrono::system_clock::now();
    return kernel;
}

bool untouched(const Recorder::RecordBuffer& buffer) {
    return !buffer.started.load() && buffer.writtenFrames.load() == 0 &&
           std::all_of(buffer.frames.begin(), buffer.frames.end(),
                       [](const Samples::StereoFrame& f) { return f == Samples::StereoFrame{}; });
}

class Bounce : public ::testing::Test {
protected:
    TestSupport::TestDependencies deps;
    std::shared_ptr<Recorder::RecordBuffer> liveBuffer = std::make_shared<Recorder::RecordBuffer>(96000);
};

TEST_F(Bounce, ALiveKernelReallyReachesClockAndRecordBuffer) {
    // The control for the test below: the same kernel on the live engine sends clock and records.
    auto& live = *deps.getDsp();
    live.getControlApi()->takeAudioKernel(liveKernel(96000, liveBuffer).release());
    for (int i = 0; i < 4800; ++i)
        live.getProcessor().doAudio({0.5f, 0.5f, 0.5f, 0.5f}, 0, std::nullopt);
    EXPECT_GT(deps.getSync()->getPulsesSent(), 0u);
    EXPECT_FALSE(untouched(*liveBuffer));
}

TEST_F(Bounce, RendersTheLongestLoopExactlyAndAlone) {
    constexpr std::int64_t frames = 10 * 48000;
    const auto path = deps.dir() / "bounce.flac";
    auto engine = std::make_unique<Dsp::Tavrel>(deps);
    auto job = engine->getControlApi()->bounce(liveKernel(frames, liveBuffer).release(), path);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return job->isDone(); }, 60000ms)) << "ends by itself";
    job.reset();
    engine.reset();

    const auto content = TestSupport::readFlac(path);
    ASSERT_TRUE(content.decoded);
    EXPECT_TRUE(content.md5Ok);
    EXPECT_EQ(content.bitsPerSample, 24u);
    EXPECT_EQ(content.totalSamples, static_cast<std::uint64_t>(frames));
    EXPECT_EQ(deps.getSync()->getPulsesSent(), 0u) << "a bounce never sends MIDI clock";
    EXPECT_TRUE(untouched(*liveBuffer)) << "a bounce never writes into a live recording";

    // The file starts with the first rendered frame: the same kernel, cleared the same way, rendered
    // on a processor of its own.
    Dsp::Processor reference(deps);
    auto kernel = liveKernel(frames, nullptr);
    kernel->recordingTarget = Recorder::Nothing{};
    Dsp::Api::Control::Tavrel::clearLiveSharedParts(*kernel);
    reference.set(kernel.release());
    for (std::size_t i = 0; i < 9600; ++i)
        reference.doAudio({}, 0, std::nullopt);
    auto head = framesOf(content);
    head.resize(9600);
    EXPECT_LE(worstStepError(head, reference.getRing(), 0), 2.0);
    EXPECT_TRUE(passesFlacTest(path));
}

TEST_F(Bounce, AKernelWithoutLoopsGivesAnEmptyFile) {
    const auto path = deps.dir() / "empty.flac";
    auto engine = std::make_unique<Dsp::Tavrel>(deps);
    auto kernel = DspTest::silentKernel(36, 0);
    auto job = engine->getControlApi()->bounce(kernel.release(), path);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return job->isDone(); }, 10000ms));
    job.reset();
    EXPECT_EQ(engine->getProcessor().getRing().writeCount.load(), 0u);
}

TEST_F(Bounce, CancellingEndsItEarlyAndKeepsWhatWasRecorded) {
    const auto path = deps.dir() / "cancelled.flac";
    auto engine = std::make_unique<Dsp::Tavrel>(deps);
    auto job = engine->getControlApi()->bounce(liveKernel(600 * 48000, liveBuffer).release(), path);
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return engine->getProcessor().getRing().readCount.load() > 48000; }, 10000ms));
    const auto cancelledAt = std::chrono::steady_clock::now();
    job.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 6s);
    const auto content = TestSupport::readFlac(path);
    ASSERT_TRUE(content.decoded);
    EXPECT_GT(content.totalSamples, 48000u);
    EXPECT_LT(content.totalSamples, 600u * 48000u);
}
// The UI loop owns the default main context while it runs; a bounce stopped from one of its
// callbacks must finish its file without it.
TEST_F(Bounce, CancelledFromACallbackOfTheRunningUiLoopItReturnsAtOnceWithAWholeFile) {
    const auto path = deps.dir() / "cancelled-in-the-loop.flac";
    auto engine = std::make_unique<Dsp::Tavrel>(deps);
    std::unique_ptr<Tools::BackgroundJob> job;
    std::chrono::steady_clock::duration cancelling{};
    sigc::connection watch;
    const bool ended = TestSupport::runProgramMainLoop(
        [&](const std::function<void()>& quit) {
            job = engine->getControlApi()->bounce(liveKernel(600 * 48000, liveBuffer).release(), path);
            watch = Glib::signal_timeout().connect(
                [&, quit] {
                    if (engine->getProcessor().getRing().readCount.load() <= 48000)
                        return true;
                    const auto from = std::chrono::steady_clock::now();
                    job.reset();
                    cancelling = std::chrono::steady_clock::now() - from;
                    quit();
                    return false;
                },
                10);
        },
        20s);
    watch.disconnect();
    ASSERT_TRUE(ended);
    // Within the bound of the wait for the end of the stream: the stream really ended (in
    // milliseconds when idle), the wait did not run out; a loaded machine gets the rest.
    EXPECT_LT(cancelling, 5s);
    EXPECT_TRUE(passesFlacTest(path));
    EXPECT_GT(TestSupport::readFlac(path).totalSamples, 48000u);
}

// A bounce that fills the card stops there with one line that says how much of it the file keeps;
// the file is cut back to its whole frames with their length in its header, so that `flac --test`
// passes it and a fresh start loads it at that length. On tmpfs and on ext4.
TEST_F(Bounce, OneThatFillsTheCardKeepsItsWholeFramesAsAReadableFile) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
    };
    const Case cases[] = {{.name = "room for some frames", .freeBytes = 256 * 1024}};
    TestSupport::onEachFilledDisk(4 << 20, cases, [&](const TestSupport::SmallDisk& disk, const Case&) {
        const auto path = disk / "bounce.flac";
        TestSupport::SharedLogCapture log;
        auto engine = std::make_unique<Dsp::Tavrel>(deps);
        auto job = engine->getControlApi()->bounce(liveKernel(600 * 48000, liveBuffer).release(), path);
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return job->isDone(); }, 60000ms))
            << "ends at the full card";
        const Dsp::TakeOutcome outcome = job->outcome();
        job.reset();
        engine.reset();

        const std::size_t frames = keptTakeFrames(path);
        EXPECT_GT(frames, 4096u);
        EXPECT_EQ(TestSupport::countOf(log.err(), "Error:"), 1u) << log.err();
        // Told by the bounce's own length, not by what had been rendered when the card cut it.
        EXPECT_NE(
            log.err().find("Error:  Bounce failed: could not write " + path.string() +
                           ": No space left on device - the file keeps what reached it, " +
                           Tools::format("the first %.1f s of the 600.0 s bounce", double(frames) / 48000)),
            std::string::npos)
            << log.err();
        EXPECT_EQ(outcome, (Dsp::TakeOutcome{.failure = Dsp::TakeOutcome::Failure::CardFull,
                                             .keptFrames = frames,
                                             .takeFrames = 600 * 48000}));
    });
}
}  // namespace
