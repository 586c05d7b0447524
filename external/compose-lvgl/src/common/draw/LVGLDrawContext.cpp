/*
 * Draws lines, shapes, bitmaps and text onto an LVGL canvas. The constructor opens a layer and
 * clears the canvas; shapes are queued on that layer and the destructor finishes it. Text and
 * bitmaps write straight into the canvas buffer, so they call flushLayer() first to keep the
 * drawing order. Callers give coordinates relative to m_offset, which ScopedOffset pushes and
 * pops; it is added before anything is tested against the clip area. Plain rectangles and most
 * simple lines use LVGL's own drawing, while curves, polygons, arcs and slanted dashes go through
 * VectorShape.
 */
#include "compose/draw/LVGLDrawContext.h"

#include "compose/draw/SVGDocument.h"
#include "compose/style/FontStorage.h"

#include <contract/Contract.h>

#include <algorithm>
#include <cmath>

namespace Compose {

namespace {

// Source over destination on straight-alpha B, G, R, A bytes, the source at coverage 1 ... 255.
void blendOver(uint8_t* px, const uint8_t colour[3], int coverage) {
    // What the old pixel still contributes, scaled by 255. Alpha 128 under coverage 128 gives k =
    // 128 * 127 = 16256.
    const int k = px[3] * (255 - coverage);
    // Adds k / 255, rounded to nearest: 128 + (16256 + 127) / 255 = 192.
    const int a = coverage + (k + 127) / 255;
    const int denominator = a * 255;
    for (int channel = 0; channel < 3; ++channel) {
        // Straight alpha stores undimmed colour, so the weighted sum is divided by the new alpha.
        // Continuing the example, old 0 under new 255 gives (128 * 255 * 255 + 24480) / 48960 =
        // 170.
        px[channel] =
            uint8_t((k * px[channel] + coverage * 255 * colour[channel] + denominator / 2) / denominator);
    }
    px[3] = uint8_t(a);
}

lv_fpoint_t fpoint(float x, float y) {
    return lv_fpoint_t{x, y};
}

// A float holds whole numbers exactly only up to 16777216, far beyond any canvas coordinate.
lv_fpoint_t fpoint(Point p) {
    return lv_fpoint_t{float(p.x), float(p.y)};
}

// One vector drawing: a descriptor and a path, freed together whatever happens. When LVGL cannot
// create either, the drawing is skipped.
class VectorShape {
public:
    VectorShape(lv_layer_t* layer, lv_vector_path_quality_t quality)
        : m_dsc(lv_vector_dsc_create(layer)), m_path(lv_vector_path_create(quality)) {}
    // Each handle is tested by itself, because one creation can fail while the other succeeded.
    ~VectorShape() {
        if (m_path) {
            lv_vector_path_delete(m_path);
        }
        if (m_dsc) {
            lv_vector_dsc_delete(m_dsc);
        }
    }
    // Two copies would delete the same handles twice.
    VectorShape(const VectorShape&) = delete;
    VectorShape& operator=(const VectorShape&) = delete;

    // Must be tested before any other member is used: the rest pass the handles to LVGL unchecked.
    explicit operator bool() const { return m_dsc && m_path; }
    lv_vector_dsc_t* dsc() const { return m_dsc; }
    lv_vector_path_t* path() const { return m_path; }

    void noFill() { lv_vector_dsc_set_fill_opa(m_dsc, LV_OPA_TRANSP); }
    void fill(Color color) {
        lv_vector_dsc_set_fill_color(m_dsc, color.lvColor());
        lv_vector_dsc_set_fill_opa(m_dsc, color.lvOpacity());
    }
    // The stroke is centred on the path: a width of 6 reaches 3 pixels to either side. Clip
    // margins and insets below follow from this.
    void stroke(const DrawContext::StrokeStyle& style) {
        lv_vector_dsc_set_stroke_color(m_dsc, style.color.lvColor());
        lv_vector_dsc_set_stroke_opa(m_dsc, style.color.lvOpacity());
        lv_vector_dsc_set_stroke_width(m_dsc, float(style.width));
    }
    void roundJoins() { lv_vector_dsc_set_stroke_join(m_dsc, LV_VECTOR_STROKE_JOIN_ROUND); }
    // LVGL has one cap setting for both ends, so it is round only when both are wanted. For a
    // single rounded end the cap stays flat and drawSingleRoundEnd can add a disc.
    void capsAndDash(const DrawContext::StrokeOptions& options) {
        if (options.roundedEnds) {
            const bool both = options.roundedEnds->start && options.roundedEnds->end;
            lv_vector_dsc_set_stroke_cap(m_dsc,
                                         both ? LV_VECTOR_STROKE_CAP_ROUND : LV_VECTOR_STROKE_CAP_BUTT);
        }
        dash(options.dash);
    }
    // Alternates drawn and empty lengths: dash 6 and gap 4 repeat every 10 pixels. Without options
    // the line stays solid.
    void dash(const std::optional<DrawContext::LineDashOptions>& dash) {
        if (dash) {
            float pattern[2] = {float(dash->dash), float(dash->gap)};
            lv_vector_dsc_set_stroke_dash(m_dsc, pattern, 2);
        }
    }
    // Comes last: add_path takes the path together with the fill and stroke set so far, so later
    // settings would not affect it.
    void draw() {
        lv_vector_dsc_add_path(m_dsc, m_path);
        lv_draw_vector(m_dsc);
    }

private:
    lv_vector_dsc_t* m_dsc;
    lv_vector_path_t* m_path;
};

// With exactly one rounded end, the round cap is a disc of the stroke's colour at that end.
void drawSingleRoundEnd(lv_layer_t* layer, const DrawContext::StrokeStyle& style,
                        const DrawContext::StrokeOptions& options, lv_fpoint_t first, lv_fpoint_t last) {
    // Equal flags mean both ends or neither, which capsAndDash has already settled.
    if (!options.roundedEnds || options.roundedEnds->start == options.roundedEnds->end) {
        return;
    }
    VectorShape disc(layer, LV_VECTOR_PATH_QUALITY_MEDIUM);
    if (!disc) {
        return;
    }
    // Exactly one flag is set here, so if it is not the start it is the end.
    const lv_fpoint_t centre = options.roundedEnds->start ? first : last;
    // Half the width makes the disc flush with the stroke's edges: width 8 gives radius 4.
    const float radius = float(style.width) / 2.0f;
    lv_vector_path_append_circle(disc.path(), &centre, radius, radius);
    disc.fill(style.color);
    disc.draw();
}

// Needs at least one point, since it starts from front(); callers check the count first. The box
// has inclusive corners and leaves out the stroke, so callers widen the clip instead.
lv_area_t boundsOf(const std::vector<Point>& points) {
    lv_area_t box{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const Point& p : points) {
        box.x1 = std::min(box.x1, p.x);
        box.y1 = std::min(box.y1, p.y);
        box.x2 = std::max(box.x2, p.x);
        box.y2 = std::max(box.y2, p.y);
    }
    return box;
}

// The closed outline with quadratic corners of the given radii, used stroked and filled.
void appendCustomRoundedRect(lv_vector_path_t* path, float left, float top, float right, float bottom,
                             float tl, float tr, float bl, float br) {
    // Runs clockwise, starting just after the top-left corner. Each side stops one radius short
    // and the true corner is the control point of the curve. With left and top 0, right 100, tl 10
    // and tr 20 it starts at (10, 0), goes to (80, 0) and curves to (100, 20). Radius 0 gives a
    // sharp corner. Radii are not limited here, so those sharing a side should fit into it.
    lv_fpoint_t p = fpoint(left + tl, top);
    lv_vector_path_move_to(path, &p);
    auto line = [&](float x, float y) {
        lv_fpoint_t to = fpoint(x, y);
        lv_vector_path_line_to(path, &to);
    };
    auto quad = [&](float cx, float cy, float x, float y) {
        lv_fpoint_t control = fpoint(cx, cy), to = fpoint(x, y);
        lv_vector_path_quad_to(path, &control, &to);
    };
    line(right - tr, top);
    quad(right, top, right, top + tr);
    line(right, bottom - br);
    quad(right, bottom, right - br, bottom);
    line(left + bl, bottom);
    quad(left, bottom, left, bottom - bl);
    line(left, top + tl);
    quad(left, top, left + tl, top);
    lv_vector_path_close(path);
}

}  // namespace

// Adds the offset for the lifetime of this object. Popping restores the last saved offset, whoever
// pushed it, so nested objects must end in reverse order.
DrawContext::ScopedOffset::ScopedOffset(DrawContext& context, Point offset) : m_context(&context) {
    m_context->pushOffset(offset);
}

DrawContext::ScopedOffset::ScopedOffset(ScopedOffset&& other) noexcept : m_context(other.m_context) {
    // Leaves the moved-from object without a context, so that the offset is popped once, not
    // twice.
    other.m_context = nullptr;
}

DrawContext::ScopedOffset::~ScopedOffset() {
    if (m_context) {
        m_context->popOffset();
    }
}

// Turns each point into a straight segment, for outlines without curves.
std::vector<DrawContext::PathSegment> DrawContext::toPathSegments(const std::vector<Point>& points) {
    return std::vector<PathSegment>(points.begin(), points.end());
}

// Only the pointer is kept, so the canvas must outlive this context.
LVGLDrawContext::LVGLDrawContext(lv_obj_t& canvas) : m_layer{}, m_canvas(&canvas) {
    lv_canvas_init_layer(m_canvas, &m_layer);
    // A copy, not a blend: a transparent fill drawn over the old picture would leave it in place.
    lv_canvas_fill_bg(m_canvas, lv_color_black(), LV_OPA_TRANSP);
}

// Waits for the queued shapes to be drawn; until then they need not be in the canvas buffer.
LVGLDrawContext::~LVGLDrawContext() {
    lv_canvas_finish_layer(m_canvas, &m_layer);
}

// Finishes what is queued, then opens the layer again for later shapes. Without it, a shape
// requested before a text could be drawn over that text.
void LVGLDrawContext::flushLayer() {
    lv_canvas_finish_layer(m_canvas, &m_layer);
    lv_canvas_init_layer(m_canvas, &m_layer);
}

void LVGLDrawContext::pushOffset(Point offset) {
    // Saves the running total, not the step: pushing (10, 0) and then (5, 5) draws at (15, 5), and
    // one pop returns to (10, 0).
    m_offsetStack.push_back(m_offset);
    m_offset.x += offset.x;
    m_offset.y += offset.y;
}

void LVGLDrawContext::popOffset() {
    // A pop without its push stops here instead of reading an empty stack.
    TAVREL_CHECK(!m_offsetStack.empty());
    m_offset = m_offsetStack.back();
    m_offsetStack.pop_back();
}

// Tells whether an area that paints up to `by` pixels beyond its edges can touch the clip. With a
// clip of 0 .. 99 and `by` 3, an area starting at 101 still counts, because the clip is taken as
// -3 .. 102.
bool LVGLDrawContext::meetsClip(const lv_area_t& area, int32_t by) const {
    lv_area_t clip = m_layer.clip_area;
    clip.x1 -= by;
    clip.y1 -= by;
    clip.x2 += by;
    clip.y2 += by;
    lv_area_t common;
    return lv_area_intersect(&common, &area, &clip);
}

// LVGL areas include their last pixel, hence the - 1: x 10, width 5 and offset 2 give 12 .. 16. A
// width of 0 gives x2 = x1 - 1, an empty area.
lv_area_t LVGLDrawContext::shifted(Rect rect) const {
    const int32_t x = rect.x + m_offset.x, y = rect.y + m_offset.y;
    return lv_area_t{x, y, x + rect.width - 1, y + rect.height - 1};
}

void LVGLDrawContext::drawLine(StrokeStyle style, Point from, Point to, const StrokeOptions& options) {
    // LVGL's line drawing dashes only horizontal and vertical lines, so slanted ones become a
    // vector path. The points go over unshifted because drawVectorLine adds the offset itself.
    if (from.x != to.x && from.y != to.y && options.dash) {
        drawVectorLine(style, {PointF{float(from.x), float(from.y)}, PointF{float(to.x), float(to.y)}},
                       options);
        return;
    }
    // Liang-Barsky against the clip area, whose corners are inclusive.
    const lv_area_t& clip = m_layer.clip_area;
    const double x1 = from.x + m_offset.x, y1 = from.y + m_offset.y;
    const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
    // One entry per clip edge: left, right, top, bottom. The point at fraction t of the line is
    // inside edge i while p[i] * t <= q[i]. For x from -50 to 150 and a clip of 0 .. 99, the left
    // edge gives -50 / -200 = 0.25 and the right one 149 / 200 = 0.745, so only that stretch is
    // drawn.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - clip.x1, clip.x2 - x1, y1 - clip.y1, clip.y2 - y1};
    double t0 = 0.0, t1 = 1.0;
    for (int i = 0; i < 4; ++i) {
        // The line runs parallel to this edge: it is either outside for its whole length or not
        // limited by it. This also keeps the division below from dividing by zero.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return;
            }
            continue;
        }
        const double r = q[i] / p[i];
        // A negative p means the line enters across this edge and moves the start forward; a
        // positive one means it leaves and moves the end back.
        if (p[i] < 0.0) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
    }
    // It would leave before it enters, so it misses the clip area.
    if (t0 > t1) {
        return;
    }
    // Rounds to a whole pixel and clamps, so that rounding cannot place an end outside the clip.
    auto end = [&](double t, double origin, double delta, int32_t low, int32_t high) {
        return float(std::clamp(int32_t(std::round(origin + t * delta)), low, high));
    };
    lv_draw_line_dsc_t dsc;
    lv_draw_line_dsc_init(&dsc);
    dsc.p1 = {end(t0, x1, dx, clip.x1, clip.x2), end(t0, y1, dy, clip.y1, clip.y2)};
    dsc.p2 = {end(t1, x1, dx, clip.x1, clip.x2), end(t1, y1, dy, clip.y1, clip.y2)};
    dsc.color = style.color.lvColor();
    dsc.opa = style.color.lvOpacity();
    dsc.width = style.width;
    if (options.dash) {
        dsc.dash_width = options.dash->dash;
        dsc.dash_gap = options.dash->gap;
    }
    if (options.roundedEnds) {
        // t0 and t1 are still exactly 0 and 1 when no edge has cut them, so the exact comparison
        // works. An end made by the clip stays flat.
        dsc.round_start = options.roundedEnds->start && t0 == 0.0;
        dsc.round_end = options.roundedEnds->end && t1 == 1.0;
    }
    lv_draw_line(&m_layer, &dsc);
}

void LVGLDrawContext::drawLines(StrokeStyle style, const std::vector<Point>& points) {
    // Starting at 1 handles an empty list and a single point: both draw nothing. Each piece is a
    // line of its own, so bends are not joined.
    for (size_t i = 1; i < points.size(); ++i) {
        drawLine(style, points[i - 1], points[i], StrokeOptions{});
    }
}

void LVGLDrawContext::drawVectorLine(StrokeStyle style, const std::vector<PointF>& points,
                                     const StrokeOptions& options) {
    // One infinite or undefined coordinate drops the whole line, not just that point.
    if (points.size() < 2 || std::any_of(points.begin(), points.end(), [](PointF p) {
            return !std::isfinite(p.x) || !std::isfinite(p.y);
        })) {
        return;
    }
    VectorShape shape(&m_layer, LV_VECTOR_PATH_QUALITY_MEDIUM);
    if (!shape) {
        return;
    }
    std::vector<lv_fpoint_t> shiftedPoints;
    shiftedPoints.reserve(points.size());
    for (PointF p : points) {
        shiftedPoints.push_back(fpoint(float(m_offset.x) + p.x, float(m_offset.y) + p.y));
    }
    lv_vector_path_move_to(shape.path(), &shiftedPoints.front());
    for (size_t i = 1; i < shiftedPoints.size(); ++i) {
        lv_vector_path_line_to(shape.path(), &shiftedPoints[i]);
    }
    shape.noFill();
    shape.stroke(style);
    shape.roundJoins();
    shape.capsAndDash(options);
    shape.draw();
    // Gets the shifted points, as the helper knows nothing of the offset.
    drawSingleRoundEnd(&m_layer, style, options, shiftedPoints.front(), shiftedPoints.back());
}

void LVGLDrawContext::drawQuadraticBezier(StrokeStyle style, Point start, Point control, Point end,
                                          const StrokeOptions& options) {
    VectorShape shape(&m_layer, LV_VECTOR_PATH_QUALITY_MEDIUM);
    if (!shape) {
        return;
    }
    const Point o = m_offset;
    // Start and end lie on the curve; the control point only pulls it. All three move by the same
    // offset, so the shape is unchanged.
    const lv_fpoint_t a = fpoint(Point{start.x + o.x, start.y + o.y});
    const lv_fpoint_t c = fpoint(Point{control.x + o.x, control.y + o.y});
    const lv_fpoint_t b = fpoint(Point{end.x + o.x, end.y + o.y});
    lv_vector_path_move_to(shape.path(), &a);
    lv_vector_path_quad_to(shape.path(), &c, &b);
    shape.noFill();
    shape.stroke(style);
    shape.roundJoins();
    shape.capsAndDash(options);
    shape.draw();
    drawSingleRoundEnd(&m_layer, style, options, a, b);
}

void LVGLDrawContext::drawPath(StrokeStyle style, const std::vector<Point>& points,
                               std::optional<LineDashOptions> dash, std::optional<RoundedEnds> roundedEnds) {
    if (points.size() < 2) {
        return;
    }
    std::vector<Point> moved;
    moved.reserve(points.size());
    for (Point p : points) {
        // Shifted before the clip test, because the clip area is in canvas coordinates.
        moved.push_back(Point{p.x + m_offset.x, p.y + m_offset.y});
    }
    // The stroke reaches half its width beyond the points, so a path just outside the clip can
    // still show.
    if (!meetsClip(boundsOf(moved), style.width / 2)) {
        return;
    }
    VectorShape shape(&m_layer, LV_VECTOR_PATH_QUALITY_HIGH);
    if (!shape) {
        return;
    }
    lv_fpoint_t p = fpoint(moved.front());
    lv_vector_path_move_to(shape.path(), &p);
    for (size_t i = 1; i < moved.size(); ++i) {
        p = fpoint(moved[i]);
        lv_vector_path_line_to(shape.path(), &p);
    }
    shape.noFill();
    shape.stroke(style);
    shape.roundJoins();
    shape.capsAndDash(StrokeOptions{dash, roundedEnds});
    shape.draw();
}

void LVGLDrawContext::strokeRect(StrokeStyle style, Rect rect) {
    strokeBorder(style, rect, 0);
}

void LVGLDrawContext::strokeBorder(StrokeStyle style, Rect rect, int32_t radius) {
    // The clip grown by the stroke puts the border of an edge cut by the clip outside the visible
    // area, so only the rectangle's real edges show.
    lv_area_t grownClip = m_layer.clip_area;
    if (style.width > 0) {
        grownClip.x1 -= style.width;
        grownClip.y1 -= style.width;
        grownClip.x2 += style.width;
        grownClip.y2 += style.width;
    }
    const lv_area_t area = shifted(rect);
    lv_area_t cut;
    // With a clip of 0 .. 99 and width 2, a rectangle from 10 to 500 is cut to 10 .. 101. LVGL
    // draws borders inside the area, so the false right border falls on 100 .. 101, unseen.
    if (!lv_area_intersect(&cut, &area, &grownClip)) {
        return;
    }
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    // A fresh rectangle descriptor has an opaque background, which would cover what lies inside
    // the border.
    dsc.bg_opa = LV_OPA_TRANSP;
    dsc.radius = radius;
    dsc.border_width = style.width;
    dsc.border_color = style.color.lvColor();
    dsc.border_opa = style.color.lvOpacity();
    dsc.border_side = LV_BORDER_SIDE_FULL;
    lv_draw_rect(&m_layer, &dsc, &cut);
}

void LVGLDrawContext::strokeRoundedRect(StrokeStyle style, Rect rect, RoundedCorner corner,
                                        const StrokeOptions& options) {
    // A rectangle descriptor has no dashes, so only dashed outlines need a vector path. A closed
    // outline has no ends, so options.roundedEnds plays no part.
    if (!options.dash) {
        strokeBorder(style, rect, corner.value);
        return;
    }
    const lv_area_t area = shifted(rect);
    if (!meetsClip(area, std::max(style.width, 0))) {
        return;
    }
    VectorShape shape(&m_layer, LV_VECTOR_PATH_QUALITY_MEDIUM);
    if (!shape) {
        return;
    }
    lv_vector_path_append_rect(shape.path(), &area, float(corner.value), float(corner.value));
    shape.noFill();
    shape.stroke(style);
    shape.roundJoins();
    shape.dash(options.dash);
    shape.draw();
}

void LVGLDrawContext::strokeCustomRoundedRect(StrokeStyle style, Rect rect, int topLeft, int topRight,
                                              int bottomLeft, int bottomRight) {
    // A negative width counts as 0 here; otherwise it would shrink the clip in the test.
    if (!meetsClip(shifted(rect), std::max(style.width, 0))) {
        return;
    }
    VectorShape shape(&m_layer, LV_VECTOR_PATH_QUALITY_MEDIUM);
    if (!shape) {
        return;
    }
    const float s = float(style.width);
    // Moves the path inwards by half the stroke so that its outer side meets the rectangle. For x
    // 10, width 50 and stroke 4 the path runs from 12 to 58 and the stroke covers 10 to 60.
    const float left = float(rect.x + m_offset.x) + s / 2, top = float(rect.y + m_offset.y) + s / 2;
    const float right = left + (float(rect.width) - s), bottom = top + (float(rect.height) - s);
    appendCustomRoundedRect(shape.path(), left, top, right, bottom, float(topLeft), float(topRight),
                            float(bottomLeft), float(bottomRight));
    // An outline only: the descriptor's default opaque fill would paint the inside black.
    shape.noFill();
    shape.stroke(style);
    shape.roundJoins();
    lv_vector_dsc_set_stroke_cap(shape.dsc(), LV_VECTOR_STROKE_CAP_ROUND);
    shape.draw();
}

void LVGLDrawContext::fillRect(Color color, Rect rect) {
    fillRoundedRect(color, rect, RoundedCorner{0});
}

void LVGLDrawContext::fillRoundedRect(Color color, Rect rect, RoundedCorner corner) {
    // Stops empty and negative sizes before they become areas whose last pixel lies before the
    // first.
    if (rect.width <= 0 || rect.height <= 0) {
        return;
    }
    const lv_area_t area = shifted(rect);
    lv_area_t clipped;
    if (!lv_area_intersect(&clipped, &area, &m_layer.clip_area)) {
        return;
    }
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = color.lvColor();
    dsc.bg_opa = color.lvOpacity();
    dsc.border_opa = LV_OPA_TRANSP;
    dsc.radius = corner.value;
    lv_draw_rect(&m_layer, &dsc, &clipped);
}

void LVGLDrawContext::fillCustomRoundedRect(Color color, Rect rect, int topLeft, int topRight, int bottomLeft,
                                            int bottomRight) {
    if (!meetsClip(shifted(rect))) {
        return;
    }
    VectorShape shape(&m_layer, LV_VECTOR_PATH_QUALITY_MEDIUM);
    if (!shape) {
        return;
    }
    // Vector edges are positions between pixels, so the full width is added without - 1: x 10 and
    // width 5 end at 15 and fill pixels 10 .. 14.
    const float left = float(rect.x + m_offset.x), top = float(rect.y + m_offset.y);
    appendCustomRoundedRect(shape.path(), left, top, left + float(rect.width), top + float(rect.height),
                            float(topLeft), float(topRight), float(bottomLeft), float(bottomRight));
    shape.fill(color);
    shape.draw();
}

void LVGLDrawContext::fillPolygon(StrokeStyle style, Color fill, std::vector<PathSegment> segments,
                                  const StrokeOptions& options) {
    if (segments.size() < 3) {
        return;
    }
    // The path needs a starting point, and a curve segment only brings its control point and its
    // end.
    TAVREL_CHECK(std::holds_alternative<Point>(segments.front()));
    std::vector<Point> all;
    for (PathSegment& segment : segments) {
        // Moves the point inside the by-value segments, so the path loop below reads shifted
        // coordinates, and collects it for the bounds. Control points are included because a
        // quadratic curve stays within the triangle of its start, control and end.
        auto shift = [&](Point& p) {
            p.x += m_offset.x;
            p.y += m_offset.y;
            all.push_back(p);
        };
        if (auto* point = std::get_if<Point>(&segment)) {
            shift(*point);
        } else {
            auto& quad = std::get<QuadPathSegment>(segment);
            shift(quad.control);
            shift(quad.end);
        }
    }
    if (!meetsClip(boundsOf(all), style.width / 2)) {
        return;
    }
    VectorShape shape(&m_layer, LV_VECTOR_PATH_QUALITY_MEDIUM);
    if (!shape) {
        return;
    }
    lv_fpoint_t start = fpoint(std::get<Point>(segments.front()));
    lv_vector_path_move_to(shape.path(), &start);
    for (size_t i = 1; i < segments.size(); ++i) {
        if (const auto* point = std::get_if<Point>(&segments[i])) {
            lv_fpoint_t to = fpoint(*point);
            lv_vector_path_line_to(shape.path(), &to);
        } else {
            const auto& quad = std::get<QuadPathSegment>(segments[i]);
            lv_fpoint_t control = fpoint(quad.control), to = fpoint(quad.end);
            lv_vector_path_quad_to(shape.path(), &control, &to);
        }
    }
    // Adds the side from the last point back to the first, so the outline is stroked there too.
    lv_vector_path_close(shape.path());
    shape.fill(fill);
    shape.stroke(style);
    shape.capsAndDash(options);
    shape.draw();
}

void LVGLDrawContext::fillRoundedPolygon(StrokeStyle style, Color fill, std::vector<Point> points,
                                         RoundedCorner corner, const StrokeOptions& options) {
    if (points.size() < 3) {
        return;
    }
    // Has to come before the offset is added below: fillPolygon adds it itself, and the shape
    // would otherwise move twice.
    if (corner.value < 1) {
        fillPolygon(style, fill, toPathSegments(points), options);
        return;
    }
    for (Point& p : points) {
        p.x += m_offset.x;
        p.y += m_offset.y;
    }
    // Rounding only cuts corners off, so this margin is generous: at worst a shape is drawn that
    // does not show.
    if (!meetsClip(boundsOf(points), corner.value + style.width / 2)) {
        return;
    }
    VectorShape shape(&m_layer, LV_VECTOR_PATH_QUALITY_MEDIUM);
    if (!shape) {
        return;
    }
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const lv_fpoint_t p = fpoint(points[i]);
        // The neighbours wrap around: for the first of 4 points the previous index is (0 + 4 - 1)
        // % 4 = 3. Adding n first keeps the unsigned index from going below zero.
        const lv_fpoint_t a = fpoint(points[(i + n - 1) % n]);
        const lv_fpoint_t b = fpoint(points[(i + 1) % n]);
        const float lengthA = std::hypot(a.x - p.x, a.y - p.y), lengthB = std::hypot(b.x - p.x, b.y - p.y);
        // Half an edge is the limit, so the corners at its two ends cannot overlap: corner 20 on
        // an edge of 30 becomes 15.
        const float r = std::min({float(corner.value), lengthA / 2, lengthB / 2});
        // A vertex on top of its neighbour has no direction: its corner is the vertex itself.
        auto towards = [&](lv_fpoint_t other, float length) {
            return length > 0 ? fpoint(p.x + (other.x - p.x) / length * r, p.y + (other.y - p.y) / length * r)
                              : p;
        };
        // The curve begins r before the vertex and ends r after it. For a vertex at (100, 0), the
        // previous point at (0, 0) and r = 10, it is entered at (90, 0).
        const lv_fpoint_t entry = towards(a, lengthA), exit = towards(b, lengthB);
        if (i == 0) {
            lv_vector_path_move_to(shape.path(), &entry);
        } else {
            lv_vector_path_line_to(shape.path(), &entry);
        }
        lv_vector_path_quad_to(shape.path(), &p, &exit);
    }
    lv_vector_path_close(shape.path());
    shape.fill(fill);
    shape.stroke(style);
    shape.capsAndDash(options);
    shape.roundJoins();
    shape.draw();
}

// The ring is a stroked arc, centred on the radius: radius 50 and width 10 cover distances 45 to
// 55 from the centre.
void LVGLDrawContext::fillArc(const ArcDrawOptions& options) {
    // A ring without size or with an undefined angle has nothing to show.
    if (!(options.radius > 0.0f) || options.width <= 0 || !std::isfinite(options.radius) ||
        !std::isfinite(options.startAngle) || !std::isfinite(options.sweep)) {
        return;
    }
    const Point centre{options.center.x + m_offset.x, options.center.y + m_offset.y};
    // Both parts are rounded up so that the box holds the whole ring: radius 50.5 and width 5 give
    // 51 + 3 = 54.
    const double extent = std::ceil(double(options.radius)) + std::ceil(options.width * 0.5);
    // Keeps the conversion to int32_t below within range.
    if (extent > double(INT32_MAX / 2)) {
        return;
    }
    const auto c = int32_t(extent);
    if (!meetsClip(lv_area_t{centre.x - c, centre.y - c, centre.x + c, centre.y + c})) {
        return;
    }
    VectorShape shape(&m_layer, LV_VECTOR_PATH_QUALITY_HIGH);
    if (!shape) {
        return;
    }
    const lv_fpoint_t middle = fpoint(centre);
    // The last argument, false, leaves out the lines to the centre that would make a pie slice.
    lv_vector_path_append_arc(shape.path(), &middle, options.radius, options.startAngle, options.sweep,
                              false);
    shape.noFill();
    shape.stroke(StrokeStyle{options.width, options.color});
    if (options.dash) {
        std::vector<float> pattern = *options.dash;
        // LVGL takes a 16-bit count: without the limit, 70000 entries would wrap to 4464. An empty
        // list is passed as null with count 0.
        lv_vector_dsc_set_stroke_dash(shape.dsc(), pattern.empty() ? nullptr : pattern.data(),
                                      uint16_t(std::min<size_t>(pattern.size(), UINT16_MAX)));
    }
    shape.draw();
}

void LVGLDrawContext::drawSegmentedArc(const SegmentedArcDrawOptions& options) {
    // Also prevents the division by zero below.
    if (options.segments < 1) {
        return;
    }
    const int n = options.segments;
    // One step is a gap followed by its segment. Sweep 270, 3 segments and 10 percent give a = 90
    // and g = 9, so each segment spans 81 degrees.
    const float a = options.sweep / float(n);
    const float g = float(options.gapPercent) * a / 100.0f;
    ArcDrawOptions arc;
    arc.center = options.center;
    arc.radius = options.radius;
    arc.width = options.width;
    if (options.gapColor.opacity > 0.0f) {
        arc.color = options.gapColor;
        // One gap more than there are segments: the last starts where the sweep ends, in the
        // example at 270 degrees after the start.
        for (int i = 0; i <= n; ++i) {
            arc.startAngle = options.startAngle + float(i) * a;
            arc.sweep = g;
            fillArc(arc);
        }
    }
    if (options.segmentColor.opacity > 0.0f) {
        arc.color = options.segmentColor;
        for (int i = 0; i < n; ++i) {
            // Skips the gap at the beginning of the step, so the example's segments start at 9, 99
            // and 189 degrees.
            arc.startAngle = options.startAngle + float(i) * a + g;
            arc.sweep = a - g;
            fillArc(arc);
        }
    }
}

void LVGLDrawContext::putBitmap(const Bitmap& bitmap, Point topLeft, std::optional<Color> tint) {
    lv_draw_buf_t* buffer = lv_canvas_get_draw_buf(m_canvas);
    // The loops below write four bytes per pixel, so a canvas in another colour format is left
    // alone.
    if (!bitmap.pixels || bitmap.width <= 0 || bitmap.height <= 0 || !buffer ||
        buffer->header.cf != LV_COLOR_FORMAT_ARGB8888) {
        return;
    }
    // Shapes asked for earlier must be in the buffer before pixels are blended over them.
    flushLayer();
    // 64-bit sums, so a position far outside the canvas cannot overflow.
    const int64_t x = int64_t(topLeft.x) + m_offset.x, y = int64_t(topLeft.y) + m_offset.y;
    const int64_t bufferWidth = buffer->header.w, bufferHeight = buffer->header.h;
    const int64_t firstColumn = std::max<int64_t>(x, 0), firstRow = std::max<int64_t>(y, 0);
    // Clips to the buffer itself. A bitmap 10 wide at x = -3 in a buffer 100 wide starts at column
    // 0 and has min(100, 7) - 0 = 7 columns.
    const int64_t columns = std::min(bufferWidth, x + bitmap.width) - firstColumn;
    const int64_t rows = std::min(bufferHeight, y + bitmap.height) - firstRow;
    if (columns <= 0 || rows <= 0 || firstColumn >= bufferWidth || firstRow >= bufferHeight) {
        return;
    }
    // The part cut off at the left or top is skipped in the source: x = -3 starts reading at
    // column 3.
    const int64_t sourceRow = std::max<int64_t>(-y, 0), sourceColumn = std::max<int64_t>(-x, 0);
    for (int64_t row = 0; row < rows; ++row) {
        // Rows are stepped by the stride in bytes, which may be more than width * 4.
        const uint8_t* source = bitmap.pixels + (sourceRow + row) * int64_t(bitmap.stride) + sourceColumn * 4;
        uint8_t* destination =
            buffer->data + (firstRow + row) * int64_t(buffer->header.stride) + firstColumn * 4;
        for (int64_t column = 0; column < columns; ++column, source += 4, destination += 4) {
            int alpha = source[3];
            if (alpha == 0) {
                continue;
            }
            uint8_t colour[3] = {source[0], source[1], source[2]};
            // With a tint the bitmap serves only as a mask: its alpha stays, scaled by the tint's
            // opacity (200 at 0.5 gives 100), and its colours are replaced. Bytes are in blue,
            // green, red order.
            if (tint) {
                colour[0] = tint->blue;
                colour[1] = tint->green;
                colour[2] = tint->red;
                alpha = std::clamp(int(float(alpha) * tint->opacity), 0, 255);
            }
            // An opaque pixel hides what is below, so it is stored without blending.
            if (alpha == 255) {
                destination[0] = colour[0];
                destination[1] = colour[1];
                destination[2] = colour[2];
                destination[3] = 255;
                continue;
            }
            // Over a straight-alpha destination: a translucent pixel over a transparent one keeps
            // its own colour instead of being darkened towards the empty black.
            blendOver(destination, colour, alpha);
        }
    }
    // LVGL does not notice direct writes to the buffer, so it must be told to repaint the canvas.
    lv_obj_invalidate(m_canvas);
}

void LVGLDrawContext::drawSVG(const SVGPath& path, Rect rect, std::optional<Color> tint) {
    // The document stays with the cache and is only borrowed for this call; without one, nothing
    // is drawn. The rectangle is passed on without m_offset.
    if (const SVGDocument* document = SVGDocumentCache::documentFor(path)) {
        renderDocumentToContext(*this, *document, Point{rect.x, rect.y}, rect.width, rect.height, tint);
    }
}

void LVGLDrawContext::drawSVG(const SVGFileContent& content, Rect rect, std::optional<Color> tint) {
    if (const SVGDocument* document = SVGDocumentCache::documentFor(content)) {
        renderDocumentToContext(*this, *document, Point{rect.x, rect.y}, rect.width, rect.height, tint);
    }
}

void LVGLDrawContext::drawText(Text text, Font font, Rect rect, Color color, TextAlign align,
                               VerticalAlign verticalAlign) {
    lv_draw_buf_t* buffer = lv_canvas_get_draw_buf(m_canvas);
    if (!buffer || text.value.empty()) {
        return;
    }
    // A font that cannot load shows nothing; its error has been logged where it arose.
    FreeTypeFont* face = loadedFont(font);
    if (!face) {
        return;
    }
    // The same converted text is measured and drawn, so the alignment fits what appears.
    const Glib::ustring utf8 = validUtf8(text.value);
    // Space left over, negative when the text is too wide. In a rectangle of 100, a text of 60
    // gives 40, so CENTER shifts by 20 and RIGHT by 40; a text of 140 gives -40.
    const int d = rect.width - face->getStringWidth(utf8);
    int dx = 0;
    switch (align) {
        case TextAlign::LEFT:
            dx = 0;
            break;
        case TextAlign::RIGHT:
            dx = d;
            break;
        case TextAlign::TAIL:
            // A text that fits stays at the left; one that is too wide moves left by the excess,
            // so its end is visible and its beginning is cut.
            dx = d < 0 ? d : 0;
            break;
        default:
            dx = d / 2;
            break;
    }
    int dy = 0;
    switch (verticalAlign) {
        case VerticalAlign::TOP:
            dy = 0;
            break;
        case VerticalAlign::BOTTOM:
            dy = rect.height - face->getMaxBottomOffset(utf8);
            break;
        default:
            // Places the text by the height of its capitals, not the whole font size: height 40,
            // size 20 and capitals of 14 give 20 - 20 + 7 = 7.
            dy = rect.height / 2 - face->getFontSize() + face->getCapHeightPx() / 2;
            break;
    }
    const int32_t x = rect.x + m_offset.x, y = rect.y + m_offset.y;
    lv_area_t clip = m_layer.clip_area;
    // A width or height of 0 or less sets no limit in that direction; the clip area still applies.
    if (rect.width > 0) {
        clip.x1 = std::max(clip.x1, x);
        clip.x2 = std::min(clip.x2, x + rect.width - 1);
    }
    if (rect.height > 0) {
        clip.y1 = std::max(clip.y1, y);
        clip.y2 = std::min(clip.y2, y + rect.height - 1);
    }
    // Nothing could show, so the flush and the glyph work are skipped.
    if (clip.x1 > clip.x2 || clip.y1 > clip.y2) {
        return;
    }
    flushLayer();
    face->draw(utf8, x + dx, y + dy, [&](int px, int py, unsigned char coverage) {
        // Glyphs are written past LVGL's own clipping, so each pixel is tested here; drawFontPixel
        // only guards the buffer's bounds.
        if (px >= clip.x1 && px <= clip.x2 && py >= clip.y1 && py <= clip.y2) {
            drawFontPixel(buffer, color, px, py, coverage);
        }
    });
}

// Draws without a rectangle, alignment or clip area: only the buffer's edges limit the text. The
// font comes from the caller, already loaded.
void LVGLDrawContext::drawText(const Glib::ustring& text, int x, int y, const FreeTypeFont& font,
                               Color color) {
    lv_draw_buf_t* buffer = lv_canvas_get_draw_buf(m_canvas);
    if (text.empty() || !buffer) {
        return;
    }
    flushLayer();
    font.draw(text, x + m_offset.x, y + m_offset.y, [&](int px, int py, unsigned char coverage) {
        drawFontPixel(buffer, color, px, py, coverage);
    });
}

void LVGLDrawContext::drawFontPixel(lv_draw_buf_t* buffer, const Color& color, int x, int y,
                                    unsigned char coverage) {
    // Glyphs may hang over the edge of the canvas; writing those pixels would touch memory outside
    // the buffer or in another row.
    if (x < 0 || y < 0 || uint32_t(x) >= buffer->header.w || uint32_t(y) >= buffer->header.h) {
        return;
    }
    // Glyph coverage and colour opacity multiply: 128 at opacity 0.5 gives 64. A result of 0
    // leaves the pixel untouched and never reaches blendOver, which needs at least 1.
    const int s = std::clamp(int(float(coverage) * color.opacity), 0, 255);
    if (s == 0) {
        return;
    }
    // Four bytes per pixel, in the blue, green, red, alpha order that blendOver expects.
    uint8_t* px = buffer->data + size_t(y) * buffer->header.stride + size_t(x) * 4;
    const uint8_t colour[3] = {color.blue, color.green, color.red};
    blendOver(px, colour, s);
}

}  // namespace Compose
