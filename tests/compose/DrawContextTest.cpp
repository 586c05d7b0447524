/*
 * Paints shapes, bitmaps and text off screen and reads single pixels back to check where they land
 * and with what colour and alpha. paint hands the context to a lambda and returns a Picture, whose
 * helpers read a pixel, find the lit area or report that nothing was drawn. Expected positions
 * follow from the geometry in each test, with polar giving the points on arcs. One larger scene is
 * also drawn through a widget and saved as a PNG. Text needs the font storage that SetUp installs,
 * and one test swaps and then removes it.
 */
#include "support/LogCapture.h"
#include "support/compose/ComposeFixture.h"

#include <compose/draw/LVGLDrawContext.h>
#include <compose/draw/SVGDocument.h>
#include <compose/style/FontStorage.h>
#include <compose/widgets/BitmapCacheElement.h>
#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <limits>

using namespace Compose;
using TestSupport::ComposeTest;
using TestSupport::LogCapture;

namespace {

using Stroke = DrawContext::StrokeStyle;

// Bytes blue, green, red, alpha of one canvas pixel.
using Pixel = std::array<uint8_t, 4>;

// A painted picture, read back pixel by pixel.
struct Picture {
    std::shared_ptr<const CachedBitmap> bitmap;

    Pixel at(int x, int y) const {
        // A row may be longer than width * 4 bytes, so the offset uses the buffer's own stride.
        const lv_draw_buf_t* buffer = bitmap->buffer;
        const uint8_t* p = buffer->data + size_t(y) * buffer->header.stride + size_t(x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    uint8_t alpha(int x, int y) const { return at(x, y)[3]; }
    bool empty() const {
        for (int y = 0; y < bitmap->height; ++y) {
            for (int x = 0; x < bitmap->width; ++x) {
                if (alpha(x, y) != 0) {
                    return false;
                }
            }
        }
        return true;
    }
    // The columns and rows that hold a pixel with alpha above 0: {x1, y1, x2, y2}, or x1 > x2.
    lv_area_t litBox() const {
        // The first lit pixel replaces all four start values, since each lies beyond the picture;
        // with no lit pixel they stay, and x1 > x2 marks an empty result.
        lv_area_t box{bitmap->width, bitmap->height, -1, -1};
        for (int y = 0; y < bitmap->height; ++y) {
            for (int x = 0; x < bitmap->width; ++x) {
                if (alpha(x, y) != 0) {
                    box = {std::min(box.x1, x), std::min(box.y1, y), std::max(box.x2, x),
                           std::max(box.y2, y)};
                }
            }
        }
        return box;
    }
};

// The size the renderer passes to its callback is dropped, as the tests already know it. What the
// lambda leaves unpainted keeps alpha 0, which the checks for emptiness rely on.
Picture paint(int w, int h, const std::function<void(DrawContext&)>& draw) {
    return Picture{renderBitmap(w, h, [&](DrawContext& context, int, int) { draw(context); })};
}

constexpr Color kRed{255, 0, 0, 1.0f};
constexpr Color kGreen{0, 255, 0, 1.0f};
constexpr Color kBlue{0, 0, 255, 1.0f};
constexpr Color kWhite{255, 255, 255, 1.0f};

// The point at `radius` and `degrees` (clockwise from +x) around the centre.
std::pair<int, int> polar(int cx, int cy, float radius, float degrees) {
    // y grows downwards on the canvas, so a growing angle turns clockwise: 90 degrees gives (cx,
    // cy + radius), straight down.
    const double a = degrees * M_PI / 180.0;
    return {int(std::lround(cx + radius * std::cos(a))), int(std::lround(cy + radius * std::sin(a)))};
}

class DrawContextTest : public ComposeTest {
protected:
    void SetUp() override {
        ComposeTest::SetUp();
        installFonts();
    }
    void TearDown() override {
        // The widgets go before the font storage, so none of them is left to ask for a font, and
        // both go before the base fixture's own teardown.
        lv_obj_clean(screen);
        s_fontStorage.reset();
        ComposeTest::TearDown();
    }
};

class DrawSceneTest : public DrawContextTest {
protected:
    void SetUp() override {
        // Starts with 640 x 480 in place of the base class's SetUp, which is not called; the
        // teardown is inherited.
        start(640, 480);
        installFonts();
    }
};

// Every operation once, in rows: what a musician sees of dials, meters and icons.
void drawReferenceScene(DrawContext& c) {
    const Color amber{224, 160, 48, 1.0f}, grey{90, 98, 110, 1.0f}, teal{40, 180, 170, 1.0f};
    c.fillRect(Color{24, 28, 34, 1.0f}, Rect{0, 0, 640, 480});
    // Lines: plain, dashed straight, dashed diagonal, rounded ends, a clipped line, a polyline.
    c.drawLine(Stroke{2, kWhite}, Point{10, 10}, Point{110, 10});
    c.drawLine(Stroke{2, amber}, Point{10, 20}, Point{110, 20}, {DrawContext::LineDashOptions{6, 4}, {}});
    c.drawLine(Stroke{2, amber}, Point{10, 30}, Point{110, 60}, {DrawContext::LineDashOptions{6, 4}, {}});
    c.drawLine(Stroke{8, teal}, Point{130, 20}, Point{230, 20}, {{}, DrawContext::RoundedEnds{true, true}});
    c.drawLine(Stroke{8, teal}, Point{-40, 45}, Point{60, 45}, {{}, DrawContext::RoundedEnds{true, true}});
    c.drawLines(Stroke{2, kWhite}, {Point{130, 40}, Point{160, 60}, Point{190, 40}, Point{230, 60}});
    c.drawVectorLine(Stroke{6, kRed}, PointF{250.5f, 15.5f}, PointF{350.5f, 55.5f},
                     {{}, DrawContext::RoundedEnds{true, false}});
    c.drawPath(Stroke{4, kGreen}, {Point{370, 55}, Point{400, 15}, Point{430, 55}, Point{460, 15}},
               std::nullopt, DrawContext::RoundedEnds{true, true});
    // The control point lies above the canvas at y -20, but the curve itself peaks at 0.25 * 55 +
    // 0.5 * -20 + 0.25 * 55 = 17.5 and stays inside.
    c.drawQuadraticBezier(Stroke{3, amber}, Point{480, 55}, Point{530, -20}, Point{580, 55});
    // Rectangles: stroked, half outside, rounded, custom corners, dashed rounded.
    c.strokeRect(Stroke{3, kWhite}, Rect{10, 80, 100, 60});
    c.strokeRect(Stroke{3, kWhite}, Rect{-50, 150, 100, 40});
    c.strokeRoundedRect(Stroke{3, teal}, Rect{130, 80, 100, 60}, RoundedCorner{16});
    c.strokeRoundedRect(Stroke{2, amber}, Rect{250, 80, 100, 60}, RoundedCorner{12},
                        {DrawContext::LineDashOptions{8, 5}, {}});
    c.strokeCustomRoundedRect(Stroke{3, kRed}, Rect{370, 80, 100, 60}, 0, 20, 20, 0);
    c.fillRoundedRect(grey, Rect{490, 80, 100, 60}, RoundedCorner{20});
    c.fillCustomRoundedRect(teal, Rect{130, 150, 100, 40}, 20, 0, 0, 20);
    // Polygons: a triangle with a curved side, a rounded star.
    c.fillPolygon(
        Stroke{2, kWhite}, amber,
        std::vector<DrawContext::PathSegment>{Point{260, 190}, Point{300, 150},
                                              DrawContext::QuadPathSegment{Point{360, 150}, Point{340, 190}}},
        {});
    std::vector<Point> star;
    for (int i = 0; i < 10; ++i) {
        // Ten corners 36 degrees apart, alternating between radius 30 and 12. The first is at -90
        // degrees, the top, at (440, 145); the sixth is at 90 degrees with radius 12, at (440,
        // 187).
        const auto [x, y] = polar(440, 175, i % 2 ? 12.0f : 30.0f, -90.0f + 36.0f * float(i));
        star.push_back(Point{x, y});
    }
    c.fillRoundedPolygon(Stroke{1, kWhite}, kRed, star, RoundedCorner{5}, {});
    // Arcs: a dial track and value, a quarter from straight down to straight left, a segmented meter.
    c.fillArc({Point{80, 280}, grey, 50.0f, 10, 120.0f, 300.0f, {}});
    c.fillArc({Point{80, 280}, amber, 50.0f, 10, 120.0f, 195.0f, {}});
    c.fillArc({Point{210, 280}, teal, 50.0f, 10, 90.0f, 90.0f, {}});
    c.fillArc({Point{210, 280}, grey, 36.0f, 3, 0.0f, 360.0f, std::vector<float>{4.0f, 4.0f}});
    c.drawSegmentedArc({Point{360, 280}, 50.0f, 14, 4, 10, 0.0f, 100.0f, kRed, kGreen});
    // The first colour is that of the gaps; with alpha 0 the background shows through between the
    // segments.
    c.drawSegmentedArc({Point{500, 280}, 50.0f, 10, 12, 30, 150.0f, 240.0f, Color{0, 0, 0, 0.0f}, amber});
    // Bitmaps: a gradient square, the same tinted, and one half outside the canvas.
    std::vector<uint8_t> gradient(size_t(40) * 40 * 4);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = &gradient[(size_t(y) * 40 + size_t(x)) * 4];
            p[0] = uint8_t(x * 6);
            p[1] = uint8_t(y * 6);
            p[2] = 200;
            // Grows from 40 towards the lower right and would reach 352 at the last pixel; the
            // limit of 255, met from x + y = 54 on, keeps the byte from wrapping.
            p[3] = uint8_t(std::min(255, 40 + (x + y) * 4));
        }
    }
    const DrawContext::Bitmap bitmap{40, 40, 160, gradient.data()};
    c.putBitmap(bitmap, Point{20, 360}, std::nullopt);
    c.putBitmap(bitmap, Point{80, 360}, teal);
    c.putBitmap(bitmap, Point{-20, 440}, std::nullopt);
    // SVG: an icon from text, plain and tinted.
    const SVGFileContent icon{R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                              R"(<circle cx="12" cy="12" r="10" fill="#e04040"/>)"
                              R"(<rect x="7" y="11" width="10" height="2" fill="#ffffff"/></svg>)"};
    c.drawSVG(icon, Rect{140, 360, 48, 48}, std::nullopt);
    c.drawSVG(icon, Rect{200, 360, 48, 48}, amber);
    // Text: in rectangles with the four alignments, at a point, and painter's order with shapes.
    Font font;
    font.size = 18;
    const char* names[] = {"LEFT", "CENTER", "RIGHT", "TAIL: a long sample name"};
    const TextAlign aligns[] = {TextAlign::LEFT, TextAlign::CENTER, TextAlign::RIGHT, TextAlign::TAIL};
    for (int i = 0; i < 4; ++i) {
        const Rect box{270, 340 + i * 34, 160, 28};
        c.fillRect(Color{40, 48, 58, 1.0f}, box);
        c.drawText(Text{names[i]}, font, box, kWhite, aligns[i], VerticalAlign::CENTER);
    }
    // loadedFont can return a null pointer; the block is then skipped and the rest of the scene
    // still draws.
    if (FreeTypeFont* big = loadedFont(Font{28, FontWeight::Bold, "AlteHaas", {"FontAwesome"}})) {
        c.fillRect(kBlue, Rect{450, 350, 170, 30});
        c.drawText(Glib::ustring("Tempo \uF0D7 120"), 455, 345, *big, kWhite);
        c.fillRect(Color{255, 0, 0, 0.5f}, Rect{450, 380, 170, 20});
    }
    {
        // The guards are named so that they live to the end of the block; a temporary would drop
        // its offset before fillRect. Nested offsets add up: 450 + 10 and 420 + 10 give (460,
        // 430).
        auto shift = c.offset(Point{450, 420});
        auto again = c.offset(Point{10, 10});
        c.fillRect(amber, Rect{0, 0, 20, 20});
    }
    c.fillRect(teal, Rect{450, 420, 10, 10});
}

}  // namespace

TEST_F(DrawSceneTest, AReferenceSceneOfEveryOperationIsWrittenAsAPng) {
    CustomDrawingElement scene(root());
    scene.setModifier(Width{640});
    scene.setModifier(Height{480});
    scene.setDrawCall([](DrawContext& context, int, int) { drawReferenceScene(context); });
    tick(2);
    ASSERT_TRUE(writePng("draw-context-scene.png"));
    const Picture picture = paint(640, 480, drawReferenceScene);
    // The offset scope moved the amber square to (460, 430); the teal one after it is unshifted.
    EXPECT_EQ(picture.at(465, 435), (Pixel{48, 160, 224, 255}));
    EXPECT_EQ(picture.at(452, 422), (Pixel{170, 180, 40, 255}));
}

TEST_F(DrawContextTest, SegmentedArcsHaveGapPiecesAtBothEndsAndBetweenSegments) {
    const int cx = 210, cy = 210;
    const float r = 180;
    const Picture picture = paint(420, 420, [&](DrawContext& c) {
        // Four segments over 100 degrees repeat every 25. Each repeat opens with a gap piece of
        // 2.5 degrees, followed by 22.5 of segment, and a fifth gap piece closes the arc from 100
        // to 102.5.
        c.drawSegmentedArc({Point{cx, cy}, r, 12, 4, 10, 0.0f, 100.0f, kRed, kGreen});
    });
    auto colourAt = [&](float degrees) {
        const auto [x, y] = polar(cx, cy, r, degrees);
        const Pixel p = picture.at(x, y);
        return p[3] == 0 ? 'n' : (p[2] > p[1] ? 'r' : 'g');
    };
    for (float gap : {0.0f, 25.0f, 50.0f, 75.0f, 100.0f}) {
        // The middle of a 2.5 degree piece. At radius 180 the piece is about 7.9 px long, so the
        // sampled pixel is clear of the blended edges.
        EXPECT_EQ(colourAt(gap + 1.25f), 'r') << gap;
    }
    for (float segment : {2.5f, 27.5f, 52.5f, 77.5f}) {
        // 2.5 + 11.25 = 13.75 is the middle of the first segment, which runs from 2.5 to 25.
        EXPECT_EQ(colourAt(segment + 11.25f), 'g') << segment;
    }
    EXPECT_EQ(colourAt(110.0f), 'n');
    EXPECT_EQ(colourAt(-5.0f), 'n');
}

TEST_F(DrawContextTest, ArcsRunClockwiseAndDegenerateShapesDrawNothing) {
    const Picture quarter = paint(120, 120, [](DrawContext& c) {
        // Start 90 and sweep 90: the arc covers 90 to 180 degrees, so 100 and 170 are lit and the
        // other three angles are not.
        c.fillArc({Point{60, 60}, kWhite, 40.0f, 8, 90.0f, 90.0f, {}});
    });
    auto litAt = [&](float degrees) {
        const auto [x, y] = polar(60, 60, 40, degrees);
        return quarter.alpha(x, y) > 0;
    };
    EXPECT_TRUE(litAt(100)) << "from straight down";
    EXPECT_TRUE(litAt(170)) << "to straight left";
    EXPECT_FALSE(litAt(45));
    EXPECT_FALSE(litAt(225));
    EXPECT_FALSE(litAt(300));

    // Comparisons with NaN are false, so a guard written as radius <= 0 would let it through;
    // these cases need their own check.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case runs on its own 100 x 100 canvas and must leave every pixel at alpha 0; the name
    // appears in the message when one does not.
    const std::vector<std::pair<const char*, std::function<void(DrawContext&)>>> nothing = {
        {"segments 0",
         [](DrawContext& c) {
             c.drawSegmentedArc({Point{50, 50}, 30, 5, 0, 10, 0, 90, kRed, kGreen});
         }},
        {"segments -2",
         [](DrawContext& c) {
             c.drawSegmentedArc({Point{50, 50}, 30, 5, -2, 10, 0, 90, kRed, kGreen});
         }},
        {"radius 0",
         [](DrawContext& c) {
             c.fillArc({Point{50, 50}, kRed, 0.0f, 5, 0, 360, {}});
         }},
        {"width 0",
         [](DrawContext& c) {
             c.fillArc({Point{50, 50}, kRed, 30.0f, 0, 0, 360, {}});
         }},
        {"NaN radius",
         [&](DrawContext& c) {
             c.fillArc({Point{50, 50}, kRed, nan, 5, 0, 360, {}});
         }},
        {"NaN sweep",
         [&](DrawContext& c) {
             c.fillArc({Point{50, 50}, kRed, 30.0f, 5, 0, nan, {}});
         }},
        {"NaN point",
         [&](DrawContext& c) {
             c.drawVectorLine(Stroke{3, kRed}, PointF{nan, 5}, PointF{90, 90}, {});
         }},
        {"one point",
         [](DrawContext& c) {
             c.drawLines(Stroke{3, kRed}, {Point{10, 10}});
         }},
        {"two-point polygon",
         [](DrawContext& c) {
             c.fillPolygon(Stroke{1, kRed}, kRed, std::vector<Point>{Point{0, 0}, Point{9, 9}}, {});
         }},
        {"vertical line left of the canvas",
         [](DrawContext& c) {
             // 3 px wide around x -5, the stroke ends at about -3.5 and does not touch column 0.
             c.drawLine(Stroke{3, kRed}, Point{-5, 0}, Point{-5, 99});
         }},
        {"arc outside",
         [](DrawContext& c) {
             c.fillArc({Point{-200, 50}, kRed, 30.0f, 5, 0, 360, {}});
         }},
        {"path outside",
         [](DrawContext& c) {
             c.drawPath(Stroke{4, kRed}, {Point{200, 0}, Point{300, 50}}, {}, {});
         }},
        {"empty rectangle",
         [](DrawContext& c) {
             c.fillRect(kRed, Rect{10, 10, 0, 5});
         }},
    };
    for (const auto& [name, draw] : nothing) {
        EXPECT_TRUE(paint(100, 100, draw).empty()) << name;
    }
}

TEST_F(DrawContextTest, LinesAndRectangleEdgesShowOnlyWhatIsReal) {
    // A line cut by the canvas's left edge: its right end is rounded, its cut end is not extended.
    const Picture rounded = paint(100, 40, [](DrawContext& c) {
        c.drawLine(Stroke{10, kWhite}, Point{-20, 20}, Point{50, 20},
                   {{}, DrawContext::RoundedEnds{true, true}});
    });
    const Picture butt = paint(100, 40, [](DrawContext& c) {
        c.drawLine(Stroke{10, kWhite}, Point{-20, 20}, Point{50, 20});
    });
    // The cap has half the stroke width as radius, so it reaches to x = 55; 53 is inside it and
    // past the butt end at 50.
    EXPECT_GT(rounded.alpha(53, 20), 0) << "the cap reaches beyond the end";
    EXPECT_EQ(butt.alpha(53, 20), 0);
    EXPECT_EQ(rounded.alpha(1, 18), 255);

    // A stroked rectangle half outside: no border along the canvas edge that cuts it.
    const Picture rect = paint(100, 60, [](DrawContext& c) {
        // Columns -50 to 49 and rows 10 to 49. The left border is off the canvas; clipping the
        // rectangle before stroking would draw a false one along column 0.
        c.strokeRect(Stroke{4, kWhite}, Rect{-50, 10, 100, 40});
    });
    // Rows 16 to 43 keep clear of the 4 px borders at 10 to 13 and 46 to 49; column 47 lies in the
    // right border, 46 to 49.
    for (int y = 16; y < 44; ++y) {
        EXPECT_EQ(rect.alpha(0, y), 0) << y;
        EXPECT_EQ(rect.alpha(47, y), 255) << y;
    }
    EXPECT_EQ(rect.alpha(10, 11), 255);
    EXPECT_EQ(rect.alpha(10, 48), 255);
    EXPECT_EQ(rect.alpha(10, 30), 0);

    // A stroked outline with custom corners leaves its inside empty.
    const Picture outline = paint(100, 100, [](DrawContext& c) {
        c.strokeCustomRoundedRect(Stroke{4, kWhite}, Rect{10, 10, 80, 80}, 10, 10, 10, 10);
    });
    EXPECT_EQ(outline.alpha(50, 50), 0);
    EXPECT_EQ(outline.alpha(50, 12), 255);
}

TEST_F(DrawContextTest, RoundedPolygonsAndSingleRoundEnds) {
    const std::vector<Point> square = {Point{10, 10}, Point{50, 10}, Point{50, 50}, Point{10, 50}};
    auto polygon = [&](int corner) {
        return paint(60, 60, [&](DrawContext& c) {
            c.fillRoundedPolygon(Stroke{0, kWhite}, kRed, square, RoundedCorner{corner}, {});
        });
    };
    const Picture sharp = paint(60, 60, [&](DrawContext& c) {
        c.fillPolygon(Stroke{0, kWhite}, kRed, square, {});
    });
    // The edges are 40 px long, so 20 is the largest radius that fits, and 1000 is cut down to it.
    const Picture zero = polygon(0), half = polygon(20), huge = polygon(1000);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            ASSERT_EQ(zero.at(x, y), sharp.at(x, y)) << "corner 0 is the plain polygon";
            ASSERT_EQ(huge.at(x, y), half.at(x, y)) << "rounding shrinks to half the shorter edge";
        }
    }
    EXPECT_EQ(sharp.alpha(11, 11), 255);
    // The corner's centre is (30, 30), about 26.9 px from (11, 11) and beyond the radius of 20.
    EXPECT_EQ(half.alpha(11, 11), 0);
    EXPECT_EQ(half.alpha(30, 30), 255);

    // Only the start rounded: butt caps and a disc at the start.
    const Picture line = paint(100, 40, [](DrawContext& c) {
        c.drawVectorLine(Stroke{10, kWhite}, PointF{20, 20}, PointF{80, 20},
                         {{}, DrawContext::RoundedEnds{true, false}});
    });
    // The disc of radius 5 around x = 20 reaches back to 15.
    EXPECT_GT(line.alpha(16, 20), 0);
    EXPECT_EQ(line.alpha(84, 20), 0);
    const Picture curve = paint(100, 40, [](DrawContext& c) {
        // The control point lies on the line between the ends, so the curve is straight and the
        // same pixels can be tested with the ends swapped.
        c.drawQuadraticBezier(Stroke{10, kWhite}, Point{20, 20}, Point{50, 20}, Point{80, 20},
                              {{}, DrawContext::RoundedEnds{false, true}});
    });
    EXPECT_EQ(curve.alpha(16, 20), 0);
    EXPECT_GT(curve.alpha(84, 20), 0);
}

TEST_F(DrawContextTest, PixelsWrittenStraightHaveExactValues) {
    const Picture solid = paint(10, 10, [](DrawContext& c) {
        c.fillRect(Color{10, 20, 30, 1.0f}, Rect{2, 2, 5, 5});
    });
    EXPECT_EQ(solid.at(2, 2), (Pixel{30, 20, 10, 255}));
    EXPECT_EQ(solid.at(6, 6), (Pixel{30, 20, 10, 255}));
    EXPECT_EQ(solid.alpha(7, 7), 0);

    std::vector<uint8_t> pixels(size_t(20) * 20 * 4);
    for (int i = 0; i < 400; ++i) {
        const int x = i % 20, y = i / 20;
        // Blue holds the column and green the row, so a pixel read back tells which source pixel
        // it came from.
        pixels[size_t(i) * 4 + 0] = uint8_t(x);
        pixels[size_t(i) * 4 + 1] = uint8_t(y);
        pixels[size_t(i) * 4 + 2] = 200;
        pixels[size_t(i) * 4 + 3] = 255;
    }
    pixels[3] = 0;  // (0, 0) transparent
    const DrawContext::Bitmap bitmap{20, 20, 80, pixels.data()};
    const Picture tinted = paint(30, 30, [&](DrawContext& c) {
        c.fillRect(kGreen, Rect{0, 0, 1, 1});
        // The tint replaces the bitmap's colours and scales its alpha: 255 * 0.5 = 127.5, cut to
        // 127.
        c.putBitmap(bitmap, Point{0, 0}, Color{200, 100, 50, 0.5f});
    });
    // Straight alpha over a transparent pixel: the tint's colour at the tint's share of alpha.
    EXPECT_EQ(tinted.at(5, 5), (Pixel{50, 100, 200, 127}));
    EXPECT_EQ(tinted.at(0, 0), (Pixel{0, 255, 0, 255})) << "a transparent source pixel changes nothing";

    const Picture cut = paint(30, 30, [&](DrawContext& c) {
        c.putBitmap(bitmap, Point{-10, -10}, std::nullopt);
    });
    // Shifted by -10, canvas pixel (0, 0) shows source pixel (10, 10), and the last one, (19, 19),
    // lands on (9, 9).
    EXPECT_EQ(cut.at(0, 0), (Pixel{10, 10, 200, 255}));
    EXPECT_EQ(cut.at(9, 9), (Pixel{19, 19, 200, 255}));
    EXPECT_EQ(cut.litBox().x2, 9);
    EXPECT_EQ(cut.litBox().y2, 9);
    {
        auto shift = std::make_unique<Picture>(paint(30, 30, [&](DrawContext& c) {
            auto offset = c.offset(Point{25, 25});
            c.putBitmap(bitmap, Point{0, 0}, std::nullopt);
        }));
        EXPECT_EQ(shift->litBox().x1, 25) << "the offset applies to bitmaps";
    }

    // Text pixels: source-over with the destination's alpha, rounded.
    struct Case {
        Pixel before;
        Color color;
        unsigned char coverage;
        Pixel after;
    };
    // The fourth case in numbers: the source alpha is 0.8 * 90 = 72, the old pixel keeps 128 * 183
    // / 255 = 91.9, together 164. Blue is (20 * 72 + 100 * 91.9) / 163.9 = 65. Coverage 0 has to
    // leave the pixel as it was.
    const Case cases[] = {
        {{0, 0, 0, 0}, Color{30, 200, 10, 1.0f}, 200, {10, 200, 30, 200}},
        {{0, 0, 0, 0}, Color{30, 200, 10, 0.5f}, 255, {10, 200, 30, 127}},
        {{255, 255, 255, 255}, Color{0, 0, 0, 1.0f}, 128, {127, 127, 127, 255}},
        {{100, 50, 200, 128}, Color{40, 220, 20, 0.8f}, 90, {65, 125, 130, 164}},
        {{1, 2, 3, 4}, Color{40, 220, 20, 1.0f}, 0, {1, 2, 3, 4}},
    };
    for (const Case& test : cases) {
        lv_draw_buf_t* buffer = lv_draw_buf_create(2, 1, LV_COLOR_FORMAT_ARGB8888, 0);
        std::copy(test.before.begin(), test.before.end(), buffer->data);
        LVGLDrawContext::drawFontPixel(buffer, test.color, 0, 0, test.coverage);
        // x = 2 and x = -1 are the first columns outside on each side and must be ignored, or
        // memory beyond the row would be written.
        LVGLDrawContext::drawFontPixel(buffer, test.color, 2, 0, 255);
        LVGLDrawContext::drawFontPixel(buffer, test.color, -1, 0, 255);
        EXPECT_EQ((Pixel{buffer->data[0], buffer->data[1], buffer->data[2], buffer->data[3]}), test.after)
            << int(test.coverage);
        // Byte 7 is the alpha of the second pixel, which no call addresses.
        EXPECT_EQ(buffer->data[7], 0) << "outside the buffer nothing";
        lv_draw_buf_destroy(buffer);
    }
}

TEST_F(DrawContextTest, GlyphsLandWhereTheFontPutsThem) {
    FreeTypeFont& font = *loadedFont(Font{20, FontWeight::Regular, "AlteHaas", {}});
    const FreeTypeFont::CachedGlyph& h = font.glyphFor('H');
    const Picture one =
        paint(60, 40, [&](DrawContext& c) { c.drawText(Glib::ustring("H"), 0, 0, font, kWhite); });
    for (int row = 0; row < h.rows; ++row) {
        for (int column = 0; column < h.width; ++column) {
            // White at full alpha on an empty canvas makes the pixel's alpha equal to the glyph's
            // coverage. Text at y 0 has its baseline at the font size, 20, and top counts upwards
            // from there.
            ASSERT_EQ(one.alpha(h.left + column, 20 - h.top + row), h.pixels[size_t(row * h.width + column)])
                << row << "," << column;
        }
    }
    const lv_area_t box = one.litBox();
    // Only bounds, as the outer rows and columns of a glyph may have coverage 0.
    EXPECT_GE(box.x1, h.left);
    EXPECT_LE(box.x2, h.left + h.width - 1);
    EXPECT_GE(box.y1, 20 - h.top);
    EXPECT_LE(box.y2, 20 - h.top + h.rows - 1);

    const Picture two =
        paint(60, 40, [&](DrawContext& c) { c.drawText(Glib::ustring("HH"), 3, 2, font, kWhite); });
    // The advance is in 1/64 px, so the start is scaled by 64, added and only then cut to whole
    // pixels. An advance of 900, for example, gives (192 + 900) >> 6 = 17.
    const int second = int((int64_t(3) * 64 + h.advance) >> 6) + h.left;
    EXPECT_EQ(two.alpha(second, 22 - h.top), h.pixels[0]);
    EXPECT_EQ(two.litBox().x2, second + h.width - 1);
}

TEST_F(DrawContextTest, TextIsAlignedAndClippedToItsRectangle) {
    const Font font{20, FontWeight::Regular, "AlteHaas", {}};
    auto textIn = [&](const char* text, Rect rect, TextAlign align,
                      VerticalAlign vertical = VerticalAlign::CENTER) {
        return paint(200, 60,
                     [&](DrawContext& c) { c.drawText(Text{text}, font, rect, kWhite, align, vertical); })
            .litBox();
    };
    // Covers x 20 to 99. A few pixels of slack in the checks allow for the space a glyph keeps at
    // its sides.
    const Rect box{20, 0, 80, 60};
    const lv_area_t wide = textIn("Wide sample name here", box, TextAlign::TAIL);
    EXPECT_EQ(wide.x1, 20) << "the start is cut";
    EXPECT_GE(wide.x2, 96) << "the end is flush right";
    EXPECT_LE(wide.x2, 99);
    const lv_area_t narrow = textIn("Hi", box, TextAlign::TAIL);
    EXPECT_LE(narrow.x1, 23) << "a short text starts at the left";
    EXPECT_LT(narrow.x2, 60);
    const lv_area_t right = textIn("Hi", box, TextAlign::RIGHT);
    EXPECT_GE(right.x2, 96);

    const lv_area_t unclipped = textIn("Hg", Rect{20, 10, 80, 0}, TextAlign::LEFT, VerticalAlign::TOP);
    EXPECT_GT(unclipped.y2, 10 + 15) << "height 0 does not clip vertically";
    const lv_area_t clipped = textIn("Hg", Rect{20, 10, 80, 12}, TextAlign::LEFT, VerticalAlign::TOP);
    EXPECT_LE(clipped.y2, 21);
    EXPECT_GE(clipped.y1, 10);

    // Painter's order across shapes and text.
    const Picture order = paint(80, 40, [&](DrawContext& c) {
        c.fillRect(kRed, Rect{0, 0, 80, 40});
        c.drawText(Text{"HHH"}, Font{36, FontWeight::Black, "AlteHaas", {}}, Rect{0, 0, 80, 40}, kWhite,
                   TextAlign::LEFT, VerticalAlign::TOP);
        c.fillRect(kBlue, Rect{0, 20, 80, 20});
    });
    int whiteAbove = 0, whiteBelow = 0;
    for (int x = 0; x < 80; ++x) {
        for (int y = 0; y < 40; ++y) {
            const Pixel p = order.at(x, y);
            // Demands nearly pure white, so edge pixels blended with red or blue are not counted.
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
                ++(y < 20 ? whiteAbove : whiteBelow);
            }
        }
    }
    EXPECT_GT(whiteAbove, 20) << "text lies above the earlier rectangle";
    EXPECT_EQ(whiteBelow, 0) << "the later rectangle lies above the text";
    EXPECT_EQ(order.at(5, 30), (Pixel{255, 0, 0, 255}));
}

TEST_F(DrawContextTest, OffsetsNestAndAMovedScopePopsNothing) {
    const Picture picture = paint(60, 60, [](DrawContext& c) {
        {
            auto outer = c.offset(Point{10, 10});
            {
                auto inner = c.offset(Point{20, 5});
                c.fillRect(kRed, Rect{0, 0, 2, 2});
            }
            DrawContext::ScopedOffset moved = c.offset(Point{1, 1});
            // The move hands over the duty to remove the offset. If moved removed one as well, the
            // offsets left would no longer match the open scopes.
            DrawContext::ScopedOffset taken(std::move(moved));
            c.fillRect(kGreen, Rect{0, 0, 2, 2});
        }
        c.fillRect(kBlue, Rect{0, 0, 2, 2});
    });
    EXPECT_EQ(picture.at(30, 15), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(picture.at(11, 11), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(picture.at(0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(picture.alpha(10, 10), 0);
}

TEST_F(DrawContextTest, AFontThatCannotLoadFailsItsRequestOnceLoggedAndShowsNothing) {
    LogCapture log;
    std::string first;
    // Caught by hand to keep the message for the next check, which EXPECT_THROW would discard.
    try {
        FreeTypeFont font("/nonexistent/Missing.otf", 12);
    } catch (const std::runtime_error& error) {
        first = error.what();
    }
    EXPECT_THAT(first, testing::StartsWith("FreeType error: "));
    EXPECT_THROW(FreeTypeFont("/nonexistent/Missing.otf", 12), std::runtime_error);
    EXPECT_THROW(FreeTypeFont(std::vector<std::string>{}, 12), std::invalid_argument);
    EXPECT_THROW(FreeTypeFont(TestSupport::installedFontFile(Font{}), 0), std::runtime_error);
    const std::string err = log.err();
    // Four failed constructions leave two lines, since a repeated request for the same missing
    // file is not logged again.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_THAT(err, testing::ContainsRegex("Error: +FreeType error: cannot open resource"));
    EXPECT_THAT(err, testing::HasSubstr("/nonexistent/Missing.otf"));

    // Every font is now looked up at a path that does not exist, so the failure comes through the
    // storage instead of a direct constructor call.
    s_fontStorage =
        std::make_unique<FontStorage>([](const Font&) { return std::string("/nonexistent/x.otf"); });
    const Picture nothing = paint(100, 40, [](DrawContext& c) {
        c.drawText(Text{"Hello"}, Font{}, Rect{0, 0, 100, 40}, kWhite, TextAlign::LEFT, VerticalAlign::TOP);
    });
    EXPECT_TRUE(nothing.empty());
    Fixed row(root());
    // The row shrinks to its content, so the label is free to be as narrow as its text, and that
    // is 0 here.
    row.setModifier(Width{FIT_CONTENT});
    Label label(row, Text{"Hello"});
    tick();
    EXPECT_EQ(lv_obj_get_width(label.get()), 0);

    s_fontStorage.reset();
    EXPECT_TRUE(paint(100, 40,
                      [](DrawContext& c) {
                          c.drawText(Text{"Hello"}, Font{}, Rect{0, 0, 100, 40}, kWhite, TextAlign::LEFT,
                                     VerticalAlign::TOP);
                      })
                    .empty())
        << "without a font storage text draws nothing";
}

TEST_F(DrawContextTest, InvalidUtf8IsMeasuredAndDrawnAsReplacementCharacters) {
    FreeTypeFont& font = *loadedFont(Font{});
    // The bytes 0xFF and 0xFE cannot occur in valid UTF-8. Each one counts as a single U+FFFD, so
    // the string measures like three characters.
    const Glib::ustring broken(std::string("a\xff\xfe"));
    EXPECT_EQ(font.getStringWidth(broken), font.getStringWidth(Glib::ustring("a\uFFFD\uFFFD")));
    EXPECT_EQ(font.getMaxBottomOffset(Glib::ustring()), 0);
    EXPECT_EQ(font.getStringWidth(Glib::ustring()), 0);
    EXPECT_FALSE(paint(60, 30, [&](DrawContext& c) { c.drawText(broken, 0, 0, font, kWhite); }).empty());
}
