// What the screen says of a global recording or a bounce that the card cut, held up or refused:
// the texts, and the controllers that hand them to the screen from the jobs' outcomes.
#include "RecorderFixture.h"

#include "dsp/api/RecordingJob.h"
#include "support/CardTakes.h"
#include "support/LogCapture.h"
#include "ui/controller/Bounce.h"
#include "ui/controller/TakeMessage.h"

#include <reactive/Computations.h>

#include <fstream>

namespace ControllerTest {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Dsp::TakeOutcome;
using Failure = Dsp::TakeOutcome::Failure;
using Ui::TakeJob;

constexpr std::uint64_t kSecond = 48000;

TEST(TakeMessage, SaysWhatTheCardDidAndWhatWasKept) {
    struct Case {
        const char* name;
        TakeJob job;
        TakeOutcome outcome;
        const char* headline;
        const char* detail;
        const char* mark;
    };
    const Case cases[] = {
        {.name = "a recording that went well says nothing",
         .job = TakeJob::Recording,
         .outcome = {.keptFrames = 60 * kSecond, .takeFrames = 60 * kSecond},
         .headline = "",
         .detail = "",
         .mark = ""},
        {.name = "a set cut by the full card, in minutes",
         .job = TakeJob::Recording,
         .outcome = {.failure = Failure::CardFull,
                     .keptFrames = 754 * kSecond + 100,
                     .takeFrames = 755 * kSecond},
         .headline = "Recording stopped: the card is full",
         .detail = "the first 12 min 34 s are kept",
         .mark = "FULL"},
        {.name = "over an hour",
         .job = TakeJob::Recording,
         .outcome = {.failure = Failure::CardFull,
                     .keptFrames = 3725 * kSecond,
                     .takeFrames = 3726 * kSecond},
         .headline = "Recording stopped: the card is full",
         .detail = "the first 1 h 2 min are kept",
         .mark = "FULL"},
        {.name = "a card full before the first frame",
         .job = TakeJob::Recording,
         .outcome = {.failure = Failure::CardFull, .keptFrames = 0, .takeFrames = 4800},
         .headline = "Recording stopped: the card is full",
         .detail = "nothing was kept",
         .mark = "FULL"},
        {.name = "a card that failed otherwise",
         .job = TakeJob::Recording,
         .outcome = {.failure = Failure::WriteFailed, .keptFrames = 24000, .takeFrames = 30000},
         .headline = "Recording stopped: the card failed",
         .detail = "the first 0.5 s are kept",
         .mark = "FAIL"},
        {.name = "a folder that cannot be written",
         .job = TakeJob::Recording,
         .outcome = {.failure = Failure::NotStarted},
         .headline = "Recording not started",
         .detail = "the card cannot be written",
         .mark = "FAIL"},
        {.name = "a stall longer than the queue",
         .job = TakeJob::Recording,
         .outcome = {.keptFrames = 600 * kSecond,
                     .takeFrames = 602 * kSecond,
                     .lostFrames = 2 * kSecond + 4800},
         .headline = "Recording has gaps",
         .detail = "2.1 s lost while the card stalled",
         .mark = "GAPS"},
        {.name = "a stall and then a full card: what was kept counts",
         .job = TakeJob::Recording,
         .outcome = {.failure = Failure::CardFull,
                     .keptFrames = 30 * kSecond,
                     .takeFrames = 31 * kSecond,
                     .lostFrames = kSecond},
         .headline = "Recording stopped: the card is full",
         .detail = "the first 30.0 s are kept",
         .mark = "FULL"},
        {.name = "a bounce of an 8 s loop says its own length",
         .job = TakeJob::Bounce,
         .outcome = {.failure = Failure::CardFull, .keptFrames = 19200, .takeFrames = 8 * kSecond},
         .headline = "Bounce stopped: the card is full",
         .detail = "the first 0.4 s of 8.0 s are kept",
         .mark = "FULL"},
        {.name = "a bounce without a frame on the card",
         .job = TakeJob::Bounce,
         .outcome = {.failure = Failure::CardFull, .keptFrames = 0, .takeFrames = 8 * kSecond},
         .headline = "Bounce stopped: the card is full",
         .detail = "nothing was kept",
         .mark = "FULL"},
        {.name = "a bounce into a folder that cannot be written",
         .job = TakeJob::Bounce,
         .outcome = {.failure = Failure::NotStarted, .takeFrames = 8 * kSecond},
         .headline = "Bounce not started",
         .detail = "the card cannot be written",
         .mark = "FAIL"},
        {.name = "a bounce that went well",
         .job = TakeJob::Bounce,
         .outcome = {.keptFrames = 8 * kSecond, .takeFrames = 8 * kSecond},
         .headline = "",
         .detail = "",
         .mark = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ui::TakeMessage message = Ui::takeMessage(c.job, c.outcome);
        EXPECT_EQ(message.headline, c.headline);
        EXPECT_EQ(message.detail, c.detail);
        EXPECT_EQ(message.mark, c.mark);
        EXPECT_EQ(message.empty(), std::string(c.headline).empty());
    }
}

// The global recording and the bounce on a small card of their own, while the test stands in for
// the audio thread.
class TakeMessages : public RecorderFixture {
protected:
    fs::path sessions() { return browser().getRecordingsPath() / "Sessions"; }
    void pourNoise(unsigned long frames) { m_noise.pour(frames); }

    std::vector<fs::path> takesIn(const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
        return files;
    }

    TestSupport::RingNoise m_noise{graph.getDsp()->getProcessor().getRing()};
};

// The card runs full under the set: the job ends by itself, and the recording's message says so
// with what the file keeps, from the moment the job is done (a computation that shows it re-runs)
// until the next recording starts. On tmpfs and on ext4.
TEST_F(TakeMessages, AGlobalRecordingTheCardCutSaysWhatItKeptUntilTheNextOne) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
    };
    const Case cases[] = {{.name = "room for some frames", .freeBytes = 256 * 1024}};
    TestSupport::onEachFilledDisk(4 << 20, cases, [&](const TestSupport::SmallDisk& disk, const Case& c) {
        TestSupport::moveOntoDisk(disk, sessions(), c.freeBytes);
        Ui::TakeMessage shown{.headline = "not yet shown", .detail = {}, .mark = {}};
        Reactive::Computations screen;
        screen.add([&] { shown = rec().globalRecordingMessage(); });
        TestSupport::LogCapture log;
        rec().toggleGlobalRecording();
        ASSERT_TRUE(rec().isRecording());
        EXPECT_EQ(shown, Ui::TakeMessage{}) << "nothing to say while it runs";
        ASSERT_TRUE(TestSupport::runMainLoopUntil(
            [&] {
                pourNoise(4800);
                return !rec().isRecording();
            },
            30s));
        const auto files = takesIn(disk / "Sessions");
        ASSERT_EQ(files.size(), 1u);
        const std::size_t kept = EngineTest::keptTakeFrames(files[0]);
        ASSERT_GT(kept, 0u);
        const Ui::TakeMessage said{.headline = "Recording stopped: the card is full",
                                   .detail = Tools::format("the first %.1f s are kept", double(kept) / 48000),
                                   .mark = "FULL"};
        EXPECT_EQ(rec().globalRecordingMessage(), said);
        EXPECT_EQ(shown, said) << "the screen learns it when the job ends";

        // The card has room again; the next recording starts without a word from the last one.
        fs::remove(disk / "filler");
        rec().toggleGlobalRecording();
        EXPECT_TRUE(rec().isRecording());
        EXPECT_EQ(shown, Ui::TakeMessage{});
        rec().toggleGlobalRecording();
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !rec().hasEndingRecording(); }, 30s));
        EXPECT_EQ(rec().globalRecordingMessage(), Ui::TakeMessage{}) << "it went well";
    });
}

// Stopped by hand on a card with room for the stream's header only: the take's last frame, written
// as it ends, is refused, and once the job has ended the message says that nothing was kept. On
// tmpfs and on ext4.
TEST_F(TakeMessages, AGlobalRecordingWhoseEndTheCardRefusesSaysSoOnceItHasEnded) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
    };
    const Case cases[] = {{.name = "room for the header and part of the last frame", .freeBytes = 4096}};
    const auto& ring = graph.getDsp()->getProcessor().getRing();
    TestSupport::onEachFilledDisk(4 << 20, cases, [&](const TestSupport::SmallDisk& disk, const Case& c) {
        TestSupport::moveOntoDisk(disk, sessions(), c.freeBytes);
        TestSupport::LogCapture log;
        rec().toggleGlobalRecording();
        // The job has begun once it reads: it starts 480 frames before the newest.
        const std::uint64_t before = ring.writeCount.load();
        pourNoise(1000);
        ASSERT_TRUE(
            TestSupport::runMainLoopUntil([&] { return ring.readCount.load() == before + 1000; }, 30s));
        // Less than the 4096 frames that libFLAC encodes at a time, more than the header leaves
        // room for.
        pourNoise(2000);
        ASSERT_TRUE(
            TestSupport::runMainLoopUntil([&] { return ring.readCount.load() == before + 3000; }, 30s));
        ASSERT_TRUE(rec().isRecording());
        rec().toggleGlobalRecording();
        EXPECT_FALSE(rec().isRecording());
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !rec().hasEndingRecording(); }, 30s));
        EXPECT_EQ(rec().globalRecordingMessage(),
                  (Ui::TakeMessage{.headline = "Recording stopped: the card is full",
                                   .detail = "nothing was kept",
                                   .mark = "FULL"}));
        EXPECT_EQ(takesIn(disk / "Sessions"), std::vector<fs::path>{});
    });
}

TEST_F(TakeMessages, AGlobalRecordingThatCannotStartSaysSo) {
    fs::remove_all(browser().getRecordingsPath());
    std::ofstream(browser().getRecordingsPath()) << "not a folder";
    TestSupport::LogCapture log;
    rec().toggleGlobalRecording();
    EXPECT_FALSE(rec().isRecording());
    EXPECT_EQ(rec().globalRecordingMessage(), (Ui::TakeMessage{.headline = "Recording not started",
                                                               .detail = "the card cannot be written",
                                                               .mark = "FAIL"}));
}

// A bounce into a full card: its message says so once the job is done, and goes with the next
// bounce. On tmpfs and on ext4.
TEST_F(TakeMessages, ABounceTheCardRefusedSaysSoUntilTheNextBounce) {
    set(G::Tempo, 400.f);  // one loop of 115,200 frames
    struct Case {
        const char* name;
        std::size_t freeBytes;
    };
    const Case cases[] = {{.name = "no byte free", .freeBytes = 0}};
    Ui::Bounce& bounce = controller->getBounce();
    TestSupport::onEachFilledDisk(4 << 20, cases, [&](const TestSupport::SmallDisk& disk, const Case& c) {
        TestSupport::moveOntoDisk(disk, browser().getBouncesPath(), c.freeBytes);
        Ui::TakeMessage shown;
        Reactive::Computations screen;
        screen.add([&] { shown = bounce.message(); });
        TestSupport::LogCapture log;
        bounce.bounce();
        EXPECT_EQ(shown, Ui::TakeMessage{});
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !bounce.isBouncing(); }, 60s));
        const Ui::TakeMessage said{
            .headline = "Bounce stopped: the card is full", .detail = "nothing was kept", .mark = "FULL"};
        EXPECT_EQ(bounce.message(), said);
        EXPECT_EQ(shown, said);
        EXPECT_NE(log.err().find("Error:  Bounce failed: could not write "), std::string::npos) << log.err();

        fs::remove(disk / "filler");
        bounce.bounce();
        EXPECT_EQ(shown, Ui::TakeMessage{}) << "the next bounce starts without a word from the last one";
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !bounce.isBouncing(); }, 60s));
        EXPECT_EQ(bounce.message(), Ui::TakeMessage{}) << "it went well";
    });
}
}  // namespace
}  // namespace ControllerTest
