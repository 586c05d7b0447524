/*
 * Drives the top bar with taps, drags and core parameters, and reads the outcome from label texts,
 * class names, core state and pixels. Tile tests mark tiles in the core, act on the bar or on the
 * drop function behind it, and then look at which marks or selections remain. Time tests replace
 * the global elapsed time source, which the fixture clears again after each test. Input and
 * parameter changes show up only after the screen has ticked, so the helpers tick after each step,
 * and tests that set parameters themselves must do so too.
 */
#include "support/screen/ScreenFixture.h"

#include "core/Api.h"
#include "dsp/Tavrel.h"
#include "dsp/processor/Processor.h"
#include "support/CardTakes.h"
#include "support/LogCapture.h"
#include "ui/controller/Controller.h"
#include "ui/controller/RecorderController.h"
#include "ui/controller/SourceBrowserController.h"
#include "ui/controller/StepController.h"
#include "ui/touch-ui/screen/Tilebar.h"
#include "ui/touch-ui/screen/TilebarButtons.h"

#include <compose/style/FontStorage.h>
#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/DragDropContext.h>
#include <compose/widgets/Label.h>
#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <filesystem>

using testing::ElementsAre;
using TestSupport::classesOf;
using TestSupport::ScreenTest;
using TestSupport::textOf;
using TestSupport::textsBelow;
using namespace std::chrono_literals;

namespace {

// Areas include their last row and column, so sharing a single pixel counts: x2 = 10 meets x1 = 10
// but not x1 = 11.
bool overlaps(const lv_area_t& a, const lv_area_t& b) {
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// The tile state that a reset returns to its initial values.
struct TileMark {
    Core::Api::Interface& core;
    // Gives the tile a source as well as the mute, because selecting all or by colour passes over
    // tiles without one.
    void set(unsigned tile) const {
        core.setParameter(Core::Address(tile), Core::TileParameterId::Sample,
                          Core::ParameterValue{Core::SampleSource(Core::GuitarLiveInput{})});
        core.setParameter(Core::Address(tile), Core::TileParameterId::Mute, Core::ParameterValue(true));
    }
    // Looks at the mute alone; a test that cares about the sample has to compare it separately.
    // std::get throws if the parameter holds another type than bool.
    bool isSet(unsigned tile) const {
        return std::get<bool>(core.getParameter(Core::Address(tile), Core::TileParameterId::Mute));
    }
};

}  // namespace

class TopBarTest : public ScreenTest {
protected:
    // The time source outlives the test, and a test may have installed a lambda that refers to one
    // of its local variables, so it is replaced before anything else is torn down.
    void TearDown() override {
        Ui::Detail::setElapsedTimeSource({});
        ScreenTest::TearDown();
    }

    Core::Api::Interface& core() { return *graph->getCoreApi(); }
    void tap(lv_obj_t* object) {
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_NE(object, nullptr);
        const lv_point_t at = centreOf(object);
        finger(1).tap(at.x, at.y);
        tick(2);
    }
    bool isSelected(unsigned tile) {
        // The value is the tile's place in the selection order.
        return std::get<unsigned long>(
                   core().getParameter(Core::Address(tile), Core::TileParameterId::Selected)) != 0;
    }
    // Names each child by its second class, as the first is shared: "button", "mirror", "inactive"
    // gives "mirror". A child with one class is named by that one, a child with none throws, and a
    // missing row gives an empty list.
    std::vector<std::string> buttonRow() {
        std::vector<std::string> children;
        lv_obj_t* row = find({"tilebar", "buttons"});
        for (uint32_t i = 0; row && i < lv_obj_get_child_count(row); ++i) {
            const auto classes = classesOf(lv_obj_get_child(row, int32_t(i)));
            children.push_back(classes.size() > 1 ? classes[1] : classes.at(0));
        }
        return children;
    }

    // Presses the object and moves far enough to start a drag; the finger stays down. A tile is a
    // source of "tile" drags itself.
    LvTest::Finger& startDrag(lv_obj_t* object) {
        const lv_point_t from = centreOf(object);
        // Numbers from 10 on keep drags apart from fingers 1 and 2, which the taps use.
        LvTest::Finger& f = finger(10 + int32_t(fingers.size()));
        f.press(from.x, from.y);
        tick();
        // Four steps of 10 px with a tick after each, so the screen sees a movement of 40 px to
        // the right and not one jump.
        for (int step = 1; step <= 4; ++step) {
            f.move(from.x + 10 * step, from.y);
            tick();
        }
        return f;
    }
    // The tile number is used as an index into the tiles in the order they are found, and at()
    // throws past the end. A literal 0 would be ambiguous between this overload and the one taking
    // a pointer; write 0u for the first tile.
    LvTest::Finger& startDrag(unsigned tile) { return startDrag(findAll({"tiles", "tile"}).at(tile)); }
    // Makes the object, which takes no drags of its own, a source of the type with the payload.
    static void makeSource(lv_obj_t* object, const std::string& type, const nlohmann::json& payload) {
        // LVGL passes presses only to clickable objects, so without the flag no drag could start
        // here.
        lv_obj_add_flag(object, LV_OBJ_FLAG_CLICKABLE);
        Compose::Widget source(object);
        // Both lambdas copy the payload, because they run after this function has returned and its
        // argument may be gone.
        source.dragDrop(type) << [payload](Compose::DragDrop::DragDropForContent* content) {
            *content->source << [payload] { return std::optional<nlohmann::json>(payload); };
        };
    }
    // Goes to the centre and then one pixel further, so there is also a movement with the finger
    // already over the object. The finger stays down; the caller releases it.
    void moveTo(LvTest::Finger& f, lv_obj_t* object) {
        const lv_point_t to = centreOf(object);
        f.move(to.x, to.y);
        tick();
        f.move(to.x + 1, to.y);
        tick();
    }
};

TEST_F(TopBarTest, TheAudioLineShowsTheTempoWithOneDecimal) {
    EXPECT_THAT(textsBelow(find({"tilebar", "meter"})), ElementsAre("MAIN OUT"));
    // The last two rows tell rounding from cutting: 60.04 drops to 60.0, while 199.96 must become
    // 200.0 and not 199.9.
    const std::vector<std::pair<float, const char*>> rows = {
        {87.5f, "87.5 BPM"}, {120.0f, "120.0 BPM"}, {60.04f, "60.0 BPM"}, {199.96f, "200.0 BPM"}};
    for (const auto& [tempo, text] : rows) {
        core().setParameter(Core::GlobalParameterId::Tempo, Core::ParameterValue(tempo));
        tick(2);
        const auto values = findAll({"tilebar", "line", "value"});
        // The first value is the tempo and the second the elapsed time; the count is asserted
        // before either is indexed.
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(textOf(values[0]), text);
    }
    EXPECT_THAT(textsBelow(findAll({"tilebar", "line", "rec"}).at(0)), ElementsAre("Audio", "REC"));
    EXPECT_THAT(textsBelow(findAll({"tilebar", "line", "rec"}).at(1)), ElementsAre("Screen", "REC"));
    EXPECT_TRUE(png("top-bar"));
}

TEST_F(TopBarTest, EveryStatusTextIsDrawnWhole) {
    // The widest texts of the status block: a cut text leaves glyph pixels in its label's last
    // column, and no label may reach past its row or the bar.
    Ui::Detail::setElapsedTimeSource([] { return std::chrono::nanoseconds(100h); });
    core().setParameter(Core::GlobalParameterId::Tempo, Core::ParameterValue(199.9f));
    tick(2);
    lv_area_t bar;
    lv_obj_get_coords(find({"tilebar"}), &bar);
    int labels = 0;
    for (const char* name : {"source", "name", "value"}) {
        for (lv_obj_t* label : findAll({"tilebar", "status", name})) {
            SCOPED_TRACE(textOf(label));
            ++labels;
            lv_area_t area, row;
            lv_obj_get_coords(label, &area);
            lv_obj_get_coords(lv_obj_get_parent(label), &row);
            EXPECT_LE(area.x2, row.x2);
            EXPECT_LE(row.x2, bar.x2);
            // The top pixel of the last column stands for the background, and every other pixel of
            // that column has to match it.
            const uint32_t background = pixel(area.x2, area.y1);
            for (int32_t y = area.y1; y <= area.y2; ++y) {
                EXPECT_EQ(pixel(area.x2, y), background) << y;
            }
        }
    }
    // Two lines with three labels each. Without this count the loops would pass on finding no
    // labels at all.
    EXPECT_EQ(labels, 6);
    EXPECT_TRUE(png("top-bar-widest-texts"));
}

// The card runs full under the set: from any page the audio line shows "FULL" in place of "REC",
// in the warning colour, until the next recording starts. Every word it may show there fits whole.
TEST_F(TopBarTest, TheAudioLineSaysWhenTheCardCutTheRecording) {
    TestSupport::SmallDisk disk(4 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
    // Where the disk cannot be mounted the test is skipped, since it has no card to fill.
    SKIP_UNLESS_MOUNTED(disk);
    const auto sessions = controller().getSourceBrowserController().getRecordingsPath() / "Sessions";
    TestSupport::moveOntoDisk(disk, sessions, 256 * 1024);
    controller().selectPage(Ui::Page::Pattern);
    tick(2);
    // Looks the label up anew on each call; index 0 is the audio line, index 1 the screen line.
    const auto audioName = [&] { return textOf(findAll({"tilebar", "status", "name"}).at(0)); };
    EXPECT_EQ(audioName(), "REC");
    TestSupport::LogCapture log;
    Ui::RecorderController& recorder = controller().getRecorderController();
    recorder.toggleGlobalRecording();
    TestSupport::RingNoise noise(graph->getDsp()->getProcessor().getRing());
    const auto end = std::chrono::steady_clock::now() + 60s;
    // Nothing here stops the recorder: it has to stop by itself once the disk is full. Noise and
    // main loop take turns, and the 60 s limit keeps a recorder that never stops from hanging the
    // test; the assertion after the loop tells the two endings apart.
    while (recorder.isRecording() && std::chrono::steady_clock::now() < end) {
        noise.pour(4800);
        pumpMainContext();
    }
    ASSERT_FALSE(recorder.isRecording());
    tick(2);
    lv_obj_t* name = findAll({"tilebar", "status", "name"}).at(0);
    EXPECT_EQ(textOf(name), "FULL");
    lv_area_t area;
    lv_obj_get_coords(name, &area);
    // The mask keeps the 24 colour bits. The centre pixel must have the full colour, as a smoothed
    // glyph edge would give a mixture, so another font or alignment may call for another probe
    // point.
    EXPECT_EQ(pixel((area.x1 + area.x2) / 2, (area.y1 + area.y2) / 2) & 0xFFFFFF, 0xFFB347u) << "orange";
    EXPECT_TRUE(png("top-bar-recording-card-full"));

    // Measures with the font the label really uses, because "FAIL" and "GAPS" are not brought
    // about here and so cannot be checked by drawing them.
    const auto& data = BaseWidget(name).getExistingData<Compose::LabelData>("LabelData");
    const Compose::FreeTypeFont* font = Compose::loadedFont(data.font.get());
    ASSERT_NE(font, nullptr);
    for (const char* word : {"REC", "FULL", "FAIL", "GAPS"}) {
        EXPECT_LE(font->getStringWidth(word), lv_obj_get_width(name)) << word;
    }

    // Makes room on the disk again, so the next recording can start and clear the message.
    std::filesystem::remove(disk / "filler");
    recorder.toggleGlobalRecording();
    tick(2);
    EXPECT_EQ(audioName(), "REC");
    // Stops the second recording, so none is running when the fixture is torn down.
    recorder.toggleGlobalRecording();
}

TEST_F(TopBarTest, TheScreenLineCountsFromTheStartAndRedrawsOnceASecond) {
    std::chrono::nanoseconds now = 5s;
    // The source refers to now, so assigning to that variable moves the clock for the next tick.
    Ui::Detail::setElapsedTimeSource([&now] { return now; });
    tick();
    lv_obj_t* time = findAll({"tilebar", "line", "value"}).at(1);
    EXPECT_EQ(textOf(time), "00:00:05");
    lv_area_t area;
    lv_obj_get_coords(time, &area);

    // Counts the redrawn areas that touch the time label, wherever else they reach.
    const auto timeFlushes = [&] {
        int count = 0;
        for (const lv_area_t& flushed : this->flushed()) {
            count += overlaps(flushed, area) ? 1 : 0;
        }
        return count;
    };
    tick(2);
    // Forgets what the settling ticks drew, so the count covers the following steps alone.
    clearFlushed();
    // 30 steps of 16 ms add 480 ms, which takes the clock from 5 s to 5.48 s and leaves the text
    // at 00:00:05.
    for (int i = 0; i < 30; ++i) {
        now += 16ms;
        tick();
    }
    EXPECT_EQ(timeFlushes(), 0) << "the same second draws nothing";
    now = 59min + 59s;
    tick();
    EXPECT_EQ(textOf(time), "00:59:59");
    EXPECT_GE(timeFlushes(), 1);
    now = 1h;
    tick();
    EXPECT_EQ(textOf(time), "01:00:00");
    // The hours grow to a third digit; they neither wrap nor turn into days.
    now = 100h;
    tick();
    EXPECT_EQ(textOf(time), "100:00:00");
}

TEST_F(TopBarTest, TheRecordingDotIsADiscInTheMiddleInTheFallbackColours) {
    // An empty style names no colours, so both come from the fallbacks.
    const Ui::Detail::RecordingDotColors fallback = Ui::Detail::recordingDotColors(Compose::Style{});
    EXPECT_EQ(fallback.active, (Compose::Color{255, 70, 0, 1.0f}));
    EXPECT_EQ(fallback.inactive, (Compose::Color{51, 51, 51, 1.0f}));

    struct Row {
        Compose::Color color;
        uint32_t rgb;
    };
    const Row rows[] = {{fallback.active, 0xFF4600}, {fallback.inactive, 0x333333}};
    int x = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rgb);
        Compose::Fixed holder(lv_display_get_layer_top(disp));
        holder.setModifier(Compose::Position{x, 100});
        holder.setModifier(Compose::Width{20});
        holder.setModifier(Compose::Height{12});
        // Its own black ground, so the page behind does not show through around the dot.
        lv_obj_set_style_bg_color(holder.get(), lv_color_hex(0x000000), 0);
        lv_obj_set_style_bg_opa(holder.get(), LV_OPA_COVER, 0);
        Compose::CustomDrawingElement dot(holder);
        dot.setModifier(Compose::Width{20});
        dot.setModifier(Compose::Height{12});
        // The colour is copied into the draw call, which runs later, when the screen is drawn.
        dot.setDrawCall([color = row.color](Compose::DrawContext& context, int w, int h) {
            Ui::Detail::drawRecordingDot(context, w, h, color);
        });
        tick(2);
        // Radius 5 around the point (10, 6) of the element: pixel centres within 4 of it take the
        // colour, from 5.5 on the background shows; the edge between is smoothed.
        for (int py = 0; py < 12; ++py) {
            for (int px = 0; px < 20; ++px) {
                // Measured from the pixel's centre, hence the 0.5. In row 6, pixel 13 is about 3.5
                // away and must have the colour, pixel 14 is about 4.5 away and is skipped, and
                // pixel 15 is about 5.52 away and must be background.
                const double distance = std::hypot(px + 0.5 - 10.0, py + 0.5 - 6.0);
                if (distance > 4.0 && distance < 5.5) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << px << "," << py);
                EXPECT_EQ(pixel(x + px, 100 + py), distance <= 4.0 ? row.rgb : 0x000000u);
            }
        }
        // The holders are 20 wide, so a step of 40 keeps the second dot clear of the first, and
        // both appear in the picture.
        x += 40;
    }
    EXPECT_TRUE(png("recording-dots"));
}

TEST_F(TopBarTest, ADotUnderTwoPixelsDrawsNothing) {
    Compose::Fixed holder(lv_display_get_layer_top(disp));
    holder.setModifier(Compose::Position{100, 100});
    // Only the width is below two; the height is the one that gives a full dot in the test above.
    holder.setModifier(Compose::Width{1});
    holder.setModifier(Compose::Height{12});
    Compose::CustomDrawingElement dot(holder);
    dot.setModifier(Compose::Width{1});
    dot.setModifier(Compose::Height{12});
    dot.setDrawCall([](Compose::DrawContext& context, int w, int h) {
        Ui::Detail::drawRecordingDot(context, w, h, Compose::Color{255, 255, 255, 1.0f});
    });
    tick(2);
    for (int y = 100; y < 112; ++y) {
        // The dot would be white, so any trace of it shows. No ground is painted here, so what
        // lies beneath must itself be black.
        EXPECT_EQ(pixel(100, y), 0x000000u) << y;
    }
}

TEST_F(TopBarTest, TheMirrorButtonTogglesAndSelectAllStaysInactive) {
    EXPECT_THAT(buttonRow(), ElementsAre("mirror", "select-all", "select-color", "color-picker-host"));
    EXPECT_THAT(classesOf(find({"tilebar", "mirror"})), ElementsAre("button", "mirror", "inactive"));
    EXPECT_THAT(textsBelow(find({"tilebar", "select-color"})), ElementsAre("Select Color", "Group"));
    Ui::StepController& steps = controller().getStepController();
    tap(find({"tilebar", "mirror"}));
    EXPECT_TRUE(steps.getMirror());
    EXPECT_THAT(classesOf(find({"tilebar", "mirror"})), ElementsAre("button", "mirror", "active"));
    tap(find({"tilebar", "mirror"}));
    EXPECT_FALSE(steps.getMirror());
    EXPECT_THAT(classesOf(find({"tilebar", "mirror"})), ElementsAre("button", "mirror", "inactive"));

    // Marking gives tiles 2 and 30 a source; tile 3 stays without one and must be passed over.
    TileMark{core()}.set(2);
    TileMark{core()}.set(30);
    tap(find({"tilebar", "select-all"}));
    EXPECT_TRUE(isSelected(2));
    EXPECT_TRUE(isSelected(30));
    EXPECT_FALSE(isSelected(3)) << "no source";
    // The button acts once per tap and has no state to show, so it stays inactive even with tiles
    // selected.
    EXPECT_THAT(classesOf(find({"tilebar", "select-all"})), ElementsAre("button", "select-all", "inactive"));
}

TEST_F(TopBarTest, TheColourPickerSelectsOneColourGroupOrNothing) {
    // Each tile tests one condition: the first has both the colour and a source, the second lacks
    // the source, the third has a source but another colour.
    const unsigned magentaWithSource = 1, magentaWithout = 2, blueWithSource = 3;
    TileMark{core()}.set(magentaWithSource);
    TileMark{core()}.set(blueWithSource);
    core().setParameter(Core::Address(magentaWithSource), Core::TileParameterId::Color,
                        Core::ParameterValue(Core::Color(7)));
    core().setParameter(Core::Address(magentaWithout), Core::TileParameterId::Color,
                        Core::ParameterValue(Core::Color(7)));
    core().setParameter(Core::Address(blueWithSource), Core::TileParameterId::Color,
                        Core::ParameterValue(Core::Color(4)));
    tick();

    tap(find({"tilebar", "select-color"}));
    std::vector<std::string> swatches;
    for (lv_obj_t* swatch : findAll({"color-picker", "swatch"})) {
        // The second class carries the colour; at() throws for a swatch without one.
        swatches.push_back(classesOf(swatch).at(1));
    }
    EXPECT_THAT(swatches,
                ElementsAre("background-color-magenta", "background-color-blue", "background-color-lightblue",
                            "background-color-green", "background-color-yellow", "background-color-orange"));
    lv_area_t picker, button;
    lv_obj_get_coords(find({"color-picker"}), &picker);
    lv_obj_get_coords(find({"tilebar", "select-color"}), &button);
    // y2 is the picker's last row, so the free space begins at y2 + 1: with y2 at 700 the button
    // starts at 709.
    EXPECT_EQ(picker.y2 + 1 + 8, button.y1) << "8 px above the button";
    EXPECT_TRUE(png("color-picker"));

    // A touch beside the picker closes it and reaches nothing beneath.
    finger(2).tap(200, 300);
    tick(2);
    EXPECT_EQ(find({"color-picker"}), nullptr);
    for (unsigned tile : {magentaWithSource, magentaWithout, blueWithSource}) {
        EXPECT_FALSE(isSelected(tile)) << tile;
    }

    tap(find({"tilebar", "select-color"}));
    tap(find({"color-picker", "background-color-magenta"}));
    EXPECT_EQ(find({"color-picker"}), nullptr);
    EXPECT_TRUE(isSelected(magentaWithSource));
    EXPECT_FALSE(isSelected(magentaWithout));
    EXPECT_FALSE(isSelected(blueWithSource));
}

TEST_F(TopBarTest, DroppingTilesOnDeleteTileResetsExactlyThem) {
    const TileMark mark{core()};
    // Tile 4 is marked but not selected below, so it shows that the drop spares the tiles that
    // were not dragged.
    for (unsigned tile : {3u, 4u, 5u}) {
        mark.set(tile);
    }
    // Dragging a selected tile drags every selected tile.
    core().setParameter(Core::Address(3), Core::TileParameterId::Selected, Core::ParameterValue(1UL));
    // The values are places in the selection order. The UL suffix matters, since the parameter is
    // held as an unsigned long.
    core().setParameter(Core::Address(5), Core::TileParameterId::Selected, Core::ParameterValue(2UL));
    tick();
    LvTest::Finger& f = startDrag(3);
    ASSERT_TRUE(Compose::DragDropContext::get().isDragging());
    EXPECT_THAT(buttonRow(), ElementsAre("delete-tile"));
    lv_obj_t* target = find({"tilebar", "delete-tile"});
    EXPECT_THAT(textsBelow(target), ElementsAre("Delete Tile"));
    moveTo(f, target);
    // Checked while the finger is still down, because the release is what performs the drop.
    EXPECT_TRUE(Compose::DragDropContext::get().isCurrentTarget(target));
    EXPECT_TRUE(png("tile-drag"));
    f.release();
    tick(3);
    EXPECT_FALSE(mark.isSet(3));
    EXPECT_TRUE(mark.isSet(4));
    EXPECT_FALSE(mark.isSet(5));
    // The mark only tells that the mute is gone; this shows that the source went back to its
    // initial value too.
    EXPECT_EQ(core().getParameter(Core::Address(3), Core::TileParameterId::Sample),
              Core::ParameterValue(Core::SampleSource()));
    EXPECT_THAT(buttonRow(), ElementsAre("mirror", "select-all", "select-color", "color-picker-host"));

    // Released where nothing takes tiles, a tile drag resets nothing.
    LvTest::Finger& g = startDrag(4);
    EXPECT_THAT(buttonRow(), ElementsAre("delete-tile"));
    moveTo(g, find({"navigation", "Left_Center"}));
    g.release();
    tick(3);
    EXPECT_TRUE(mark.isSet(4));
    EXPECT_THAT(buttonRow(), ElementsAre("mirror", "select-all", "select-color", "color-picker-host"));
}

TEST_F(TopBarTest, OtherDragsKeepTheNormalButtons) {
    const auto groups = findAll({"navigation", "page-group"});
    size_t group = 0;
    for (const char* type : {"beat", "lib/beat", "recording"}) {
        SCOPED_TRACE(type);
        // Each type gets an object of its own, because makeSource leaves the object a drag source
        // of the earlier type.
        lv_obj_t* source = groups.at(group++);
        makeSource(source, type, 1);
        LvTest::Finger& f = startDrag(source);
        // Makes sure the drag has begun; otherwise the normal buttons would be there anyway and
        // prove nothing.
        ASSERT_EQ(Compose::DragDropContext::get().getDraggedType(), type);
        EXPECT_THAT(buttonRow(), ElementsAre("mirror", "select-all", "select-color", "color-picker-host"));
        f.release();
        tick(2);
    }
}

TEST_F(TopBarTest, ADropPayloadResetsOnlyTheTilesItNames) {
    using nlohmann::json;
    struct Row {
        json payload;
        std::vector<unsigned> reset;
    };
    // Tiles run from 0 to 35, so 35 is the last valid one and 36 is past the end. Values that a
    // careless conversion would turn into tiles must reset nothing: 3.5 could become 3, true could
    // become 1, and the 2 inside an object is no tile list. The largest 64-bit number must not
    // wrap to a small one. Parsed whole numbers are stored as unsigned and those from json::array
    // as signed, and both have to work.
    const std::vector<Row> rows = {
        {json::parse("[3, 5]"), {3, 5}},
        {json::array({3, 5}), {3, 5}},  // signed whole numbers, as a drag source makes them
        {json(4), {4}},
        {json::parse("[35]"), {35}},
        {json(nullptr), {}},
        {json::parse("[null]"), {}},
        {json::parse("[\"x\"]"), {}},
        {json::parse("[36]"), {}},
        {json::parse("[-1, 3.5, true]"), {}},
        {json::parse("{\"a\": 2}"), {}},
        {json::parse("[18446744073709551615]"), {}},
    };
    const TileMark mark{core()};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.payload.dump());
        // All tiles are marked again for each row, since the row before may have reset some.
        for (unsigned tile = 0; tile < 36; ++tile) {
            mark.set(tile);
        }
        // Called directly, without a drag, so payloads that no tile drag would produce can be
        // tried as well.
        Ui::Detail::deleteDroppedTiles(graph.get(), row.payload);
        for (unsigned tile = 0; tile < 36; ++tile) {
            const bool named = std::find(row.reset.begin(), row.reset.end(), tile) != row.reset.end();
            // Compares every tile, so a reset too many fails just as one too few does.
            EXPECT_EQ(mark.isSet(tile), !named) << tile;
        }
    }
}
