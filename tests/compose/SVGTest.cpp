/*
 * Tests SVG drawing from the parsed document up to the widget: what the document cache returns for
 * inline content and for paths, which pixels drawSVG leaves in an off-screen bitmap, and when an
 * SVGRenderer paints its canvas again. The pixel tests paint through the fixture's draw helper and
 * read single pixels back with pixelOf. The widget test instead sets modifiers, lets tick run and
 * reads the canvas's own draw buffer. Several tests share kHalves, whose two halves differ in
 * colour and opacity, so one sample from each tells position, tint and alpha apart.
 */
#include "support/TempDir.h"
#include "support/compose/ComposeFixture.h"

#include <compose/draw/SVGDocument.h>
#include <compose/widgets/BitmapCacheElement.h>
#include <compose/widgets/SVGRenderer.h>

#include <cairo.h>
#include <gmock/gmock.h>

#include <array>
#include <fstream>

using namespace Compose;
using TestSupport::ComposeTest;
using TestSupport::TempDir;
namespace fs = std::filesystem;

namespace {

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, alpha

// Steps by the buffer's stride rather than by width * 4, since rows may be padded. The factor 4
// needs a format of four bytes per pixel, and the coordinates are not checked against the buffer's
// size.
Pixel pixelOf(const lv_draw_buf_t* buffer, int x, int y) {
    const uint8_t* p = buffer->data + size_t(y) * buffer->header.stride + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Replaces the content of an existing file, which the cache test uses to change a file under the
// same path. The temporary stream closes at the end of the statement, so the next lookup reads the
// whole text.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A 10 x 20 document: the upper half opaque red, the lower half blue at half opacity.
const std::string kHalves =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20">)"
    R"(<rect width="10" height="10" fill="#ff0000"/>)"
    R"(<rect y="10" width="10" height="10" fill="#0000ff" fill-opacity="0.5"/></svg>)";

class SVGTest : public ComposeTest {
protected:
    // The widgets under the screen are deleted before the fixture's own teardown starts.
    void TearDown() override {
        lv_obj_clean(screen);
        ComposeTest::TearDown();
    }

    // The size that renderBitmap passes on is dropped, because the tests state their rectangles
    // themselves. The callback holds paint by reference and must not be kept beyond this call.
    std::shared_ptr<const CachedBitmap> draw(int w, int h, const std::function<void(DrawContext&)>& paint) {
        return renderBitmap(w, h, [&](DrawContext& context, int, int) { paint(context); });
    }
};

}  // namespace

TEST_F(SVGTest, DocumentsAreStretchedToTheRectangleInTheirOwnColoursOrTheTint) {
    const SVGFileContent halves{kHalves};
    // The 10 x 20 document fills a 40 x 40 square, so x is scaled by 4 and y by 2. The border
    // between the halves moves from 10 to row 20, which puts row 5 in the red half and row 30 in
    // the blue one.
    auto plain = draw(40, 40, [&](DrawContext& c) { c.drawSVG(halves, Rect{0, 0, 40, 40}, std::nullopt); });
    EXPECT_EQ(pixelOf(plain->buffer, 20, 5), (Pixel{0, 0, 255, 255}));
    const Pixel lower = pixelOf(plain->buffer, 20, 30);
    // Straight alpha over transparent: the half-covered pixel keeps its full colour at alpha 128
    // (a colour weighed by the alpha would be 128, by a premultiplied source twice, 64).
    EXPECT_EQ(lower[0], 255);
    // Half of 255 is 127.5, so rounding either way is accepted.
    EXPECT_NEAR(lower[3], 128, 1);
    // With the proportions kept, the drawing would be only 20 pixels wide and could not reach
    // column 39.
    EXPECT_EQ(pixelOf(plain->buffer, 39, 39)[3], lower[3]) << "stretched over the whole width and height";

    // The tint replaces the colour of both halves but not their opacity: red and blue both turn
    // green, at alpha 255 and about 128.
    auto tinted = draw(40, 40, [&](DrawContext& c) {
        c.drawSVG(halves, Rect{0, 0, 40, 40}, Color{0, 255, 0, 1.0f});
    });
    EXPECT_EQ(pixelOf(tinted->buffer, 20, 5), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixelOf(tinted->buffer, 20, 30)[1], 255);
    EXPECT_NEAR(pixelOf(tinted->buffer, 20, 30)[3], 128, 1);

    // Without a size of its own the view box gives the proportions.
    const SVGFileContent boxed{R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 1">)"
                               R"(<rect width="1" height="1" fill="#ffffff"/></svg>)"};
    const SVGDocument* document = SVGDocumentCache::documentFor(boxed);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->width(), 2);
    EXPECT_EQ(document->height(), 1);
    // The white square covers half of the view box's width and all of its height. Stretched to 20
    // x 20 it fills columns 0 to 9, so column 5 is opaque even in row 15 and column 15 stays
    // clear.
    auto left = draw(20, 20, [&](DrawContext& c) { c.drawSVG(boxed, Rect{0, 0, 20, 20}, std::nullopt); });
    EXPECT_EQ(pixelOf(left->buffer, 5, 15)[3], 255);
    EXPECT_EQ(pixelOf(left->buffer, 15, 5)[3], 0);

    EXPECT_EQ(SVGDocumentCache::documentFor(SVGFileContent{"<svg"}), nullptr);
    EXPECT_EQ(SVGDocumentCache::documentFor(SVGFileContent{""}), nullptr);
    // Content that does not parse, a rectangle without width and one 100000 pixels wide must each
    // paint nothing. They share one bitmap, so paint from whichever call would show at (5, 5).
    auto nothing = draw(10, 10, [&](DrawContext& c) {
        c.drawSVG(SVGFileContent{"not svg"}, Rect{0, 0, 10, 10}, std::nullopt);
        c.drawSVG(halves, Rect{0, 0, 0, 10}, std::nullopt);
        c.drawSVG(halves, Rect{0, 0, 100000, 10}, std::nullopt);
    });
    EXPECT_EQ(pixelOf(nothing->buffer, 5, 5)[3], 0);
}

TEST_F(SVGTest, TheFileCacheSharesSpellingsOfOnePathAndRetriesAMissingFile) {
    TempDir dir;
    fs::create_directories(dir / "a");
    write(dir / "a/b.svg", kHalves);
    const SVGDocument* single = SVGDocumentCache::documentFor(SVGPath{dir / "a/b.svg"});
    ASSERT_TRUE(single);
    // The doubled slashes spell the same file differently. Comparing the pointers, not the
    // contents, shows that no second document was made.
    EXPECT_EQ(SVGDocumentCache::documentFor(SVGPath{fs::path(dir.path().string() + "//a//b.svg")}), single);
    write(dir / "a/b.svg", "changed");
    EXPECT_EQ(SVGDocumentCache::documentFor(SVGPath{dir / "a/b.svg"}), single) << "documents never change";

    // A failed lookup is not remembered: the path gives null while the file is absent, null again
    // while its text is broken, and a document once it parses. From then on the same pointer comes
    // back.
    const SVGPath later{dir / "later.svg"};
    EXPECT_EQ(SVGDocumentCache::documentFor(later), nullptr);
    write(dir / "later.svg", "<svg broken");
    EXPECT_EQ(SVGDocumentCache::documentFor(later), nullptr);
    write(dir / "later.svg", kHalves);
    const SVGDocument* loaded = SVGDocumentCache::documentFor(later);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width(), 10);
    EXPECT_EQ(SVGDocumentCache::documentFor(later), loaded);
}

TEST_F(SVGTest, APngInTheImageWrapperIsDecodedAndStretched) {
    TempDir dir;
    // 2 x 1: a red pixel and a green one, written by cairo.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 1);
    // An ARGB32 pixel is one native 32-bit word with alpha in the top byte, so 0xFFFF0000 is
    // opaque red. With a single row the stride plays no part, but cairo must be told of the direct
    // writes by the mark_dirty call before it reads the surface.
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    data[0] = 0xFFFF0000;
    data[1] = 0xFF00FF00;
    cairo_surface_mark_dirty(surface);
    // The file gets the raw name, while the SVG names it in XML-escaped form below. The image is
    // found only if the attribute is unescaped before the file is opened.
    const fs::path png = dir / "scan & \"one\".png";
    ASSERT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);

    const std::string escaped = dir.path().string() + "/scan &amp; &quot;one&quot;.png";
    const SVGFileContent wrapper{
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
        R"(width="40" height="10"><image width="40" height="10" preserveAspectRatio="none" )"
        R"(xlink:href=")" +
        escaped + R"("/></svg>)"};
    // Each source pixel becomes 20 columns wide, with centres near columns 10 and 30. Columns 5
    // and 35 lie outside that span, so blending between the two pixels would not alter them.
    auto shown = draw(40, 10, [&](DrawContext& c) { c.drawSVG(wrapper, Rect{0, 0, 40, 10}, std::nullopt); });
    EXPECT_EQ(pixelOf(shown->buffer, 5, 5), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelOf(shown->buffer, 35, 5), (Pixel{0, 255, 0, 255}));

    // An image that cannot be read fails the whole document instead of leaving a gap in it.
    const SVGFileContent missing{
        R"(<svg width="4" height="4"><image xlink:href="/nonexistent/x.png"/></svg>)"};
    EXPECT_EQ(SVGDocumentCache::documentFor(missing), nullptr);
}

TEST_F(SVGTest, ARendererRepaintsForNewContentAndANewTintOnly) {
    TempDir dir;
    write(dir / "icon.svg", kHalves);
    Fixed box(root());
    box.setModifier(Width{100});
    box.setModifier(Height{100});
    SVGRenderer nothing(box);
    nothing.setModifier(Width{10});
    nothing.setModifier(Height{10});
    nothing.setModifier(SVGPath{dir / "missing.svg"});
    nothing.setModifier(SVGFileContent{"<svg"});
    tick();
    EXPECT_EQ(BaseWidget(nothing.get()).getData<CanvasData>("CanvasData"), nullptr)
        << "no document, no canvas";

    SVGRenderer icon(box);
    icon.setModifier(PrimaryColor{Color{0, 255, 0, 1.0f}});  // a tint before the content stays
    icon.setModifier(Width{20});
    icon.setModifier(Height{20});
    icon.setModifier(SVGPath{dir / "icon.svg"});
    tick();
    lv_draw_buf_t* buffer = lv_canvas_get_draw_buf(icon.get());
    ASSERT_TRUE(buffer);
    EXPECT_EQ(pixelOf(buffer, 10, 2), (Pixel{0, 255, 0, 255}));

    // A mark that only a repaint removes.
    buffer->data[3] = 77;
    // The marked byte is the alpha of pixel (0, 0). That pixel is opaque in the document, so a
    // repaint would set it back to 255.
    icon.setModifier(PrimaryColor{Color{0, 255, 0, 1.0f}});
    tick();
    EXPECT_EQ(buffer->data[3], 77) << "the same tint again does not repaint";
    icon.setModifier(PrimaryColor{Color{0, 0, 255, 1.0f}});
    tick();
    // The buffer is fetched anew, so the check does not depend on a repaint keeping the same one.
    buffer = lv_canvas_get_draw_buf(icon.get());
    EXPECT_EQ(pixelOf(buffer, 0, 0), (Pixel{255, 0, 0, 255}));

    // This document is valid but has no shapes. A clear pixel therefore means that the old picture
    // was wiped, not that a failed load left the canvas alone.
    icon.setModifier(SVGFileContent{R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)"});
    tick();
    EXPECT_EQ(pixelOf(lv_canvas_get_draw_buf(icon.get()), 10, 2)[3], 0) << "new content replaces the old";
    icon.clear();
    EXPECT_TRUE(BaseWidget(icon.get()).getData<SVGData>("SVGData")) << "kept across a clear";
}
