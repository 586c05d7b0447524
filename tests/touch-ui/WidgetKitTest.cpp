/*
 * Draws knobs, meters, buttons and labels of the touch UI on an LVGL test display and checks them
 * in two ways: by reading framebuffer pixels at computed places, and by walking the object tree
 * for child counts, styles and label text. Bare drawing functions are run through small canvases
 * placed on a full-size page, while whole widgets are built in rows and columns and take their
 * state from the graph's controller. Building a widget or changing state only shows in the pixels
 * after a tick, so the rendering tests tick before they read.
 */
#include "support/LogCapture.h"
#include "support/graph/TestDependencies.h"
#include "support/ui/UiFixture.h"

#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>
#include <core/Api.h>
#include <ui/controller/ColorTable.h>
#include <ui/controller/Controller.h>
#include <ui/controller/MeterLevels.h>
#include <ui/touch-ui/widgets/LabeledControls.h>
#include <ui/touch-ui/widgets/LevelMeter.h>
#include <ui/touch-ui/widgets/ParameterButton.h>
#include <ui/touch-ui/widgets/ParameterKnob.h>
#include <ui/touch-ui/widgets/ParameterLabels.h>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>

using namespace Compose;
using TestSupport::UiTest;

namespace {

struct Rgb {
    int r, g, b;
};

}  // namespace

class WidgetKitTest : public UiTest {
protected:
    // The widgets are deleted here because several hold a pointer to graph. The graph is a member,
    // so it is still alive now and is destroyed only after TearDown has returned.
    void TearDown() override {
        lv_obj_clean(layoutRow);
        UiTest::TearDown();
    }

    // Pixels take four bytes with blue first, so p[2] is red, and rows are W pixels long without
    // padding: pixel (1, 0) starts at byte 4. Nothing checks the range, so x and y must lie on the
    // display.
    Rgb pixel(int x, int y) const {
        const uint8_t* p = LvTest::framebuffer(disp) + (size_t(y) * W + size_t(x)) * 4;
        return {p[2], p[1], p[0]};
    }
    // The sum can reach 765. For a grey edge pixel of a white line, 67 per channel (201) counts as
    // lit and 66 (198) does not, so anti-aliased edges pass only when they are fairly bright.
    bool lit(int x, int y) const {
        const Rgb c = pixel(x, y);
        return c.r + c.g + c.b > 200;
    }

    // A canvas of this size at the top left of a fixed box, painted by draw.
    CustomDrawingElement canvasAt(Widget& parent, int x, int y, int w, int h,
                                  CustomDrawingElement::tDrawCB draw) {
        Fixed box(parent);
        box.setModifier(Width{w});
        box.setModifier(Height{h});
        box.setModifier(Position{x, y});
        CustomDrawingElement element(box);
        element.setModifier(Width{w});
        element.setModifier(Height{h});
        // The callback runs when the element is drawn, after canvasAt has returned. The callers
        // therefore capture what they draw by value, not by reference to a loop variable.
        element.setDrawCall(std::move(draw));
        return element;
    }

    // Because the page spans the whole display, a canvas placed at (x, y) on it can be read back
    // by pixel with the same numbers.
    Fixed page() {
        Fixed fixed(layout());
        fixed.setModifier(Width{W});
        fixed.setModifier(Height{H});
        return fixed;
    }

    TestSupport::TestDependencies graph;
};

TEST_F(WidgetKitTest, KnobNeedlesTrackAndRingsLieWhereTheGeometrySays) {
    const Color white{255, 255, 255, 1.0f};
    Fixed p = page();
    struct Case {
        std::vector<float> values;
        Ui::KnobRange range;
        float use;
    };
    // The checks below address a case by its index in this list, so inserting one in the middle
    // would shift them. Knobs are 100 wide and start every 110 pixels, which leaves a dark gap of
    // 10 between neighbours.
    const std::vector<Case> cases = {
        {{0.0f}, Ui::KnobRange::Track, 0.0f},      {{0.5f}, Ui::KnobRange::Track, 0.0f},
        {{1.0f}, Ui::KnobRange::Track, 0.0f},      {{}, Ui::KnobRange::Track, 0.0f},
        {{0.0f}, Ui::KnobRange::FullCircle, 0.0f}, {{0.0f}, Ui::KnobRange::Track, 0.5f},
        {{0.0f}, Ui::KnobRange::Track, 0.25f}};
    for (size_t i = 0; i < cases.size(); ++i) {
        canvasAt(p, int(i) * 110, 0, 100, 80, [c = cases[i], white](DrawContext& context, int w, int h) {
            Ui::Detail::drawKnob(context, w, h, white, c.values, c.range, c.use);
        });
    }
    tick(2);
    ASSERT_TRUE(writePng("knob-geometry.png"));
    // Centre (50, 40), r = 32.
    auto at = [&](int i, double angle, double radius) {
        // Since y grows downwards, angles run clockwise from the right: 90 is the bottom and 270
        // the top. For at(1, 270, 20) the offset is (0, -20), which reads pixel (160, 20).
        const double a = angle * M_PI / 180.0;
        return lit(i * 110 + 50 + int(std::lround(radius * std::cos(a))),
                   40 + int(std::lround(radius * std::sin(a))));
    };
    // The three needle checks fit a sweep of 300 degrees, from 120 for value 0, through 270 for
    // 0.5, to 60 for 1. What is left is a gap of 60 degrees around 90, the bottom. At 120 degrees
    // and radius 20 the pixel is (40, 57).
    EXPECT_TRUE(at(0, 120, 20)) << "0 points down-left";
    EXPECT_FALSE(at(0, 60, 20));
    EXPECT_TRUE(at(1, 270, 20)) << "0.5 points straight up";
    EXPECT_TRUE(lit(110 + 50, 40 - 31)) << "the needle ends r above the centre";
    EXPECT_FALSE(at(1, 120, 20));
    EXPECT_TRUE(at(2, 60, 20)) << "1 points down-right";
    EXPECT_FALSE(at(0, 90, 32)) << "the track leaves its gap at the bottom";
    EXPECT_TRUE(at(3, 90, 32)) << "no values: a full circle";
    EXPECT_FALSE(at(3, 270, 20)) << "and no needle";
    EXPECT_TRUE(at(4, 90, 32)) << "range 1: a full circle";
    EXPECT_TRUE(at(4, 270, 20)) << "whose value 0 points up";
    // Ring spacing grows with use: 4 pixels at 0.5 and 2 pixels at 0.25. Both knobs have value 0,
    // so their needles point down-left and the line straight up from the centre crosses only the
    // track and the rings.
    for (double inset : {4, 8, 12, 16}) {
        EXPECT_TRUE(at(5, 270, 32 - inset)) << "use 0.5: ring at r - " << inset;
        EXPECT_TRUE(at(6, 270, 32 - inset / 2)) << "use 0.25: ring at r - " << inset / 2;
    }
    EXPECT_FALSE(at(5, 270, 32 - 6)) << "between the rings";
    EXPECT_FALSE(at(6, 270, 32 - 12)) << "use 0.25 has no ring at r - 12";
    EXPECT_FALSE(at(0, 270, 32 - 8)) << "no use, no rings";
}

// The needles of 36 tiles at one value are one needle, drawn once: the same picture as one tile's.
TEST_F(WidgetKitTest, TilesAtOneValueShareOneNeedle) {
    const Color white{255, 255, 255, 1.0f};
    Fixed p = page();
    // In the fourth list the equal values are not all neighbours, so merging only adjacent repeats
    // would not make it match the third.
    const std::vector<std::vector<float>> rings = {
        {0.3f}, std::vector<float>(36, 0.3f), {0.3f, 0.7f}, {0.3f, 0.7f, 0.3f, 0.7f, 0.7f}};
    for (size_t i = 0; i < rings.size(); ++i) {
        canvasAt(p, int(i) * 110, 0, 100, 80, [values = rings[i], white](DrawContext& context, int w, int h) {
            Ui::Detail::drawKnob(context, w, h, white, values, Ui::KnobRange::Track, 0.0f);
        });
    }
    tick(2);
    // The comparison is exact because a needle drawn twice covers the same pixels but blends its
    // anti-aliased edges twice, which makes them brighter. A looser test such as lit could miss
    // that.
    const auto same = [&](int a, int b) {
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x) {
                const Rgb p = pixel(a * 110 + x, y), q = pixel(b * 110 + x, y);
                if (p.r != q.r || p.g != q.g || p.b != q.b)
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(same(0, 1)) << "36 needles at one value";
    EXPECT_TRUE(same(2, 3)) << "two values, each given more than once";
    // Guards the comparison itself: if nothing were drawn, the two checks above would still pass.
    EXPECT_FALSE(same(0, 2));
}

TEST_F(WidgetKitTest, TheUnmappedKnobOfAStyleWithoutPrimaryColourIsWhiteWithoutRings) {
    Fixed p = page();
    Column cell(p);
    cell.setModifier(Width{100});
    cell.setModifier(Height{100});
    Ui::UnmappedParameterKnob(cell, &graph, Core::SettingParameterId::PrelistenMix);
    tick(2);
    const lv_area_t area = coords(Widget(lv_obj_get_child(cell.get(), 0)));
    // LVGL areas include their last pixel, hence the + 1. An area from 0 to 99 gives a centre of
    // 50, a size of 100 and r = 0.8 * 100 / 2 = 40, so the top of the circle is at 10.
    const int cx = (area.x1 + area.x2 + 1) / 2, cy = (area.y1 + area.y2 + 1) / 2;
    const int r = int(0.8f * float(std::min(area.x2 - area.x1 + 1, area.y2 - area.y1 + 1)) / 2.0f);
    const Rgb top = pixel(cx, cy - r);
    EXPECT_EQ(top.r, 255);
    EXPECT_EQ(top.g, 255);
    EXPECT_EQ(top.b, 255);
    // The point lies just inside the circle, where rings would be, and 10 pixels left of the
    // vertical to keep clear of a needle pointing straight up. With r = 40 it is about 35 from the
    // centre.
    EXPECT_FALSE(lit(cx - 10, cy - r + 6)) << "never rings";
}

TEST_F(WidgetKitTest, MultiLineLabelsStackOneLinePerLine) {
    // Writes the parent's children as text so that one string comparison covers structure, font
    // and content. A child with LabelData is a single label; anything else is taken as a column
    // whose children must all be labels, since their data is used without a null check. Font size
    // 15 tells a "line" from a "label".
    auto describe = [](lv_obj_t* object) {
        std::string out;
        for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
            lv_obj_t* child = lv_obj_get_child(object, int32_t(i));
            Widget handle(child);
            if (auto* data = handle.getData<LabelData>("LabelData")) {
                const auto* style = handle.getData<Style>("Style");
                out +=
                    (style->get<Font>()->size == 15 ? "line '" : "label '") + data->text.get().value + "' ";
            } else {
                out += "column [";
                for (uint32_t j = 0; j < lv_obj_get_child_count(child); ++j) {
                    Widget line(lv_obj_get_child(child, int32_t(j)));
                    const auto* style = line.getData<Style>("Style");
                    out += (style->get<Font>()->size == 15 ? "line '" : "label '") +
                           line.getData<LabelData>("LabelData")->text.get().value + "' ";
                }
                out += "] ";
            }
        }
        return out;
    };
    // Text is split at each newline, and one empty piece at the end is dropped: "a\n\n" gives 'a',
    // '' and '', of which two remain. A single remaining piece becomes a plain label, more become
    // a column. A carriage return stays part of its line.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"", "label '' "},
        {"abc", "label 'abc' "},
        {"a\n", "label 'a' "},
        {"\n", "label '' "},
        {"a\nb", "column [line 'a' line 'b' ] "},
        {"a\n\nb", "column [line 'a' line '' line 'b' ] "},
        {"a\nb\n", "column [line 'a' line 'b' ] "},
        {"a\n\n", "column [line 'a' line '' ] "},
        {"a\r\nb", "column [line 'a\r' line 'b' ] "},
    };
    for (const auto& [text, expected] : table) {
        Column parent(layout());
        parent.setModifier(Width{200});
        parent.setModifier(Height{100});
        Ui::MultiLineLabel(parent, text);
        EXPECT_EQ(describe(parent.get()), expected) << testing::PrintToString(text);
        lv_obj_delete(parent.get());
    }
}

TEST_F(WidgetKitTest, ButtonClassesFollowTheEntryStateAndThePress) {
    Ui::Controller* controller = graph.getUiController();
    {
        Reactive::Deferrer scope;
        controller->selectPage(Ui::Page::Reverb);
    }
    Fixed p = page();
    Row row(p);
    row.setModifier(Width{W});
    row.setModifier(Height{200});
    Ui::ParameterButton(row, &graph, Ui::button(87));  // "Reverb", on
    Ui::ParameterButton(row, &graph, Ui::button(80));
    tick(2);
    // The styles are set on the button's inner child, not on the object that the row holds
    // directly, so the checks go one level deeper.
    auto content = [&](int i) { return lv_obj_get_child(lv_obj_get_child(row.get(), i), 0); };
    const auto colorOf = [&](Ui::SoftButton b) {
        return Ui::displayColor(controller->getColorTable(), controller->getColor(b).first);
    };
    const Color on = colorOf(Ui::button(87));
    EXPECT_EQ(lv_obj_get_style_bg_opa(content(0), 0), LV_OPA_COVER);
    EXPECT_EQ(lv_obj_get_style_bg_color(content(0), 0).red, on.red);
    EXPECT_EQ(lv_obj_get_style_border_color(content(0), 0).red, on.red);
    // Only an unlit button can show the effect of a press, because a lit one is opaque already. If
    // button 80 has a value that is on, the press and release checks are skipped.
    const bool lit80 = !controller->getControlPositionValues(Ui::button(80)).empty() &&
                       controller->getControlPositionValues(Ui::button(80)).front();
    if (!lit80) {
        EXPECT_EQ(lv_obj_get_style_bg_opa(content(1), 0), LV_OPA_TRANSP);
        controller->onSoftButtonEvent(Ui::button(80), Ui::ButtonEvent::Press);
        tick();
        EXPECT_EQ(lv_obj_get_style_bg_opa(content(1), 0), LV_OPA_COVER) << "held down";
        ASSERT_TRUE(writePng("parameter-buttons.png"));
        controller->onSoftButtonEvent(Ui::button(80), Ui::ButtonEvent::Release);
        tick();
        EXPECT_EQ(lv_obj_get_style_bg_opa(content(1), 0), LV_OPA_TRANSP);
    }
    EXPECT_EQ(Ui::colorName(Ui::Color{0}), "off");
    EXPECT_EQ(Ui::colorName(Ui::Color{7}), "lightblue");
}

TEST_F(WidgetKitTest, ALabeledKnobKeepsItsCellOnAValueChangeAndRedrawsOnlyTheUsedDial) {
    Ui::Controller* controller = graph.getUiController();
    {
        Reactive::Deferrer scope;
        controller->selectPage(Ui::Page::Channel);
    }
    Fixed p = page();
    Row row(p);
    row.setModifier(Width{W});
    row.setModifier(Height{200});
    Ui::LabeledKnob(row, &graph, Ui::knob(3));
    Ui::LabeledKnob(row, &graph, Ui::knob(4));
    Ui::LabeledButton(row, &graph, Ui::button(87), false);
    Ui::LabeledButton(row, &graph, Ui::button(87), true);
    tick(2);
    lv_obj_t* cell = lv_obj_get_child(row.get(), 0);
    ASSERT_EQ(lv_obj_get_child_count(cell), 3u);
    // The last argument of LabeledButton decides whether the cell has a third child: two with
    // false, three with true.
    EXPECT_EQ(lv_obj_get_child_count(lv_obj_get_child(row.get(), 2)), 2u);
    EXPECT_EQ(lv_obj_get_child_count(lv_obj_get_child(row.get(), 3)), 3u);
    // These pointers are kept to compare later: the same address after an update shows that the
    // object was updated in place and not replaced.
    lv_obj_t* value = lv_obj_get_child(cell, 0);
    lv_obj_t* dial = lv_obj_get_child(cell, 1);
    lv_obj_t* otherDial = lv_obj_get_child(lv_obj_get_child(row.get(), 1), 1);
    lv_area_t dialArea, otherDialArea;
    lv_obj_get_coords(dial, &dialArea);
    lv_obj_get_coords(otherDial, &otherDialArea);
    // Both ends of an area are inclusive, so sharing one pixel column is an overlap, while areas
    // ending at 99 and starting at 100 are apart.
    auto overlaps = [](const lv_area_t& a, const lv_area_t& b) {
        return !(a.x2 < b.x1 || b.x2 < a.x1 || a.y2 < b.y1 || b.y2 < a.y1);
    };

    // Use draws the rings on this dial only; the other knob's dial is not repainted.
    LvTest::clearFlushedAreas(disp);
    {
        Reactive::Deferrer scope;
        controller->getLruControls().markUsed(Ui::knob(3));
    }
    tick();
    EXPECT_EQ(lv_obj_get_child(cell, 1), dial) << "use only redraws the dial";
    bool dialFlushed = false;
    for (const lv_area_t& a : LvTest::flushedAreas(disp)) {
        dialFlushed = dialFlushed || overlaps(a, dialArea);
        EXPECT_FALSE(overlaps(a, otherDialArea)) << "the unused knob's dial repaints";
    }
    EXPECT_TRUE(dialFlushed);

    const std::string before = controller->getDisplayValue(Ui::knob(3));
    int created = 0;
    // LVGL sends this event to the parent of a new object, so the counter catches a child that is
    // created in the cell even if the number of children ends up the same.
    lv_obj_add_event_cb(
        cell, [](lv_event_t* e) { ++*static_cast<int*>(lv_event_get_user_data(e)); }, LV_EVENT_CHILD_CREATED,
        &created);
    {
        Reactive::Deferrer scope;
        for (int i = 0; i < 100; ++i) {
            // The remainder keeps the sign of -i, so the volume runs from 0 to -19 over and over.
            // The last write, i = 99, leaves -19, and that is the value the label must show after
            // the single tick.
            graph.getCoreApi()->setParameter(Core::Address(0), Core::TileParameterId::Volume, float(-i % 20));
        }
    }
    tick();
    EXPECT_NE(controller->getDisplayValue(Ui::knob(3)), before);
    EXPECT_EQ(created, 0) << "a new value rebuilds nothing";
    ASSERT_EQ(lv_obj_get_child_count(cell), 3u);
    EXPECT_EQ(lv_obj_get_child(cell, 0), value);
    EXPECT_EQ(lv_obj_get_child(cell, 1), dial);
    EXPECT_EQ(Widget(value).getData<LabelData>("LabelData")->text.get().value,
              controller->getDisplayValue(Ui::knob(3)));
    ASSERT_TRUE(writePng("labeled-controls.png"));
}

TEST_F(WidgetKitTest, MeterBarsZonesAndEdges) {
    const Ui::Detail::LevelMeterColors colors;
    Fixed p = page();
    using O = Ui::LevelMeterOrientation;
    using Z = Ui::LevelMeterZones;
    using C = Ui::LevelMeterChannels;
    auto meter = [&](int x, int y, int w, int h, Samples::StereoFrame level, O o, Z z, C c) {
        canvasAt(p, x, y, w, h, [=](DrawContext& context, int cw, int ch) {
            Ui::Detail::drawLevelMeter(context, cw, ch, colors, level, o, z, c);
        });
    };
    meter(0, 0, 100, 10, {1.0f, 1.0f}, O::Horizontal, Z::Zoned, C::Louder);
    meter(0, 20, 100, 20, {1.0f, 1.0f}, O::Horizontal, Z::Plain, C::PerChannel);
    meter(0, 50, 100, 21, {1.0f, 1.0f}, O::Horizontal, Z::Plain, C::PerChannel);
    // The right channel is 10^-1.2, which is -24 dB, and the left is silent, so Louder picks the
    // right. That fills half of the 100 rows from the bottom up: 50 to 99 are lit and 49 is track.
    meter(200, 0, 10, 100, {0.0f, std::pow(10.0f, -1.2f)}, O::Vertical, Z::Plain, C::Louder);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    meter(300, 0, 100, 10, {nan, -1.0f}, O::Horizontal, Z::Plain, C::Louder);
    meter(300, 20, 100, 10, {0.0f, 0.0f}, O::Horizontal, Z::Plain, C::Louder);
    tick(2);
    auto is = [&](int x, int y, Color c) {
        const Rgb got = pixel(x, y);
        return got.r == c.red && got.g == c.green && got.b == c.blue;
    };
    // The zones start where their decibels fall on the bar: -12 dB is 0.75, so warn begins at
    // pixel 75, and -3 dB is 0.9375, so clip begins at 93.75, rounded to 94.
    EXPECT_TRUE(is(0, 5, colors.normal) && is(74, 5, colors.normal));
    EXPECT_TRUE(is(75, 5, colors.warn) && is(93, 5, colors.warn));
    EXPECT_TRUE(is(94, 5, colors.clip) && is(99, 5, colors.clip));
    // Two channels share the height as bars of 8 rows with 4 rows of background between them. A
    // height of 21 gives the same bars as 20 and leaves its last row over.
    for (int top : {20, 50}) {
        EXPECT_TRUE(is(50, top + 0, colors.normal) && is(50, top + 7, colors.normal));
        EXPECT_TRUE(is(50, top + 8, colors.background) && is(50, top + 11, colors.background));
        EXPECT_TRUE(is(50, top + 12, colors.normal) && is(50, top + 19, colors.normal));
    }
    EXPECT_TRUE(is(50, 70, colors.background)) << "the odd row stays background";
    EXPECT_TRUE(is(205, 50, colors.normal) && is(205, 99, colors.normal));
    EXPECT_TRUE(is(205, 49, colors.track));
    EXPECT_TRUE(is(300, 5, colors.track) && is(399, 5, colors.track)) << "NaN and negatives fill nothing";
    EXPECT_TRUE(is(300, 25, colors.track)) << "nor does 0";
    // Both values fit a scale that is linear in decibels, 1 + dB / 48. Levels above full scale
    // stop at 1.
    EXPECT_FLOAT_EQ(Ui::MeterLevels::fillOfDecibels(-12.0f), 0.75f);
    EXPECT_FLOAT_EQ(Ui::MeterLevels::fillOfDecibels(-3.0f), 0.9375f);
    EXPECT_FLOAT_EQ(Ui::MeterLevels::fillOf(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(Ui::MeterLevels::fillOf(2.0f), 1.0f);
}

TEST_F(WidgetKitTest, LevelMetersTakeTheirColoursFromTheSheets) {
    // Declared outside the block because the meters follow it. It is gone by the time TearDown
    // runs, so the page has to be deleted at the end of the block, while level still exists.
    Reactive::Var<Samples::StereoFrame> level{Samples::StereoFrame{0.5f, 1.0f}};
    {
        Fixed p = page();
        Column column(p);
        column.setModifier(Width{400});
        column.setModifier(Height{300});
        Row horizontal(column);
        horizontal.setModifier(Width{400});
        horizontal.setModifier(Height{40});
        Ui::LevelMeter(horizontal, level, Ui::LevelMeterOrientation::Horizontal, Ui::LevelMeterZones::Zoned,
                       Ui::LevelMeterChannels::PerChannel);
        Row vertical(column);
        vertical.setModifier(Width{60});
        vertical.setModifier(Height{200});
        Ui::LevelMeter(vertical, level, Ui::LevelMeterOrientation::Vertical, Ui::LevelMeterZones::Zoned,
                       Ui::LevelMeterChannels::PerChannel);
        // Capturing starts before the first tick, so the error log covers both the first drawing
        // and the redraw after level changes.
        TestSupport::LogCapture log;
        tick(2);
        {
            Reactive::Deferrer scope;
            level.set({0.25f, 0.9f});
        }
        tick(2);
        EXPECT_THAT(log.err(), testing::Not(testing::HasSubstr("Computation::execute() failed")));
        ASSERT_TRUE(writePng("level-meters.png"));
        // The expected green is read from the first shipped sheet instead of being written here,
        // so the test keeps working when the palette changes, as long as that sheet defines @green
        // under .root.
        std::ifstream colors(shippedStyleSheets().front());
        const Color green = Color::fromHexString(nlohmann::json::parse(colors)[".root"]["@green"]);
        const lv_area_t area = coords(Widget(lv_obj_get_child(horizontal.get(), 0)));
        // Two pixels in from the corner is the low end of the first channel's bar, which is still
        // in the normal zone and filled at the new left level of 0.25, about -12 dB.
        const Rgb start = pixel(area.x1 + 2, area.y1 + 2);
        EXPECT_EQ(start.g, green.green);
        EXPECT_EQ(start.r, green.red);
        lv_obj_delete(p.get());
    }
}
