// The global page on current hardware (front-panel pots), over the real recorder.
#include "PageSupport.h"

#include "core/Api.h"
#include "dsp/Tavrel.h"
#include "dsp/api/RecordingJob.h"
#include "dsp/processor/Processor.h"
#include "support/CardTakes.h"
#include "support/FlacReader.h"
#include "support/LogCapture.h"
#include "tools/Log.h"
#include "ui/controller/Bounce.h"
#include "ui/controller/Controller.h"
#include "ui/controller/RecorderController.h"
#include "ui/controller/SourceBrowserController.h"
#include "ui/controller/TakeMessage.h"

#include <compose/style/FontStorage.h>
#include <compose/widgets/Label.h>
#include <gmock/gmock.h>
#include <reactive/Computations.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using testing::Contains;
using testing::ElementsAre;
using namespace SequencingPages;
using TestSupport::classesOf;
using TestSupport::textOf;
using TestSupport::textsBelow;

namespace {

// The dot's colour in the form pixel() returns.
constexpr uint32_t c_red = 0xFF0000;

// Starts each test on the Global page, after two ticks. Tests tap the recording box or set
// parameters, tick, and then read texts, pixels and the recorder's state. The helpers look their
// objects up on every call, so they go on working after the page has been built anew.
class GlobalPage : public TestSupport::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        controller().selectPage(Ui::Page::Global);
        tick(2);
    }

    // Only one tick follows the tap; tests add their own where a change needs more to show.
    void tap(lv_obj_t* object) {
        const lv_point_t c = centreOf(object);
        finger(m_fingers++).tap(c.x, c.y);
        tick();
    }

    std::string timerText() { return textOf(find({"recording-box", "timer"})); }

    // Ticks until the timer shows the text, for at most the given wall time.
    bool waitForTimer(const std::string& text, std::chrono::milliseconds limit) {
        // A steady clock, so that a change of the system time can't shorten or stretch the wait.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            tick();
            // The text must match exactly. With about 16 ms between looks, a text that stands for
            // a second is not missed.
            if (timerText() == text) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return false;
    }

    Ui::RecorderController& recorder() { return controller().getRecorderController(); }

    // The lines under the recording box; none while it is hidden.
    std::vector<std::string> message() {
        lv_obj_t* container = find({"main-out", "recording-message"});
        // A missing container and a hidden one both count as no message.
        if (!container || lv_obj_has_flag(container, LV_OBJ_FLAG_HIDDEN))
            return {};
        return textsBelow(container);
    }

    // Ticks and runs the main context until the condition holds, for at most 60 s.
    bool pumpUntil(const std::function<bool()>& condition) {
        // The condition is asked before the clock, so one that holds already returns at once. It
        // runs once per round and may have effects of its own, such as pouring more sound into the
        // ring.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pumpMainContext();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The corners are inclusive, so the middle is (x1 + x2 + 1) / 2: 100 and 120 give 110. An even
    // width has two middle columns, and this takes the right one.
    lv_area_t dotArea() {
        lv_area_t area;
        lv_obj_get_coords(find({"recording-box", "dot"}), &area);
        return area;
    }

    int32_t m_fingers = 1;
};

}  // namespace

TEST_F(GlobalPage, TheTreeShowsEveryControlOfTheDevice) {
    lv_obj_t* page = find({"global-page"});
    ASSERT_NE(page, nullptr);
    ASSERT_THAT(childClasses(page), ElementsAre(ElementsAre("top-row"), ElementsAre("bottom-row")));
    EXPECT_THAT(childClasses(lv_obj_get_child(page, 0)),
                ElementsAre(ElementsAre("headphones"), ElementsAre("main-out")));
    EXPECT_THAT(childClasses(lv_obj_get_child(page, 1)),
                ElementsAre(ElementsAre("settings"), ElementsAre("tempo")));

    // These texts may stand anywhere on the page; their places are checked by the structure above
    // and below.
    const auto texts = textsBelow(page);
    for (const char* text : {"Headphones", "Front Control", "Main Out", "Volume", "Settings", "BPM", "coarse",
                             "fine", "Sync Tempo", "00:00:00", "Recording"}) {
        EXPECT_THAT(texts, Contains(text));
    }

    lv_obj_t* controls = find({"headphones", "controls"});
    ASSERT_THAT(childClasses(controls), ElementsAre(ElementsAre("level-meter"), ElementsAre("labeled-knob"),
                                                    ElementsAre("labeled-knob"), ElementsAre("level-meter")));
    // Two identical meters of the headphone level around the front-panel columns.
    EXPECT_EQ(lv_obj_get_width(lv_obj_get_child(controls, 0)),
              lv_obj_get_width(lv_obj_get_child(controls, 3)));
    EXPECT_EQ(lv_obj_get_height(lv_obj_get_child(controls, 0)),
              lv_obj_get_height(lv_obj_get_child(controls, 3)));
    const std::vector<std::pair<const char*, Core::SettingParameterId>> panel = {
        {"\uF025  Mix", Core::SettingParameterId::PrelistenMix},
        {"\uF025  Vol", Core::SettingParameterId::PrelistenVolume}};
    for (std::size_t i = 0; i < panel.size(); ++i) {
        // i + 1 skips the left meter, so the columns are children 1 and 2. Each has its value line
        // first and its name second.
        const auto column = textsBelow(lv_obj_get_child(controls, int32_t(i + 1)));
        ASSERT_EQ(column.size(), 2u);
        EXPECT_EQ(column[0], controller().getDisplayValue(panel[i].second));
        EXPECT_EQ(column[1], panel[i].first);
        // size() counts bytes: the glyph takes 3 in UTF-8, so 3 + 2 + 3 is 8.
        EXPECT_EQ(column[1].size(), 8u) << "glyph, two blanks, three letters";
    }

    EXPECT_THAT(
        childClasses(find({"main-out", "controls"})),
        ElementsAre(ElementsAre("recording-box"), ElementsAre("labeled-knob"), ElementsAre("level-meter")));
    EXPECT_THAT(
        childClasses(find({"tempo", "bpm-controls"})),
        ElementsAre(ElementsAre("labeled-knob"), ElementsAre("bpm-value"), ElementsAre("labeled-knob")));
    // Three texts in all, so a value line under either knob would fail here.
    EXPECT_THAT(textsBelow(find({"tempo", "bpm-controls"})),
                ElementsAre("coarse", controller().getDisplayValue(Core::GlobalParameterId::Tempo), "fine"))
        << "the tempo knobs have no value line of their own";
    EXPECT_EQ(findAll({"sync-tempo", "labeled-button"}).size(), 3u);
    EXPECT_TRUE(findAll({"sync-tempo", "value"}).empty());
    EXPECT_EQ(lv_obj_get_child_count(find({"settings-box"})), 1u) << "the icon alone";
}

TEST_F(GlobalPage, WithPotsThePanelColumnsFollowTheSettingsNotTheEncoders) {
    const auto before = graph->getCoreApi()->getParameter(Core::SettingParameterId::PrelistenMix);
    // Knob 0 is turned first and must leave the setting alone; only then does the setting change
    // through the API, which the column has to follow.
    turnKnob(0, 5);
    tick(2);
    EXPECT_EQ(graph->getCoreApi()->getParameter(Core::SettingParameterId::PrelistenMix), before)
        << "knob 0 is not bound on the global page";
    {
        Reactive::Deferrer scope;
        graph->getCoreApi()->setParameter(Core::SettingParameterId::PrelistenMix, 0.25f);
    }
    tick(2);
    // The first labelled knob in the tree is the Mix column, and its first text is the value.
    EXPECT_EQ(textsBelow(find({"headphones", "controls", "labeled-knob"})).front(),
              controller().getDisplayValue(Core::SettingParameterId::PrelistenMix));
}

TEST_F(GlobalPage, TheTempoKnobsChangeTheTempoText) {
    lv_obj_t* value = find({"bpm-controls", "bpm-value"});
    for (unsigned knob : {2u, 4u}) {
        // Read anew for each knob, so the second has to change the text the first one left.
        const std::string before = textOf(value);
        turnKnob(knob, 3);
        tick(2);
        EXPECT_NE(textOf(find({"bpm-controls", "bpm-value"})), before) << "knob " << knob;
        // The same object as before both turns: the label is updated in place, not rebuilt.
        EXPECT_EQ(find({"bpm-controls", "bpm-value"}), value) << "only the text changes";
    }
}

TEST_F(GlobalPage, TheSettingsButtonOnlyEverOpensTheSettings) {
    int runs = 0;
    Reactive::Computations watch;
    // The function runs once when added and again when the flag it reads changes, so opening the
    // settings brings the count to 2.
    watch.add([&] {
        controller().getSettingsOpen().get();
        ++runs;
    });
    tap(find({"settings", "settings-box"}));
    tick();
    EXPECT_TRUE(controller().getSettingsOpen().get());
    EXPECT_EQ(runs, 2);
    // The settings overlay covers the screen; out of the way, the button takes a second click.
    for (lv_obj_t* layer : childrenOf(lv_display_get_layer_top(disp))) {
        // LVGL gives no input to hidden objects, so the next tap gets through to the button below.
        lv_obj_add_flag(layer, LV_OBJ_FLAG_HIDDEN);
    }
    tap(find({"settings", "settings-box"}));
    EXPECT_TRUE(controller().getSettingsOpen().get());
    EXPECT_EQ(runs, 2) << "an unchanged flag notifies nobody";
}

TEST_F(GlobalPage, TheRecordingBoxStartsCountsKeepsAndStopsTheRecording) {
    lv_obj_t* box = find({"main-out", "recording-box"});
    ASSERT_NE(box, nullptr);
    lv_area_t dot = dotArea();
    // The middle is what tells the two states apart: empty in the ring, red in the disc.
    const int32_t cx = (dot.x1 + dot.x2 + 1) / 2, cy = (dot.y1 + dot.y2 + 1) / 2;
    EXPECT_NE(pixel(cx, cy), c_red) << "a ring: empty in the middle";
    EXPECT_EQ(timerText(), "00:00:00");

    tap(box);
    tick();
    EXPECT_TRUE(recorder().isRecording());
    EXPECT_EQ(pixel(cx, cy), c_red) << "a disc while recording";
    // The limit leaves two seconds to spare over the one that is counted.
    ASSERT_TRUE(waitForTimer("00:00:01", std::chrono::milliseconds(3000))) << timerText();
    EXPECT_TRUE(png("global-page-recording"));

    // Away and back: the page is built anew and shows the kept time from its first tick.
    controller().selectPage(Ui::Page::Pattern);
    tick(2);
    controller().selectPage(Ui::Page::Global);
    tick();
    // After a single tick, so a page that began at zero and caught up later would fail.
    EXPECT_NE(timerText(), "00:00:00");
    EXPECT_TRUE(recorder().isRecording());

    tap(find({"main-out", "recording-box"}));
    tick();
    EXPECT_FALSE(recorder().isRecording());
    EXPECT_EQ(timerText(), "00:00:00");
    // Measured again, because the dot now belongs to the rebuilt page.
    dot = dotArea();
    EXPECT_NE(pixel((dot.x1 + dot.x2 + 1) / 2, (dot.y1 + dot.y2 + 1) / 2), c_red) << "the ring again";
}

TEST_F(GlobalPage, AFailedStartKeepsTheRingAndTheZeroTime) {
    const std::filesystem::path recordings = controller().getSourceBrowserController().getRecordingsPath();
    std::filesystem::remove_all(recordings);
    // A plain file takes the folder's place, so nothing can be created below that path and the
    // start has to fail. The temporary stream is closed at the end of the statement, before the
    // tap.
    std::ofstream(recordings) << "not a folder";
    // Must exist before the tap to catch the error that the failed start logs.
    TestSupport::LogCapture log;
    tap(find({"main-out", "recording-box"}));
    tick(3);
    EXPECT_THAT(log.err(), testing::HasSubstr("Failed to start recording:"));
    EXPECT_FALSE(recorder().isRecording());
    EXPECT_EQ(timerText(), "00:00:00");
    const lv_area_t dot = dotArea();
    EXPECT_NE(pixel((dot.x1 + dot.x2 + 1) / 2, (dot.y1 + dot.y2 + 1) / 2), c_red);
    EXPECT_EQ(message(), (std::vector<std::string>{"Recording not started", "the card cannot be written"}));
    EXPECT_TRUE(png("global-page-recording-not-started"));
}

// Each line of the message fits its label whole, for the longest texts it can show: every headline,
// and what is kept of a day-long set or of the longest bounce (one loop at 20 BPM, 3 minutes).
TEST_F(GlobalPage, EveryMessageFitsUnderTheBoxWhole) {
    const std::filesystem::path recordings = controller().getSourceBrowserController().getRecordingsPath();
    std::filesystem::remove_all(recordings);
    std::ofstream(recordings) << "not a folder";
    TestSupport::LogCapture log;
    // A failed start brings up the message, so both labels exist and have their real width when
    // they are measured below.
    tap(find({"main-out", "recording-box"}));
    tick(2);
    ASSERT_FALSE(message().empty());
    using Dsp::TakeOutcome;
    using Failure = TakeOutcome::Failure;
    // A day less one second is 4,147,152,000 frames at 48 kHz. The ull suffix matters: the product
    // is beyond the range of int. The bounce is 180 s, or 8,640,000 frames.
    constexpr std::uint64_t day = 24ull * 3600 * 48000 - 48000, bounce = 180 * 48000;
    struct Case {
        Ui::TakeJob job;
        TakeOutcome outcome;
    };
    std::vector<Case> cases;
    for (const Ui::TakeJob job : {Ui::TakeJob::Recording, Ui::TakeJob::Bounce}) {
        const std::uint64_t take = job == Ui::TakeJob::Recording ? day : bounce;
        for (const Failure failure : {Failure::CardFull, Failure::WriteFailed, Failure::NotStarted}) {
            // Nothing kept, just under a minute (2,879,000 frames, about 59.98 s), just under an
            // hour, and one second short of the whole take.
            for (const std::uint64_t kept :
                 std::vector<std::uint64_t>{0, 59 * 48000 + 47000, 3599 * 48000, take - 48000}) {
                cases.push_back({job, {.failure = failure, .keptFrames = kept, .takeFrames = take}});
            }
        }
        // A take that ran to its end but lost 3599 s on the way, with no failure set. It makes 13
        // cases for each job, 26 in all.
        cases.push_back({job, {.keptFrames = take, .takeFrames = take, .lostFrames = 3599 * 48000ull}});
    }
    for (const char* line : {"headline", "detail"}) {
        lv_obj_t* label = find({"main-out", "recording-message", line});
        ASSERT_NE(label, nullptr);
        // The font comes from the label itself, so the texts are measured as they would be drawn.
        const auto& data = BaseWidget(label).getExistingData<Compose::LabelData>("LabelData");
        const Compose::FreeTypeFont* font = Compose::loadedFont(data.font.get());
        ASSERT_NE(font, nullptr);
        const int width = lv_obj_get_width(label);
        for (const Case& c : cases) {
            // The texts are built and measured without being shown, so no case needs its own
            // failed take.
            const Ui::TakeMessage said = Ui::takeMessage(c.job, c.outcome);
            const std::string& text = std::string(line) == "headline" ? said.headline : said.detail;
            EXPECT_LE(font->getStringWidth(text), width) << text;
        }
    }
}

// The card runs full under the set: the box shows the ring and the zero time again, and under it
// the page says why and what the file keeps, until the next recording starts. On ext4, which keeps
// what a refused write had reserved.
TEST_F(GlobalPage, ARecordingTheCardCutSaysSoUnderTheBoxUntilTheNextOne) {
    // 4 << 20 bytes is 4 MiB, small enough to be filled within the test.
    TestSupport::SmallDisk disk(4 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
    SKIP_UNLESS_MOUNTED(disk);
    const auto sessions = controller().getSourceBrowserController().getRecordingsPath() / "Sessions";
    // 256 KiB here let the take begin and keep something; the bounce test passes 0 and keeps
    // nothing.
    TestSupport::moveOntoDisk(disk, sessions, 256 * 1024);
    EXPECT_TRUE(message().empty()) << "nothing to say yet";
    TestSupport::LogCapture log;
    tap(find({"main-out", "recording-box"}));
    ASSERT_TRUE(recorder().isRecording());
    // Noise hardly compresses in FLAC, so the file grows quickly and the card is soon full.
    TestSupport::RingNoise noise(graph->getDsp()->getProcessor().getRing());
    ASSERT_TRUE(pumpUntil([&] {
        // Each round adds more sound, until the recorder stops by itself on the full card.
        noise.pour(4800);
        return !recorder().isRecording();
    }));
    tick(2);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(disk / "Sessions"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    // The expected time comes from the file on the disk, not from the recorder: 240,000 samples
    // would have to read as 5.0 s. The message must tell what can really be played.
    const double kept = double(TestSupport::readFlac(files[0]).totalSamples) / 48000;
    EXPECT_EQ(message(), (std::vector<std::string>{"Recording stopped: the card is full",
                                                   Tools::format("the first %.1f s are kept", kept)}));
    EXPECT_EQ(timerText(), "00:00:00");
    const lv_area_t dot = dotArea();
    EXPECT_NE(pixel((dot.x1 + dot.x2 + 1) / 2, (dot.y1 + dot.y2 + 1) / 2), c_red) << "the ring";
    // Inside the Main Out column, below the box.
    lv_area_t said, box, column;
    lv_obj_get_coords(find({"main-out", "recording-message"}), &said);
    lv_obj_get_coords(find({"main-out", "recording-box"}), &box);
    lv_obj_get_coords(find({"main-out"}), &column);
    // Both rows are inclusive, so strictly greater means that not even one row is shared.
    EXPECT_GT(said.y1, box.y2);
    EXPECT_LE(said.y2, column.y2);
    EXPECT_GE(said.x1, column.x1);
    EXPECT_LE(said.x2, column.x2);
    EXPECT_TRUE(png("global-page-recording-card-full"));

    // Frees room on the card, without which the next recording could not run.
    std::filesystem::remove(disk / "filler");
    tap(find({"main-out", "recording-box"}));
    EXPECT_TRUE(recorder().isRecording());
    tick(2);
    EXPECT_TRUE(message().empty()) << "the next recording starts without a word from the last one";
    // Stops the second recording, so that none is running when the test ends.
    tap(find({"main-out", "recording-box"}));
}

// A bounce into a card without room: the same place says so while no recording has more to say.
TEST_F(GlobalPage, ABounceTheCardRefusedSaysSoUnderTheBox) {
    TestSupport::SmallDisk disk(4 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
    SKIP_UNLESS_MOUNTED(disk);
    // A loop of 3 minutes at 20 BPM takes 9 s at 400 BPM, which keeps the bounce short.
    graph->getCoreApi()->setParameter(Core::GlobalParameterId::Tempo, 400.f);
    TestSupport::moveOntoDisk(disk, controller().getSourceBrowserController().getBouncesPath(), 0);
    TestSupport::LogCapture log;
    Ui::Bounce& bounce = controller().getBounce();
    bounce.bounce();
    // Waits for the end of the bounce, whether it went well or not; the message below tells which.
    ASSERT_TRUE(pumpUntil([&] { return !bounce.isBouncing(); }));
    tick(2);
    EXPECT_EQ(message(), (std::vector<std::string>{"Bounce stopped: the card is full", "nothing was kept"}));
    EXPECT_TRUE(png("global-page-bounce-card-full"));
}

// 21 x 30: the disc is 21 x 21 at (0, 5) with radius 10; the ring is centred on (10, 15) with
// radius 8.5 and a stroke of 4, so it covers 6.5 to 10.5 from the centre. The sheets set no
// primary colour for the dot, so it is red.
TEST_F(GlobalPage, TheDotIsADiscOrARingInTheMiddleOfItsElement) {
    lv_obj_t* dot = find({"recording-box", "dot"});
    // An odd width gives a single middle column, x = 10, so the distances below are whole pixels.
    lv_obj_set_size(dot, 21, 30);
    tick(3);
    lv_area_t a;
    lv_obj_get_coords(dot, &a);
    // The probes count from the corner of a box of this size, so a size that wasn't taken ends the
    // test.
    ASSERT_EQ(a.x2 - a.x1 + 1, 21);
    // Row 1 lies above the disc's top row at 5, so this pixel is outside both shapes.
    const uint32_t background = pixel(a.x1 + 10, a.y1 + 1);
    // If the background were red as well, the probes could not tell inside from outside.
    ASSERT_NE(background, c_red);
    struct Probe {
        int x, y;
        bool ring, disc;
    };
    // Places relative to the dot's corner, each with whether it is red as a ring and as a disc.
    // For example, (10, 10) is 5 from the centre: within the disc's 10, but short of the 6.5 where
    // the ring begins.
    const std::vector<Probe> probes = {
        {10, 15, false, true},   // the centre
        {10, 7, true, true},     // 8 above it: on the ring
        {10, 10, false, true},   // 5 above: inside the ring
        {2, 15, true, true},     // 8 left
        {0, 15, true, true},     // the left edge: the ring is as wide as the disc
        {10, 3, false, false},   // above the disc's top row at y 5
        {10, 27, false, false},  // below its bottom row at y 25
    };
    for (bool recording : {false, true}) {
        // The first pass finds the recorder idle and taps nothing; the second starts a recording
        // to get the disc.
        if (recording != controller().getRecorderController().isRecording()) {
            tap(find({"main-out", "recording-box"}));
            tick(2);
        }
        for (const Probe& p : probes) {
            const bool red = recording ? p.disc : p.ring;
            EXPECT_EQ(pixel(a.x1 + p.x, a.y1 + p.y) == c_red, red)
                << (recording ? "disc " : "ring ") << p.x << "," << p.y;
            if (!red) {
                // Not being red isn't enough: a blended or filled pixel around the shape would
                // differ from the background.
                EXPECT_EQ(pixel(a.x1 + p.x, a.y1 + p.y), background) << "transparent around";
            }
        }
    }
    // The loop ends with the recording running, so this tap stops it.
    tap(find({"main-out", "recording-box"}));
    tick();
}
