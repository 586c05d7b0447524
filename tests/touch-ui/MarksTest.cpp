/*
 * Checks the small display widgets by what they leave behind: object trees, styles, and pixels of
 * the frame or of a canvas. Icons are compared pixel by pixel with a reference drawn beside them,
 * and press feedback is read from the background style while fingers go down, move and lift. The
 * flash of a sample is plain arithmetic on time points handed in, so its tests need neither a
 * screen nor a real clock. Cases that share a place on the page delete their box before the next
 * one is built.
 */
#include "KitFixture.h"
#include "support/LogCapture.h"

#include <compose/draw/SVGDocument.h>
#include <compose/widgets/Label.h>
#include <ui/touch-ui/widgets/Icons.h>
#include <ui/touch-ui/widgets/Indicator.h>
#include <ui/touch-ui/widgets/PressFeedback.h>
#include <ui/touch-ui/widgets/SampleFlash.h>
#include <ui/touch-ui/widgets/SectionTitle.h>

#include <gmock/gmock.h>

using namespace Compose;
using TestSupport::KitTest;
using TestSupport::Rgba;

namespace {

std::string dump(lv_obj_t* object) {
    return LvTest::dumpTree(object);
}

}  // namespace

class MarksTest : public KitTest {};

TEST_F(MarksTest, IndicatorsNameTheirColourAndFillClasses) {
    Fixed p = page();
    struct Case {
        Ui::Color color;
        bool on;
        const char* expected;
    };
    // Border and core colours are those of the classes' sheets: @red #FF2A2A, @off #000000.
    const Case cases[] = {
        {Ui::Color::Red, true,
         "lv_obj [10,10 20x20] flags=SCROLLABLE|EVENT_BUBBLE border=2#FF2A2A/255 text=#000000\n"
         "  lv_obj [15,15 10x10] flags=SCROLLABLE|EVENT_BUBBLE bg=#FF2A2A/255 text=#000000\n"},
        {Ui::Color::Red, false,
         "lv_obj [10,10 20x20] flags=SCROLLABLE|EVENT_BUBBLE border=2#FF2A2A/255 text=#000000\n"
         "  lv_obj [15,15 10x10] flags=SCROLLABLE|EVENT_BUBBLE text=#000000\n"},
        {Ui::Color::Off, true,
         "lv_obj [10,10 20x20] flags=SCROLLABLE|EVENT_BUBBLE border=2#000000/255 text=#000000\n"
         "  lv_obj [15,15 10x10] flags=SCROLLABLE|EVENT_BUBBLE bg=#000000/255 text=#000000\n"},
        {Ui::Color(12), true,
         "lv_obj [10,10 20x20] flags=SCROLLABLE|EVENT_BUBBLE border=2#000000/255 text=#000000\n"
         "  lv_obj [15,15 10x10] flags=SCROLLABLE|EVENT_BUBBLE bg=#000000/255 text=#000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Ui::colorName(c.color) + (c.on ? " on" : " off"));
        // Every case sits at the same place, because the expected dumps contain absolute
        // coordinates: a 20 pixel ring at 10 and a 10 pixel core 5 pixels further in.
        Row holder = flexAt<Row>(p, 10, 10, 100, 40);
        Ui::Indicator(holder, c.color, c.on);
        tick(2);
        ASSERT_EQ(lv_obj_get_child_count(holder.get()), 1u);
        EXPECT_EQ(dump(lv_obj_get_child(holder.get(), 0)), c.expected);
        lv_obj_delete(lv_obj_get_parent(holder.get()));
    }
    // Two indicators in one row must both survive: the second call appends a child of its own and
    // does not replace the first one's.
    Row twice = flexAt<Row>(p, 10, 10, 100, 40);
    Ui::Indicator(twice, Ui::Color::Blue, true);
    Ui::Indicator(twice, Ui::Color::Blue, false);
    tick(2);
    ASSERT_EQ(lv_obj_get_child_count(twice.get()), 2u);
    EXPECT_EQ(lv_obj_get_child_count(lv_obj_get_child(twice.get(), 0)), 1u);
    EXPECT_EQ(lv_obj_get_child_count(lv_obj_get_child(twice.get(), 1)), 1u);
}

TEST_F(MarksTest, IndicatorsInTenColoursOnAndOff) {
    Fixed p = page();
    Column column = flexAt<Column>(p, 0, 0, 400, 100);
    for (bool on : {true, false}) {
        Row row(column);
        row.setModifier(Height{40});
        for (uint32_t color = 0; color < Ui::c_numColors; ++color) {
            Row cell(row);
            cell.setModifier(Width{32});
            Ui::Indicator(cell, Ui::Color(color), on);
        }
    }
    tick(2);
    ASSERT_TRUE(writePng("indicator.png"));
    // First row (on), second cell (white), then the indicator in it. The pixel tested is halfway
    // down its left edge, within the 2 pixel border.
    const lv_area_t white =
        coords(Widget(lv_obj_get_child(lv_obj_get_child(lv_obj_get_child(column.get(), 0), 1), 0)));
    EXPECT_EQ(pixel(white.x1, (white.y1 + white.y2) / 2), (Rgba{0xFF, 0xFF, 0xFF, 255}))
        << "the white one's border";
}

TEST_F(MarksTest, SectionTitlesHoldLineLabelLineForGood) {
    Fixed p = page();
    for (const char* text : {"Envelope", ""}) {
        SCOPED_TRACE(text);
        Column column = flexAt<Column>(p, 0, 0, 600, 60);
        Ui::SectionTitle(column, text);
        tick(2);
        lv_obj_t* heading = lv_obj_get_child(column.get(), 0);
        ASSERT_EQ(lv_obj_get_child_count(heading), 3u);
        const std::string tree = dump(heading);
        lv_obj_t* label = lv_obj_get_child(heading, 1);
        EXPECT_EQ(Widget(label).getData<LabelData>("LabelData")->text.get().value, text);
        EXPECT_THAT(tree, testing::HasSubstr("bg=#5A5A5A/255")) << tree;
        lv_obj_t* left = lv_obj_get_child(heading, 0);
        lv_obj_t* right = lv_obj_get_child(heading, 2);
        EXPECT_EQ(lv_obj_get_height(left), 2);
        // An odd number of free pixels cannot be halved, so a difference of one is allowed.
        EXPECT_NEAR(lv_obj_get_width(left), lv_obj_get_width(right), 1) << "the lines share the free width";
        // Only the titled case is written out, or the empty one would overwrite its picture.
        if (*text) {
            ASSERT_TRUE(writePng("section-title.png"));
        }
        // Nothing it read can change: a later pass keeps the same children.
        tick(2);
        EXPECT_EQ(lv_obj_get_child(heading, 1), label);
        lv_obj_delete(lv_obj_get_parent(column.get()));
    }
}

TEST_F(MarksTest, LiveSourceIconsFitCentredAndKeepTheirAspect) {
    Fixed p = page();
    const Color white{255, 255, 255, 1.0f};
    // Draws the reference: the same document at a place and size worked out by hand, without the
    // fitting under test. `name` is kept as a pointer, so it has to be a literal.
    auto direct = [white](const char* name, Point at, int w, int h) {
        return [=](DrawContext& context, int, int) {
            const SVGDocument* document = SVGDocumentCache::documentFor(SVGPath{Ui::findResource(name)});
            ASSERT_NE(document, nullptr);
            renderDocumentToContext(context, *document, at, w, h, white);
        };
    };
    struct Case {
        Ui::LiveSourceIcon icon;
        int w, h;
        const char* file;
        Point at;
        int sw, sh;
    };
    // Each icon gets the largest size that keeps its aspect, and half of the spare room before it.
    // Guitar: 50 x 50 in 100 x 50, offset (100 - 50) / 2 = 25. Line-in: 50 x 25 in 50 x 50, offset
    // 25 / 2 = 12, rounded down. Microphone: 30 x 30 in 30 x 60, offset 15.
    const Case cases[] = {
        {Ui::LiveSourceIcon::Guitar, 100, 50, "icons/guitar.svg", {25, 0}, 50, 50},
        {Ui::LiveSourceIcon::LineIn, 50, 50, "icons/line-in.svg", {0, 12}, 50, 25},
        {Ui::LiveSourceIcon::Microphone, 30, 60, "icons/microphone.svg", {0, 15}, 30, 30},
    };
    int y = 0;
    // The canvases are kept because their pixels can be compared only after the ticks below have
    // let them paint.
    std::vector<std::pair<CustomDrawingElement, CustomDrawingElement>> pairs;
    for (const auto& c : cases) {
        pairs.emplace_back(canvasAt(p, 0, y, c.w, c.h,
                                    [c, white](DrawContext& context, int w, int h) {
                                        Ui::drawLiveSourceIcon(context, c.icon, w, h, white);
                                    }),
                           canvasAt(p, 200, y, c.w, c.h, direct(c.file, c.at, c.sw, c.sh)));
        y += c.h + 10;
    }
    tick(2);
    ASSERT_TRUE(writePng("live-source-icons.png"));
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        int litPixels = 0;
        for (int py = 0; py < cases[i].h; ++py) {
            for (int px = 0; px < cases[i].w; ++px) {
                const Rgba got = canvasPixel(pairs[i].first, px, py);
                ASSERT_EQ(got, canvasPixel(pairs[i].second, px, py)) << px << ", " << py;
                // Two blank canvases would match as well, so the painted pixels are counted and
                // required below.
                litPixels += got.a > 0;
            }
        }
        EXPECT_GT(litPixels, 100);
    }
    // The value 0 resolves nothing, so it draws nothing even without any resource folder.
    Ui::setResourceSearchPath({});
    CustomDrawingElement none = canvasAt(p, 400, 0, 40, 40, [](DrawContext& context, int w, int h) {
        Ui::drawLiveSourceIcon(context, Ui::LiveSourceIcon(0), w, h, Color{255, 255, 255, 1.0f});
        context.fillRect(Color{0, 255, 0, 1.0f}, Rect{0, 0, 1, 1});
    });
    tick(2);
    EXPECT_EQ(canvasPixel(none, 0, 0), (Rgba{0, 255, 0, 255})) << "the draw went on";
    EXPECT_EQ(canvasPixel(none, 20, 20).a, 0);
}

TEST_F(MarksTest, IconWidgetsStretchOverTheElementInTheirTint) {
    Fixed p = page();
    const Style plain = styleOf(".t:\n  .icon: {}\n");
    // The last two digits are the alpha: hex 80 is 128 of 255, the strength expected below. The
    // plain sheet names no colour, and its icon is expected in black.
    const Style half = styleOf(".h:\n  .icon:\n    primary-color: \"#FF000080\"\n");
    auto iconIn = [&](const Style& style, int x, int w, int h, void (*make)(Widget&)) {
        Row holder = flexAt<Row>(p, x, 0, w, h);
        holder.setStyle(style);
        make(holder);
        lv_obj_t* icon = lv_obj_get_child(holder.get(), 0);
        // Overrides the size from the sheet, so the 2:1 element shows whether the icon is
        // stretched rather than fitted.
        lv_obj_set_size(icon, w, h);
        return CustomDrawingElement(icon);
    };
    CustomDrawingElement black = iconIn(plain, 0, 40, 20, Ui::TrashIcon);
    CustomDrawingElement tinted = iconIn(half, 100, 40, 20, Ui::TrashIcon);
    CustomDrawingElement reference = canvasAt(p, 200, 0, 40, 20, [](DrawContext& context, int w, int h) {
        context.drawSVG(SVGPath{Ui::findResource("icons/trash.svg")}, Rect{0, 0, w, h}, Color{0, 0, 0, 1.0f});
    });
    tick(2);
    int opaque = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            const Rgba got = canvasPixel(black, x, y);
            ASSERT_EQ(got, canvasPixel(reference, x, y)) << "stretched to 40 x 20 at " << x << ", " << y;
            // Only fully covered pixels are compared with the tint. At the outline the coverage
            // lowers the alpha too, and 128 would not hold there.
            if (got.a == 255) {
                ++opaque;
                EXPECT_EQ(got, (Rgba{0, 0, 0, 255}));
                const Rgba half = canvasPixel(tinted, x, y);
                EXPECT_EQ(half.r, 255);
                EXPECT_NEAR(half.a, 128, 1) << "half strength";
            }
        }
    }
    EXPECT_GT(opaque, 50);
    EXPECT_EQ(lv_obj_get_style_bg_opa(black.get(), 0), LV_OPA_TRANSP);
}

TEST_F(MarksTest, TheShippedIconsAtTheirSheetSize) {
    Fixed p = page();
    Row row = flexAt<Row>(p, 0, 0, 300, 60);
    Ui::TrashIcon(row);
    Ui::SettingsIcon(row);
    Row sources = flexAt<Row>(p, 0, 70, 300, 60);
    for (auto icon :
         {Ui::LiveSourceIcon::Guitar, Ui::LiveSourceIcon::Microphone, Ui::LiveSourceIcon::LineIn}) {
        CustomDrawingElement element(sources);
        element.setModifier(Width{60});
        element.setModifier(Height{40});
        element.setDrawCall([icon](DrawContext& context, int w, int h) {
            Ui::drawLiveSourceIcon(context, icon, w, h, Color{255, 212, 0, 1.0f});
        });
    }
    tick(2);
    ASSERT_TRUE(writePng("icons.png"));
    const lv_obj_t* trash = lv_obj_get_child(row.get(), 0);
    // No size is set in this test, so the 32 pixels come from the sheet.
    EXPECT_EQ(lv_obj_get_width(trash), 32);
    EXPECT_EQ(lv_obj_get_height(trash), 32);
}

// Supplies a touchable row with a blue background of its own, so a test can tell the feedback's
// background from the one it hides.
class PressFeedbackTest : public KitTest {
protected:
    // A clickable blue row of 200 x 60 at (x, 20) whose parent has the style.
    Row field(const Style& style, int x = 20) {
        Fixed holder = box(page(), x, 20, 200, 60);
        // The style goes on the parent, from where the row's feedback has to find the `pressed`
        // class.
        holder.setStyle(style);
        Row row(holder);
        row.setModifier(Width{200});
        row.setModifier(Height{60});
        // LVGL passes presses only to clickable objects; without the flag the finger would miss
        // the row.
        lv_obj_add_flag(row.get(), LV_OBJ_FLAG_CLICKABLE);
        row.setModifier(BackgroundColor{Color{0, 0, 255, 1.0f}});
        return row;
    }
    // Reads the style rather than the frame. Opacity is returned on its own, and the colour's
    // alpha is a fixed 255, so expected colours must use 255 as well.
    static std::pair<Rgba, int> background(const Widget& widget) {
        const lv_color_t c = lv_obj_get_style_bg_color(widget.get(), 0);
        return {{c.red, c.green, c.blue, 255}, lv_obj_get_style_bg_opa(widget.get(), 0)};
    }
};

TEST_F(PressFeedbackTest, PressedColourOpacityAndEveryWayOfLetGo) {
    // A sheet made in code: no colour text gives an opacity of exactly 0.5.
    StyleSheet sheet(".p");
    sheet.addNested("pressed").properties.get<BackgroundColor>() =
        BackgroundColor{Color{0x10, 0x20, 0x30, 0.5f}};
    Style half;
    // The scope stores a bare pointer, so the sheet has to outlive the style and is declared
    // before it.
    half.lookupScope.push_back(&sheet);
    const Style none = styleOf(".n:\n  .other: {}\n");
    struct Case {
        const char* name;
        const Style* style;
        int x;
        Rgba color;
        int opacity;
    };
    // Without the class the pressed colour is a full-strength dark grey. With it, 0.5 of 255 is
    // 127.5, cut to 127.
    const Case cases[] = {{"no pressed class", &none, 20, {0x33, 0x33, 0x33, 255}, 255},
                          {"pressed at 0.5", &half, 400, {0x10, 0x20, 0x30, 255}, 127}};
    std::vector<Row> rows;
    for (const auto& c : cases) {
        rows.push_back(field(*c.style, c.x));
        Ui::PressFeedback(rows.back());
        EXPECT_EQ(background(rows.back()).second, 0)
            << "transparent at once, over the widget's own background";
    }
    tick();
    auto& a = finger(1);
    auto& b = finger(2);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        a.press(c.x + 30, 50);
        tick();
        EXPECT_EQ(background(rows[i]), std::make_pair(c.color, c.opacity));
        // A second finger on the same row changes nothing. The first row then loses this finger
        // and the second row the earlier one, so both orders of lifting are covered.
        b.press(c.x + 100, 50);
        tick();
        EXPECT_EQ(background(rows[i]), std::make_pair(c.color, c.opacity));
        (i == 0 ? b : a).release();
        tick();
        EXPECT_EQ(background(rows[i]).second, 0) << "lifting either finger ends it";
        a.release();
        b.release();
        tick();
    }
}

TEST_F(PressFeedbackTest, PressLostAndInputResetClearIt) {
    Row row = field(styleOf(".n: {}\n"));
    // With this flag LVGL keeps a press on its object even when the finger slides off. It has to
    // go for the move below to count as a lost press.
    lv_obj_remove_flag(row.get(), LV_OBJ_FLAG_PRESS_LOCK);
    Ui::PressFeedback(row);
    Ui::PressFeedback(row);  // twice is once: the same flag, one touch handling
    tick();
    auto& a = finger(1);
    a.press(50, 50);
    tick();
    ASSERT_EQ(background(row).second, 255);
    a.move(600, 300);  // off the object, which does not hold its press here
    tick();
    EXPECT_EQ(background(row).second, 0) << "press lost";
    a.release();
    tick();
    a.press(60, 50);
    tick();
    ASSERT_EQ(background(row).second, 255);
    // Ends the press from the side of the input device, with the finger neither lifted nor moved
    // away.
    lv_indev_reset(a.indev(), row.get());
    tick();
    EXPECT_EQ(background(row).second, 0) << "input device reset";
}

TEST_F(PressFeedbackTest, ExistingTouchHandlingKeepsItDark) {
    Row row = field(styleOf(".n: {}\n"));
    int begins = 0;
    // Installed before the feedback, which has to leave it in place: the one begin counted below
    // shows that the touch still arrives here, and the background stays transparent.
    row.touch << [&](Touch* touch) { touch->begin << [&](unsigned, Position, unsigned long) { ++begins; }; };
    Ui::PressFeedback(row);
    tick();
    auto& a = finger(1);
    a.press(50, 50);
    tick();
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(background(row).second, 0);
}

// Cleared or deleted with fingers down: the touch handling's end reports and a paint they would
// schedule find no flag (the sanitizer build checks that nothing reads the destroyed one).
TEST_F(PressFeedbackTest, RecomposedOrDeletedWithAFingerDown) {
    Reactive::Var<int> generation{0};
    Fixed holder = box(page(), 20, 20, 200, 60);
    holder.setStyle(styleOf(".n: {}\n"));
    Row row(holder);
    row.setModifier(Width{200});
    row.setModifier(Height{60});
    // Kept as a raw pointer because the row object outlives its recomposition; only its contents
    // and touch handling are renewed.
    lv_obj_t* object = row.get();
    int builds = 0;
    row << [&](Row& self) {
        // The value is not used. Reading it ties the composition to the variable, so that setting
        // it later runs this function again.
        generation.get();
        ++builds;
        lv_obj_add_flag(self.get(), LV_OBJ_FLAG_CLICKABLE);
        Ui::PressFeedback(self);
    };
    tick();
    auto& a = finger(1);
    auto& b = finger(2);
    a.press(50, 50);
    b.press(150, 50);
    tick();
    ASSERT_EQ(background(Widget(object)).second, 255);
    {
        Reactive::Deferrer scope;
        generation.set(1);
    }
    tick();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(background(Widget(object)).second, 0) << "a fresh, released flag";
    a.move(55, 50);
    tick();
    EXPECT_EQ(background(Widget(object)).second, 0) << "a held finger is no new press";
    a.release();
    b.release();
    tick();
    a.press(50, 50);
    tick();
    EXPECT_EQ(background(Widget(object)).second, 255) << "the new touch handling works";
    // Deleted while finger 1 is still down; the ticks and the release that follow have to cope
    // with an object that is gone.
    lv_obj_delete(holder.get());
    tick();
    a.release();
    tick();
}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// There is no field for playing: it follows from the position, where 10 lies before the end frame
// of 1000 and 1000 has reached it. At 100 ms the sample is short enough to flash instead of sweep.
Ui::WaveformState shortSample(bool triggered, bool playing) {
    return {.playedLengthMs = 100,
            .playbackPosition = playing ? 10 : 1000,
            .loadedFrames = 1000,
            .endFrame = 1000,
            .width = 50,
            .triggered = triggered};
}

}  // namespace

TEST(SampleFlashTest, ATriggerHoldsThenFades) {
    const Clock::time_point t{std::chrono::seconds(1000)};
    Ui::SampleFlash flash;
    EXPECT_EQ(flash.level(false, false, t), 0.0f) << "a fresh flash is dark";
    EXPECT_EQ(flash.level(true, false, t), 1.0f);
    // Full level for 200 ms, then a straight fade over 250 ms: at 325 ms 1 - 125/250 = 0.5, and at
    // 450 ms it reaches 0 and stays there. Time is cut to whole milliseconds, so 200.9 ms still
    // counts as 200.
    const std::pair<Clock::duration, float> rows[] = {
        {milliseconds(100), 1.0f},
        {milliseconds(200), 1.0f},
        {microseconds(200900), 1.0f},  // fractions of a millisecond do not count
        {milliseconds(201), 1.0f - 1.0f / 250.0f},
        {milliseconds(325), 0.5f},
        {milliseconds(450), 0.0f},
        {milliseconds(5000), 0.0f},
    };
    for (const auto& [after, level] : rows) {
        EXPECT_FLOAT_EQ(flash.level(false, false, t + after), level)
            << std::chrono::duration_cast<microseconds>(after).count() << " us";
    }
    EXPECT_EQ(flash.level(true, false, t + milliseconds(6000)), 1.0f) << "a new trigger lights it again";
    EXPECT_EQ(flash.level(false, false, t + milliseconds(6200)), 1.0f);
}

TEST(SampleFlashTest, PlayingHoldsTheFlashUntilItStops) {
    const Clock::time_point t{std::chrono::seconds(1000)};
    Ui::SampleFlash flash;
    // No call here is triggered; playing alone lights the flash and keeps it at full level well
    // past the 450 ms a single trigger would last.
    for (int ms = 0; ms <= 1000; ms += 40) {
        EXPECT_EQ(Ui::flashOrSweep(flash, shortSample(false, true), t + milliseconds(ms)).level, 1.0f) << ms;
    }
    EXPECT_EQ(Ui::flashOrSweep(flash, shortSample(false, true), t + milliseconds(1000)),
              (Ui::WaveformPlayback{0, 1.0f}));
    // The fade runs from the last call that saw it playing, at 1000 ms, without another 200 ms
    // hold: 125 ms later it is at 1 - 125/250 = 0.5, and after 250 ms at 0.
    EXPECT_FLOAT_EQ(Ui::flashOrSweep(flash, shortSample(false, false), t + milliseconds(1125)).level, 0.5f);
    EXPECT_EQ(Ui::flashOrSweep(flash, shortSample(false, false), t + milliseconds(1250)).level, 0.0f);
}

TEST(SampleFlashTest, LongSamplesSweepWithinTheThumbnail) {
    const Clock::time_point t{std::chrono::seconds(1000)};
    struct Case {
        const char* name;
        Ui::WaveformState state;
        Ui::WaveformPlayback expected;
    };
    // The position is playback * width / loaded frames, at most the width: 500 * 50 / 1000 = 25,
    // while 3000 * 50 / 1000 = 150 is held at 50. The length decides the mode, with sweeping from
    // 500 ms on.
    const Case cases[] = {
        {"499 ms flashes", {499, 10, 1000, 1000, 50, true}, {0, 1.0f}},
        {"500 ms sweeps", {500, 500, 1000, 1000, 50, false}, {25, 1.0f}},
        {"nothing loaded: divisor 1", {500, 0, 0, 1000, 50, false}, {0, 1.0f}},
        {"ahead of the loaded frames", {800, 3000, 1000, 4000, 50, false}, {50, 1.0f}},
        {"short and unloaded never plays", {100, 0, 0, 1000, 50, false}, {0, 0.0f}},
    };
    for (const auto& c : cases) {
        // A new flash for every case, since one lit by the first case would change the level of
        // the later ones.
        Ui::SampleFlash flash;
        EXPECT_EQ(Ui::flashOrSweep(flash, c.state, t), c.expected) << c.name;
    }
    Ui::SampleFlash untouched;
    // Triggered on purpose: at 600 ms the sample sweeps, and even a trigger must not start the
    // flash.
    Ui::flashOrSweep(untouched, {600, 10, 1000, 1000, 50, true}, t);
    EXPECT_FALSE(untouched.active) << "the sweep leaves the flash alone";
}
