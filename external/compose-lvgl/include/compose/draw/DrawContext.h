// The drawing interface every custom-drawn element paints through: integer pixels of the element,
// x to the right and y downwards, shifted by the context's current offset. Angles are degrees from
// +x, positive turning clockwise on the screen; a sweep of 360 or more is the full circle.
#pragma once

#include "compose/widgets/Modifiers.h"

#include <glibmm/ustring.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace Compose {

class FreeTypeFont;
struct SVGPath;
struct SVGFileContent;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct PointF {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const PointF&) const = default;
};

class DrawContext {
public:
    struct StrokeStyle {
        int32_t width = 1;
        Color color;
    };
    struct LineDashOptions {
        int32_t dash = 0;
        int32_t gap = 0;
    };
    struct RoundedEnds {
        bool start = false;
        bool end = false;
    };
    struct StrokeOptions {
        std::optional<LineDashOptions> dash;
        std::optional<RoundedEnds> roundedEnds;
    };
    // A quadratic Bezier piece from the previous point.
    struct QuadPathSegment {
        Point control;
        Point end;
    };
    // A Point is a straight line to it; the first entry is the start point.
    using PathSegment = std::variant<Point, QuadPathSegment>;
    struct ArcDrawOptions {
        Point center;
        Color color;
        float radius = 0.0f;  // the centre line of the stroke
        int32_t width = 1;
        float startAngle = 0.0f;
        float sweep = 0.0f;
        std::optional<std::vector<float>> dash;
    };
    struct SegmentedArcDrawOptions {
        Point center;
        float radius = 0.0f;
        int32_t width = 1;
        int32_t segments = 1;
        int32_t gapPercent = 0;  // of one segment's angle
        float startAngle = 0.0f;
        float sweep = 0.0f;
        Color gapColor;
        Color segmentColor;
    };
    // Straight-alpha pixels, bytes blue, green, red, alpha; not owned.
    struct Bitmap {
        int32_t width = 0;
        int32_t height = 0;
        int32_t stride = 0;
        const uint8_t* pixels = nullptr;
    };

    // Adds a translation for its lifetime.
    class ScopedOffset {
    public:
        ScopedOffset(DrawContext& context, Point offset);
        ScopedOffset(ScopedOffset&& other) noexcept;
        ScopedOffset(const ScopedOffset&) = delete;
        ScopedOffset& operator=(const ScopedOffset&) = delete;
        ScopedOffset& operator=(ScopedOffset&&) = delete;
        ~ScopedOffset();

    private:
        DrawContext* m_context;
    };

    virtual ~DrawContext() = default;

    virtual void drawLine(StrokeStyle style, Point from, Point to, const StrokeOptions& options) = 0;
    // Separate segments between consecutive points.
    virtual void drawLines(StrokeStyle style, const std::vector<Point>& points) = 0;
    virtual void drawVectorLine(StrokeStyle style, const std::vector<PointF>& points,
                                const StrokeOptions& options) = 0;
    virtual void drawPath(StrokeStyle style, const std::vector<Point>& points,
                          std::optional<LineDashOptions> dash, std::optional<RoundedEnds> roundedEnds) = 0;
    virtual void drawQuadraticBezier(StrokeStyle style, Point start, Point control, Point end,
                                     const StrokeOptions& options) = 0;
    virtual void strokeRect(StrokeStyle style, Rect rect) = 0;
    virtual void strokeRoundedRect(StrokeStyle style, Rect rect, RoundedCorner corner,
                                   const StrokeOptions& options) = 0;
    virtual void strokeCustomRoundedRect(StrokeStyle style, Rect rect, int topLeft, int topRight,
                                         int bottomLeft, int bottomRight) = 0;
    // Fills the rectangle, clipped to the layer, with the colour at its opacity.
    virtual void fillRect(Color color, Rect rect) = 0;
    virtual void fillRoundedRect(Color color, Rect rect, RoundedCorner corner) = 0;
    virtual void fillCustomRoundedRect(Color color, Rect rect, int topLeft, int topRight, int bottomLeft,
                                       int bottomRight) = 0;
    virtual void fillPolygon(StrokeStyle style, Color fill, std::vector<PathSegment> segments,
                             const StrokeOptions& options) = 0;
    virtual void fillRoundedPolygon(StrokeStyle style, Color fill, std::vector<Point> points,
                                    RoundedCorner corner, const StrokeOptions& options) = 0;
    // A ring piece of thickness `width` centred on `radius`, with butt ends.
    virtual void fillArc(const ArcDrawOptions& options) = 0;
    // Segments separated and framed by gap pieces.
    virtual void drawSegmentedArc(const SegmentedArcDrawOptions& options) = 0;
    virtual void putBitmap(const Bitmap& bitmap, Point topLeft, std::optional<Color> tint) = 0;
    virtual void drawSVG(const SVGPath& path, Rect rect, std::optional<Color> tint) = 0;
    virtual void drawSVG(const SVGFileContent& content, Rect rect, std::optional<Color> tint) = 0;
    // One line of text placed in the rectangle by the two alignments; glyph pixels outside the
    // rectangle are dropped (an axis of size 0 does not clip). Line breaks are drawn as glyphs.
    virtual void drawText(Text text, Font font, Rect rect, Color color, TextAlign align,
                          VerticalAlign verticalAlign) = 0;
    // Text with the top of its em box at (x, y); only the canvas clips it.
    virtual void drawText(const Glib::ustring& text, int x, int y, const FreeTypeFont& font, Color color) = 0;
    // Renders what is queued so far, so that pixels written straight afterwards lie above it.
    virtual void flushLayer() = 0;
    virtual void pushOffset(Point offset) = 0;
    virtual void popOffset() = 0;

    void drawLine(StrokeStyle style, Point from, Point to) { drawLine(style, from, to, StrokeOptions{}); }
    void drawQuadraticBezier(StrokeStyle style, Point start, Point control, Point end) {
        drawQuadraticBezier(style, start, control, end, StrokeOptions{});
    }
    void strokeRoundedRect(StrokeStyle style, Rect rect, RoundedCorner corner) {
        strokeRoundedRect(style, rect, corner, StrokeOptions{});
    }
    void drawVectorLine(StrokeStyle style, PointF from, PointF to, const StrokeOptions& options) {
        drawVectorLine(style, std::vector<PointF>{from, to}, options);
    }
    void fillPolygon(StrokeStyle style, Color fill, const std::vector<Point>& points,
                     const StrokeOptions& options) {
        fillPolygon(style, fill, toPathSegments(points), options);
    }
    static std::vector<PathSegment> toPathSegments(const std::vector<Point>& points);
    [[nodiscard]] ScopedOffset offset(Point p) { return ScopedOffset(*this, p); }
};

}  // namespace Compose
