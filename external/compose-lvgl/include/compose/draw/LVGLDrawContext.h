// The drawing context on an LVGL canvas: shapes are queued on the canvas layer, text and bitmaps
// are blended straight into the ARGB8888 buffer after the queue has been rendered, so painter's
// order holds.
#pragma once

#include "compose/draw/DrawContext.h"

#include <lvgl.h>

#include <vector>

namespace Compose {

class LVGLDrawContext : public DrawContext {
public:
    // Opens the canvas layer and clears the canvas to transparent: every paint starts empty.
    explicit LVGLDrawContext(lv_obj_t& canvas);
    // Renders everything still queued into the canvas buffer.
    ~LVGLDrawContext() override;
    LVGLDrawContext(const LVGLDrawContext&) = delete;
    LVGLDrawContext& operator=(const LVGLDrawContext&) = delete;

    using DrawContext::drawLine;
    using DrawContext::drawQuadraticBezier;
    using DrawContext::drawVectorLine;
    using DrawContext::fillPolygon;
    using DrawContext::strokeRoundedRect;

    void drawLine(StrokeStyle style, Point from, Point to, const StrokeOptions& options) override;
    void drawLines(StrokeStyle style, const std::vector<Point>& points) override;
    void drawVectorLine(StrokeStyle style, const std::vector<PointF>& points,
                        const StrokeOptions& options) override;
    void drawPath(StrokeStyle style, const std::vector<Point>& points, std::optional<LineDashOptions> dash,
                  std::optional<RoundedEnds> roundedEnds) override;
    void drawQuadraticBezier(StrokeStyle style, Point start, Point control, Point end,
                             const StrokeOptions& options) override;
    void strokeRect(StrokeStyle style, Rect rect) override;
    void strokeRoundedRect(StrokeStyle style, Rect rect, RoundedCorner corner,
                           const StrokeOptions& options) override;
    void strokeCustomRoundedRect(StrokeStyle style, Rect rect, int topLeft, int topRight, int bottomLeft,
                                 int bottomRight) override;
    void fillRect(Color color, Rect rect) override;
    void fillRoundedRect(Color color, Rect rect, RoundedCorner corner) override;
    void fillCustomRoundedRect(Color color, Rect rect, int topLeft, int topRight, int bottomLeft,
                               int bottomRight) override;
    void fillPolygon(StrokeStyle style, Color fill, std::vector<PathSegment> segments,
                     const StrokeOptions& options) override;
    void fillRoundedPolygon(StrokeStyle style, Color fill, std::vector<Point> points, RoundedCorner corner,
                            const StrokeOptions& options) override;
    void fillArc(const ArcDrawOptions& options) override;
    void drawSegmentedArc(const SegmentedArcDrawOptions& options) override;
    void putBitmap(const Bitmap& bitmap, Point topLeft, std::optional<Color> tint) override;
    void drawSVG(const SVGPath& path, Rect rect, std::optional<Color> tint) override;
    void drawSVG(const SVGFileContent& content, Rect rect, std::optional<Color> tint) override;
    void drawText(Text text, Font font, Rect rect, Color color, TextAlign align,
                  VerticalAlign verticalAlign) override;
    void drawText(const Glib::ustring& text, int x, int y, const FreeTypeFont& font, Color color) override;
    void flushLayer() override;
    void pushOffset(Point offset) override;
    void popOffset() override;

    // Non-premultiplied source-over of one text pixel with rounding; outside the buffer nothing.
    static void drawFontPixel(lv_draw_buf_t* buffer, const Color& color, int x, int y,
                              unsigned char coverage);

private:
    // The clip area grown by `by` on every side and tested against the area; false when they miss.
    bool meetsClip(const lv_area_t& area, int32_t by = 0) const;
    lv_area_t shifted(Rect rect) const;
    // An LVGL rectangle border on the rectangle's part near the clip area.
    void strokeBorder(StrokeStyle style, Rect rect, int32_t radius);

    lv_layer_t m_layer;
    lv_obj_t* m_canvas;
    Point m_offset;
    std::vector<Point> m_offsetStack;
};

}  // namespace Compose
