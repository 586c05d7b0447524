// The recorder controller with the engine's audio side on a thread of its own, paced like the
// audio back end's, while the main loop runs the controller's timers.
#include "RecorderFixture.h"

#include "dsp/processor/Filters.h"
#include "support/TempDir.h"
#include "ui/controller/Bounce.h"

#include <glibmm/main.h>

#include <atomic>
#include <fstream>
#include <regex>

namespace ControllerTest {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Periods of 480 frames every 10 ms, with the line signal on the line input. Keeps what the
// engine's input filter makes of it, which is what a recording of the line input holds.
class PacedAudio {
public:
    explicit PacedAudio(Dsp::Api::Realtime::Interface& realtime, std::size_t keepFrames = 0)
        : m_realtime(realtime) {
        m_filtered.reserve(keepFrames);
        m_thread = std::thread([this] { run(); });
    }
    ~PacedAudio() { stop(); }

    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Only once stopped.
    const std::vector<Samples::StereoFrame>& filtered() const { return m_filtered; }

private:
    void run() {
        constexpr unsigned long c_period = 480;
        std::vector<Dsp::InFrame> in(c_period);
        std::vector<Dsp::OutFrame> out(c_period);
        Dsp::DCFilter filter;
        std::uint64_t frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (!m_stop.load()) {
            for (auto& f : in) {
                f = lineSignal(frame++);
                if (m_filtered.size() < m_filtered.capacity())
                    m_filtered.push_back(filter.apply(Samples::StereoFrame{f.lineLeft, f.lineRight}));
            }
            m_realtime.doAudio(in.data(), out.data(), c_period, 2 * c_period, {});
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    }

    Dsp::Api::Realtime::Interface& m_realtime;
    std::vector<Samples::StereoFrame> m_filtered;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The largest difference between the file and the signal's frames from `k` on.
double worstFrom(const std::vector<Samples::StereoFrame>& signal, const std::vector<Samples::StereoFrame>& file,
                 std::size_t k) {
    double worst = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        worst = std::max({worst, static_cast<double>(std::fabs(signal[k + i].left - file[i].left)),
                          static_cast<double>(std::fabs(signal[k + i].right - file[i].right))});
    }
    return worst;
}

// Where the file's frames begin in the signal, or nothing when no stretch of it fits. The line signal
// repeats every second up to the last bits of its floats, so its first 64 frames fit once a second:
// of the stretches they fit, the one the whole file fits best.
std::optional<std::size_t> findIn(const std::vector<Samples::StereoFrame>& signal,
                                  const std::vector<Samples::StereoFrame>& file, double tolerance) {
    constexpr std::size_t c_probe = 64;
    if (file.size() < c_probe || signal.size() < file.size())
        return std::nullopt;
    std::optional<std::size_t> best;
    double bestWorst = 0;
    for (std::size_t k = 0; k + file.size() <= signal.size(); ++k) {
        bool fits = true;
        for (std::size_t i = 0; i < c_probe && fits; ++i)
            fits = std::fabs(signal[k + i].left - file[i].left) <= tolerance &&
                   std::fabs(signal[k + i].right - file[i].right) <= tolerance;
        if (!fits)
            continue;
        const double worst = worstFrom(signal, file, k);
        if (!best || worst < bestWorst) {
            best = k;
            bestWorst = worst;
        }
    }
    return best;
}

class RecorderWithEngine : public ::testing::Test {
protected:
    void start(TestSupport::TestDependencies& deps) {
        deps.useRealDisplay(true);
        deps.getCore()->initialize();
        {
            Reactive::Deferrer scope;
            deps.getCoreApi()->setParameter(G::Tempo, 120.f);
            deps.getCoreApi()->setParameter(G::RecordingSource, Source::Line);
        }
        controller = deps.getUiController();
        Reactive::Deferrer scope;
        controller->selectPage(Page::Recorder);
    }

    Ui::RecorderController& rec() { return controller->getRecorderController(); }

    Ui::Controller* controller = nullptr;
};

TEST_F(RecorderWithEngine, NowAt120BpmRecordsOnePhraseWithALiveWaveformAndStoresItWhole) {
    TestSupport::TestDependencies graph;
    start(graph);
    PacedAudio audio(*graph.getDsp()->getRealtimeApi(), 40 * 48000);
    TestSupport::runMainLoopFor(300ms);

    // A file of the name the recording would get: it must take the next one.
    awayFromAMinuteBoundary(25);
    const fs::path loops = controller->getSourceBrowserController().getRecordingsPath() / "Loops";
    fs::create_directories(loops);
    const std::string stamp = minuteStamp();
    std::ofstream(loops / (stamp + ".flac")) << "taken";

    std::vector<unsigned long> fills;
    Reactive::Computations watcher;
    watcher.add([&] { fills.push_back(rec().recordingWaveform().filled.get()); });
    controller->onSoftButtonEvent(Ui::button(84), Ui::ButtonEvent::Press);
    controller->onSoftButtonEvent(Ui::button(84), Ui::ButtonEvent::Release);
    ASSERT_EQ(rec().currentAction(), Action::Now);
    EXPECT_EQ(rec().framesPerPhrase(), 384000u);
    EXPECT_EQ(rec().recordingWaveform().entries.size(), 200u);

    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return rec().currentAction() == Action::None && rec().hasRecording(); }, 30s));
    audio.stop();

    // One entry per 40 ms step while the engine wrote, then the overview of the whole recording.
    ASSERT_GE(fills.size(), 3u);
    EXPECT_EQ(fills.back(), 1024u);
    EXPECT_EQ(rec().recordingWaveform().entries.size(), 1024u);
    const std::vector<unsigned long> live(fills.begin() + 1, fills.end() - 1);
    for (std::size_t i = 0; i < live.size(); ++i)
        EXPECT_EQ(live[i], i + 1) << "one entry at a time";
    // 8 s hold 200 steps of 40 ms; they are counted by the UI timer's ticks, so a loaded machine
    // that turns the loop late makes fewer of them while the engine writes.
    EXPECT_GE(live.size(), 20u) << "the waveform grows while the engine writes";
    EXPECT_LE(live.size(), 200u);

    const fs::path path = rec().recordedSample();
    EXPECT_EQ(path, loops / (stamp + " 001.flac"));
    EXPECT_EQ(rec().recordedFrameCount(), 384000u);
    const auto content = readWhenComplete(path, 384000);
    ASSERT_TRUE(content.decoded);
    EXPECT_TRUE(content.md5Ok);
    EXPECT_EQ(content.channels, 2u);
    EXPECT_EQ(content.bitsPerSample, 24u);
    EXPECT_EQ(content.totalSamples, 384000u);
    EXPECT_TRUE(EngineTest::passesFlacTest(path));

    // The signal fed in, within the 24-bit quantisation (the encoder scales by 2^23 - 1).
    constexpr double c_step = 1.0 / 8388607.0;
    std::vector<Samples::StereoFrame> file;
    for (std::size_t i = 0; i + 1 < content.interleaved.size(); i += 2)
        file.push_back({static_cast<float>(content.interleaved[i] * c_step),
                        static_cast<float>(content.interleaved[i + 1] * c_step)});
    const auto at = findIn(audio.filtered(), file, 2 * c_step);
    ASSERT_TRUE(at.has_value()) << "the recording is a stretch of the line signal";
    const double worst = worstFrom(audio.filtered(), file, *at);
    EXPECT_LE(worst, c_step);
}

TEST_F(RecorderWithEngine, ShutdownInTheProgramsOrderWithEverythingRunningCompletesTheGlobalRecording) {
    TestSupport::TempDir outside;
    const fs::path sessions = outside / "Sessions";
    fs::create_directories(sessions);
    auto graph = std::make_unique<TestSupport::TestDependencies>();
    start(*graph);
    // The graph's own folders go with it; the global recording is kept outside.
    const fs::path recordings = controller->getSourceBrowserController().getRecordingsPath();
    fs::remove_all(recordings / "Sessions");
    fs::create_directories(recordings);
    fs::create_directory_symlink(sessions, recordings / "Sessions");

    auto audio = std::make_unique<PacedAudio>(*graph->getDsp()->getRealtimeApi());
    TestSupport::runMainLoopFor(200ms);
    rec().toggleAction(Action::Now);
    rec().toggleGlobalRecording();
    controller->getBounce().bounce();
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return rec().isRecording() && controller->getBounce().isBouncing(); }, 30s));
    TestSupport::runMainLoopFor(500ms);
    ASSERT_EQ(rec().currentAction(), Action::Now);
    ASSERT_TRUE(rec().isRecording());
    ASSERT_TRUE(controller->getBounce().isBouncing());

    // The audio back end goes first, then the rest of the graph.
    const auto start = std::chrono::steady_clock::now();
    audio.reset();
    controller = nullptr;
    graph.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(sessions))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(EngineTest::passesFlacTest(files[0]));
    EXPECT_GT(TestSupport::readFlac(files[0]).totalSamples, 0u);
}

// The program's UI loop owns the default main context while it runs, and the GLOBAL page stops the
// recording from inside it: the stop must not need that context, and the job that finishes the file
// learns its end through it.
TEST_F(RecorderWithEngine, AGlobalRecordingStoppedInsideTheRunningUiLoopEndsAtOnceWithAWholeFile) {
    TestSupport::TestDependencies graph;
    start(graph);
    PacedAudio audio(*graph.getDsp()->getRealtimeApi());
    const fs::path sessions = controller->getSourceBrowserController().getRecordingsPath() / "Sessions";
    std::chrono::steady_clock::duration stopping{};
    bool recordedUntilTheStop = false;
    sigc::connection stop;
    const bool ended = TestSupport::runProgramMainLoop(
        [&](const std::function<void()>& quit) {
            rec().toggleGlobalRecording();
            stop = Glib::signal_timeout().connect(
                [&, quit] {
                    recordedUntilTheStop = rec().isRecording();
                    const auto from = std::chrono::steady_clock::now();
                    rec().toggleGlobalRecording();
                    stopping = std::chrono::steady_clock::now() - from;
                    quit();
                    return false;
                },
                1000);
        },
        20s);
    stop.disconnect();
    audio.stop();
    ASSERT_TRUE(ended) << "the stop returned";
    EXPECT_TRUE(recordedUntilTheStop);
    EXPECT_FALSE(rec().isRecording());
    // The stop only asks the job to end; a loaded machine gets the rest of the bound.
    EXPECT_LT(stopping, 5s);
    std::printf("the stop inside the running loop took %.3f s\n",
                std::chrono::duration<double>(stopping).count());
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !rec().hasEndingRecording(); }, 20s))
        << "the stopped job ends";

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(sessions))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(EngineTest::passesFlacTest(files[0]));
    EXPECT_GT(TestSupport::readFlac(files[0]).totalSamples, 24000u) << "about a second of the main mix";
}

}  // namespace
}  // namespace ControllerTest
