#include "dsp-engine/RingFrames.h"
#include "dsp-processor/KernelFixture.h"
#include "dsp/Tavrel.h"
#include "dsp/api/ControlInterface.h"
#include "dsp/api/ControlTavrel.h"
#include "dsp/api/RealtimeInterface.h"
#include "dsp/api/RecordingQueue.h"
#include "dsp/processor/Processor.h"
#include "support/CannotRunHere.h"
#include "support/FrozenDisk.h"
#include "support/MainLoop.h"
#include "support/Polling.h"
#include "support/SharedLogCapture.h"
#include "support/SmallDisk.h"
#include "support/allocation/AllocationCounter.h"
#include "support/graph/TestDependencies.h"
#include "tools/BackgroundJob.h"
#include "tools/Files.h"
#include "tools/Log.h"

#include <gtest/gtest.h>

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
// the file was closed would miss what it still held. A folder counts as size 0.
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

// The audio thread as the sound card drives it: a period of 192 frames every 4 ms of the steady
// clock, catching up at once after a late wake-up. It keeps every frame of the main mix from frame
// `from` on, those already in the ring included, to compare the file with.
class PacedAudio {
public:
    PacedAudio(Dsp::Tavrel& engine, std::uint64_t from, std::size_t keepFrames)
        : m_realtime(*engine.getRealtimeApi()), m_ring(engine.getProcessor().getRing()), m_from(from) {
        m_played.reserve(keepFrames);
        keep(m_from, m_ring.writeCount.load());
        m_thread = std::thread([this] { run(); });
    }
    ~PacedAudio() { stop(); }
    PacedAudio(const PacedAudio&) = delete;
    PacedAudio& operator=(const PacedAudio&) = delete;

    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Once stopped: the main mix from frame `from` on.
    const std::vector<StereoFrame>& played() const { return m_played; }

private:
    static constexpr unsigned long kPeriod = 192;

    void keep(std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t k = begin; k < end && m_played.size() < m_played.capacity(); ++k)
            m_played.push_back(m_ring.frames[k % Dsp::OutputRing::kFrames]);
    }

    void run() {
        std::vector<Dsp::InFrame> in(kPeriod);
        std::vector<Dsp::OutFrame> out(kPeriod);
        auto next = std::chrono::steady_clock::now();
        while (!m_stop.load()) {
            const std::uint64_t before = m_ring.writeCount.load();
            m_realtime.doAudio(in.data(), out.data(), kPeriod, 3 * kPeriod, {});
            keep(before, m_ring.writeCount.load());
            next += 4ms;
            std::this_thread::sleep_until(next);
        }
    }

    Dsp::Api::Realtime::Interface& m_realtime;
    Dsp::OutputRing& m_ring;
    const std::uint64_t m_from;
    std::vector<StereoFrame> m_played;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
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

    TestSupport::SharedLogCapture log;
    std::atomic<bool> cancelled{false};
    std::vector<StereoFrame> taken;
    // The audio thread runs 1.5 rings ahead before the pump first looks at the ring: the first half
    // ring it would copy has been overwritten.
    std::thread pump([&] {
        while (ring.writeCount.load() < 72000)
            std::this_thread::sleep_for(1ms);
        const auto take = [&](const StereoFrame* frames, unsigned long n) {
            taken.insert(taken.end(), frames, frames + n);
            return std::size_t{n};
        };
        control.pumpRingInto(take, 72000, cancelled);
    });
    renderPeriods(72000);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return ring.readCount.load() == ring.writeCount.load(); },
                                              30000ms));
    cancelled.store(true);
    pump.join();

    EXPECT_NE(log.out().find("The recording fell behind the audio engine; skipped 24000 frames"),
              std::string::npos)
        << log.out();
    ASSERT_EQ(taken.size(), 48000u) << "exactly the one ring still valid";
    EXPECT_EQ(worstStepError(taken, ring, 24000), 0.0);
}

TEST_F(Recording, AFolderThatCannotExistFailsTheJobWithItsPath) {
    const auto blocker = deps.dir() / "file";
    std::ofstream(blocker) << "x";
    const auto path = blocker / "Sessions" / "a \"quoted\" name.flac";
    TestSupport::SharedLogCapture log;
    SyncSpy syncs;
    auto job = engine.getControlApi()->startRecording(path, 480);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return job->isDone(); }, 30000ms));
    EXPECT_NE(log.err().find("Error:  Recording failed: could not start recording to " + path.string() +
                             " - is the directory writable?"),
              std::string::npos)
        << log.err();
    EXPECT_EQ(job->outcome().failure, Dsp::TakeOutcome::Failure::NotStarted);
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
    // /dev/full opens but refuses every write, as a full disk would.
    if (!std::filesystem::exists("/dev/full"))
        CANNOT_RUN_HERE() << "no /dev/full";
    engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
    TestSupport::SharedLogCapture log;
    SyncSpy syncs;
    auto job = engine.getControlApi()->startRecording("/dev/full", 0);
    const bool ended = TestSupport::runMainLoopUntil(
        [&] {
            renderPeriods(4800);
            return job->isDone();
        },
        30000ms);
    EXPECT_TRUE(ended) << "the job does not record into the void for ever";
    EXPECT_NE(log.err().find("Error:  Recording failed: could not write /dev/full: No space left on device"),
              std::string::npos)
        << log.err();
    EXPECT_EQ(job->outcome(), (Dsp::TakeOutcome{.failure = Dsp::TakeOutcome::Failure::CardFull,
                                                .keptFrames = 0,
                                                .takeFrames = job->outcome().takeFrames}));
    EXPECT_EQ(syncs.seen(), SyncSpy::Syncs{}) << "not even the stream's header reached it";
}

// The last, shorter frame of a take is written only as the take ends: a card that refuses it ends
// the recording as a failed one, and the file without a whole frame of audio is removed.
TEST_F(Recording, AFileWhoseEndCannotBeWrittenIsAFailedRecording) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
    };
    const Case cases[] = {{.name = "room for the header and part of the last frame", .freeBytes = 4096}};
    engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
    renderPeriods(960);
    TestSupport::onEachFilledDisk(4 << 20, cases, [&](const TestSupport::SmallDisk& disk, const Case&) {
        const auto path = disk / "take.flac";
        TestSupport::SharedLogCapture log;
        SyncSpy syncs;
        // The wait below is for this job's reading, not for the last case's.
        ring.readCount.store(0);
        auto job = engine.getControlApi()->startRecording(path, 960);
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return ring.readCount.load() == 960; }, 30000ms));
        // Stopped at once: the one frame of the take is written as it ends.
        job.reset();
        EXPECT_NE(log.err().find("Error:  Recording failed: could not write " + path.string() +
                                 ": No space left on device - the empty file is removed"),
                  std::string::npos)
            << log.err();
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(syncs.seen(), SyncSpy::Syncs{});
    });
}

// A card that runs full under a take, as on stage: the job's file that no frame of audio reached is
// removed and the failure's one line says so; one that holds some is cut back to its whole frames,
// says in its header how long they are and is synced, so that `flac --test` passes it and a fresh
// start loads it at that length, and the line says how much of the take it keeps. On tmpfs and on
// ext4, which keeps what a refused write had reserved.
TEST_F(Recording, OnAFullCardATakeWithoutAudioLeavesNoFileAndOneWithSomeKeepsItsWholeFrames) {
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
        const Dsp::TakeOutcome outcome = job->outcome();
        job.reset();
        EXPECT_EQ(outcome.failure, Dsp::TakeOutcome::Failure::CardFull);
        const std::string failure =
            "Error:  Recording failed: could not write " + path.string() + ": No space left on device - ";
        EXPECT_EQ(TestSupport::countOf(log.err(), "Error:"), 1u) << log.err();
        EXPECT_NE(log.err().find(failure + (c.kept ? "the file keeps what reached it, the first "
                                                   : "the empty file is removed")),
                  std::string::npos)
            << log.err();
        ASSERT_EQ(std::filesystem::exists(path), c.kept);
        if (!c.kept) {
            EXPECT_EQ(syncs.seen(), SyncSpy::Syncs{});
            return;
        }
        const std::size_t frames = keptTakeFrames(path);
        EXPECT_GT(frames, 4096u);
        EXPECT_NE(log.err().find(Tools::format("the first %.1f s of the %.1f s recording",
                                               double(frames) / 48000, double(outcome.takeFrames) / 48000)),
                  std::string::npos)
            << log.err();
        EXPECT_EQ(outcome.keptFrames, frames) << "the job tells what the file keeps";
        EXPECT_GE(outcome.takeFrames, frames);
        EXPECT_EQ(syncs.seen().front(), std::make_pair(path, std::filesystem::file_size(path)))
            << "what the card keeps is synced once the file is cut back";
    });
}

// A take while the audio thread renders in real time on an ext4 card whose file system is frozen
// for `stallFrames` of audio in the middle, as an SD card stalls behind a large write (a sample pack
// copied in, a journal commit behind a saver's sync): a second before the stall, a second after,
// then the audio stops, the job takes what the ring holds and is stopped.
struct StalledTake {
    std::vector<StereoFrame> played;  // the main mix from the take's first frame to its last
    std::vector<StereoFrame> file;
    TestSupport::FlacContent content;
    Dsp::TakeOutcome outcome;
    std::string out;
    std::string err;
};

class StalledRecording : public Recording {
protected:
    enum class Stop { AfterTheThaw, DuringTheStall };

    void take(std::uint64_t stallFrames, StalledTake& result, Stop stop = Stop::AfterTheThaw) {
        TestSupport::SmallDisk disk(64 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
        SKIP_UNLESS_MOUNTED(disk);
        engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
        renderPeriods(9600);
        const auto path = disk / "take.flac";
        TestSupport::SharedLogCapture log;
        auto job = engine.getControlApi()->startRecording(path, 480);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return ring.readCount.load() != 0; }, 30000ms));
        const std::uint64_t first = 9600 - 480;
        PacedAudio audio(engine, first, 20 * 48000);
        const auto rendered = [&](std::uint64_t frames) {
            const std::uint64_t until = ring.writeCount.load() + frames;
            return TestSupport::waitUntil([&] { return ring.writeCount.load() >= until; }, 60000ms);
        };
        const auto taken = [&] {
            return TestSupport::waitUntil([&] { return ring.readCount.load() == ring.writeCount.load(); },
                                          30000ms);
        };
        ASSERT_TRUE(rendered(48000));
        {
            TestSupport::FrozenDisk frozen(disk);
            ASSERT_TRUE(frozen.frozen()) << frozen.whyNot();
            ASSERT_TRUE(rendered(stallFrames));
            if (stop == Stop::DuringTheStall) {
                audio.stop();
                ASSERT_TRUE(taken());
                // The stop waits for the card; the thaw lets it go on. Whether the stop's cancel
                // flag is seen before the thaw or after, the file must hold the whole take.
                std::thread stopping([&] { job->cancel(); });
                std::this_thread::sleep_for(200ms);
                frozen.thaw();
                stopping.join();
            }
        }
        if (stop == Stop::AfterTheThaw) {
            ASSERT_TRUE(rendered(48000));
            audio.stop();
            ASSERT_TRUE(taken());
            job->cancel();
        }
        result.outcome = job->outcome();
        job.reset();
        result.played = audio.played();
        EXPECT_EQ(result.played.size(), ring.writeCount.load() - first);
        result.content = TestSupport::readFlac(path);
        result.file = framesOf(result.content);
        EXPECT_TRUE(result.content.md5Ok);
        EXPECT_EQ(result.content.totalSamples, result.file.size()) << "the header says what the file holds";
        EXPECT_TRUE(passesFlacTest(path));
        result.out = log.out();
        result.err = log.err();
    }

    // The first frame of the file, from `from` on, that is not the played frame `shift` later.
    static std::size_t firstDifference(const StalledTake& take, std::size_t from = 0, std::size_t shift = 0) {
        return EngineTest::firstDifference(take.file, take.played, from, shift);
    }
};

// Frozen for 5 s: the take loses nothing. The file holds every frame from the start to the stop, in
// order, its header says how many, and its MD5 is right.
TEST_F(StalledRecording, ACardThatStallsForSecondsLosesNothingOfTheTake) {
    StalledTake take;
    this->take(5 * 48000, take);
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_EQ(take.file.size(), take.played.size()) << "lost " << take.played.size() - take.file.size();
    EXPECT_EQ(firstDifference(take), take.played.size()) << "every frame in its place";
    EXPECT_EQ(take.outcome,
              (Dsp::TakeOutcome{.keptFrames = take.played.size(), .takeFrames = take.played.size()}));
    EXPECT_EQ(take.err, "");
    EXPECT_EQ(TestSupport::countOf(take.out, "Warning:"), 0u) << take.out;
}

// Stopped while the card still stalls, with 2 s of the take waiting in the queue: the stop writes
// what the queue holds before it finishes the file.
TEST_F(StalledRecording, AStopDuringAStallWritesWhatTheQueueHolds) {
    StalledTake take;
    this->take(2 * 48000, take, Stop::DuringTheStall);
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_EQ(take.file.size(), take.played.size()) << "lost " << take.played.size() - take.file.size();
    EXPECT_EQ(firstDifference(take), take.played.size()) << "every frame in its place";
    EXPECT_EQ(take.outcome.failure, Dsp::TakeOutcome::Failure::None);
    EXPECT_EQ(take.err, "");
}

// A stall longer than the queue (made short here, 0.5 s) and the ring together: the take loses
// only what overflowed, in one gap, and says so once, with how much.
TEST_F(StalledRecording, AStallLongerThanTheQueueLosesOnlyWhatOverflowedAndSaysSoOnce) {
    dynamic_cast<Dsp::Api::Control::Tavrel&>(*engine.getControlApi()).setQueueFrames(24000);
    StalledTake take;
    this->take(3 * 48000, take);
    if (HasFatalFailure() || IsSkipped())
        return;
    const std::uint64_t lost = take.outcome.lostFrames;
    EXPECT_GT(lost, 0u);
    EXPECT_LT(lost, 3u * 48000u - 24000u) << "the queue and the ring held the rest";
    ASSERT_EQ(take.file.size() + lost, take.played.size());
    const std::size_t gap = firstDifference(take);
    EXPECT_GT(gap, 48000u) << "the take is whole up to the stall";
    EXPECT_EQ(firstDifference(take, gap, lost), take.file.size()) << "and whole again after its one gap";
    EXPECT_EQ(take.outcome.failure, Dsp::TakeOutcome::Failure::None);
    EXPECT_EQ(take.outcome.keptFrames, take.file.size());
    EXPECT_EQ(TestSupport::countOf(take.out, "Warning:"), 1u) << take.out;
    EXPECT_NE(take.out.find(Tools::format("The card held the recording up for longer than its queue holds; "
                                          "lost %llu frames (%.1f s)",
                                          static_cast<unsigned long long>(lost), double(lost) / 48000)),
              std::string::npos)
        << take.out;
    EXPECT_EQ(take.err, "");
}

// The ring's reader moves the frames into the queue without a heap allocation, also while the queue
// is full and the frames wait in the ring; the writer's side takes them in order across the queue's
// end.
TEST_F(Recording, TheRingsReaderFillsTheQueueWithoutAllocating) {
    engine.getControlApi()->takeAudioKernel(noiseKernel(48000).release());
    auto& control = dynamic_cast<Dsp::Api::Control::Tavrel&>(*engine.getControlApi());
    Dsp::Api::Control::RecordingQueue queue(3 * Dsp::Api::Control::Tavrel::kChunkFrames);
    std::atomic<bool> cancelled{false};
    std::atomic<std::size_t> allocations{~std::size_t{0}};
    std::thread reader([&] {
        TestSupport::AllocationCounter counter;
        control.pumpRingInto(
            [&](const StereoFrame* frames, unsigned long n) { return queue.push(frames, n); },
            Dsp::OutputRing::kFrames, cancelled);
        allocations = counter.count();
    });
    std::vector<StereoFrame> taken;
    taken.reserve(5 * 20000);
    double worst = 0;
    for (int round = 0; round < 5; ++round) {
        // More than the queue holds: the reader waits for room.
        const std::uint64_t first = ring.writeCount.load();
        renderPeriods(20000);
        // Take only what the reader already queued, so that a lost frame fails rather than hangs.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (taken.size() < ring.writeCount.load() && std::chrono::steady_clock::now() < deadline) {
            if (ring.readCount.load() <= taken.size()) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            const auto frames = queue.front(Dsp::Api::Control::Tavrel::kChunkFrames);
            taken.insert(taken.end(), frames.begin(), frames.end());
            queue.pop(frames.size());
        }
        if (taken.size() != ring.writeCount.load()) {
            break;
        }
        std::vector<StereoFrame> last(taken.begin() + std::ptrdiff_t(first), taken.end());
        worst = std::max(worst, worstStepError(last, ring, first));
    }
    cancelled = true;
    reader.join();
    EXPECT_EQ(allocations.load(), 0u);
    ASSERT_EQ(taken.size(), 100000u) << "the reader queued every frame rendered";
    EXPECT_EQ(worst, 0.0) << "every frame in its place";
}

TEST_F(Recording, ChunksNeverReachAcrossTheEndOfTheRing) {
    auto& control = dynamic_cast<Dsp::Api::Control::Tavrel&>(*engine.getControlApi());
    std::mutex mutex;
    std::vector<std::size_t> chunks;
    // 10,000 unread frames from slot 47,000: the ring's end comes after the first 1,000.
    ring.writeCount.store(57000);
    std::atomic<bool> cancelled{false};
    std::thread pump([&] {
        control.pumpRingInto(
            [&](const StereoFrame*, unsigned long n) {
                std::lock_guard lock(mutex);
                chunks.push_back(n);
                return std::size_t{n};
            },
            10000, cancelled);
    });
    const bool pushed = TestSupport::runMainLoopUntil(
        [&] {
            std::lock_guard lock(mutex);
            return chunks.size() >= 4;
        },
        30000ms);
    cancelled.store(true);
    pump.join();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(chunks, (std::vector<std::size_t>{1000, 4096, 4096, 808}));
    EXPECT_EQ(ring.readCount.load(), 57000u);
}
}  // namespace
