#include "KitFixture.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/graph/TestDependencies.h"

#include <compose/style/FontStorage.h>
#include <core/Api.h>
#include <samples/Interface.h>
#include <samples/SampleDisplayData.h>
#include <samples/SampleFile.h>
#include <ui/controller/Controller.h>
#include <ui/controller/WaveformController.h>
#include <ui/touch-ui/widgets/WaveformDisplay.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

using namespace Compose;
using namespace std::chrono_literals;
using TestSupport::KitTest;
using TestSupport::Rgba;
using Handle = Ui::WaveformController::EnvelopeHandle;
using T = Core::TileParameterId;

namespace {

// Tile 0's envelope in frames: fade-in start, faded-in, fade-out start, faded-out, hit point.
struct Envelope {
    std::optional<long> fadeIn, fadedIn, fadeOut, fadedOut, hit;
};

constexpr Rgba kWhite{255, 255, 255, 255};

bool isRuler(const Rgba& c) {
    return c.a > 0 && c.r == 255 && c.g == 255 && c.b == 255;
}

}  // namespace

class WaveformDisplayTest : public KitTest {
protected:
    // Tile 0 plays a second of a decaying 220 Hz tone with a fade in and a fade out; the editor
    // fills a 1000 x 400 column at (100, 100). The shipped sheets: r 14, vi 20, hi 20, fs 14.
    void SetUp() override {
        KitTest::SetUp();
        std::vector<Samples::StereoFrame> frames(48000);
        for (size_t i = 0; i < frames.size(); ++i) {
            const float v =
                std::exp(-float(i) / 20000.0f) * std::sin(float(i) * 2.0f * float(M_PI) * 220.0f / 48000.0f);
            frames[i] = {v, v};
        }
        load(std::move(frames), {2000, 6000, 36000, 44000, 12000});
        column = flexAt<Column>(page(), 100, 100, 1000, 400).get();
        Column parent(column);
        Ui::WaveformDisplays(parent, &graph);
        tick(3);
        waitForPeaks();
    }

    // Gives tile 0 a new sample of these frames and this envelope.
    void load(std::vector<Samples::StereoFrame> frames, const Envelope& envelope) {
        const auto path = graph.getSampleLibrary()->store(std::move(frames), graph.dir() / "samples");
        sample = &graph.getSampleLibrary()->get(path);
        Reactive::Deferrer scope;
        graph.getCoreApi()->setParameter(Core::Address(0), T::Sample, Core::SampleSource{path});
        setEnvelope(envelope);
    }
    void setEnvelope(const Envelope& e) {
        Reactive::Deferrer scope;
        auto& core = *graph.getCoreApi();
        core.loadParameter(Core::Address(0), T::EnvelopeFadeInPos, e.fadeIn);
        core.loadParameter(Core::Address(0), T::EnvelopeFadedInPos, e.fadedIn);
        core.loadParameter(Core::Address(0), T::EnvelopeFadeOutPos, e.fadeOut);
        core.loadParameter(Core::Address(0), T::EnvelopeFadedOutPos, e.fadedOut);
        core.loadParameter(Core::Address(0), T::HitPoint, e.hit);
    }
    // A stored sample is complete at once; its peaks follow on a main-loop timer, and every batch
    // of them redraws the canvas.
    void waitForPeaks() {
        ASSERT_TRUE(TestSupport::runMainLoopUntil(
            [&] { return sample->getDisplayData()->getNumFrames() >= sample->getNumLoadedSamples(); }, 10s));
        tick(3);
    }

    Ui::WaveformController& controller() { return graph.getUiController()->getWaveformController(); }
    lv_obj_t* canvas() const { return lv_obj_get_child(lv_obj_get_child(lv_obj_get_child(column, 0), 0), 0); }
    // Screen position of a canvas point.
    lv_point_t at(int x, int y) const {
        lv_area_t a;
        lv_obj_get_coords(canvas(), &a);
        return {a.x1 + x, a.y1 + y};
    }
    long frameOf(Handle handle) {
        return Ui::WaveformController::frameForHandle(controller().getEnvelopePoints(), handle);
    }
    // Canvas x of a handle's centre.
    int handleX(Handle handle) { return controller().frameToPixelPos(frameOf(handle)) + 20; }
    // The frame under a canvas x.
    long frameAt(int x) { return controller().pixelToFramePos(x - 20); }

    // A finger on the canvas, in canvas coordinates. Landing takes one tick of its own: the press
    // reaches the widget as a begin, and the touch's first update comes with the next tick.
    struct CanvasFinger {
        WaveformDisplayTest& test;
        LvTest::Finger& finger;
        void land(int x, int y) {
            const auto p = test.at(x, y);
            finger.press(p.x, p.y);
            test.tick();
        }
        void move(int x, int y) {
            const auto p = test.at(x, y);
            finger.move(p.x, p.y);
        }
        void release() { finger.release(); }
    };
    CanvasFinger fingerOnCanvas(int id) { return CanvasFinger{*this, finger(id)}; }

    TestSupport::TestDependencies graph;
    Samples::SampleFile* sample = nullptr;
    lv_obj_t* column = nullptr;
};

TEST_F(WaveformDisplayTest, DrawsTheWaveformEnvelopeRulersAndHandlesWhereTheControllerSays) {
    ASSERT_TRUE(writePng("waveform-editor.png"));
    const int W = lv_obj_get_width(canvas()), H = lv_obj_get_height(canvas());
    EXPECT_EQ(controller().getWaveformWidth(), W - 40);
    ASSERT_EQ(controller().getZoomedAndScrolledWaveform().size(), size_t(W - 40));
    const Widget c(canvas());
    // Handles: discs of radius 14 at their centres, in their sheet colours.
    const Rgba blue{0x29, 0x62, 0xFF, 255}, yellow{0xFF, 0xD4, 0x00, 255};
    EXPECT_EQ(canvasPixel(c, handleX(Handle::FadedIn), 20), yellow);
    EXPECT_EQ(canvasPixel(c, handleX(Handle::FadedIn) + 12, 20), yellow);
    EXPECT_NE(canvasPixel(c, handleX(Handle::FadedIn) + 16, 20), yellow);
    EXPECT_EQ(canvasPixel(c, handleX(Handle::FadeInStart), H - 20), blue);
    EXPECT_EQ(canvasPixel(c, handleX(Handle::FadedOut), H - 20 - 13), blue);
    EXPECT_EQ(canvasPixel(c, 10, H / 2 + 1).a, 0) << "nothing left of the waveform area";
}

// A sample silent in its first half and at full scale in its second: columns of 0 and of 255.
TEST_F(WaveformDisplayTest, ColumnsSpanTheirValueAndTheTrimmedRegionsAreDimmed) {
    std::vector<Samples::StereoFrame> frames(48000);
    std::fill(frames.begin() + 24000, frames.end(), Samples::StereoFrame{1.0f, -1.0f});
    load(std::move(frames), {0, 12000, 36000, 48000, 24000});
    waitForPeaks();
    ASSERT_TRUE(writePng("waveform-columns.png"));
    const int H = lv_obj_get_height(canvas()), mid = H / 2, vi = 20;
    ASSERT_EQ(H, 400);
    const auto wave = controller().getZoomedAndScrolledWaveform();
    ASSERT_EQ(wave.size(), 960u);
    ASSERT_EQ(wave[300], 0);
    ASSERT_EQ(wave[600], 255);
    const Widget c(canvas());
    struct Row {
        const char* what;
        int x, y;
        bool drawn;
    };
    for (const Row row :
         {Row{"0: the centre row", 320, mid, true}, Row{"0: the row below it", 320, mid + 1, true},
          Row{"0: nothing above", 320, mid - 1, false}, Row{"0: nothing two below", 320, mid + 2, false},
          Row{"255: top, one below the envelope's line", 620, vi + 1, true},
          Row{"255: bottom, on the envelope's line", 620, H - vi, true},
          Row{"255: not on the top line", 620, vi, false},
          Row{"255: not below the bottom line", 620, H - vi + 1, false}}) {
        SCOPED_TRACE(row.what);
        const Rgba pixel = canvasPixel(c, row.x, row.y);
        if (row.drawn) {
            EXPECT_EQ(pixel, kWhite);
        } else {
            EXPECT_EQ(pixel.a, 0) << pixel;
        }
    }
    // The sheet's black background at 0.75: over nothing before the fade-in, over a full column
    // after the fade-out.
    EXPECT_EQ(canvasPixel(c, 70, 100), (Rgba{0, 0, 0, 191}));
    const Rgba overColumn = canvasPixel(c, 900, 100);
    EXPECT_EQ(overColumn.a, 255);
    EXPECT_NEAR(overColumn.r, 64, 1);
    EXPECT_EQ(overColumn.r, overColumn.g);
}

// Labels of a 40-pixel font are cut at their 100 x 40 rectangle. The columns are green here, so
// white is the rulers' alone (and the centre line's).
TEST_F(WaveformDisplayTest, RulerLabelsAreCutAtTheirRectangle) {
    Column holder = flexAt<Column>(page(), 100, 100, 1000, 400);
    holder.setStyle(
        styleOf(".x:\n"
                "  .waveform-display:\n"
                "    waveform-handle-radius: 14\n"
                "    waveform-vertical-inset: 20\n"
                "    waveform-horizontal-inset: 20\n"
                "    .waveform:\n"
                "      width: FULL\n"
                "      font: {size: 40, weight: Regular}\n"
                "      .faded-in: {primary-color: \"#00FF00\"}\n"));
    lv_obj_clean(column);
    Ui::WaveformDisplay(holder, &graph);
    tick(3);
    ASSERT_TRUE(writePng("waveform-large-rulers.png"));
    const Widget c(lv_obj_get_child(lv_obj_get_child(holder.get(), 0), 0));
    const int H = lv_obj_get_height(c.get()), fs = 40;
    ASSERT_EQ(H, 400);
    auto whiteIn = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = std::max(y0, 0); y <= y1 && y < H; ++y) {
            for (int x = std::max(x0, 0); x <= x1 && x < 1000; ++x) {
                n += isRuler(canvasPixel(c, x, y));
            }
        }
        return n;
    };
    struct Ruler {
        const char* what;
        std::vector<Ui::WaveformController::RulerEntry> entries;
        int y;
    };
    int cutWide = 0;
    for (const Ruler& ruler :
         {Ruler{"time", controller().getTimeBasedRulerEntries(), 20 + 14 + 2},
          Ruler{"grid", controller().getGridBasedRulerEntries(), H - 20 - 14 - 2 - fs}}) {
        SCOPED_TRACE(ruler.what);
        for (const auto& entry : ruler.entries) {
            const int x = entry.position + 20;
            if (x < 20 || x + 132 > 980) {
                continue;  // partly outside the waveform area
            }
            SCOPED_TRACE(entry.label);
            EXPECT_GT(whiteIn(x + 2, x + 101, ruler.y, ruler.y + fs - 1), 0) << "the label is drawn";
            EXPECT_EQ(whiteIn(x + 102, x + 131, ruler.y, ruler.y + fs - 1), 0) << "cut at 100 pixels";
            EXPECT_EQ(whiteIn(x + 1, x + 101, ruler.y + fs + 1, ruler.y + fs + 12), 0) << "cut at fs";
            cutWide += whiteIn(x + 95, x + 101, ruler.y, ruler.y + fs - 1) > 0;
        }
    }
    EXPECT_GT(cutWide, 0) << "no label reached the cut: the check above proved nothing";
}

TEST_F(WaveformDisplayTest, AMissingStyleVariableLeavesAnEmptyCanvasWithoutTouch) {
    TestSupport::LogCapture log;
    Column holder = flexAt<Column>(page(), 0, 0, 400, 200);
    holder.setStyle(styleOf(".x:\n  .waveform-display: {}\n"));
    Ui::WaveformDisplay(holder, &graph);
    tick(2);
    EXPECT_THAT(log.err(),
                testing::HasSubstr(
                    "Computation::execute() failed: style variable not found: waveform-handle-radius"));
    lv_obj_t* display = lv_obj_get_child(holder.get(), 0);
    EXPECT_EQ(Widget(display).getData<Touch::Data>("TouchData"), nullptr);
    lv_obj_t* empty = lv_obj_get_child(display, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Widget(empty).getData<CanvasData>("CanvasData"), nullptr) << "no draw function";
}

// Zoomed in twice (25 frames a pixel) and scrolled 100 pixels: the faded-in handle's centre lies
// at x 160, y 20. A finger lands at an offset from it, holds for one update, then moves 40 pixels
// left: nearer than 24 pixels it drags the handle, else it scrolls with the frame it touched.
TEST_F(WaveformDisplayTest, AFingerNearerThan24PixelsDragsTheHandleElseScrolls) {
    struct Case {
        int dx, dy;
        bool grabs;
    };
    for (const Case k : {Case{23, 0, true}, Case{24, 0, false}, Case{0, 23, true}, Case{-15, 18, true},
                         Case{17, 17, false}}) {
        SCOPED_TRACE(testing::Message() << "offset " << k.dx << ", " << k.dy);
        setEnvelope({2000, 6000, 36000, 44000, 12000});
        controller().setFramesPerPixel(25);
        controller().setScroll(100);
        tick(2);
        ASSERT_EQ(handleX(Handle::FadedIn), 160);
        const int x = 160 + k.dx, y = 20 + k.dy;
        const long touched = frameAt(x);
        auto f = fingerOnCanvas(1);
        f.land(x, y);
        tick();
        EXPECT_EQ(frameOf(Handle::FadedIn), 6000) << "the first update only records";
        EXPECT_EQ(controller().getScroll(), 100);
        f.move(x - 40, y);
        tick();
        if (k.grabs) {
            EXPECT_EQ(frameOf(Handle::FadedIn), frameAt(x - 40));
            EXPECT_EQ(controller().getScroll(), 100);
        } else {
            EXPECT_EQ(frameOf(Handle::FadedIn), 6000);
            EXPECT_NEAR(frameAt(x - 40), touched, 25) << "the touched frame stays under the finger";
            EXPECT_EQ(controller().getScroll(), 140);
        }
        f.release();
        tick(2);
    }
}

// Fully zoomed into two seconds (a frame a pixel) and scrolled into the middle: the fade-out handles
// lie some 50,000 pixels right of the finger, whose squared distance does not fit 32 bits. The touch
// scrolls and moves no handle.
TEST_F(WaveformDisplayTest, FarHandlesOfAFullyZoomedSampleAreNeverGrabbed) {
    load(std::vector<Samples::StereoFrame>(96000, Samples::StereoFrame{0.5f, 0.5f}),
         {2000, 6000, 90000, 94000, 12000});
    waitForPeaks();
    controller().setFramesPerPixel(1);
    controller().setScroll(40000);
    tick(2);
    ASSERT_DOUBLE_EQ(controller().getNumFramesPerPixel(), 1.0) << "fully zoomed in";
    ASSERT_EQ(controller().getScroll(), 40000);
    const auto envelope = controller().getEnvelopePoints();
    for (const int y : {20, 200, 380}) {
        SCOPED_TRACE(y);
        const double scroll = controller().getScroll();
        auto f = fingerOnCanvas(1);
        f.land(500, y);
        tick();
        f.move(460, y);
        tick();
        EXPECT_EQ(controller().getEnvelopePoints(), envelope) << "no handle moved";
        EXPECT_NEAR(controller().getScroll(), scroll + 40, 1) << "the finger scrolled";
        f.release();
        tick(2);
    }
}

// Two centres equally near the finger: the lower handle number wins.
TEST_F(WaveformDisplayTest, ATieGoesToTheLowerHandleNumber) {
    // Faded-in at x 140, fade-out start at x 180, both at y 20; the finger lands between them.
    setEnvelope({2000, 6000, 8000, 44000, 12000});
    tick(2);
    ASSERT_EQ(handleX(Handle::FadedIn), 140);
    ASSERT_EQ(handleX(Handle::FadeOutStart), 180);
    auto f = fingerOnCanvas(1);
    f.land(160, 20);
    tick();
    f.move(130, 20);
    tick();
    EXPECT_EQ(frameOf(Handle::FadedIn), frameAt(130));
    EXPECT_EQ(frameOf(Handle::FadeOutStart), 8000);
    f.release();
    tick();
}

// Finger 1 drags the hit-point handle; finger 2 joins and the two zoom; a third finger changes
// nothing; after finger 2 lifts, finger 1 scrolls with the frame it first touched.
TEST_F(WaveformDisplayTest, TwoFingersZoomAThirdIsIgnoredAndTheLastOneScrolls) {
    tick(2);
    const int hitX = handleX(Handle::HitPoint);
    ASSERT_EQ(hitX, 260);
    const int handleY = 20 + 2 * 14 + 14 + 4;
    auto one = fingerOnCanvas(1);
    auto two = fingerOnCanvas(2);
    auto three = fingerOnCanvas(3);

    one.land(hitX, handleY);
    tick();
    one.move(250, handleY);
    tick();
    const long draggedHit = frameAt(250);
    ASSERT_EQ(frameOf(Handle::HitPoint), draggedHit) << "one finger on a handle drags it";

    const long frameOne = 12000;  // under finger 1 when it landed
    const long frameTwo = frameAt(600);
    two.land(600, handleY);
    tick();
    one.move(200, handleY);
    two.move(800, handleY);
    tick(2);
    EXPECT_EQ(frameOf(Handle::HitPoint), draggedHit) << "the second finger released the handle";
    const double perPixel = controller().getNumFramesPerPixel();
    EXPECT_NEAR(perPixel, double(frameTwo - frameOne) / 600.0, 0.5);
    EXPECT_NEAR(frameAt(200), frameOne, 2 * perPixel) << "finger 1's frame stays under it";
    EXPECT_NEAR(frameAt(800), frameTwo, 2 * perPixel) << "finger 2's frame stays under it";

    const double zoom = controller().getZoomExponent(), scroll = controller().getScroll();
    three.land(500, handleY);
    tick();
    three.move(950, handleY);
    tick(2);
    EXPECT_EQ(controller().getZoomExponent(), zoom) << "a third finger is ignored";
    EXPECT_EQ(controller().getScroll(), scroll);
    three.release();
    tick();

    // Finger 1 now lies some 18 pixels from the hit-point handle, near enough to grab it.
    ASSERT_LT(std::abs(handleX(Handle::HitPoint) - 200), 24);
    two.release();
    tick();
    one.move(300, handleY);
    tick(2);
    EXPECT_EQ(frameOf(Handle::HitPoint), draggedHit) << "the remaining finger grabs nothing";
    EXPECT_EQ(controller().getZoomExponent(), zoom);
    EXPECT_NEAR(frameAt(300), frameOne, 2 * perPixel) << "it scrolls with the frame it first touched";
    one.release();
    tick();
}

// A sample at full scale from start to end: white columns behind every label of the time ruler.
TEST_F(WaveformDisplayTest, RulerLabelsReadOnTheWaveformAndTheLastStaysOnTheCanvas) {
    load(std::vector<Samples::StereoFrame>(48000, Samples::StereoFrame{1.0f, -1.0f}),
         {0, 0, 48000, 48000, 0});
    waitForPeaks();
    ASSERT_TRUE(writePng("waveform-ruler-labels.png"));
    const Widget c(canvas());
    const int W = lv_obj_get_width(canvas()), fs = 14, y = 20 + 14 + 2;
    const Compose::FreeTypeFont* face = Compose::loadedFont(Compose::Font{.size = 14});
    ASSERT_NE(face, nullptr);
    const auto entries = controller().getTimeBasedRulerEntries();
    ASSERT_GE(entries.size(), 2u);
    auto whiteShare = [&](int x0, int x1) {
        int white = 0, all = 0;
        for (int yy = y; yy < y + fs; ++yy) {
            for (int x = std::max(x0, 0); x <= x1 && x < W; ++x, ++all) {
                white += isRuler(canvasPixel(c, x, yy));
            }
        }
        return all ? double(white) / all : 0.0;
    };
    for (const auto& entry : entries) {
        const int x = entry.position + 20;
        const int textWidth = face->getStringWidth(Compose::validUtf8(entry.label));
        if (x < 20 || x > W - 20) {
            continue;  // a tick off the waveform
        }
        SCOPED_TRACE(entry.label);
        if (x + 2 + textWidth <= W - 20) {
            EXPECT_LT(whiteShare(x + 2, x + 1 + textWidth), 0.5) << "the glyphs stand on a dark plate";
            EXPECT_GT(whiteShare(x + 2, x + 1 + textWidth), 0.0) << "and are drawn";
        } else {
            // The end of the ruler: the label stands left of its tick, whole on the canvas.
            EXPECT_GT(whiteShare(x - 1 - textWidth, x - 2), 0.0) << "drawn left of the tick";
            EXPECT_LT(whiteShare(x - 1 - textWidth, x - 2), 0.5);
            EXPECT_EQ(whiteShare(x + 2, W - 1), 0.0) << "nothing of it right of the tick";
        }
    }
    const bool flipped = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
        const int x = entry.position + 20;
        return x <= W - 20 && x + 2 + face->getStringWidth(Compose::validUtf8(entry.label)) > W - 20;
    });
    EXPECT_TRUE(flipped) << "a label at the end of the waveform: the check above proved the flip";
}
