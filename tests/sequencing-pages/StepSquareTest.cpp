/*
 * Drives the ring of step cells and their value bars through the real screen and checks pixels,
 * hit tests, repaint sizes and finger drags. The fixture hosts an overlay on the display's top
 * layer, so a test writes parameters through the core API, runs ticks and then reads pixels at the
 * square's own coordinates. Steps have to be marked as set before they show a bar or take a touch,
 * and a change shows only after a tick. Expected positions follow from a unit of size / 26, worked
 * out by hand in the tests, so a change to the layout arithmetic means recomputing them.
 */
#include "support/screen/ScreenFixture.h"

#include "core/Api.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/Controller.h"
#include "ui/controller/StepController.h"
#include "ui/touch-ui/tiles/DynamicsOverlay.h"
#include "ui/touch-ui/tiles/StepSquare.h"

#include <compose/widgets/Widget.h>
#include <reactive/Deferrer.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

using S = Core::StepParameterId;

namespace {

// Packs the channels as 0xRRGGBB, the form in which the tests compare pixels.
uint32_t rgb(Compose::Color c) {
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

// Scales each channel to 0.4 and rounds, as an unselected bar is drawn. White gives 255 * 0.4 =
// 102 = 0x66 per channel, which is c_dimGrey.
uint32_t dimmed(Compose::Color c) {
    auto ch = [](uint8_t v) { return uint32_t(std::lround(float(v) * 0.4f)); };
    return ch(c.red) << 16 | ch(c.green) << 8 | ch(c.blue);
}

constexpr uint32_t c_black = 0x000000, c_unset = 0x464646, c_track = 0x262626, c_red = 0xFF0000;
// The tick and the tip are white on a selected step and this grey on an unselected one.
constexpr uint32_t c_dimGrey = 0x666666, c_white = 0xFFFFFF;

// The overlay built by the test in a host of its own on the top layer, at the screen's top-left
// corner, so screen and square coordinates agree. The host carries the screen's style scope, so
// the overlay's classes resolve as they do in the tile area.
class StepSquare : public TestSupport::ScreenTest {
protected:
    void SetUp() override {
        // The base set-up has to come first: the controller asked on the next line belongs to the
        // screen it builds.
        ScreenTest::SetUp();
        tile = controller().getFirstSelectedTile();
    }

    // Leaves the new square in the member as well as returning it, since resize() works on the
    // member. The nesting is host, overlay, square, and the last test that builds several squares
    // relies on it to delete the host from the square.
    lv_obj_t* buildOverlay(int32_t w, int32_t h) {
        Compose::Fixed host(Compose::Widget(lv_display_get_layer_top(disp)), "step-square-host");
        // The style is taken from the screen's "tiles" object, so that object has to exist before
        // an overlay is built.
        host.setStyle(*Compose::Widget(find({"tiles"})).getData<Compose::Style>("Style"));
        lv_obj_set_pos(host.get(), 0, 0);
        lv_obj_set_size(host.get(), w, h);
        Ui::DynamicsOverlay(host, graph.get());
        lv_obj_t* overlay = lv_obj_get_child(host.get(), 0);
        lv_obj_set_size(overlay, w, h);
        square = find({"dynamics-square"});
        resize(w, h);
        return square;
    }

    // Changes only the square, not the overlay or its host, and ticks so that the new layout is
    // painted before pixels are read.
    void resize(int32_t w, int32_t h) {
        lv_obj_set_size(square, w, h);
        tick(2);
    }

    Core::Api::Interface& api() { return *graph->getCoreApi(); }
    Ui::StepController& steps() { return controller().getStepController(); }

    // Marks the step as set along with the value, because an unset step has neither track nor bar
    // and is never hit. Both writes share one Deferrer scope, which ends on return; the caller
    // still has to tick before reading pixels.
    void setStep(unsigned char step, S id, Core::ParameterValue value) {
        Reactive::Deferrer scope;
        api().setParameter(tile, step, S::IsSet, true);
        api().setParameter(tile, step, id, value);
    }
    // Fits float parameters only. IsSet holds a bool and is read with std::get<bool> where it is
    // needed.
    float value(unsigned char step, S id) { return std::get<float>(api().getParameter(tile, step, id)); }
    // Hands over a complete 64-bit mask, so a step that isn't listed is clear in it. Step numbers
    // run from 0 to 63; bitset::set throws beyond that.
    void select(std::initializer_list<unsigned> which) {
        std::bitset<64> bits;
        for (unsigned s : which) {
            bits.set(s);
        }
        Reactive::Deferrer scope;
        api().setSelectedSteps(tile, bits);
    }

    Core::Address tile;
    lv_obj_t* square = nullptr;
};

}  // namespace

TEST(StepSquareGeometry, BarLimitAndDirections) {
    struct Case {
        int w, h, bar;
    };
    // The shorter side decides: 25 / 26 is 0 in whole numbers, so 25 x 100 and 100 x 25 both have
    // no bar, while 26 x 26 is the smallest square here with one.
    for (const Case& c :
         std::vector<Case>{{60, 60, 5}, {480, 480, 49}, {25, 100, 0}, {100, 25, 0}, {26, 26, 2}}) {
        EXPECT_EQ(Ui::squareBarMax(c.w, c.h), c.bar) << c.w << "x" << c.h;
    }
    using P = Compose::Point;
    // The 64 steps run clockwise, 16 to a side: 0 to 15 on top, 16 to 31 right, 32 to 47 at the
    // bottom, 48 to 63 left. Bars point outward, and y grows downward, so up is -1.
    EXPECT_EQ(Ui::barDirection(0), (P{0, -1}));
    EXPECT_EQ(Ui::barDirection(15), (P{0, -1}));
    EXPECT_EQ(Ui::barDirection(16), (P{1, 0}));
    EXPECT_EQ(Ui::barDirection(32), (P{0, 1}));
    EXPECT_EQ(Ui::barDirection(48), (P{-1, 0}));
    EXPECT_EQ(Ui::barDirection(200), (P{-1, 0})) << "anything past the ring points left";
}

// 60 x 60: c 2, d 3, B 5, t 2, origin 13. Cells overlap by one pixel, each a step further on.
TEST_F(StepSquare, TheSmallSquareFollowsTheUnitGrid) {
    buildOverlay(60, 60);
    EXPECT_EQ(pixel(12, 12), c_black);
    EXPECT_EQ(pixel(13, 13), c_unset) << "step 0's corner at the origin";
    // Step 16 starts 16 cells of 2 pixels after the origin, at 45, and is 3 wide, so 47 is its
    // last pixel and 48 is already background.
    EXPECT_EQ(pixel(13 + 32 + 2, 13), c_unset) << "step 16's cell ends at x0 + 16c + d - 1";
    EXPECT_EQ(pixel(13 + 32 + 3, 13), c_black);
    EXPECT_EQ(pixel(13, 13 + 32 + 2), c_unset) << "step 48 at the bottom-left corner";
    EXPECT_EQ(pixel(13, 13 + 32 + 3), c_black);

    // Column 14 below is the middle of step 0's three-pixel cell, which starts at 13.
    setStep(0, S::DelaySend, 1.0f);  // fraction 1
    tick(2);
    const Compose::Color magenta = Ui::displayColor(controller().getColorTable(), Ui::Color::Magenta);
    // Bar above step 0: rows 12 (offset 0) to 8 (B = 5); the default tick (trunc(5 * 0.5) = 2) on
    // row 10 and the tip (t = 2) on rows 9 and 8.
    EXPECT_EQ(pixel(14, 12), dimmed(magenta));
    EXPECT_EQ(pixel(14, 11), dimmed(magenta));
    EXPECT_EQ(pixel(14, 10), c_dimGrey);
    EXPECT_EQ(pixel(14, 9), c_dimGrey);
    EXPECT_EQ(pixel(14, 8), c_dimGrey);
    EXPECT_EQ(pixel(14, 7), c_black);
}

TEST_F(StepSquare, CellsBarsTicksAndTipsAt480) {
    buildOverlay(480, 480);
    // c 18, d 15, B 49, origin 87: step i of the top side starts at x 87 + 18 i.
    const Ui::ColorTable& table = controller().getColorTable();
    const Compose::Color magenta = Ui::displayColor(table, Ui::Color::Magenta);
    const Compose::Color tileColor = Ui::displayColor(
        table, std::get<Core::Color>(api().getParameter(tile, Core::TileParameterId::Color)));

    // Step 5 starts at 87 + 18 * 5 = 177 and step 6 at 195; offset 7 is the middle of a cell 15
    // wide.
    select({5});
    tick(2);
    EXPECT_EQ(pixel(177, 87), c_unset) << "unset, selected: the grey cell keeps its rim";
    EXPECT_EQ(pixel(177 + 7, 87 + 7), c_red) << "and carries the mark inside (q = 3)";
    EXPECT_EQ(pixel(177 + 2, 87 + 7), c_unset);
    EXPECT_EQ(pixel(177 + 3, 87 + 7), c_red);
    EXPECT_EQ(pixel(177 + 7, 86), c_black) << "an unset step has no track";
    EXPECT_EQ(pixel(195 + 7, 87 + 7), c_unset) << "unselected unset cell";

    // DelaySend runs from -1 to 1, so its fraction is (value + 1) / 2: -1 gives 0, an empty bar
    // with only tip, tick and track.
    setStep(0, S::DelaySend, -1.0f);  // fraction 0
    tick(2);
    // Offset k of a bar on the top side lies on row top - 1 - k. The 49 offsets 0 to 48 therefore
    // cover rows top - 1 to top - 49, and top - 50 is outside.
    const int x = 87 + 7, top = 87;
    EXPECT_EQ(pixel(x, top + 7), rgb(tileColor)) << "a set cell in the tile's colour";
    EXPECT_EQ(pixel(x, top - 1), c_dimGrey) << "fraction 0: the tip sits at the cell edge";
    EXPECT_EQ(pixel(x, top - 2), c_dimGrey);
    EXPECT_EQ(pixel(x, top - 3), c_track);
    EXPECT_EQ(pixel(x, top - 25), c_dimGrey) << "the default tick at trunc(49 * 0.5) = 24";
    EXPECT_EQ(pixel(x, top - 49), c_track) << "the track is B long";
    EXPECT_EQ(pixel(x, top - 50), c_black);

    setStep(0, S::DelaySend, 1.0f);  // fraction 1
    tick(2);
    // A full bar covers the track and the default tick; the two-pixel tip takes offsets 47 and 48,
    // so the colour ends on row top - 47.
    EXPECT_EQ(pixel(x, top - 3), dimmed(magenta)) << "an unselected bar at 0.4 of its colour";
    EXPECT_EQ(pixel(x, top - 47), dimmed(magenta));
    EXPECT_EQ(pixel(x, top - 48), c_dimGrey) << "the tip ends exactly at B";
    EXPECT_EQ(pixel(x, top - 49), c_dimGrey);
    EXPECT_EQ(pixel(x, top - 50), c_black);

    // Only the selection changes here, not the value, so the same pixels have to be repainted from
    // dimmed to full colour.
    select({0});
    tick(2);
    EXPECT_EQ(pixel(x, top - 3), rgb(magenta)) << "selected: full colour";
    EXPECT_EQ(pixel(x, top - 49), c_white);
    EXPECT_EQ(pixel(x, top + 7), c_red);

    // A step on the right side points right: step 16's cell at (375, 87).
    setStep(16, S::DelaySend, 1.0f);
    tick(2);
    // The cell ends at 375 + 15 = 390, where offset 0 of the bar lies. Offset 48 is the tip's last
    // pixel and 49 is outside. Step 0 is the only selected step, so this bar is dimmed.
    EXPECT_EQ(pixel(375 + 15 + 3, 87 + 7), dimmed(magenta));
    EXPECT_EQ(pixel(375 + 15 + 48, 87 + 7), c_dimGrey);
    EXPECT_EQ(pixel(375 + 15 + 49, 87 + 7), c_black);
    EXPECT_TRUE(png("step-square-480"));
}

TEST_F(StepSquare, TheIsSetParameterDrawsEmptyBarsAndOnlyTracks) {
    buildOverlay(480, 480);
    // The step carries a full velocity, so a bar would appear if the square drew any value other
    // than that of the displayed parameter.
    setStep(0, S::Velocity, 1.0f);
    {
        // The inner block ends the Deferrer before the tick that paints the result.
        Reactive::Deferrer scope;
        steps().setDisplayedParam(S::IsSet);
    }
    tick(2);
    EXPECT_EQ(pixel(94, 87 - 3), c_track) << "no bar";
    EXPECT_EQ(pixel(94, 87 - 1), c_dimGrey) << "the tip at the cell edge";
    EXPECT_EQ(pixel(94, 87 - 25), c_track) << "not bidirectional: no tick";
}

// Two distances decide a hit: across the bar it has to be less than c = 18, and along it, counted
// outward from the cell's centre as u, from -d = -15 to c + B = 18 + 49 = 67. Among set steps in
// reach the one nearest across wins.
TEST_F(StepSquare, TheHitTestTakesTheNearestSetStepAndTheLowerOnATie) {
    buildOverlay(480, 480);
    auto at = [this](int x, int y) { return Ui::squareStepAt(graph.get(), 480, 480, x, y); };
    EXPECT_EQ(at(94, 60), std::nullopt) << "unset steps are never hit";
    setStep(0, S::DelaySend, 0.0f);
    setStep(1, S::DelaySend, 0.0f);
    setStep(16, S::DelaySend, 0.0f);
    // Centres: step 0 (94, 94), step 1 (112, 94), step 16 (382, 94).
    EXPECT_EQ(at(94, 60), 0);
    EXPECT_EQ(at(103, 60), 0) << "9 from both: the lower step";
    // 10 from step 0 but 8 from step 1, so the touch goes over to step 1.
    EXPECT_EQ(at(104, 60), 1);
    EXPECT_EQ(at(94, 94 + 15), 0) << "u = -d still counts";
    EXPECT_EQ(at(94, 94 + 16), std::nullopt);
    EXPECT_EQ(at(94, 94 - 18 - 49), 0) << "u = c + B still counts";
    EXPECT_EQ(at(94, 94 - 18 - 50), std::nullopt);
    // On the right side u runs along x: 420 - 382 = 38, well within 67.
    EXPECT_EQ(at(420, 94), 16);
    {
        // With step 1 unset, only step 0 remains near these points, which shows how far its reach
        // extends sideways.
        Reactive::Deferrer scope;
        api().setParameter(tile, 1, S::IsSet, false);
    }
    EXPECT_EQ(at(112, 60), std::nullopt) << "18 from step 0 is not less than c";
    EXPECT_EQ(at(111, 60), 0) << "an unset step passes the touch to its set neighbour";
    EXPECT_EQ(Ui::squareStepAt(graph.get(), 25, 480, 12, 12), std::nullopt) << "under 26 px";
}

// Value changes repaint single bars in place; after a run of them on every side, with the ends of
// the range, a selected step and a two-way parameter's mark, the square shows what a whole paint
// shows, and each change flushed little more than its bar. Small squares, whose neighbouring bars
// overlap, are painted whole.
TEST_F(StepSquare, ChangedBarsRepaintAloneAndMatchAWholePaint) {
    struct Case {
        int32_t size;
        S param;
        bool smallFlushes;
    };
    const Case cases[] = {{480, S::DelaySend, true},
                          {480, S::Velocity, true},
                          {130, S::Pitch, true},
                          {60, S::DelaySend, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        {
            Reactive::Deferrer scope;
            steps().setDisplayedParam(c.param);
        }
        // One step on each side: top, right, bottom and left, so that bars in all four directions
        // are repainted. Step 20 is the selected one.
        const unsigned char bars[] = {3, 20, 37, 54};
        for (unsigned char step : bars) {
            setStep(step, c.param, c.param == S::Velocity ? 0.5f : 0.0f);
        }
        select({20});
        lv_obj_t* canvas = buildOverlay(c.size, c.size);
        const float values[] = {1.0f, -1.0f, 0.3f, 0.0f, -0.55f};
        size_t flushedPixels = 0;
        for (float v : values) {
            for (unsigned char step : bars) {
                // Velocity runs from 0 to 1, the others from -1 to 1. Mapping v to (v + 1) / 2
                // gives every parameter the same fractions, for example -0.55 becomes 0.225.
                setStep(step, c.param, c.param == S::Velocity ? (v + 1.0f) / 2.0f : v);
                // Cleared after the write and before the tick, so that the list holds just what
                // this one change flushed.
                clearFlushed();
                tick();
                // Within the square only: a clock elsewhere on the screen may tick meanwhile.
                for (const lv_area_t& a : flushed()) {
                    // Area ends are inclusive, hence the + 1. An area from x 470 to 500 in a 480
                    // square counts min(500, 479) - 470 + 1 = 10 columns; one wholly outside gives
                    // zero or less.
                    const int32_t w = std::min(a.x2, c.size - 1) - std::max(a.x1, 0) + 1;
                    const int32_t h = std::min(a.y2, c.size - 1) - std::max(a.y1, 0) + 1;
                    // Both have to be positive: two negative extents would otherwise wrap when
                    // converted to size_t and spoil the sum.
                    flushedPixels += w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
                }
            }
        }
        std::vector<uint32_t> shown;
        for (int32_t y = 0; y < c.size; ++y) {
            for (int32_t x = 0; x < c.size; ++x) {
                shown.push_back(pixel(x, y));
            }
        }
        // A size change paints the whole square again.
        resize(c.size + 1, c.size);
        resize(c.size, c.size);
        size_t differing = 0;
        for (int32_t y = 0; y < c.size; ++y) {
            for (int32_t x = 0; x < c.size; ++x) {
                differing += shown[size_t(y * c.size + x)] != pixel(x, y);
            }
        }
        EXPECT_EQ(differing, 0u);
        const size_t changes = std::size(values) * std::size(bars);
        if (c.smallFlushes) {
            // Five values on four bars make 20 changes. At 480, d is 15 and the limit 49, so each
            // may flush 15 * 50 = 750 pixels on average. The formula for d doesn't hold at 60,
            // where it gives 1 for a cell 3 wide; that case skips the check.
            const int32_t d = (6 * (c.size / 26)) / 7, limit = Ui::squareBarMax(c.size, c.size);
            EXPECT_LE(flushedPixels, changes * size_t(d * (limit + 1))) << "more than the bars flushed";
        }
        // Removes the host with everything in it, so that the next case starts with its own
        // square. The member points to a deleted object until buildOverlay() sets it again.
        lv_obj_delete(lv_obj_get_parent(lv_obj_get_parent(canvas)));
        tick();
    }
}

TEST_F(StepSquare, ADragAlongTheBarSpansTheRangeInOneBarLength) {
    buildOverlay(480, 480);
    setStep(0, S::DelaySend, 0.0f);  // fraction 0.5
    auto& f = finger(1);
    f.press(94, 60);
    tick();
    EXPECT_FLOAT_EQ(value(0, S::DelaySend), 0.0f) << "a touch alone writes nothing";
    // Ten pixels outward add 10 / 49 to the fraction 0.5, about 0.704, which is a value near
    // 0.408.
    f.move(94, 60 - 10);
    tick();
    EXPECT_NEAR(value(0, S::DelaySend), 2.0f * (0.5f + 10.0f / 49.0f) - 1.0f, 1e-5f);
    // The distance counts from the place of the press, not from the previous move: 0.5 + 49 / 49 =
    // 1.5, clamped to 1.
    f.move(94, 60 - 49);
    tick();
    EXPECT_FLOAT_EQ(value(0, S::DelaySend), 1.0f) << "outward by B and more: the maximum";
    f.move(94, 60 + 200);
    tick();
    EXPECT_FLOAT_EQ(value(0, S::DelaySend), -1.0f) << "far inward: the minimum";
    f.release();
    tick();
    f.press(300, 300);  // the middle: no step
    tick();
    f.move(300, 200);
    tick();
    EXPECT_FLOAT_EQ(value(0, S::DelaySend), -1.0f) << "a touch that hits nothing edits nothing";
    f.release();
    tick();
}

TEST_F(StepSquare, TheEditedParameterIsTheOneDisplayedAtTheTouch) {
    buildOverlay(480, 480);
    setStep(0, S::DelaySend, 0.0f);
    setStep(0, S::Velocity, 0.5f);
    {
        // With IsSet displayed, the drag below starts on a set step within reach and still has to
        // leave every parameter alone.
        Reactive::Deferrer scope;
        steps().setDisplayedParam(S::IsSet);
    }
    auto& f = finger(1);
    f.press(94, 60);
    tick();
    f.move(94, 20);
    tick();
    f.release();
    tick();
    EXPECT_TRUE(std::get<bool>(api().getParameter(tile, 0, S::IsSet))) << "is-set is never dragged";
    EXPECT_FLOAT_EQ(value(0, S::DelaySend), 0.0f);
    EXPECT_FLOAT_EQ(value(0, S::Velocity), 0.5f);

    {
        Reactive::Deferrer scope;
        steps().setDisplayedParam(S::DelaySend);
    }
    f.press(94, 60);
    tick();
    {
        // The display changes while the finger is down, between the press and the first move.
        Reactive::Deferrer scope;
        steps().setDisplayedParam(S::Velocity);
    }
    f.move(94, 50);
    tick();
    f.release();
    tick();
    EXPECT_GT(value(0, S::DelaySend), 0.0f) << "the drag goes on with the parameter it started on";
    EXPECT_FLOAT_EQ(value(0, S::Velocity), 0.5f);
}

TEST_F(StepSquare, ASecondFingerRestartsTheEditFromItsOwnPlace) {
    buildOverlay(480, 480);
    setStep(0, S::DelaySend, 0.0f);
    setStep(16, S::DelaySend, 0.0f);
    auto& first = finger(1);
    auto& second = finger(2);
    first.press(94, 60);
    tick();
    first.move(94, 50);
    tick();
    const float afterFirst = value(0, S::DelaySend);
    EXPECT_GT(afterFirst, 0.0f);
    // u is 420 - 382 = 38 here, so the press lands on step 16; moving right is outward for it.
    second.press(420, 94);  // step 16's bar
    tick();
    second.move(430, 94);
    tick();
    // Fingers are not told apart: a report of the first one, still down at (94, 50), now also
    // counts against the second one's start, so only the edited step is certain.
    const float edited = value(16, S::DelaySend);
    EXPECT_NE(edited, 0.0f) << "step 16 is the edited step now";
    EXPECT_FLOAT_EQ(value(0, S::DelaySend), afterFirst) << "the edit moved to the second finger";
    second.release();
    tick();
    const float kept = value(16, S::DelaySend);
    // The first finger is still down and moves 30 pixels outward, enough to change step 0 if its
    // edit were still alive.
    first.move(94, 20);
    tick();
    EXPECT_FLOAT_EQ(value(0, S::DelaySend), afterFirst) << "any release ends the edit";
    EXPECT_FLOAT_EQ(value(16, S::DelaySend), kept);
    first.release();
    tick();
}

TEST_F(StepSquare, ASquareShrunkUnderTheFingerWritesNothing) {
    buildOverlay(480, 480);
    setStep(0, S::DelaySend, 0.0f);
    auto& f = finger(1);
    f.press(94, 60);
    tick();
    // The press found step 0 at full size; 20 pixels are under the 26 needed for a bar, so the bar
    // length by which a drag is divided is now 0.
    resize(20, 20);
    f.move(94, 40);
    tick();
    f.move(94, 90);
    tick();
    EXPECT_FLOAT_EQ(value(0, S::DelaySend), 0.0f) << "no bar limit, no fraction";
    f.release();
    tick();
}
