// The set's recording stopped while the card stalls (its file system frozen, as an SD card stalls
// behind a large write): the stop returns at once, so the screen, the knobs and the board go on,
// and the stopped recording finishes its file on its own thread once the card takes writes again.
// The test stands in for the audio thread.
#include "RecorderFixture.h"

#include "dsp/api/ControlTavrel.h"
#include "support/CardTakes.h"
#include "support/FrozenDisk.h"
#include "support/Polling.h"
#include "support/SharedLogCapture.h"
#include "support/SmallDisk.h"
#include "tools/Log.h"
#include "ui/controller/TakeMessage.h"

#include <reactive/Computations.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>

namespace ControllerTest {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Samples::StereoFrame;

constexpr std::uint64_t kSecond = 48000;
constexpr std::uint64_t kPreRoll = 480;
constexpr std::uint64_t kChunk = kSecond / 10;

class StalledCard : public RecorderFixture {
protected:
    enum class Pace {
        // The recording keeps up: never more than half a ring ahead of it, as fast as it takes.
        WithTheRecording,
        // As the audio thread, which waits for no one: in real time, a tenth of a second at a time.
        AsTheAudioThread,
    };

    fs::path sessions() { return browser().getRecordingsPath() / "Sessions"; }

    Dsp::Api::Control::Tavrel& control() {
        return dynamic_cast<Dsp::Api::Control::Tavrel&>(*graph.getDsp()->getControlApi());
    }

    // `frames` more of the main mix, each kept to compare the files with.
    bool pour(std::uint64_t frames, Pace pace) {
        const std::uint64_t until = ring.writeCount.load() + frames;
        auto next = std::chrono::steady_clock::now();
        return TestSupport::waitUntil(
            [&] {
                const std::uint64_t from = ring.writeCount.load();
                const auto n = static_cast<unsigned long>(std::min<std::uint64_t>(kChunk, until - from));
                if (pace == Pace::WithTheRecording) {
                    m_noise.pour(n);
                } else if (std::chrono::steady_clock::now() >= next) {
                    m_noise.play(n);
                    next += 100ms;
                }
                for (std::uint64_t k = from; k < ring.writeCount.load(); ++k)
                    m_played.push_back(ring.frames[k % Dsp::OutputRing::kFrames]);
                return ring.writeCount.load() >= until;
            },
            60s);
    }

    // The job has taken every frame into its queue.
    bool taken() {
        return TestSupport::waitUntil([&] { return ring.readCount.load() == ring.writeCount.load(); }, 30s);
    }

    // The job's queue is full behind the frozen card, and the job has let go of what the audio
    // thread overwrote.
    bool heldUp() {
        return TestSupport::waitUntil(
            [&] { return ring.writeCount.load() - ring.readCount.load() <= Dsp::OutputRing::kFrames; }, 30s);
    }

    // Starts the global recording after a chunk of the main mix and waits until its job
    // has taken the pre-roll, which begins the take: the take's first frame.
    std::uint64_t startRecording() {
        pour(kChunk, Pace::AsTheAudioThread);
        const std::uint64_t newest = ring.writeCount.load();
        // The wait is for this job's reading, not for the last one's.
        ring.readCount.store(0);
        rec().toggleGlobalRecording();
        EXPECT_TRUE(taken()) << "the job began";
        return newest - kPreRoll;
    }

    // The played frames from the absolute frame `first` on.
    std::vector<StereoFrame> playedFrom(std::uint64_t first) const {
        return {m_played.begin() + static_cast<std::ptrdiff_t>(first - m_firstPlayed), m_played.end()};
    }

    std::vector<fs::path> takesIn(const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // A take's file as a fresh start meets it: whole for `flac --test`, its MD5 right, and the
    // length in its header that of the frames it decodes to. The frames it holds.
    static std::vector<StereoFrame> wholeTake(const fs::path& path) {
        const auto content = TestSupport::readFlac(path);
        const auto frames = EngineTest::framesOf(content);
        EXPECT_TRUE(EngineTest::passesFlacTest(path)) << path;
        EXPECT_TRUE(content.md5Ok) << path;
        EXPECT_EQ(content.totalSamples, frames.size()) << "the header says what the file holds";
        return frames;
    }

    // What the screen says of a take with a gap, from the frames the job said it lost; nothing for
    // a take the job said nothing of.
    static Ui::TakeMessage saidOf(const std::string& out) {
        static const std::regex lost("longer than its queue holds; lost ([0-9]+) frames");
        std::smatch match;
        if (!std::regex_search(out, match, lost))
            return {};
        return {.headline = "Recording has gaps",
                .detail = Tools::format("%.1f s lost while the card stalled",
                                        std::stod(match[1].str()) / double(kSecond)),
                .mark = "GAPS"};
    }

    Dsp::OutputRing& ring = graph.getDsp()->getProcessor().getRing();
    const std::uint64_t m_firstPlayed = ring.writeCount.load();
    std::vector<StereoFrame> m_played;
    TestSupport::RingNoise m_noise{ring};
};

// Stopped while the card is frozen: the stop returns before the thaw, the recording shows stopped
// at once and the UI loop goes on while the card stays frozen. After the thaw the file holds every
// frame the take had taken, in order, and the message under the recording box comes once the job
// has ended: nothing for a stall its queue held; the gap for one that outlasted its queue and the
// ring, whose audio the audio thread had overwritten by then.
TEST_F(StalledCard, AStopWhileTheCardStallsReturnsAtOnceAndTheFileIsWholeOnceTheCardWritesAgain) {
    struct Case {
        const char* name;
        std::size_t queueFrames;
        Pace stall;
        bool loses;
    };
    const Case cases[] = {
        {.name = "a stall its queue holds",
         .queueFrames = Dsp::Api::Control::Tavrel::kQueueFrames,
         .stall = Pace::WithTheRecording,
         .loses = false},
        {.name = "a stall longer than its queue and the ring",
         .queueFrames = kSecond / 2,
         .stall = Pace::AsTheAudioThread,
         .loses = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::SmallDisk disk(16 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
        SKIP_UNLESS_MOUNTED(disk);
        TestSupport::moveOntoDisk(disk, sessions(), 8 << 20);
        control().setQueueFrames(c.queueFrames);
        TestSupport::SharedLogCapture log;
        std::vector<Ui::TakeMessage> shown;
        Reactive::Computations screen;
        screen.add([&] { shown.push_back(rec().globalRecordingMessage()); });

        const std::uint64_t first = startRecording();
        ASSERT_TRUE(rec().isRecording());
        ASSERT_TRUE(pour(kSecond, Pace::WithTheRecording));
        ASSERT_TRUE(taken());
        TestSupport::FrozenDisk frozen(disk, 60s);
        ASSERT_TRUE(frozen.frozen()) << frozen.whyNot();
        ASSERT_TRUE(pour(3 * kSecond, c.stall));
        ASSERT_TRUE(c.loses ? heldUp() : taken());
        rec().toggleGlobalRecording();
        EXPECT_FALSE(frozen.hadToThaw()) << "the stop waited for the card";
        EXPECT_FALSE(rec().isRecording()) << "stopped at once";
        EXPECT_EQ(rec().recordingElapsedText(), "00:00:00");
        TestSupport::runMainLoopFor(300ms);
        EXPECT_TRUE(rec().hasEndingRecording()) << "the job waits for the card";
        EXPECT_EQ(shown.back(), Ui::TakeMessage{}) << "nothing to say before the job has ended";

        frozen.thaw();
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !rec().hasEndingRecording(); }, 60s));
        const std::uint64_t read = ring.readCount.load();
        const auto files = takesIn(disk / "Sessions");
        ASSERT_EQ(files.size(), 1u);
        const std::vector<StereoFrame> file = wholeTake(files[0]);
        const std::vector<StereoFrame> played = playedFrom(first);
        ASSERT_LE(first + file.size(), read);
        // What the job let go of after the file's last frame, overwritten behind the stalled card.
        const std::uint64_t skipped = read - first - file.size();
        if (c.loses) {
            EXPECT_GT(skipped, 0u);
        } else {
            EXPECT_EQ(file.size(), played.size()) << "every frame played since the start";
        }
        EXPECT_EQ(EngineTest::firstDifference(file, played), file.size()) << "every frame in its place";
        const Ui::TakeMessage said = saidOf(log.out());
        EXPECT_EQ(said.empty(), !c.loses) << log.out();
        EXPECT_EQ(rec().globalRecordingMessage(), said);
        EXPECT_EQ(shown.back(), said) << "the screen learns it when the job ends";
        EXPECT_EQ(TestSupport::countOf(log.err(), "Recording"), 0u) << log.err();
    }
}

// A recording started while the one before still waits for the card, and the message that belongs
// to it: the one before says nothing over it once it ends, neither over a recording that runs (nor
// while that one is being stopped) nor over one that could not start. Both files are whole.
TEST_F(StalledCard, ARecordingStartedWhileTheLastOneEndsKeepsItsOwnMessage) {
    struct Case {
        const char* name;
        bool starts;
    };
    const Case cases[] = {
        {.name = "the new one starts", .starts = true},
        {.name = "the new one cannot start", .starts = false},
    };
    const Ui::TakeMessage notStarted{
        .headline = "Recording not started", .detail = "the card cannot be written", .mark = "FAIL"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::SmallDisk disk(16 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
        SKIP_UNLESS_MOUNTED(disk);
        TestSupport::moveOntoDisk(disk, sessions(), 8 << 20);
        // The first take outlasts its queue: it would have a gap to tell of.
        control().setQueueFrames(kSecond / 2);
        TestSupport::SharedLogCapture log;
        std::vector<Ui::TakeMessage> shown;
        Reactive::Computations screen;
        screen.add([&] { shown.push_back(rec().globalRecordingMessage()); });

        startRecording();
        ASSERT_TRUE(rec().isRecording());
        ASSERT_TRUE(pour(kSecond, Pace::WithTheRecording));
        ASSERT_TRUE(taken());
        TestSupport::FrozenDisk frozen(disk, 60s);
        ASSERT_TRUE(frozen.frozen()) << frozen.whyNot();
        ASSERT_TRUE(pour(3 * kSecond, Pace::AsTheAudioThread));
        ASSERT_TRUE(heldUp());
        rec().toggleGlobalRecording();
        if (!c.starts) {
            // Off the frozen card: the recordings folder holds a file where the folder belongs.
            fs::remove(sessions());
            std::ofstream(sessions()) << "not a folder";
        }
        rec().toggleGlobalRecording();
        EXPECT_FALSE(frozen.hadToThaw()) << "the stop or the start waited for the card";
        EXPECT_EQ(rec().isRecording(), c.starts);
        EXPECT_EQ(rec().globalRecordingMessage(), c.starts ? Ui::TakeMessage{} : notStarted);
        EXPECT_TRUE(rec().hasEndingRecording());

        frozen.thaw();
        if (c.starts) {
            // The first one ends; the second one's file then gets its turn.
            ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !rec().hasEndingRecording(); }, 60s));
            ASSERT_TRUE(pour(kSecond / 2, Pace::AsTheAudioThread));
            ASSERT_TRUE(rec().isRecording());
            rec().toggleGlobalRecording();
            EXPECT_EQ(rec().globalRecordingMessage(), Ui::TakeMessage{}) << "while the second one ends";
        }
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !rec().hasEndingRecording(); }, 60s));
        EXPECT_EQ(rec().globalRecordingMessage(), c.starts ? Ui::TakeMessage{} : notStarted);
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                [](const Ui::TakeMessage& m) { return m.headline == "Recording has gaps"; }),
                  0)
            << "the first one never spoke";
        const auto files = takesIn(disk / "Sessions");
        ASSERT_EQ(files.size(), c.starts ? 2u : 1u);
        for (const fs::path& path : files)
            EXPECT_GT(wholeTake(path).size(), 0u) << path;
        EXPECT_EQ(TestSupport::countOf(log.err(), "Failed to start recording:"), c.starts ? 0u : 1u)
            << log.err();
    }
}

}  // namespace
}  // namespace ControllerTest
