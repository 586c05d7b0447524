#include "dsp-engine/RingFrames.h"
#include "dsp-processor/KernelFixture.h"
#include "dsp/Tavrel.h"
#include "dsp/api/ControlInterface.h"
#include "dsp/api/ControlTavrel.h"
#include "dsp/api/RealtimeInterface.h"
#include "dsp/processor/Processor.h"
#include "support/MainLoop.h"
#include "support/Polling.h"
#include "support/SharedLogCapture.h"
#include "support/SmallDisk.h"
#include "support/graph/TestDependencies.h"
#include "tools/BackgroundJob.h"
#include "tools/Files.h"

#include <gtest/gtest.h>

#include <gstreamermm.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {
using namespace std::chrono_literals;
using namespace EngineTest;

// A kernel whose main mix is loud noise: tile 0 plays a noise sample from every step.
std::unique_ptr<Dsp::AudioKernel> noiseKernel(std::int64_t loopLength) {
    auto kernel = DspTest::silentKernel(36, loopLength);
    auto& tile = kernel->tiles[0];
    tile.source = DspTest::noiseSample(48000, 11);
    for (std::int64_t at = 0; at < loopLength; at += loopLength / 8)
        tile.triggers[static_cast<long>(at)] = Dsp::AudioKernel::Trigger{};
    return kernel;
}

// Sees every path synced while it lives, with the size its file had at that moment: a sync before
// the pipeline let go of the file would miss what the sink still held. A folder counts as size 0.
class SyncSpy {
public:
    using Syncs = std::vector<std::pair<std::filesystem::path, std::uintmax_t>>;

    SyncSpy() {
        std::lock_guard lock(s_mutex);
        s_synced.clear();
        Tools::Detail::setSyncObserver(&observe);
    }
    ~SyncSpy() { Tools::Detail::setSyncObserver(nullptr); }
    SyncSpy(const SyncSpy&) = delete;
    SyncSpy& operator=(const SyncSpy&) = delete;

    Syncs seen() const {
        std::lock_guard lock(s_mutex);
        return s_synced;
    }

private:
    static void observe(const std::filesystem::path& path) {
        std::error_code error;
        const auto size =
            std::filesystem::is_regular_file(path, error) ? std::filesystem::file_size(path, error) : 0;
        std::lock_guard lock(s_mutex);
        s_synced.emplace_back(path, size);
    }

    static inline std::mutex s_mutex;
    static inline Syncs s_synced;
};

class Recording : public ::testing::Test {
protected:
    TestSupport::TestDependencies deps;
    Dsp::Tavrel& engine = *deps.getDsp();
    Dsp::Processor& processor = engine.getProcessor();
    Dsp::OutputRing& ring = processor.getRing();

    // What the audio thread does: periods of 192 frames through the realtime interface.
    void renderPeriods(unsigned long frames) {
        std::vector<Dsp::InFrame> in(192);
        std::vector<Dsp::OutFrame> out(192);
        for (unsigned long done = 0; done < frames; done += 192)
            engine.getRealtimeApi()->doAudio(in.data(), out.data(), std::min(192ul, frames - done), 576, {});
    }
};

TEST_F(Recording, TheMainMixDecodesBackToTheRingFrames) {
    engine.getRealtimeApi()->disableSmoothing();
    engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
    renderPeriods(10000);

    const auto path = deps.dir() / "take.flac";
    auto job = engine.getControlApi()->startRecording(path, 480);
    // The job's start is where it sets its read count, 480 frames before the newest frame.
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return ring.readCount.load() != 0; }, 30000ms));

    std::thread audio([&] { renderPeriods(20000); });
    audio.join();
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return ring.readCount.load() == ring.writeCount.load(); },
                                              30000ms));
    job.reset();

    const auto content = TestSupport::readFlac(path);
    ASSERT_TRUE(content.decoded);
    EXPECT_TRUE(content.md5Ok);
    EXPECT_EQ(content.channels, 2u);
    EXPECT_EQ(content.sampleRate, 48000u);
    EXPECT_EQ(content.bitsPerSample, 24u);
    const std::uint64_t first = 10000 - 480;
    ASSERT_EQ(content.totalSamples, 30000 - first);
    const auto frames = framesOf(content);
    EXPECT_GT(peakOf(frames), 0.1f) << "the file holds the noise, not silence";
    EXPECT_LE(worstStepError(frames, ring, first), 2.0);
    EXPECT_TRUE(passesFlacTest(path));
}

TEST_F(Recording, ARecordingWithLessPastThanItsPreRollStartsAtTheFirstFrame) {
    engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
    renderPeriods(192);
    const auto path = deps.dir() / "short.flac";
    auto job = engine.getControlApi()->startRecording(path, 480);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return ring.readCount.load() == 192; }, 30000ms));
    job.reset();
    const auto content = TestSupport::readFlac(path);
    ASSERT_TRUE(content.decoded);
    EXPECT_EQ(content.totalSamples, 192u);
    EXPECT_LE(worstStepError(framesOf(content), ring, 0), 2.0);
}

TEST_F(Recording, ARecordingThatFallsARingBehindSkipsToTheOldestValidFrame) {
    engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
    auto& control = dynamic_cast<Dsp::Api::Control::Tavrel&>(*engine.getControlApi());
    const auto path = deps.dir() / "late.flac";

    TestSupport::SharedLogCapture log;
    std::atomic<bool> cancelled{false};
    auto pipeline = control.createRecordingPipeline(path);
    ASSERT_NE(pipeline->set_state(Gst::STATE_PLAYING), Gst::STATE_CHANGE_FAILURE);
    // The audio thread runs 1.5 rings ahead before the pump first looks at the ring: the first half
    // ring it would copy has been overwritten.
    std::thread pump([&] {
        while (ring.writeCount.load() < 72000)
            std::this_thread::sleep_for(1ms);
        control.pumpRingInto(pipeline, 72000, cancelled);
    });
    renderPeriods(72000);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return ring.readCount.load() == ring.writeCount.load(); },
                                              30000ms));
    cancelled.store(true);
    pump.join();
    pipeline->set_state(Gst::STATE_NULL);

    EXPECT_NE(log.out().find("The recording fell behind the audio engine; skipped 24000 frames"),
              std::string::npos)
        << log.out();
    const auto content = TestSupport::readFlac(path);
    ASSERT_TRUE(content.decoded);
    ASSERT_EQ(content.totalSamples, 48000u) << "exactly the one ring still valid";
    EXPECT_LE(worstStepError(framesOf(content), ring, 24000), 2.0);
}

TEST_F(Recording, AFolderThatCannotExistFailsTheJobWithItsPath) {
    const auto blocker = deps.dir() / "file";
    std::ofstream(blocker) << "x";
    const auto path = blocker / "Sessions" / "a \"quoted\" name.flac";
    TestSupport::SharedLogCapture log;
    SyncSpy syncs;
    auto job = engine.getControlApi()->startRecording(path, 480);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return job->isDone(); }, 30000ms));
    EXPECT_NE(log.err().find("Background job failed: could not start recording to " + path.string() +
                             " - is the directory writable?"),
              std::string::npos)
        << log.err();
    EXPECT_EQ(syncs.seen(), SyncSpy::Syncs{}) << "no take was written, so none is synced";
}

TEST_F(Recording, APathWithQuotesAndSpacesIsWrittenWhereItSays) {
    const auto folder = deps.dir() / "it's a \"take\" ! flacenc";
    std::filesystem::create_directories(folder);
    const auto path = folder / "x.flac";
    engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
    renderPeriods(960);
    auto job = engine.getControlApi()->startRecording(path, 480);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return ring.readCount.load() == 960; }, 30000ms));
    job.reset();
    EXPECT_EQ(TestSupport::readFlac(path).totalSamples, 480u);
}

TEST_F(Recording, AFileThatCannotBeWrittenEndsTheJobWithTheReason) {
    // /dev/full opens but refuses every write, as a full disk would in the middle of a take.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
    TestSupport::SharedLogCapture log;
    auto job = engine.getControlApi()->startRecording("/dev/full", 0);
    const bool ended = TestSupport::runMainLoopUntil(
        [&] {
            renderPeriods(4800);
            return job->isDone();
        },
        30000ms);
    EXPECT_TRUE(ended) << "the job does not record into the void for ever";
    EXPECT_NE(log.err().find("Background job failed: the recording pipeline failed:"), std::string::npos)
        << log.err();
}

TEST_F(Recording, AFileWhoseEndCannotBeWrittenIsAFailedRecording) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
    renderPeriods(960);
    TestSupport::SharedLogCapture log;
    SyncSpy syncs;
    auto job = engine.getControlApi()->startRecording("/dev/full", 960);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return ring.readCount.load() == 960; }, 30000ms));
    // Stopped at once: the refused writes come to light only as the stream ends.
    job.reset();
    EXPECT_NE(log.err().find("Background job failed: the recording pipeline failed:"), std::string::npos)
        << log.err();
    // Whatever part of the take reached the disk is synced all the same.
    EXPECT_EQ(syncs.seen(), (SyncSpy::Syncs{{"/dev/full", 0}, {"/dev", 0}}));
}

// A card that runs full under a take, as on stage: the job's file that no frame of audio reached is
// removed and the failure's one line says so; one that holds some keeps it, synced. On tmpfs and on
// ext4, which keeps what a refused write had reserved.
TEST_F(Recording, OnAFullCardATakeWithoutAudioLeavesNoFileAndOneWithSomeKeepsWhatReachedIt) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
        bool kept;
    };
    const Case cases[] = {
        {.name = "no byte free", .freeBytes = 0, .kept = false},
        {.name = "room for the header and part of a frame", .freeBytes = 4096, .kept = false},
        {.name = "room for some frames", .freeBytes = 256 * 1024, .kept = true},
    };
    engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
    TestSupport::onEachFilledDisk(4 << 20, cases, [&](const TestSupport::SmallDisk& disk, const Case& c) {
        const auto path = disk / "take.flac";
        TestSupport::SharedLogCapture log;
        SyncSpy syncs;
        auto job = engine.getControlApi()->startRecording(path, 0);
        // The audio thread goes on while the card refuses the take.
        const bool ended = TestSupport::runMainLoopUntil(
            [&] {
                renderPeriods(4800);
                return job->isDone();
            },
            20000ms);
        ASSERT_TRUE(ended) << "the job does not record into the void for ever";
        job.reset();
        const std::string failure = "Error:  Background job failed: the recording pipeline failed: ";
        const std::string removed =
            " - no audio of the take reached " + path.string() + ", the empty file is removed";
        EXPECT_EQ(TestSupport::countOf(log.err(), "Error:"), 1u) << log.err();
        EXPECT_NE(log.err().find(failure), std::string::npos) << log.err();
        EXPECT_EQ(TestSupport::countOf(log.err(), removed), c.kept ? 0u : 1u) << log.err();
        ASSERT_EQ(std::filesystem::exists(path), c.kept);
        if (c.kept) {
            EXPECT_GT(std::filesystem::file_size(path), c.freeBytes / 2);
            EXPECT_EQ(syncs.seen().front().first, path) << "what reached the card is synced";
        } else {
            EXPECT_EQ(syncs.seen(), SyncSpy::Syncs{});
        }
    });
}

// A stuck element that never lets the end of the stream through holds whoever stops the job for
// the bound only, and the job says that its file was not finished.
TEST_F(Recording, AnEndOfStreamThatNeverArrivesEndsTheWaitAtItsBoundAsAFailure) {
    auto& control = dynamic_cast<Dsp::Api::Control::Tavrel&>(*engine.getControlApi());
    auto pipeline = Glib::RefPtr<Gst::Pipeline>::cast_dynamic(Gst::Parse::launch(
        "appsrc name=src format=time "
        "caps=audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved ! fakesink name=sink"));
    ASSERT_TRUE(pipeline);
    pipeline->get_element("sink")->get_static_pad("sink")->add_probe(
        Gst::PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](const Glib::RefPtr<Gst::Pad>&, const Gst::PadProbeInfo& info) {
            return info.get_event()->get_event_type() == Gst::EVENT_EOS ? Gst::PAD_PROBE_DROP
                                                                        : Gst::PAD_PROBE_OK;
        });
    ASSERT_NE(pipeline->set_state(Gst::STATE_PLAYING), Gst::STATE_CHANGE_FAILURE);
    ring.writeCount.store(4800);
    const std::atomic<bool> cancelled{true};
    const auto from = std::chrono::steady_clock::now();
    std::string failure;
    try {
        control.pumpRingInto(pipeline, 4800, cancelled);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const auto waited = std::chrono::steady_clock::now() - from;
    pipeline->set_state(Gst::STATE_NULL);
    EXPECT_EQ(failure, "the recording pipeline did not finish within 5 seconds");
    EXPECT_GT(waited, 4s);
    EXPECT_LT(waited, 20s);
}

// What goes wrong at the sink as the stream ends; the end of stream itself never gets through.
enum class SinkEnd { ErrorInsteadOfEnd, NoEnd };

// A take of raw frames into `path` whose end is scripted at the sink.
Glib::RefPtr<Gst::Pipeline> pipelineEndingWith(SinkEnd end, const std::filesystem::path& path) {
    auto pipeline = Glib::RefPtr<Gst::Pipeline>::cast_dynamic(Gst::Parse::launch(
        "appsrc name=src format=time "
        "caps=audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved ! filesink name=sink"));
    auto sink = pipeline->get_element("sink");
    sink->set_property("location", Glib::ustring(path.string()));
    sink->get_static_pad("sink")->add_probe(
        Gst::PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [end, element = sink->gobj()](const Glib::RefPtr<Gst::Pad>&, const Gst::PadProbeInfo& info) {
            if (info.get_event()->get_event_type() != Gst::EVENT_EOS)
                return Gst::PAD_PROBE_OK;
            if (end == SinkEnd::ErrorInsteadOfEnd) {
                GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT,
                                                    "No space left on the card");
                gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error, nullptr));
                g_error_free(error);
            }
            return Gst::PAD_PROBE_DROP;
        });
    return pipeline;
}

// A take whose end fails is still the musician's: the frames that reached the file are synced once
// the pipeline has closed it, and the failure still ends the job with its reason.
TEST_F(Recording, ATakeWhoseEndFailsIsSyncedWithAllItsFramesAndFailsWithTheReason) {
    struct Case {
        const char* name;
        SinkEnd end;
        const char* reason;
    };
    const Case cases[] = {
        {.name = "an error instead of the end",
         .end = SinkEnd::ErrorInsteadOfEnd,
         .reason = "the recording pipeline failed: No space left on the card"},
        {.name = "an end that never arrives",
         .end = SinkEnd::NoEnd,
         .reason = "the recording pipeline did not finish within 5 seconds"},
    };
    auto& control = dynamic_cast<Dsp::Api::Control::Tavrel&>(*engine.getControlApi());
    engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
    renderPeriods(4800);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncSpy syncs;
        ring.readCount.store(0);
        const auto path = deps.dir() / (std::string(c.name) + ".raw");
        std::atomic<bool> cancelled{false};
        std::string failure;
        std::thread job([&] {
            try {
                control.recordThrough(pipelineEndingWith(c.end, path), path, 4800, cancelled);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
        // The read count moves before each push, and the pump pushes before it looks at the flag.
        const bool pumped =
            TestSupport::runMainLoopUntil([&] { return ring.readCount.load() == 4800; }, 30000ms);
        cancelled.store(true);
        job.join();
        ASSERT_TRUE(pumped);

        EXPECT_EQ(failure, c.reason);
        EXPECT_EQ(syncs.seen(), (SyncSpy::Syncs{{path, 4800 * sizeof(StereoFrame)}, {deps.dir(), 0}}))
            << "every frame pushed is in the file when it is synced";
    }
}

TEST_F(Recording, ChunksNeverReachAcrossTheEndOfTheRing) {
    auto& control = dynamic_cast<Dsp::Api::Control::Tavrel&>(*engine.getControlApi());
    auto pipeline = Glib::RefPtr<Gst::Pipeline>::cast_dynamic(Gst::Parse::launch(
        "appsrc name=src format=time "
        "caps=audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved ! fakesink"));
    ASSERT_TRUE(pipeline);
    std::mutex mutex;
    std::vector<std::size_t> chunks;
    pipeline->get_element("src")->get_static_pad("src")->add_probe(
        Gst::PAD_PROBE_TYPE_BUFFER, [&](const Glib::RefPtr<Gst::Pad>&, const Gst::PadProbeInfo& info) {
            std::lock_guard lock(mutex);
            chunks.push_back(info.get_buffer()->get_size() / sizeof(StereoFrame));
            return Gst::PAD_PROBE_OK;
        });
    ASSERT_NE(pipeline->set_state(Gst::STATE_PLAYING), Gst::STATE_CHANGE_FAILURE);

    // 10,000 unread frames from slot 47,000: the ring's end comes after the first 1,000.
    ring.writeCount.store(57000);
    std::atomic<bool> cancelled{false};
    std::thread pump([&] { control.pumpRingInto(pipeline, 10000, cancelled); });
    const bool pushed = TestSupport::runMainLoopUntil(
        [&] {
            std::lock_guard lock(mutex);
            return chunks.size() >= 4;
        },
        30000ms);
    cancelled.store(true);
    pump.join();
    pipeline->set_state(Gst::STATE_NULL);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(chunks, (std::vector<std::size_t>{1000, 4096, 4096, 808}));
    EXPECT_EQ(ring.readCount.load(), 57000u);
}
}  // namespace
