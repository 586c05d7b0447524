// A drawing context that keeps the operations the pages' drawings use, in order, so tests can check
// geometry, colours and the place of every text without reading pixels. Everything else is
// accepted and dropped, offsets included: it serves drawings that use none.
#pragma once

#include <compose/draw/DrawContext.h>

#include <string>
#include <vector>

namespace TestSupport {

// The stroke options given to drawLine are not kept, so a test can check the style and the end
// points only.
struct Line {
    Compose::DrawContext::StrokeStyle stroke;
    Compose::Point from, to;
};
struct Path {
    Compose::DrawContext::StrokeStyle stroke;
    // A copy, because drawPath receives the points by reference and the caller may reuse its
    // vector.
    std::vector<Compose::Point> points;
};
struct Text {
    // The plain string out of the Compose::Text value that drawText receives.
    std::string text;
    Compose::Rect rect;
    Compose::Color color;
    Compose::Font font;
    Compose::TextAlign align = Compose::TextAlign::LEFT;
    Compose::VerticalAlign verticalAlign = Compose::VerticalAlign::TOP;
};
struct Fill {
    Compose::Color color;
    Compose::Rect rect;
};
struct Arc {
    // Kept whole, since the arc arrives as one struct; the other records pick out single
    // arguments.
    Compose::DrawContext::ArcDrawOptions options;
};
// Each kind of operation in its own list; `order` names them as they came: 'L'ine, 'P'ath,
// 'T'ext, 'F'ill, 'A'rc and 'f'lush.
class RecordingDrawContext : public Compose::DrawContext {
public:
    std::vector<Line> lines;
    std::vector<Path> paths;
    std::vector<Text> texts;
    std::vector<Fill> fills;
    std::vector<Arc> arcs;
    // One letter per recorded call, so the nth 'T' belongs to the nth entry of `texts`. A line,
    // two texts and a flush give "LTTf".
    std::string order;

    // The list and `order` grow together, which keeps the number of 'L's equal to lines.size().
    // Nothing clears them, so a context used for two drawings holds both.
    void drawLine(StrokeStyle style, Compose::Point from, Compose::Point to, const StrokeOptions&) override {
        lines.push_back(Line{style, from, to});
        order += 'L';
    }
    // Dashes and rounded ends are dropped: a dashed path and a solid one with the same style and
    // points leave the same record.
    void drawPath(StrokeStyle style, const std::vector<Compose::Point>& points,
                  std::optional<LineDashOptions>, std::optional<RoundedEnds>) override {
        paths.push_back(Path{style, points});
        order += 'P';
    }
    void drawText(Compose::Text text, Compose::Font font, Compose::Rect rect, Compose::Color color,
                  Compose::TextAlign align, Compose::VerticalAlign verticalAlign) override {
        texts.push_back(Text{text.value, rect, color, font, align, verticalAlign});
        order += 'T';
    }
    void fillRect(Compose::Color color, Compose::Rect rect) override {
        fills.push_back(Fill{color, rect});
        order += 'F';
    }
    void fillArc(const ArcDrawOptions& options) override {
        arcs.push_back(Arc{options});
        order += 'A';
    }
    // A flush has no data, so its only trace is its place in `order`.
    void flushLayer() override { order += 'f'; }

    // A dropped call adds no letter to `order` either. A drawing that changes from drawPath to
    // this call leaves `paths` empty.
    void drawLines(StrokeStyle, const std::vector<Compose::Point>&) override {}
    void drawVectorLine(StrokeStyle, const std::vector<Compose::PointF>&, const StrokeOptions&) override {}
    void drawQuadraticBezier(StrokeStyle, Compose::Point, Compose::Point, Compose::Point,
                             const StrokeOptions&) override {}
    void strokeRect(StrokeStyle, Compose::Rect) override {}
    void strokeRoundedRect(StrokeStyle, Compose::Rect, Compose::RoundedCorner,
                           const StrokeOptions&) override {}
    void strokeCustomRoundedRect(StrokeStyle, Compose::Rect, int, int, int, int) override {}
    // Not counted as a fill: only fillRect adds to `fills`.
    void fillRoundedRect(Compose::Color, Compose::Rect, Compose::RoundedCorner) override {}
    void fillCustomRoundedRect(Compose::Color, Compose::Rect, int, int, int, int) override {}
    void fillPolygon(StrokeStyle, Compose::Color, std::vector<PathSegment>, const StrokeOptions&) override {}
    void fillRoundedPolygon(StrokeStyle, Compose::Color, std::vector<Compose::Point>, Compose::RoundedCorner,
                            const StrokeOptions&) override {}
    void drawSegmentedArc(const SegmentedArcDrawOptions&) override {}
    void putBitmap(const Bitmap&, Compose::Point, std::optional<Compose::Color>) override {}
    void drawSVG(const Compose::SVGPath&, Compose::Rect, std::optional<Compose::Color>) override {}
    void drawSVG(const Compose::SVGFileContent&, Compose::Rect, std::optional<Compose::Color>) override {}
    // Only the overload that takes a rectangle is recorded; text placed by coordinates leaves no
    // entry in `texts`.
    void drawText(const Glib::ustring&, int, int, const Compose::FreeTypeFont&, Compose::Color) override {}
    // Recorded coordinates stay as the drawing passed them: after an offset of (10, 0), a line
    // from (5, 5) is still recorded from (5, 5).
    void pushOffset(Compose::Point) override {}
    void popOffset() override {}
};

}  // namespace TestSupport
