/*
 * Drives the recorder page with simulated taps, drags, button presses and audio periods, then
 * checks the drawn screen, the graph's parameters and the stored recordings. The page tests share
 * a fixture that opens the page and finds objects by class path and label text, while two drawing
 * tests paint into bitmaps and read single pixels back. A tap changes a parameter and the screen
 * follows after tick(); storage and the sound card also need the main loop pumped. A check made
 * before those steps would see the old state. Sound gets into a take through the tests' own calls
 * to doAudio.
 */
#include "content-pages/PageFixture.h"

#include "audio/AlsaControlGlue.h"
#include "core/Api.h"
#include "core/Tavrel.h"
#include "dsp/api/RealtimeInterface.h"
#include "dsp/processor/Frames.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/SmallDisk.h"
#include "support/VirtualCardMixer.h"
#include "support/WavFile.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/RecorderController.h"
#include "ui/controller/SourceBrowserController.h"
#include "ui/touch-ui/pages/RecordingDrawing.h"

#include <compose/widgets/BitmapCacheElement.h>
#include <compose/widgets/DragDropContext.h>
#include <glib.h>
#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <iostream>

using testing::ElementsAre;
using TestSupport::classesOf;
using TestSupport::textOf;
using TestSupport::textsBelow;

namespace fs = std::filesystem;

namespace {

using Source = Core::RecordingSource;
using Setting = Core::SettingParameterId;

// A painted picture read back by its alpha and colour.
struct Picture {
    // Shared ownership keeps the pixel buffer alive for as long as the Picture, so pointers from
    // at() must not outlive it.
    std::shared_ptr<const Compose::CachedBitmap> bitmap;
    const uint8_t* at(int x, int y) const {
        // Rows are stepped by the header's stride in bytes, which may be more than four times the
        // width. Nothing checks the range, so x and y must lie inside the painted size.
        return bitmap->buffer->data + size_t(y) * bitmap->buffer->header.stride + size_t(x) * 4;
    }
    bool lit(int x, int y) const { return at(x, y)[3] != 0; }
    uint32_t rgb(int x, int y) const {
        const uint8_t* p = at(x, y);
        // The bytes lie in memory as blue, green, red, alpha. Bytes 00 FF 00 FF therefore read as
        // 0x00FF00, and alpha is dropped from the result.
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
};

// The size that renderBitmap passes back is ignored, so a draw function has to use the same width
// and height that were given here.
Picture paint(int w, int h, const std::function<void(Compose::DrawContext&)>& draw) {
    return Picture{Compose::renderBitmap(w, h, [&](Compose::DrawContext& c, int, int) { draw(c); })};
}

class RecordingPageTest : public TestSupport::PageTest {
protected:
    // The base SetUp has to run first, because show() already uses the controller and ticks the
    // screen.
    void SetUp() override {
        PageTest::SetUp();
        show(Ui::Page::Recorder);
    }
    Ui::RecorderController& rec() { return controller().getRecorderController(); }
    // The match is on a label's whole text, so "Line" would not find a button reading "Line In".
    // The result is null when no button matches, and callers pass it on unchecked.
    lv_obj_t* sourceButton(const std::string& name) {
        return withText({"source-table", "source-button"}, name);
    }
    // The indicator colour of a source button, as drawn.
    uint32_t indicatorColour(const std::string& name) {
        // Relies on the indicator being the button's first child. The colour comes from the
        // rendered screen, so a change must have been ticked through before this is called;
        // tapCentre does that.
        lv_obj_t* indicator = lv_obj_get_child(sourceButton(name), 0);
        const lv_point_t c = centreOf(indicator);
        return pixel(c.x, c.y);
    }
    // std::get throws if the parameter holds something other than a float, so this serves the gain
    // settings but not an enum such as the recording source.
    float setting(Setting id) { return std::get<float>(graph->getCoreApi()->getParameter(id)); }
    // Sets the parameter directly, past the screen. Callers tick before they read labels or tap a
    // button that depends on the new value.
    void setSetting(Setting id, float value) {
        Reactive::Deferrer scope;
        graph->getCoreApi()->setParameter(id, Core::ParameterValue{value});
    }
    std::string gainText() { return textOf(find({"active-box", "input-gain", "value"})); }
};

TEST_F(RecordingPageTest, TheSourceTableMarksTheSelectedSourceAndThePaneShowsIt) {
    const auto rows = findAll({"source-table", "source-row"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_THAT(textsBelow(rows[0]), ElementsAre("Main", "Line"));
    EXPECT_THAT(textsBelow(rows[1]), ElementsAre("Pre", "Mic"));
    EXPECT_THAT(textsBelow(rows[2]), ElementsAre("Selection", "Guitar"));

    tapCentre(sourceButton("Mic"));
    EXPECT_EQ(rec().selectedSource(), Source::Mic);
    // The marked colour is sampled from the screen instead of being written down, so the test
    // holds for whatever palette is in use: one button differs and the other five agree with each
    // other.
    const uint32_t marked = indicatorColour("Mic");
    for (const char* other : {"Main", "Line", "Pre", "Selection", "Guitar"}) {
        EXPECT_NE(indicatorColour(other), marked) << other;
        EXPECT_EQ(indicatorColour(other), indicatorColour("Main")) << other << ": all others grey";
    }
    EXPECT_EQ(textOf(find({"active-box", "named-source", "name"})), "Mic");
    EXPECT_NE(find({"active-box", "named-source", "source-icon"}), nullptr);
    EXPECT_NE(find({"active-box", "input-gain"}), nullptr);
    EXPECT_NE(find({"active-box", "level-meter"}), nullptr);

    // A tap on the selected one writes the same value and rebuilds nothing.
    lv_obj_t* box = find({"active-box", "named-source"});
    tapCentre(sourceButton("Mic"));
    // Comparing the object pointers shows that the box was kept; equal texts would also pass for a
    // box rebuilt with the same content.
    EXPECT_EQ(find({"active-box", "named-source"}), box);

    // Selection and Main have no gain of their own, so the box changes from the named-source
    // layout to the plain one. The thumbnail belongs to Selection alone and must be gone again for
    // Main.
    tapCentre(sourceButton("Selection"));
    EXPECT_EQ(find({"active-box", "named-source"}), nullptr);
    EXPECT_EQ(textOf(find({"active-box", "plain-source", "name"})), "Selection");
    EXPECT_NE(find({"active-box", "plain-source", "selection-thumbnail"}), nullptr);
    EXPECT_EQ(find({"active-box", "input-gain"}), nullptr);
    tapCentre(sourceButton("Main"));
    EXPECT_EQ(find({"active-box", "selection-thumbnail"}), nullptr);
    EXPECT_EQ(textOf(find({"active-box", "plain-source", "name"})), "Main");
}

TEST_F(RecordingPageTest, GainButtonsStepTheSelectedInputsOwnGainByThreeDecibelsWithinItsRange) {
    tapCentre(sourceButton("Mic"));
    // The other two gains get distinct values away from zero, so a button that wrote to the wrong
    // input would show up in the checks after the loop.
    setSetting(Setting::LineInGain, 9.0f);
    setSetting(Setting::GuitarGain, 12.0f);
    struct Case {
        float from;
        const char* button;
        float to;
        const char* text;
    };
    // The range is -6 to 27 dB. A step from 25 would give 28 and is held at 27, while 1 goes to 4,
    // which shows that steps are added to the current value and not snapped to multiples of three.
    // Zero is written with a plus sign.
    const std::vector<Case> cases = {
        {27.0f, "+", 27.0f, "+27 dB"}, {-6.0f, "-", -6.0f, "-6 dB"}, {-3.0f, "+", 0.0f, "+0 dB"},
        {25.0f, "+", 27.0f, "+27 dB"}, {1.0f, "+", 4.0f, "+4 dB"},
    };
    for (const Case& c : cases) {
        setSetting(Setting::MicrophoneGain, c.from);
        tick(2);
        tapCentre(withText({"input-gain", "gain-button"}, c.button));
        // Exact comparison is sound here because these small whole numbers have exact float
        // representations.
        EXPECT_EQ(setting(Setting::MicrophoneGain), c.to) << c.from << c.button;
        EXPECT_EQ(gainText(), c.text) << c.from << c.button;
    }
    EXPECT_EQ(setting(Setting::LineInGain), 9.0f) << "Mic + changes the microphone gain only";
    EXPECT_EQ(setting(Setting::GuitarGain), 12.0f);
    tapCentre(sourceButton("Line"));
    EXPECT_EQ(gainText(), "+9 dB");
}

// Off the device the gain buttons drive the virtual sound card's capture controls through the
// mixer glue, read back by another mixer; a change made on the card shows on the screen.
TEST_F(RecordingPageTest, AGainSetOnTheScreenReachesTheVirtualCardsControlAndBack) {
    // Both variables must be set before the glue and the card mixer open the card, since alsa-lib
    // looks them up when it loads its configuration and plugins. They stay set for the rest of the
    // process.
    setenv("ALSA_CONFIG_PATH", TAVREL_ASOUND_CONF, 1);
    setenv("ALSA_PLUGIN_DIR", TAVREL_ALSA_PLUGIN_DIR, 1);
    // Capturing starts before the glue is created so that a failure in create() can be shown with
    // its log.
    TestSupport::LogCapture log;
    auto glue = Core::AlsaControlGlue::create(*graph, "tavrel_virtual");
    ASSERT_NE(glue, nullptr) << log.err();
    TestSupport::VirtualCardMixer card;

    tapCentre(sourceButton("Line"));
    setSetting(Setting::LineInGain, 9.0f);
    tick(2);
    tapCentre(withText({"input-gain", "gain-button"}, "+"));
    EXPECT_EQ(gainText(), "+12 dB");
    // The mixer counts in hundredths of a decibel: 9 dB plus one step of 3 is 12 dB, read as 1200.
    // Both channels are checked because a stereo control could have been set on one side only.
    EXPECT_EQ(card.captureDb("Line In Gain", SND_MIXER_SCHN_FRONT_LEFT), 1200);
    EXPECT_EQ(card.captureDb("Line In Gain", SND_MIXER_SCHN_FRONT_RIGHT), 1200);
    tapCentre(sourceButton("Mic"));
    tapCentre(withText({"input-gain", "gain-button"}, "-"));
    // One step down from 0 dB gives -3 dB, read as -300.
    EXPECT_EQ(card.captureDb("Microphone Gain"), -300);
    EXPECT_EQ(card.captureDb("Line In Gain"), 1200) << "the microphone's button leaves line in alone";

    card.setCaptureDb("Microphone Gain", 600);
    // A change made on the card arrives through the main loop at no fixed moment, so the test
    // waits for the parameter, for up to ten seconds, before it ticks and reads the label.
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return setting(Setting::MicrophoneGain) == 6.0f; },
                                              std::chrono::seconds(10)));
    tick(2);
    EXPECT_EQ(gainText(), "+6 dB");
    // The glue is taken down before the log is searched, so that messages from its shutdown are
    // covered too.
    glue.reset();
    EXPECT_EQ(log.err().find("alsa control glue"), std::string::npos) << log.err();
    EXPECT_EQ(log.err().find("Mixer event failed"), std::string::npos) << log.err();
}

TEST_F(RecordingPageTest, ARecordingOfTheLineInputIsStoredAndItsFrameDragsThePathOntoATile) {
    graph->useRealDisplay(true);
    graph->getCore()->initialize();
    {
        Reactive::Deferrer scope;
        // A high tempo makes the phrase short, so fewer audio periods have to be fed before the
        // recording is complete.
        graph->getCoreApi()->setParameter(Core::GlobalParameterId::Tempo, Core::ParameterValue{400.0f});
        graph->getCoreApi()->setParameter(Core::GlobalParameterId::RecordingSource,
                                          Core::ParameterValue{Source::Line});
    }
    tick(2);
    lv_obj_t* frame = find({"recording-page", "waveform-frame"});
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Compose::Widget(frame).getData<void>("DragDropSource_recording"), nullptr)
        << "no drag before a recording";

    // The tile grid's own tiles take the drop: the centre of the tile at `address` (row-major).
    auto tileCentre = [&](uint32_t address) {
        lv_area_t grid;
        lv_obj_get_coords(find({"tiles"}), &grid);
        // The grid is six by six. Address 15 is column 15 % 6 = 3 and row 15 / 6 = 2, counted from
        // zero; address 22 is column 4, row 3.
        const int32_t w = lv_area_get_width(&grid) / 6, h = lv_area_get_height(&grid) / 6;
        return lv_point_t{grid.x1 + int32_t(address % 6) * w + w / 2,
                          grid.y1 + int32_t(address / 6) * h + h / 2};
    };
    auto sampleOf = [&](uint32_t address) {
        return std::get<Core::SampleSource>(
            graph->getCoreApi()->getParameter(Core::Address(address), Core::TileParameterId::Sample));
    };
    // Kept as a baseline to prove that the first drop changes tile 15 and leaves tile 22 as it
    // was.
    const Core::SampleSource untouched = sampleOf(22);

    // The line input plays a WAV file while "Now" records one phrase.
    const fs::path wav = graph->dir() / "line.wav";
    // The channels get different pitches, 0.03 and 0.05 radians per frame, so left and right are
    // distinct signals. The peak of 12000 fits well within 16 bits.
    TestSupport::writeWav(wav, 48000, 2, 48000, [](std::size_t f, unsigned ch) {
        return int16_t(12000.0 * std::sin(double(f) * (ch ? 0.05 : 0.03)));
    });
    const TestSupport::Wav line = TestSupport::readWav(wav);
    ASSERT_EQ(line.channels, 2u);
    auto record = [&] {
        pushButton(84);
        std::vector<Dsp::InFrame> in(480);
        std::vector<Dsp::OutFrame> out(480);
        // Counts the frames fed so far and hides the outer widget pointer of the same name. It
        // starts at zero for each take, so both takes begin at the start of the WAV.
        size_t frame = 0;
        // Until the recording is stored, however long a loaded machine takes for its file.
        const gint64 until = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        // Ends when a recording exists and the recorder is idle again. Running out of time only
        // ends the loop; the check for a non-empty path after the call is what then fails.
        for (int period = 0; g_get_monotonic_time() < until &&
                             !(rec().hasRecording() &&
                               rec().currentAction() == Ui::RecorderController::RecordingAction::None);
             ++period) {
            for (auto& f : in) {
                // Wraps round at the end of the WAV, so the input keeps sounding however many
                // periods the take needs.
                const size_t k = frame++ % line.samples[0].size();
                f.lineLeft = line.samples[0][k];
                f.lineRight = line.samples[1][k];
            }
            graph->getDspRealtimeApi()->doAudio(in.data(), out.data(), in.size(), 2 * in.size(), {});
            // Audio is fed faster than real time. Every fourth period, after 1920 frames, the main
            // loop gets a turn and the short sleep leaves other threads time to work.
            if (period % 4 == 0) {
                pumpMainContext();
                g_usleep(2000);
            }
        }
        pumpMainContext();
        tick(3);
    };
    record();
    const fs::path first = rec().recordedSample();
    ASSERT_FALSE(first.empty()) << "the recording was stored";
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(rec().recordingWaveform().entries.size(), 1024u);
    frame = find({"recording-page", "waveform-frame"});
    ASSERT_NE(Compose::Widget(frame).getData<void>("DragDropSource_recording"), nullptr);
    ASSERT_TRUE(png("recording-page-after-recording"));

    dragAlong(finger(1), centreOf(frame), tileCentre(15));
    // The drop's effect on the tile is read from the core, so pending main loop work is run before
    // the parameter is checked.
    pumpMainContext();
    tick(2);
    EXPECT_EQ(sampleOf(15), Core::SampleSource(first));
    EXPECT_EQ(sampleOf(22), untouched);

    // A second recording replaces the first; a drag now carries the new path.
    g_usleep(1100000);  // recordings are named by the second
    record();
    const fs::path second = rec().recordedSample();
    ASSERT_FALSE(second.empty());
    ASSERT_NE(second, first);
    frame = find({"recording-page", "waveform-frame"});
    dragAlong(finger(2), centreOf(frame), tileCentre(22));
    pumpMainContext();
    tick(2);
    EXPECT_EQ(sampleOf(22), Core::SampleSource(second));
    // Tile 15 still refers to the first file: a new take changes what the next drag carries, not
    // what was dropped before.
    EXPECT_EQ(sampleOf(15), Core::SampleSource(first));
}

// A take the card could not take whole is said above its waveform, where the musician looks for
// it, in the tone of the sample page's import message: that the card is full and the take waits in
// memory, or how much of it the card kept. The waveform gives up the line's height meanwhile, and
// gets it back once the card has room and the take is stored.
TEST_F(RecordingPageTest, ATakeTheCardCouldNotTakeIsSaidAboveItsWaveformUntilItIsStored) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
        const char* text;
    };
    const Case cases[] = {
        {"no room", 0, "Take not stored: the card is full; it waits in memory"},
        {"room for part", 64 * 1024, "Take stored up to 0.4 s: the card is full; all of it waits in memory"},
    };
    graph->useRealDisplay(true);
    graph->getCore()->initialize();
    const fs::path folder = controller().getSourceBrowserController().getLineInRecordingsPath();
    // The frame's content is built anew with each take.
    const auto canvas = [&] { return find({"waveform-frame", "recorded-waveform"}); };
    const auto message = [&] { return find({"waveform-frame", "take-message-container"}); };
    ASSERT_NE(message(), nullptr);
    EXPECT_TRUE(lv_obj_has_flag(message(), LV_OBJ_FLAG_HIDDEN)) << "nothing to say without a take";
    // Measured while the message is hidden; the later heights are compared with this one.
    const int32_t fullHeight = lv_obj_get_height(canvas());
    const auto text = [&] {
        // A missing label counts as empty text, which lets the waiting loops below treat "no
        // label" and "nothing said" alike.
        lv_obj_t* label = find({"waveform-frame", "take-message"});
        return label ? textOf(label) : std::string();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::SmallDisk disk(8 << 20);
        SKIP_UNLESS_MOUNTED(disk);
        fs::remove_all(folder);
        // The recordings folder becomes a link to the small disk, so takes are written there. The
        // old folder has to be removed first, because creating the link fails if the path exists.
        fs::create_directory_symlink(disk.path(), folder);
        disk.fill(c.freeBytes);
        TestSupport::LogCapture log;
        // Half a second of noise on the line input, which FLAC cannot shrink, between two presses
        // of "Toggle".
        pushButton(86);
        std::vector<Dsp::InFrame> in(480);
        std::vector<Dsp::OutFrame> out(480);
        // Seeded anew for each case, so both cases record the same noise.
        std::uint32_t noise = 1;
        for (int period = 0; period < 50; ++period) {
            for (auto& f : in) {
                noise = noise * 1664525u + 1013904223u;
                // The upper 24 bits divided by 2^24 give a value from 0 up to but not including 1,
                // which is spread to -0.8 up to 0.8. A noise value of 0 gives -0.8 and a value of
                // 2^31 gives 0.
                f.lineLeft = f.lineRight = float(noise >> 8) / float(1u << 24) * 1.6f - 0.8f;
            }
            graph->getDspRealtimeApi()->doAudio(in.data(), out.data(), in.size(), 2 * in.size(), {});
            // The kernel that starts the take comes through the main loop.
            pumpMainContext();
        }
        pushButton(86);
        // Fifty periods of 480 frames are 24000 frames. The lower bound leaves room for periods
        // that pass before the take starts: eight lost periods still leave 20160.
        ASSERT_GT(rec().recordedFrameCount(), 20000u);
        // One deadline covers both waits, the one for the message to appear and the one for it to
        // go away.
        const gint64 until = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (text().empty() && g_get_monotonic_time() < until) {
            pumpMainContext();
            g_usleep(2000);
        }
        tick(2);
        EXPECT_EQ(text(), c.text);
        EXPECT_FALSE(lv_obj_has_flag(message(), LV_OBJ_FLAG_HIDDEN));
        ASSERT_TRUE(
            png(std::string("recording-page-take-in-memory-") + (c.freeBytes ? "cut" : "not-stored")));
        // At the top of the frame, the waveform below it, shorter by its height, ending where it
        // ended.
        lv_area_t place, said, wave;
        lv_obj_get_coords(find({"recording-page", "waveform-frame"}), &place);
        lv_obj_get_coords(find({"waveform-frame", "take-message"}), &said);
        lv_obj_get_coords(canvas(), &wave);
        EXPECT_GE(said.y1, place.y1);
        EXPECT_GT(wave.y1, said.y2);
        EXPECT_EQ(wave.y2, place.y2);
        // The height given up is that of the whole container, not of the label inside it.
        EXPECT_EQ(lv_obj_get_height(canvas()), fullHeight - lv_obj_get_height(message()));

        // Deleting the filler makes room on the disk. The test then presses nothing more: the
        // waiting take must be stored and the message cleared by pumping the main loop alone.
        fs::remove(disk / "filler");
        while (!text().empty() && g_get_monotonic_time() < until) {
            pumpMainContext();
            g_usleep(2000);
        }
        tick(2);
        EXPECT_EQ(text(), "") << "stored";
        EXPECT_TRUE(lv_obj_has_flag(message(), LV_OBJ_FLAG_HIDDEN));
        EXPECT_EQ(lv_obj_get_height(canvas()), fullHeight);
        // Removes the link itself and not what it points to, so the path is free again before the
        // disk goes out of scope.
        fs::remove(folder);
    }
}

TEST_F(RecordingPageTest, TheButtonAreaLabelsTheRecorderButtonsWithEmptyFirstSlotsAndNoKnob) {
    const auto load = find({"actions", "load-buttons", "buttons"});
    ASSERT_NE(load, nullptr);
    const auto sections = findAll({"actions", "button-section"});
    ASSERT_EQ(sections.size(), 2u);
    // The order has to match the label table below: the load buttons, then the Loop section's row,
    // then the Sample section's row, which is the last one found.
    std::vector<lv_obj_t*> rows{load, find({"actions", "button-section", "buttons"}),
                                findAll({"actions", "button-section", "buttons"}).back()};
    EXPECT_THAT(textsBelow(sections[0]).front(), "Loop");
    EXPECT_THAT(textsBelow(sections[1]).front(), "Sample");
    const std::vector<std::vector<std::string>> labels = {
        {"", "Autoload", "Load"}, {"", "on 1", "Now"}, {"Play", "Toggle", "Hold"}};
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(lv_obj_get_child_count(rows[r]), 3u) << r;
        for (uint32_t slot = 0; slot < 3; ++slot) {
            lv_obj_t* cell = lv_obj_get_child(rows[r], slot);
            EXPECT_THAT(classesOf(cell), ElementsAre("labeled-button")) << r << slot;
            const auto texts = textsBelow(cell);
            std::string text;
            // A cell may spread its text over several labels, so they are joined before the
            // comparison; a cell without labels gives an empty string.
            for (const auto& t : texts) {
                text += t;
            }
            EXPECT_EQ(text, labels[r][slot]) << r << slot;
            if (labels[r][slot].empty()) {
                // An empty slot is still a cell that holds its place in the row, but it must have
                // no children, not even a label with empty text.
                EXPECT_EQ(lv_obj_get_child_count(cell), 0u) << "an empty slot";
            }
        }
    }
    EXPECT_EQ(withText({"recording-page", "labeled-button"}, "Select"), nullptr);
    EXPECT_EQ(find({"recording-page", "labeled-knob"}), nullptr);
}

// The drawings need only the display of the screen fixture.
using RecordingDrawing = TestSupport::ScreenTest;

TEST_F(RecordingDrawing, TheSelectionMiniatureHasSquaresOnItsPitchAndOnlyBackgroundWhenTooSmall) {
    const Compose::Color fg{255, 255, 255, 1.0f}, bg{0, 0, 0, 1.0f};
    // With six tiles to a row, 7 is column 1, row 1, and 35 is the last tile, column 5, row 5.
    const auto selectedTiles = [](unsigned t) { return t == 7 || t == 35; };
    const Picture p = paint(120, 100, [&](Compose::DrawContext& c) {
        Ui::Detail::drawSelectionThumbnail(c, 120, 100, fg, bg, selectedTiles);
    });
    for (int i = 0; i < 6; ++i) {
        // The shorter side, 100, divided by six gives a pitch of 16 in whole pixels: a square of
        // 14 and a gap of 2. Walking the diagonal checks both directions at once, up to the last
        // square at 80 to 93.
        const int corner = 16 * i;
        EXPECT_EQ(p.rgb(corner, corner), 0xFFFFFFu) << "square corner " << corner;
        EXPECT_EQ(p.rgb(corner + 13, corner + 13), 0xFFFFFFu) << "14 wide";
        EXPECT_EQ(p.rgb(corner + 14, corner + 14), 0x000000u) << "2 px gap";
    }
    // Six pixels in from the corner is well inside the outline, so this point tells a filled
    // square from an outlined one.
    EXPECT_EQ(p.rgb(16 + 6, 16 + 6), 0xFFFFFFu) << "tile 7 is filled";
    EXPECT_EQ(p.rgb(6, 6), 0x000000u) << "tile 0 is only outlined";
    EXPECT_EQ(p.rgb(100, 50), 0x000000u) << "right of the 96 px grid: background";
    // Five pixels cannot hold six columns. Each tile is reported as selected, so an empty picture
    // can come only from the size and not from an empty selection.
    const Picture small = paint(5, 40, [&](Compose::DrawContext& c) {
        Ui::Detail::drawSelectionThumbnail(c, 5, 40, fg, bg, [](unsigned) { return true; });
    });
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 5; ++x) {
            ASSERT_EQ(small.rgb(x, y), 0x000000u) << x << "," << y;
        }
    }
}

TEST_F(RecordingDrawing, TheWaveformSamplesEntriesAcrossTheWidthAndPlacesThePlayLine) {
    // Entry k reaches k pixels from the centre line, so each column names its entry.
    std::vector<float> entries(1024);
    for (size_t k = 0; k < entries.size(); ++k) {
        entries[k] = float(k) / 1024.0f;
    }
    // The height is chosen so that half of it, 1025, is almost the entry scale of 1024. Entry 13
    // then reaches 13.01 pixels, which rounds to 13, and the reach of a column gives away its
    // entry.
    const int w = 300, h = 2050, half = 1025;
    const Picture p = paint(w, h, [&](Compose::DrawContext& c) {
        Ui::Detail::drawRecordedWaveform(c, w, h, Compose::Style{}, entries, std::nullopt);
    });
    // Counts grey pixels upwards from the row just above the centre line and stops at the first
    // other colour or at the top edge.
    auto reach = [&](int x) {
        int d = 0;
        while (half - d - 1 >= 0 && p.rgb(x, half - d - 1) == 0x808080u) {
            ++d;
        }
        return d;
    };
    // Each column stands for 1024 / 300 = 3.41 entries, and the index is cut to a whole number:
    // column 2 falls on 6.83 and takes entry 6, column 4 falls on 13.65 and takes entry 13.
    const std::vector<int> expected = {0, 3, 6, 10, 13};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(reach(x), int(std::lround(half * (float(expected[x]) / 1024.0f)))) << x;
    }
    EXPECT_EQ(p.rgb(150, half), 0xFFFFFFu) << "the centre line";
    EXPECT_EQ(p.rgb(150, 0), 0x000000u) << "no play line while nothing plays";

    // The play position runs from 0 to 1 over the columns, so 1.0 must land on the last column,
    // 99, and not one past the edge.
    for (const auto& [position, column] : std::vector<std::pair<float, int>>{{0.0f, 0}, {1.0f, 99}}) {
        const Picture play = paint(100, 40, [&](Compose::DrawContext& c) {
            Ui::Detail::drawRecordedWaveform(c, 100, 40, Compose::Style{}, {}, position);
        });
        // Row 3 is far from the centre line at row 20, so the play line is seen alone. The
        // neighbouring column towards the middle must be black, which shows that the line is one
        // pixel wide.
        EXPECT_EQ(play.rgb(column, 3), 0x00FF00u) << position;
        EXPECT_EQ(play.rgb(column == 0 ? 1 : 98, 3), 0x000000u) << position;
        EXPECT_EQ(play.rgb(50, 20), 0xFFFFFFu) << "an empty waveform shows the centre line";
    }
}

}  // namespace
