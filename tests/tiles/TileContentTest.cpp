/*
 * Checks what a tile shows: its name, duration, indicator marks, waveform thumbnail, level meter
 * and mute overlay. A test sets parameters on the graph, or plays the part of the display by
 * setting positions and levels, then ticks the UI and reads labels, classes and canvas pixels
 * back. One test uses the real display and calls the audio code itself. Changes show only after
 * ticks, and fades and falling meters run on real time, so those tests loop with a deadline.
 */
#include "TileFixture.h"

#include "core/Tavrel.h"
#include "dsp/Tavrel.h"
#include "dsp/api/RealtimeInterface.h"
#include "samples/Interface.h"
#include "samples/SampleFile.h"
#include "ui/controller/ColorTable.h"
#include "ui/touch-ui/tiles/TileContent.h"

#include <compose/style/FontStorage.h>
#include <compose/widgets/Label.h>
#include <gmock/gmock.h>

#include <glib.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using testing::ElementsAre;
using TestSupport::classesOf;
using TestSupport::textOf;

class TileContentTest : public TileTest {
protected:
    // A square wave of `frames` frames, loud, or quiet in its second half; its peaks in the library.
    std::filesystem::path loud(size_t frames, float secondHalf = 0.8f) {
        std::vector<Samples::StereoFrame> data(frames);
        for (size_t i = 0; i < frames; ++i) {
            // With 24000 frames and a second half of 0.1, frames 0 to 11999 swing to 0.8 and the
            // rest to 0.1, which makes the two ends of the waveform look different.
            const float a = i < frames / 2 ? 0.8f : secondHalf;
            // The sign flips every 24 frames: 0 to 23 are negative, 24 to 47 positive, and so on.
            const float v = (i / 24) % 2 ? a : -a;
            data[i] = {v, v};
        }
        const auto path = graph->getSampleLibrary()->store(std::move(data), graph->dir() / "samples");
        // The thumbnail tests read pixels, so the peaks must be there before the path is handed to
        // a tile.
        waitForPeaks(path);
        return path;
    }
    std::string durationOf(uint32_t tile) const { return textOf(inTile(tile, {"sample-duration"})); }
    std::vector<std::string> indicatorsOf(uint32_t tile) const {
        std::vector<std::string> lit;
        // Gives one entry per indicator row, in the order found: the row's second class names the
        // lit mark, and a row with only its base class gives "-".
        for (lv_obj_t* row : findAllBelow(cellAt(tile), {"indicators", "base"})) {
            const auto classes = classesOf(row);
            lit.push_back(classes.size() > 1 ? classes[1] : "-");
        }
        return lit;
    }
    // The canvas is the first child of the thumbnail's container, and the pixel reads need the
    // canvas itself.
    lv_obj_t* thumbOf(uint32_t tile) const { return lv_obj_get_child(inTile(tile, {"waveform-thumb"}), 0); }
    uint32_t thumbPixel(uint32_t tile, int x, int y) const {
        const lv_color32_t c = lv_canvas_get_px(thumbOf(tile), x, y);
        // Packs the colour as 0xRRGGBB without alpha: red 0x12, green 0x34 and blue 0x56 give
        // 0x123456. Expected colours must be packed the same way to compare equal.
        return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
    }
};

TEST_F(TileContentTest, NameDurationAndIndicatorsFollowTheTile) {
    // A file that cannot be decoded: its name, no length and no waveform.
    set(3, T::Sample, Core::SampleSource{graph->dir() / "loop.120.wav"});
    tick(3);
    EXPECT_EQ(textOf(inTile(3, {"sample-name"})), "loop.120");
    EXPECT_EQ(durationOf(3), "0.00s");
    const int w = lv_obj_get_width(thumbOf(3)), h = lv_obj_get_height(thumbOf(3));
    const uint32_t background = thumbPixel(3, 0, 0);
    // A drawn wave would cross the middle row, so that row must match the corner pixel in every
    // column.
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(thumbPixel(3, x, h / 2), background) << x;
    }

    EXPECT_THAT(indicatorsOf(3), ElementsAre("-", "-", "-", "-"));
    struct Case {
        T id;
        Core::ParameterValue value;
        std::vector<std::string> lit;
    };
    // The cases build on each other: a value set in one stays for the next, so the expected marks
    // add up. A send at exactly -72 is dark and one at -71.9 is lit.
    const Case cases[] = {
        {T::DelaySend, -72.0f, {"-", "-", "-", "-"}},
        {T::DelaySend, -71.9f, {"-", "delay", "-", "-"}},
        {T::ReverbSend, -72.0f, {"-", "delay", "-", "-"}},
        {T::ReverbSend, -71.9f, {"-", "delay", "reverb", "-"}},
        {T::Reverse, true, {"reverse", "delay", "reverb", "-"}},
        {T::Prelisten, true, {"reverse", "delay", "reverb", "prelisten"}},
    };
    // Kept to compare the pointer afterwards: the same object means the label was not built again.
    lv_obj_t* name = inTile(3, {"sample-name"});
    for (const Case& c : cases) {
        set(3, c.id, c.value);
        tick(2);
        EXPECT_EQ(indicatorsOf(3), c.lit);
    }
    EXPECT_EQ(inTile(3, {"sample-name"}), name) << "only the indicators are rebuilt";
    // A send that moves but stays above the floor lights the same marks: nothing is rebuilt.
    int created = 0;
    // Counts the children added below the indicators from here on. A rebuild that ended with the
    // same marks would escape a comparison of classes alone.
    lv_obj_add_event_cb(
        findAllBelow(cellAt(3), {"indicators"}).at(0),
        [](lv_event_t* e) { ++*static_cast<int*>(lv_event_get_user_data(e)); }, LV_EVENT_CHILD_CREATED,
        &created);
    set(3, T::DelaySend, -20.0f);
    set(3, T::ReverbSend, 0.0f);
    tick(2);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(indicatorsOf(3), (std::vector<std::string>{"reverse", "delay", "reverb", "prelisten"}));

    // Live inputs and no source: empty texts.
    for (const Core::SampleSource& source :
         {Core::SampleSource{Core::GuitarLiveInput{}}, Core::SampleSource{Core::LineInLiveInput{}},
          Core::SampleSource{}}) {
        set(3, T::Sample, source);
        tick(2);
        EXPECT_EQ(textOf(inTile(3, {"sample-name"})), "");
        EXPECT_EQ(durationOf(3), "");
    }
}

TEST_F(TileContentTest, TheDurationIsTheTrimmedLength) {
    // 96000 frames read as 2.00s, so a second is 48000 frames in the sums below.
    const auto twoSeconds = graph->makeSample(96000);
    set(5, T::Sample, Core::SampleSource{twoSeconds});
    tick(2);
    EXPECT_EQ(durationOf(5), "2.00s");
    // An empty frame takes the trim point away again.
    auto load = [&](T id, std::optional<long> frame) {
        graph->getCoreApi()->loadParameter(Core::Address(5), id, frame);
        tick(2);
    };
    load(T::EnvelopeFadeInPos, 24000L);
    load(T::EnvelopeFadedOutPos, 72000L);
    // From 24000 to 72000 are 48000 frames, one second.
    EXPECT_EQ(durationOf(5), "1.00s");
    // A faded-out end beyond the decoded frames trims nothing at the end.
    load(T::EnvelopeFadedOutPos, 200000L);
    // The end falls back to the 96000 decoded frames: less the 24000 at the start, 72000 are left,
    // or 1.5 seconds.
    EXPECT_EQ(durationOf(5), "1.50s");
    load(T::EnvelopeFadeInPos, std::nullopt);
    EXPECT_EQ(durationOf(5), "2.00s");

    struct Case {
        size_t frames;
        float ms;
    };
    // The decoded length counts whole milliseconds: 23995 frames are 499.9 ms, counted as 499.
    const Case cases[] = {{24000, 500.0f}, {23995, 499.0f}, {0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const auto path = graph->makeSample(c.frames);
        // Asked in milliseconds, since the label has only two decimals of a second. Tile 6 has no
        // trim points in this test, so the file's length alone counts.
        EXPECT_NEAR(Ui::Detail::trimmedDurationMs(graph.get(), Core::Address(6), path), c.ms, 0.001f);
    }
}

TEST_F(TileContentTest, ALongSampleSweepsAndAShortOneFlashes) {
    // 500 ms sweeps; 499.9 ms counts as 499 and flashes.
    set(0, T::Sample, Core::SampleSource{loud(24000)});
    set(1, T::Sample, Core::SampleSource{loud(23995)});
    tick(3);
    const int w = lv_obj_get_width(thumbOf(0)), h = lv_obj_get_height(thumbOf(0));
    const Compose::Color tile0 = Ui::displayColor(controller().getColorTable(), colorOf(0));
    const uint32_t tileColour = uint32_t(tile0.red) << 16 | uint32_t(tile0.green) << 8 | tile0.blue;
    // Half way through each sample.
    graph->display().setPosition(0, 12000);
    graph->display().setPosition(1, 12000);
    tick(3);
    // Column 2 lies before the play position and column w - 3 after it. The colour found here also
    // serves below as the one the flash must fade to.
    const uint32_t playedColour = thumbPixel(0, 2, h / 2);
    EXPECT_NE(playedColour, tileColour);
    EXPECT_EQ(thumbPixel(0, w - 3, h / 2), tileColour) << "the part still to play";
    EXPECT_EQ(thumbPixel(1, 2, h / 2), thumbPixel(1, w - 3, h / 2)) << "a flash colours every column alike";
    // Played to the end: the flash holds 200 ms, then fades to the played colour within 250 ms
    // more (on the steady clock, so the test waits in real time, with a generous window).
    graph->display().setPosition(1, 23995);
    const auto start = std::chrono::steady_clock::now();
    // The deadline only keeps a broken fade from hanging the test; the colour is checked again
    // after the loop.
    while (thumbPixel(1, 2, h / 2) != playedColour && std::chrono::steady_clock::now() - start < 20s) {
        std::this_thread::sleep_for(10ms);
        tick();
    }
    EXPECT_EQ(thumbPixel(1, 2, h / 2), playedColour);
    // A flash that ended without its hold would reach the colour too early and fail here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST_F(TileContentTest, TheMeterRisesWithTheTileAndAGuitarShowsOneBar) {
    set(2, T::Sample, Core::SampleSource{graph->makeSample(4800)});
    tick(2);
    lv_obj_t* meter = inTile(2, {"level-meter"});
    const int w = lv_obj_get_width(meter), h = lv_obj_get_height(meter);
    // The test probes the first, middle and last columns, which must fall on the left bar, the gap
    // and the right bar: columns 0, 2 and 4 at a width of 5.
    ASSERT_GE(w, 5);
    // The shipped bar colour is the palette's green.
    auto lit = [&](int x, int y) { return lv_canvas_get_px(meter, x, y).green > 150; };
    // Only the left level is up, so a meter that mixed up or merged the two channels would show
    // it.
    graph->display().setTileLevel(2, {1.0f, 0.0f});
    controller().runUiTimer();
    tick(2);
    EXPECT_TRUE(lit(0, h - 1)) << "left bar";
    EXPECT_FALSE(lit(w - 1, h - 1)) << "right bar at 0";
    EXPECT_FALSE(lit(w / 2, h - 1)) << "the gap";
    set(2, T::Sample, Core::SampleSource{Core::GuitarLiveInput{}});
    tick(2);
    // The levels were not set again: with the right one still at 0, a lit gap and right edge mean
    // a single bar across the whole width.
    EXPECT_TRUE(lit(w / 2, h - 1));
    EXPECT_TRUE(lit(w - 1, h - 1));
    // Falls back without input, 40 dB a second.
    const auto start = std::chrono::steady_clock::now();
    // The fall follows real time, so each round sleeps, runs the UI timer to lower the level, and
    // ticks to draw it.
    while (lit(0, h - 1) && std::chrono::steady_clock::now() - start < 20s) {
        std::this_thread::sleep_for(10ms);
        controller().runUiTimer();
        tick();
    }
    EXPECT_FALSE(lit(0, h - 1));
}

TEST_F(TileContentTest, IdleTilesRedrawNothing) {
    set(0, T::Sample, Core::SampleSource{loud(48000)});
    set(1, T::Sample, Core::SampleSource{loud(4800)});
    set(2, T::Sample, Core::SampleSource{Core::MicrophoneLiveInput{}});
    // Both samples stand at their ends, so neither a sweep nor a flash has anything left to show
    // once it has settled.
    graph->display().setPosition(0, 48000);
    graph->display().setPosition(1, 4800);
    tick(40);
    lv_area_t grid;
    lv_obj_get_coords(find({"tiles"}), &grid);
    // Drops what was drawn while the tiles settled; only redraws from the next 100 ticks count.
    clearFlushed();
    tick(100);
    for (const lv_area_t& a : flushed()) {
        // The area must lie wholly to the left, right, above or below the grid. Both corners
        // belong to an LVGL area, so sharing a single column or row already counts as overlap.
        // Redraws elsewhere on the screen are allowed.
        EXPECT_TRUE(a.x2 < grid.x1 || a.x1 > grid.x2 || a.y2 < grid.y1 || a.y1 > grid.y2)
            << a.x1 << "," << a.y1 << " " << a.x2 << "," << a.y2;
    }
}

// Tiles 8 and 9 are selected and must follow the knobs and buttons; tile 10 is not and must stay
// as it was. The samples are quiet in their second half, so that a mirrored waveform differs from
// the plain one.
TEST_F(TileContentTest, TheChannelPageLightsAndMirrorsTheSelectedTiles) {
    set(8, T::Sample, Core::SampleSource{loud(24000, 0.1f)});
    set(9, T::Sample, Core::SampleSource{loud(24000, 0.1f)});
    controller().selectPage(Ui::Page::Channel);
    select({8, 9});
    tick(3);
    for (uint32_t t : {8u, 9u, 10u}) {
        EXPECT_THAT(indicatorsOf(t), ElementsAre("-", "-", "-", "-")) << t;
    }
    turnKnob(0, 20);
    turnKnob(1, 20);
    tick(2);
    const int w = lv_obj_get_width(thumbOf(8));
    // Read after the knobs have turned and before the button is pressed, so only the button's
    // effect lies between the two readings.
    std::vector<uint32_t> before;
    for (int x = 0; x < w; ++x) {
        before.push_back(thumbPixel(8, x, 10));
    }
    pushButton(84);
    tick(2);
    for (uint32_t t : {8u, 9u}) {
        EXPECT_THAT(indicatorsOf(t), ElementsAre("reverse", "delay", "reverb", "-")) << t;
    }
    EXPECT_THAT(indicatorsOf(10), ElementsAre("-", "-", "-", "-"));
    std::vector<uint32_t> after;
    // Reads from right to left, so a mirrored picture yields the very sequence read before.
    for (int x = w - 1; x >= 0; --x) {
        after.push_back(thumbPixel(8, x, 10));
    }
    // Without different ends, a picture that was never mirrored might pass the next check.
    EXPECT_NE(before.front(), before.back());
    EXPECT_EQ(after, before) << "mirrored";
    EXPECT_TRUE(findAllBelow(cellAt(8), {"mute-overlay"}).empty());
    // The first press brings the overlay to both selected tiles and the second takes it away, so
    // the widget exists only while the tile is muted.
    pushButton(80);
    tick(2);
    EXPECT_EQ(findAllBelow(cellAt(8), {"mute-overlay"}).size(), 1u);
    EXPECT_EQ(findAllBelow(cellAt(9), {"mute-overlay"}).size(), 1u);
    EXPECT_TRUE(findAllBelow(cellAt(10), {"mute-overlay"}).empty());
    pushButton(80);
    tick(2);
    EXPECT_TRUE(findAllBelow(cellAt(8), {"mute-overlay"}).empty());
}

TEST_F(TileContentTest, APlayingTileFlashesAndItsMeterRisesThenFalls) {
    // The positions and levels now have to come from the audio code instead of the test, so this
    // is chosen before the core is initialized.
    graph->useRealDisplay(true);
    graph->getCore()->initialize();
    const auto path = loud(14400);  // 300 ms: a flash
    {
        Reactive::Deferrer scope;
        graph->getCoreApi()->setParameter(Core::GlobalParameterId::Tempo, 120.0f);
        graph->getCoreApi()->setParameter(Core::Address(0), T::Sample, Core::SampleSource{path});
        // Sets every fourth of 64 steps, 16 in all, so the tile is triggered again and again and
        // the loop below has many chances to see a flash.
        for (unsigned char s = 0; s < 64; s += 4) {
            graph->getCoreApi()->setParameter(Core::Address(0), s, S::IsSet, true);
        }
    }
    tick(3);
    const int h = lv_obj_get_height(thumbOf(0));
    const uint32_t idle = thumbPixel(0, 2, h / 2);
    const Compose::Color c = Ui::displayColor(controller().getColorTable(), colorOf(0));
    const uint32_t tileColour = uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
    // A reference to the live level: each get() below reads the current value.
    const auto& meter = controller().getMeterLevels().tile(Core::Address(0));

    // The test is the audio thread: 10 ms periods, about as fast as they would be asked for.
    Dsp::Api::Realtime::Interface& realtime = *graph->getDsp()->getRealtimeApi();
    std::vector<Dsp::InFrame> in(480);
    std::vector<Dsp::OutFrame> out(480);
    bool flashed = false, lifted = false;
    const auto start = std::chrono::steady_clock::now();
    // The flash and the level need not show in the same round, so each is remembered once seen and
    // the loop ends when both have been.
    while (!(flashed && lifted) && std::chrono::steady_clock::now() - start < 30s) {
        realtime.doAudio(in.data(), out.data(), in.size(), in.size() * 2, {});
        pumpMainContext();
        controller().runUiTimer();
        flashed = flashed || thumbPixel(0, 2, h / 2) == tileColour;
        lifted = lifted || meter.get().left > 0.1f;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(flashed) << std::hex << idle;
    EXPECT_TRUE(lifted);
    // Without audio the meter falls back to nothing.
    const auto stop = std::chrono::steady_clock::now();
    // No audio period is processed in this loop, so nothing lifts the level again.
    while (meter.get().left > 0.0f && std::chrono::steady_clock::now() - stop < 20s) {
        controller().runUiTimer();
        tick();
        std::this_thread::sleep_for(10ms);
    }
    // Exactly zero: the fall has to end there and not merely come close.
    EXPECT_EQ(meter.get().left, 0.0f);
}

TEST_F(TileContentTest, ALongNameIsShortenedWithAnEllipsisKeepingWhatTellsItApart) {
    // A name must begin with a full dashed date and a time to lose its start. "2026-12" stops
    // short and "20261216 take" has no dashes, so both are cut in the middle.
    struct Case {
        std::string name;
        Compose::TextOverflow overflow;
    };
    // Recordings of one day share their date: they keep their ends. Other names keep both ends.
    for (const Case& c : {Case{"2026-12-16 08-24 001", Compose::TextOverflow::ELLIPSIS_START},
                          Case{"2026-12-16 08-24", Compose::TextOverflow::ELLIPSIS_START},
                          Case{"tone3k_44k_mono", Compose::TextOverflow::ELLIPSIS_MIDDLE},
                          Case{"2026-12", Compose::TextOverflow::ELLIPSIS_MIDDLE},
                          Case{"20261216 take", Compose::TextOverflow::ELLIPSIS_MIDDLE}}) {
        SCOPED_TRACE(c.name);
        set(4, T::Sample, Core::SampleSource{graph->dir() / (c.name + ".wav")});
        tick(3);
        lv_obj_t* label = inTile(4, {"sample-name"});
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(textOf(label), c.name) << "the label keeps the whole name";
        const auto& data = BaseWidget(label).getExistingData<Compose::LabelData>("LabelData");
        EXPECT_EQ(data.overflow.get(), c.overflow);
    }
    // What the label shows of two recordings of one minute differs, and shows the cut.
    const Compose::FreeTypeFont* font = Compose::loadedFont(
        BaseWidget(inTile(4, {"sample-name"})).getExistingData<Compose::LabelData>("LabelData").font.get());
    ASSERT_NE(font, nullptr);
    const int width = lv_obj_get_width(inTile(4, {"sample-name"}));
    // Both names get the label's real font and width, so the results can differ only through the
    // last digit, 1 or 2.
    const std::string first =
        Compose::elidedText(*font, "2026-12-16 08-24 001", width, Compose::TextOverflow::ELLIPSIS_START);
    const std::string second =
        Compose::elidedText(*font, "2026-12-16 08-24 002", width, Compose::TextOverflow::ELLIPSIS_START);
    EXPECT_NE(first, second);
    // A reverse search from position 0 matches only at the very start, so the text must begin with
    // the ellipsis. This also shows that the name was too long for the label.
    EXPECT_EQ(first.rfind("\u2026", 0), 0u) << first;
    EXPECT_NE(first.find("08-24 001"), std::string::npos) << "the time and the counter show: " << first;
}
