// The recorder controller: the four recording actions, storing, autoload, prelisten, gains, level
// histories and the global recording, against the real engine driven period by period.
#include "RecorderFixture.h"

#include "support/FrozenDisk.h"
#include "support/LogCapture.h"
#include "support/Polling.h"
#include "support/SharedLogCapture.h"
#include "support/SmallDisk.h"
#include "tools/BackgroundJob.h"

#include <fstream>
#include <regex>

namespace ControllerTest {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Recorder = RecorderFixture;

// True only for a button with exactly one light that is on. A button with no light entry, or with
// several, counts as not lit, so a false result does not by itself prove that a light went out.
bool lit(const Ui::ButtonInfo& info) {
    return info.lit.size() == 1 && info.lit[0];
}

// The error code overload keeps a missing folder from throwing: the iterator then starts at its
// end and the list stays empty. A check for zero files therefore holds whether or not the folder
// was ever made. The order of the paths is whatever the file system gives.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        files.push_back(entry.path());
    return files;
}

// Follows one take from the button to the finished file: 9600 frames are 20 periods of 480, or 200
// ms at 48 kHz, and that exact count must come back from the controller and from the decoded file.
TEST_F(Recorder, ToggleTwiceStoresThePartRecordedIntoLineInAndMicrophone) {
    selectPage(Page::Recorder);
    click(86);
    EXPECT_EQ(rec().currentAction(), Action::Toggle);
    feed(9600);
    tick();
    EXPECT_FALSE(rec().isArmed()) << "writing began at once";
    // The live waveform grows with the controller's steps and not with the frames fed: 200 ms of
    // audio went in, but only one tick ran, so there is one entry.
    EXPECT_EQ(rec().recordingWaveform().filled.get(), 1u) << "one live entry per 40 ms step";
    click(86);

    EXPECT_EQ(rec().currentAction(), Action::None);
    const fs::path path = rec().recordedSample();
    EXPECT_EQ(path.parent_path(), lineIn());
    EXPECT_EQ(rec().recordedFrameCount(), 9600u);
    // Stopping replaces the single live entry by an overview of the whole take, which has 1024
    // entries whatever the take's length and is filled from the start.
    EXPECT_EQ(rec().recordingWaveform().entries.size(), 1024u);
    EXPECT_EQ(rec().recordingWaveform().filled.get(), 1024u);
    // The path is known as soon as the take stops, but the encoder may still be writing the file,
    // so the content is polled until length and checksum agree.
    const auto content = readWhenComplete(path, 9600);
    EXPECT_TRUE(content.md5Ok);
    EXPECT_EQ(content.totalSamples, 9600u);
    EXPECT_TRUE(EngineTest::passesFlacTest(path));
}

// Leaving the page takes the button's release away from the recorder, so the recording has to end
// without it, and the late release must neither store again nor start anything.
TEST_F(Recorder, HoldEndsWhenThePageIsLeftAndItsReleaseThenDoesNothing) {
    selectPage(Page::Recorder);
    press(87);
    feed(4800);
    tick();
    EXPECT_EQ(rec().currentAction(), Action::Hold);
    selectPage(Page::Global);
    tick();
    EXPECT_EQ(rec().currentAction(), Action::None);
    const fs::path path = rec().recordedSample();
    EXPECT_EQ(path.parent_path(), lineIn());
    EXPECT_EQ(rec().recordedFrameCount(), 4800u);
    release(87);
    // An unchanged path shows that the late release made no second take.
    EXPECT_EQ(rec().recordedSample(), path);
    // The folder is counted only after the library has left its writing state; before that the
    // file might not be there yet.
    ASSERT_TRUE(writtenOut(path));
    EXPECT_EQ(filesIn(lineIn()).size(), 1u);

    // On the page, the release itself stores.
    selectPage(Page::Recorder);
    press(87);
    feed(2400);
    release(87);
    EXPECT_EQ(rec().currentAction(), Action::None);
    // The new take must have a path of its own, or it would replace the one stored above.
    EXPECT_NE(rec().recordedSample(), path);
    EXPECT_EQ(rec().recordedFrameCount(), 2400u);
}

// The earlier take matters here: without one, load and play would be disabled anyway, and the
// checks below would say nothing about the running "Now" recording.
TEST_F(Recorder, WhileNowRecordsTheOtherActionsAreDisabledAndDoNothing) {
    const fs::path previous = recordByToggle(960);
    selectPage(Page::Recorder);
    click(84);
    feed(960);
    tick();
    for (const Action other : {Action::OnTheOne, Action::Toggle, Action::Hold})
        EXPECT_FALSE(rec().actionInfo(other).enabled) << static_cast<int>(other);
    EXPECT_TRUE(rec().actionInfo(Action::Now).enabled);
    EXPECT_TRUE(lit(rec().actionInfo(Action::Now)));
    EXPECT_FALSE(rec().autoloadInfo().enabled);
    EXPECT_FALSE(rec().loadInfo().enabled);
    EXPECT_FALSE(rec().playInfo().enabled);

    // Through the buttons (which are disabled) and through the state machine itself.
    click(86);
    click(83);
    // These calls bypass the buttons' enabled state, so the refusal has to come from the
    // controller itself.
    rec().toggleAction(Action::Toggle);
    rec().toggleAction(Action::OnTheOne);
    EXPECT_EQ(rec().currentAction(), Action::Now);

    // "Now" again discards the recording.
    click(84);
    EXPECT_EQ(rec().currentAction(), Action::None);
    // Discarding falls back to the take made before, so that one can still be loaded and played,
    // while the live waveform is emptied.
    EXPECT_EQ(rec().recordedSample(), previous);
    EXPECT_EQ(rec().recordingWaveform().filled.get(), 0u);
    EXPECT_EQ(filesIn(loops()).size(), 0u);
}

// Covers both phases of the action, armed and writing, and then the cancel, which must leave the
// earlier take and its frame count as they were.
TEST_F(Recorder, OnTheOneBlinksWhileArmedThenLightsSteadilyAndASecondPressKeepsThePreviousRecording) {
    const fs::path previous = recordByToggle(960);
    const unsigned long previousFrames = rec().recordedFrameCount();
    set(G::Transport, Core::TransportState::Stopped);
    selectPage(Page::Recorder);
    click(83);
    ASSERT_EQ(rec().currentAction(), Action::OnTheOne);

    // One step each 40 ms: six states on (240 ms), six off, six on; no writing while stopped.
    std::vector<bool> states{lit(rec().actionInfo(Action::OnTheOne))};
    for (int i = 0; i < 17; ++i) {
        // 1920 frames are four periods, or 40 ms at 48 kHz, which keeps the engine's time level
        // with the controller's steps.
        feed(1920);
        tick();
        states.push_back(lit(rec().actionInfo(Action::OnTheOne)));
    }
    std::vector<bool> expected;
    // Integer division groups the readings by six: 0 to 5 give 0 (on), 6 to 11 give 1 (off), 12 to
    // 17 give 2 (on).
    for (int i = 0; i < 18; ++i)
        expected.push_back((i / 6) % 2 == 0);
    EXPECT_EQ(states, expected);
    EXPECT_TRUE(rec().isArmed());

    // Running, the engine begins at the loop start; from then on the light is steady.
    set(G::Transport, Core::TransportState::Running);
    // Feeding also hands the changed transport state to the engine; without that the engine would
    // still be stopped and the action would stay armed.
    feed(4800);
    // Eight steps are more than one six-step stretch of the blinking, so a light that was still
    // blinking would be caught dark at least once.
    for (int i = 0; i < 8; ++i) {
        tick();
        EXPECT_TRUE(lit(rec().actionInfo(Action::OnTheOne))) << i;
        EXPECT_FALSE(rec().isArmed());
    }
    // Only the eight steps since writing began count; the 17 steps spent armed left no entries.
    EXPECT_EQ(rec().recordingWaveform().filled.get(), 8u);

    click(83);
    EXPECT_EQ(rec().currentAction(), Action::None);
    EXPECT_EQ(rec().recordedSample(), previous);
    EXPECT_EQ(rec().recordedFrameCount(), previousFrames);
    EXPECT_EQ(filesIn(loops()).size(), 0u);
    EXPECT_TRUE(recorder().getRecording().empty()) << "the recorder is stopped";
}

// Tile 15 is the reference in each case. If it is empty itself it wins, as in the second case; 21
// and 9 lie six indices to either side of it, and the lower one is taken; with no empty tile the
// result is empty.
TEST_F(Recorder, AutoloadTakesTheNearestEmptyTileLowestIndexOnATie) {
    struct Case {
        std::initializer_list<std::uint32_t> empty;
        std::optional<std::uint32_t> expected;
    };
    selectTiles({15});
    for (const Case& c : {Case{{0, 14, 21}, 14}, Case{{14, 15, 21}, 15}, Case{{21, 9}, 9}, Case{{35, 0}, 0},
                          Case{{}, std::nullopt}}) {
        // This sets every tile again, filled or empty, so nothing carries over from the case
        // before.
        leaveEmpty(c.empty);
        const auto found = rec().findNearbyEmptyTile(tile(15));
        EXPECT_EQ(found ? std::optional(found->index()) : std::nullopt, c.expected);
        EXPECT_EQ(rec().hasEmptyTile(), c.expected.has_value());
    }
    // The last case left no tile empty, so an address without a tile index is rejected even when
    // there is nothing to find.
    EXPECT_THROW(rec().findNearbyEmptyTile(Core::Address()), std::bad_optional_access);
}

// At 400 beats per minute a beat is 7200 frames at 48 kHz, a step of 1800 is a quarter of that,
// and the phrase of 115,200 frames holds 64 steps.
TEST_F(Recorder, AutoloadWithNowLoadsTheFullPhraseIntoTheNearestTileWithTheStartingStepOnly) {
    set(G::Tempo, 400.f);  // a phrase of 115,200 frames
    leaveEmpty({0, 14, 21});
    selectTiles({15});
    selectPage(Page::Recorder);
    click(80);
    ASSERT_TRUE(rec().isAutoloadOn());
    feed(20000);  // into step 11 of 1800 frames each
    click(84);
    // The 1000 frames beyond the phrase must not end up in the take: its length is checked to be
    // exactly one phrase. The tick afterwards lets the controller act on the finished recording.
    feed(rec().framesPerPhrase() + 1000);
    tick();

    EXPECT_EQ(rec().currentAction(), Action::None);
    const fs::path path = rec().recordedSample();
    EXPECT_EQ(path.parent_path(), loops());
    EXPECT_EQ(rec().recordedFrameCount(), 115200u);
    EXPECT_EQ(get<Core::SampleSource>(14, T::Sample), Core::SampleSource{path});
    // The step the line input was in when "Now" was pressed: it arrives two buffers late.
    const auto steps = core().getStepsThatAreSet(tile(14));
    EXPECT_EQ(steps.count(), 1u);
    // Two buffers of 960 frames put the line input 1920 frames behind, so the sound at the press
    // belongs to frame 18,080. Divided by 1800 that is step 10, although the engine had already
    // reached step 11.
    EXPECT_TRUE(steps.test((20000 - 2 * 960) / 1800)) << steps;
    EXPECT_TRUE(rec().isAutoloadOn()) << "two empty tiles are left";
}

// With tile 7 as the only empty one, the selection cannot change where the take goes. Filling it
// leaves autoload without a target, so it must switch itself off and not merely become disabled.
TEST_F(Recorder, FillingTheLastEmptyTileTurnsAutoloadOffAndDisablesIt) {
    set(G::Tempo, 400.f);
    leaveEmpty({7});
    rec().toggleAutoload();
    EXPECT_TRUE(rec().autoloadInfo().enabled);
    rec().toggleAction(Action::Now);
    // Exactly one phrase, with no frames to spare, is enough to finish the take.
    feed(rec().framesPerPhrase());
    tick();
    EXPECT_EQ(get<Core::SampleSource>(7, T::Sample), Core::SampleSource{rec().recordedSample()});
    EXPECT_FALSE(rec().isAutoloadOn());
    EXPECT_FALSE(rec().autoloadInfo().enabled);
    EXPECT_FALSE(lit(rec().autoloadInfo()));
}

// Goes through the three states of loading: no take, a take with empty tiles selected, and the
// same tiles once they are filled.
TEST_F(Recorder, LoadPutsTheRecordingIntoEverySelectedTileOnlyWhenAllAreEmpty) {
    EXPECT_FALSE(rec().loadInfo().enabled) << "no recording yet";
    // Calling store without a take must leave the tile as it is, even though the disabled button
    // is bypassed.
    rec().store();
    EXPECT_EQ(get<Core::SampleSource>(0, T::Sample), Core::SampleSource{}) << "nothing to load";
    const fs::path path = recordByToggle(960);
    selectTiles({3, 4});
    EXPECT_TRUE(rec().loadInfo().enabled);
    rec().store();
    EXPECT_EQ(get<Core::SampleSource>(3, T::Sample), Core::SampleSource{path});
    EXPECT_EQ(get<Core::SampleSource>(4, T::Sample), Core::SampleSource{path});
    // The load itself filled the selected tiles, so a second one is refused and cannot overwrite
    // them.
    EXPECT_FALSE(rec().canLoadIntoSelectedTiles());
    EXPECT_FALSE(rec().loadInfo().enabled);
}

// A step is 3 dB, held within limits: 20 dB plus five steps would be 35 and ends at 27, 26 plus
// one would be 29 and also ends at 27, and -5 minus one would be -8 and ends at -6.
TEST_F(Recorder, InputGainsMoveInThreeDecibelStepsOnTheSelectedSourcesInput) {
    struct Case {
        Source source;
        Set setting;
        float start;
        int steps;
        float expected;
    };
    for (const Case& c : {Case{Source::Line, Set::LineInGain, 20.f, 5, 27.f},
                          Case{Source::Line, Set::LineInGain, -5.f, -1, -6.f},
                          Case{Source::Main, Set::LineInGain, 0.f, 2, 6.f},
                          Case{Source::Mic, Set::MicrophoneGain, 3.f, -1, 0.f},
                          Case{Source::Guitar, Set::GuitarGain, 26.f, 1, 27.f}}) {
        // The source is selected first because it decides which setting the step moves. With Main
        // selected it is the line input's gain.
        rec().selectSource(c.source);
        set(c.setting, c.start);
        rec().incInputGain(c.steps);
        EXPECT_FLOAT_EQ(std::get<float>(core().getParameter(c.setting)), c.expected)
            << rec().selectedSourceName();
        EXPECT_FLOAT_EQ(rec().inputGain(), c.expected);
    }
    rec().selectSource(Source::Line);
    set(Set::LineInGain, 0.f);
    // Zero is written with a plus sign.
    EXPECT_EQ(rec().inputGainText(), "+0 dB");
    set(Set::LineInGain, -6.f);
    EXPECT_EQ(rec().inputGainText(), "-6 dB");
    EXPECT_EQ(rec().selectedSourceName(), "Line");

    for (const Source s : {Source::Line, Source::Mic, Source::Guitar})
        EXPECT_TRUE(Ui::RecorderController::hasInputGain(s));
    // Main counts as having no input gain of its own, although stepping the gain while it is
    // selected moved the line input's above.
    for (const Source s : {Source::Main, Source::Pre, Source::Selection})
        EXPECT_FALSE(Ui::RecorderController::hasInputGain(s));
    EXPECT_FALSE(Ui::RecorderController::isStereoSource(Source::Mic));
    EXPECT_FALSE(Ui::RecorderController::isStereoSource(Source::Guitar));
    EXPECT_TRUE(Ui::RecorderController::isStereoSource(Source::Selection));
}

// The UI timer runs more often than the levels are read: ticks 0 and 8 take a reading, those
// between them do not. The last part calls the level update directly and so gets a reading on
// every call.
TEST_F(Recorder, LevelHistoriesAndTheSourceLevelUpdateOnEveryEighthUiTick) {
    using Cell = TestSupport::ScriptedDisplay::Cell;
    auto& display = graph.display();
    // The two line channels differ so that the stored value shows how they are combined: x and 3x
    // average to 2x, which makes 0.4 of 0.2 and 0.8 of 0.4. Guitar and microphone are expected as
    // their first value, x / 2 and x / 4.
    const auto levels = [&](float x) {
        display.setLevel(Cell::LineIn, {x, 3 * x});
        display.setLevel(Cell::Guitar, {x / 2, 0.f});
        display.setLevel(Cell::Microphone, {x / 4, 0.f});
        display.setLevel(Cell::RecordingSource, {x, x / 8});
    };
    levels(0.2f);
    std::vector<unsigned long> counts;
    for (int t = 0; t <= 8; ++t) {
        // The level changes at tick 6, but history and source level must keep the old reading
        // until tick 8.
        if (t == 6 || t == 8)
            levels(0.4f);
        controller->runUiTimer();
        counts.push_back(rec().lineInLevel().count.get());
        if (t == 6) {
            EXPECT_EQ(rec().recordingSourceLevel(), (Samples::StereoFrame{0.2f, 0.025f})) << "not on tick 6";
        }
    }
    EXPECT_EQ(counts, (std::vector<unsigned long>{1, 1, 1, 1, 1, 1, 1, 1, 2}));
    EXPECT_FLOAT_EQ(rec().lineInLevel().values[0], 0.4f);
    EXPECT_FLOAT_EQ(rec().lineInLevel().values[1], 0.8f);
    EXPECT_FLOAT_EQ(rec().guitarLevel().values[1], 0.2f);
    EXPECT_FLOAT_EQ(rec().microphoneLevel().values[1], 0.1f);
    EXPECT_EQ(rec().guitarLevel().count.get(), 2u);
    EXPECT_EQ(rec().recordingSourceLevel(), (Samples::StereoFrame{0.4f, 0.05f}));

    // The histories are rings of 1024.
    for (int i = 0; i < 1024; ++i) {
        display.setLevel(Cell::LineIn, {static_cast<float>(i), static_cast<float>(i)});
        tick();
    }
    // The count is the total of readings and does not wrap; the slot is the count modulo 1024. Two
    // readings came before the loop, so reading i goes to slot (i + 2) % 1024: 1022 lands in slot
    // 0, 1023 in slot 1, and slot 2 still holds reading 0.
    EXPECT_EQ(rec().lineInLevel().count.get(), 1026u);
    EXPECT_FLOAT_EQ(rec().lineInLevel().values[0], 1022.f);
    EXPECT_FLOAT_EQ(rec().lineInLevel().values[1], 1023.f);
    EXPECT_FLOAT_EQ(rec().lineInLevel().values[2], 0.f) << "the oldest reading kept";
}

// A request is a time stamp paired with what to play. The stamp ties the engine's reports to a
// request, so that a report about another one cannot put the light out.
TEST_F(Recorder, PlayPrelistensTheRecordingStopsItAndTheLightGoesOutAtItsEnd) {
    const auto stamp = [&] { return get<Core::PrelistenRequest>(G::PrelistenRequest).first; };
    const auto before = stamp();
    rec().play();
    EXPECT_EQ(stamp(), before) << "no recording: no request";
    EXPECT_FALSE(rec().playInfo().enabled);

    const fs::path path = recordByToggle(4800);
    rec().play();
    const auto request = get<Core::PrelistenRequest>(G::PrelistenRequest);
    EXPECT_EQ(std::get<fs::path>(request.second), path);
    EXPECT_TRUE(rec().isPlaying());
    EXPECT_TRUE(lit(rec().playInfo()));

    // Pressing "Play" while it plays stops it.
    rec().play();
    // Stopping is a request too, one that names nothing to play.
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(get<Core::PrelistenRequest>(G::PrelistenRequest).second));
    EXPECT_FALSE(lit(rec().playInfo()));

    // The engine plays it to its end: the next 40 ms step puts the light out.
    rec().play();
    auto& display = graph.display();
    // Read after the press, because the reports below have to carry the stamp of this request to
    // count for it.
    const auto playing = get<Core::PrelistenRequest>(G::PrelistenRequest).first;
    // The stamp is the clock's epoch and not the request's, so this report says nothing about the
    // take just asked for.
    display.setPrelisten(0, true, std::chrono::system_clock::time_point{});
    tick();
    EXPECT_TRUE(rec().isPlaying()) << "the engine has not taken the request up yet";
    display.setPrelisten(1200, true, playing);
    tick();
    // 1200 of the take's 4800 frames are a quarter.
    EXPECT_FLOAT_EQ(rec().playPosition(), 0.25f);
    EXPECT_TRUE(lit(rec().playInfo()));
    // Now the stamp matches and playing is false, which is what ends it for the controller.
    display.setPrelisten(4800, false, playing);
    tick();
    EXPECT_FALSE(rec().isPlaying());
    EXPECT_FALSE(lit(rec().playInfo()));
}

// A take whose folder cannot be made (CI runs as root, which ignores permissions: a regular file
// where the folder belongs) stays with the recorder, said on the screen as in the log, and reaches
// its folder by itself once that can be made. A global recording that cannot start says so, and
// the recorder goes on.
TEST_F(Recorder, ATakeWhoseFolderCannotBeMadeStaysWithTheRecorderUntilItCanAndTheProgramGoesOn) {
    const fs::path kept = recordByToggle(960);
    ASSERT_FALSE(kept.empty());
    // Lets the main loop run for the first take before its folder is taken away.
    TestSupport::runMainLoopFor(300ms);
    fs::remove_all(browser().getRecordingsPath());
    // The temporary stream closes at the end of the statement and leaves a regular file under the
    // folder's name, so making a folder below it fails for any user.
    std::ofstream(browser().getRecordingsPath()) << "not a folder";

    TestSupport::SharedLogCapture log;
    const fs::path take = recordByToggle(960);
    // The folder is made where the take is written, off the main loop.
    ASSERT_TRUE(writtenOut(take));
    const std::string err = log.err();
    EXPECT_TRUE(std::regex_search(
        err, std::regex("Error: +Could not store the recording: could not create folder .*; the whole take "
                        "waits in memory until the card takes it")))
        << err;
    EXPECT_EQ(take.parent_path(), lineIn());
    EXPECT_NE(take, kept);
    EXPECT_TRUE(rec().hasRecording());
    EXPECT_EQ(rec().recordedFrameCount(), 960u);
    EXPECT_EQ(rec().recordingWaveform().entries.size(), 1024u);
    EXPECT_EQ(rec().takeNotice(), "Take not stored: the card refused it; it waits in memory");
    EXPECT_TRUE(rec().playInfo().enabled);

    // Cleared so that the next search can only match what the global recording logs.
    log.clear();
    rec().toggleGlobalRecording();
    EXPECT_TRUE(
        std::regex_search(log.err(), std::regex("Error: +Failed to start recording: .*Not a directory")))
        << log.err();
    EXPECT_FALSE(rec().isRecording());
    EXPECT_EQ(rec().recordingElapsedText(), "00:00:00");

    fs::remove(browser().getRecordingsPath());
    // Nothing here asks for the take to be stored again. The main loop only runs until the notice
    // is gone, which shows that the retry comes by itself.
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return rec().takeNotice().empty(); }, 20s));
    const auto content = readWhenComplete(take, 960);
    EXPECT_TRUE(content.md5Ok);
    EXPECT_EQ(content.totalSamples, 960u);

    // And it goes on.
    rec().toggleAction(Action::Toggle);
    EXPECT_EQ(rec().currentAction(), Action::Toggle);
}

// The headphones while the engine plays `periods` periods of silent input: what prelisten puts there.
float headphonePeak(TestSupport::TestDependencies& graph, int periods) {
    // Hands over the model first, so that a prelisten request or volume set just before the call
    // reaches the engine.
    graph.getCore()->updateAudioKernel();
    auto& realtime = *graph.getDsp()->getRealtimeApi();
    std::vector<Dsp::InFrame> in(480);
    std::vector<Dsp::OutFrame> out(480);
    // The largest absolute value on either headphone channel over all the periods; 20 of them
    // cover 9600 frames, the length of the takes played through it.
    float peak = 0.f;
    for (int i = 0; i < periods; ++i) {
        realtime.doAudio(in.data(), out.data(), in.size(), 2 * in.size(), {});
        for (const Dsp::OutFrame& frame : out)
            peak = std::max({peak, std::fabs(frame.headphoneLeft), std::fabs(frame.headphoneRight)});
    }
    return peak;
}

// A take that the card has no room for stays with the recorder, where the musician reaches it: it
// prelistens and a tile is given it from memory, the recording page says it waits, and once the
// card has room it is stored whole by itself and the page says nothing more.
TEST_F(Recorder, ATakeTheCardIsFullForPlaysFromMemoryIsSaidToWaitAndIsStoredOnceTheCardHasRoom) {
    TestSupport::SmallDisk disk(4 << 20);
    SKIP_UNLESS_MOUNTED(disk);
    // The folder has to go before the link can take its place. From then on, takes for this folder
    // land on the small disk, which is filled only afterwards.
    fs::remove_all(lineIn());
    fs::create_directory_symlink(disk.path(), lineIn());
    disk.fill();
    TestSupport::SharedLogCapture log;
    const fs::path take = recordByToggle(9600);
    ASSERT_EQ(take.parent_path(), lineIn());
    ASSERT_TRUE(writtenOut(take));
    // The writing has ended without a file, so the take exists in memory alone.
    EXPECT_FALSE(fs::exists(take));
    EXPECT_EQ(rec().recordedFrameCount(), 9600u);
    EXPECT_EQ(rec().takeNotice(), "Take not stored: the card is full; it waits in memory");

    // What the tiles are given of it, after a kernel has been built and the library cleaned.
    selectTiles({4});
    ASSERT_TRUE(rec().loadInfo().enabled);
    rec().store();
    graph.getCore()->updateAudioKernel();
    // With no file on the disk, the 9600 frames can only come from memory.
    EXPECT_EQ(graph.getSampleLibrary()->get(take).getAudioData()->size(), 9600u);

    // The line signal peaks at 0.5.
    set(Set::PrelistenVolume, 0.f);
    rec().play();
    // Above 0.4 leaves some margin below the signal's peak of 0.5 and is still far from silence.
    EXPECT_GT(headphonePeak(graph, 20), 0.4f) << "the take prelistens from memory";

    fs::remove(disk / "filler");
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return rec().takeNotice().empty(); }, 20s));
    // Read once without polling: the notice goes only when the take is stored whole.
    const auto content = TestSupport::readFlac(take);
    EXPECT_TRUE(content.md5Ok);
    EXPECT_EQ(content.totalSamples, 9600u);
    // The failure is logged once for the whole wait, and so is the success.
    EXPECT_EQ(TestSupport::countOf(log.err(), "Could not store the recording"), 1u) << log.err();
    EXPECT_EQ(TestSupport::countOf(log.out(), "Stored the recording to"), 1u) << log.out();
}

// A card that stalls as a take is stored (an SD card behind a large write): the take, still being
// written, prelistens at once from memory, as its tiles play it, and nothing is said of it; once
// the card goes on, its file is whole.
TEST_F(Recorder, ATakeThatAStalledCardIsStillWritingPrelistensFromMemory) {
    TestSupport::SmallDisk disk(16 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
    SKIP_UNLESS_MOUNTED(disk);
    fs::remove_all(lineIn());
    fs::create_directory_symlink(disk.path(), lineIn());
    fs::path take;
    {
        // The freeze is bound to this block. The checks inside it run against the stalled disk,
        // and the file is examined only after the block ends.
        TestSupport::FrozenDisk frozen(disk, 30s);
        ASSERT_TRUE(frozen.frozen()) << frozen.whyNot();
        take = recordByToggle(9600);
        ASSERT_EQ(take.parent_path(), lineIn());
        // Still writing, unlike a take the card refused, and so no notice is expected.
        EXPECT_EQ(graph.getSampleLibrary()->find(take)->getStorage().state, Samples::Storage::State::Writing);
        EXPECT_EQ(rec().takeNotice(), "");
        set(Set::PrelistenVolume, 0.f);
        rec().play();
        EXPECT_GT(headphonePeak(graph, 20), 0.4f) << "the take prelistens from memory";
        // Had recording or playing waited for the disk, the freeze would have had to be lifted to
        // let them go on.
        EXPECT_FALSE(frozen.hadToThaw()) << "the store waited for the card";
    }
    ASSERT_TRUE(writtenOut(take));
    const auto content = TestSupport::readFlac(take);
    EXPECT_TRUE(content.md5Ok);
    EXPECT_EQ(content.totalSamples, 9600u);
    EXPECT_EQ(rec().takeNotice(), "");
}

TEST_F(Recorder, TheGlobalRecordingGivesOneCompleteFileInSessions) {
    EXPECT_EQ(rec().recordingElapsedText(), "00:00:00");
    rec().toggleGlobalRecording();
    EXPECT_TRUE(rec().isRecording());
    const auto& ring = graph.getDsp()->getProcessor().getRing();
    // Each poll feeds one period between turns of the main loop, so the engine and the job that
    // empties the ring advance together.
    const bool read = TestSupport::runMainLoopUntil(
        [&] {
            feed(480);
            return ring.readCount.load() > 9600;
        },
        10s);
    ASSERT_TRUE(read) << "the job copies from the engine's ring";
    EXPECT_EQ(rec().recordingElapsedText(), "00:00:00") << "less than a second";
    rec().toggleGlobalRecording();
    EXPECT_FALSE(rec().isRecording());
    EXPECT_EQ(rec().recordingElapsedText(), "00:00:00");
    // The stop does not wait for the job to finish the file.
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !rec().hasEndingRecording(); }, 30s));

    const auto files = filesIn(browser().getRecordingsPath() / "Sessions");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(files[0].filename().string(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}-\d{2}\.flac)")))
        << files[0];
    EXPECT_TRUE(EngineTest::passesFlacTest(files[0]));
    // The exact length depends on how many polls the wait above took, so only an empty file is
    // ruled out.
    EXPECT_GT(TestSupport::readFlac(files[0]).totalSamples, 0u);
}

// An entry is the largest absolute value of both channels in its window, so {0.1, -0.2} gives 0.2.
// With 3000 frames a window spans about 2.9 of them, and a single peak must still show.
TEST_F(Recorder, TheOverviewCoversEveryFrameWithAtLeastOneFramePerEntry) {
    std::vector<Samples::StereoFrame> frames(3000);
    frames[0] = {0.1f, -0.2f};
    frames[2999] = {0.f, -0.9f};
    frames[1500] = {0.7f, 0.f};
    const auto entries = Ui::RecorderController::overview(frames);
    ASSERT_EQ(entries.size(), 1024u);
    EXPECT_FLOAT_EQ(entries[0], 0.2f);
    EXPECT_FLOAT_EQ(entries[1023], 0.9f);
    // 1500 * 1024 / 3000 is 512, the entry whose window holds the peak.
    EXPECT_FLOAT_EQ(entries[1500 * 1024 / 3000], 0.7f);

    // With three frames for 1024 entries a window is far narrower than a frame, so neighbouring
    // entries repeat one. Entry 700 falls at 700 * 3 / 1024 = 2.05, which is frame 2.
    std::vector<Samples::StereoFrame> few(3, {0.f, 0.f});
    few[2] = {0.5f, 0.f};
    const auto short_ = Ui::RecorderController::overview(few);
    EXPECT_FLOAT_EQ(short_[0], 0.f);
    EXPECT_FLOAT_EQ(short_[1023], 0.5f) << "the last window holds the last frame";
    EXPECT_FLOAT_EQ(short_[700], 0.5f);
}

// Checked right after each page change with no tick in between, so monitoring has to switch with
// the page itself and not at the next 40 ms step.
TEST_F(Recorder, MonitoringFollowsTheRecorderPage) {
    EXPECT_FALSE(recorder().isMonitoring());
    selectPage(Page::Recorder);
    EXPECT_TRUE(recorder().isMonitoring());
    selectPage(Page::Steps);
    EXPECT_FALSE(recorder().isMonitoring());
}
}  // namespace
}  // namespace ControllerTest
