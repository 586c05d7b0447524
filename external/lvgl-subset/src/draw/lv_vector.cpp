// The vector API: paths are recorded with the descriptor's style and queued as one task per draw.
#include "lv_draw_private.h"

#include <algorithm>
#include <cmath>

// Records vector paths as flat command lists and passes them, each with its style, to the draw
// queue. The point calls check their input, then go through small helpers that append commands and
// keep the current point and the sub-path's start up to date; rectangles, circles and arcs are
// broken down into the same moves, lines and cubics. A descriptor holds a running style and
// transform, and adding a path stores a copy of path and style, so the style must be set before
// the add. Nothing is queued until lv_draw_vector, which empties the descriptor's path list but
// keeps its style.
struct _lv_vector_path_t {
    lv_vector_path_quality_t quality = LV_VECTOR_PATH_QUALITY_MEDIUM;
    std::vector<Draw::PathCmd> cmds;
    bool hasCurrent = false;
    float cx = 0, cy = 0;          // current point
    float startX = 0, startY = 0;  // start of the current sub-path
};

struct _lv_vector_dsc_t {
    lv_layer_t* layer = nullptr;
    Draw::PathStyle style;
    std::vector<Draw::StyledPath> paths;
};

namespace {

using Draw::PathCmd;

// Rejects NaN, both infinities and magnitudes of a million or more, so that such values do not get
// into the recorded commands.
bool ok(float v) {
    return std::isfinite(v) && std::fabs(v) < 1.0e6f;
}
bool ok(const lv_fpoint_t* p) {
    return p && ok(p->x) && ok(p->y);
}

void push(lv_vector_path_t* path, PathCmd::Op op, std::initializer_list<float> pts) {
    PathCmd c{op, {0, 0, 0, 0, 0, 0}};
    size_t i = 0;
    for (float v : pts) {
        c.p[i++] = v;
    }
    path->cmds.push_back(c);
}

void moveTo(lv_vector_path_t* path, float x, float y) {
    push(path, PathCmd::Move, {x, y});
    path->hasCurrent = true;
    path->cx = path->startX = x;
    path->cy = path->startY = y;
}

// Without a current point the line has no start, so its target becomes the start of a new sub-path
// and no segment is added.
void lineTo(lv_vector_path_t* path, float x, float y) {
    if (!path->hasCurrent) {
        moveTo(path, x, y);
        return;
    }
    push(path, PathCmd::Line, {x, y});
    path->cx = x;
    path->cy = y;
}

void cubicTo(lv_vector_path_t* path, float x1, float y1, float x2, float y2, float x3, float y3) {
    if (!path->hasCurrent) {
        moveTo(path, x1, y1);
    }
    push(path, PathCmd::Cubic, {x1, y1, x2, y2, x3, y3});
    path->cx = x3;
    path->cy = y3;
}

void closePath(lv_vector_path_t* path) {
    if (path->hasCurrent) {
        push(path, PathCmd::Close, {});
        path->cx = path->startX;
        path->cy = path->startY;
    }
}

// An elliptical arc from angle a0 to a1 (radians, screen orientation) as cubic pieces of at most 90°.
void arcTo(lv_vector_path_t* path, float cx, float cy, float rx, float ry, double a0, double a1) {
    // The caller must already have put the current point at angle a0, because only curves are
    // added here, with no line to the arc's start.
    double sweep = a1 - a0;
    // The small subtraction keeps rounding from adding a piece: a full turn gives 4 pieces even if
    // the quotient lands just above 4. A zero sweep still gives one piece, which avoids dividing
    // by zero.
    int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / pieces;
    // Distance of the control points along the tangents, as a share of the radius, that makes a
    // cubic follow the arc: about 0.5523 for a 90° piece. A negative sweep makes it negative,
    // which reverses the tangents.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < pieces; ++i) {
        double s = a0 + i * step, e = s + step;
        double cs = std::cos(s), ss = std::sin(s), ce = std::cos(e), se = std::sin(e);
        cubicTo(path, float(cx + rx * (cs - k * ss)), float(cy + ry * (ss + k * cs)),
                float(cx + rx * (ce + k * se)), float(cy + ry * (se - k * ce)), float(cx + rx * ce),
                float(cy + ry * se));
    }
}

}  // namespace

extern "C" {

lv_vector_path_t* lv_vector_path_create(lv_vector_path_quality_t quality) {
    auto* p = new (std::nothrow) lv_vector_path_t;
    if (p) {
        p->quality = quality;
    }
    return p;
}

void lv_vector_path_copy(lv_vector_path_t* target_path, const lv_vector_path_t* path) {
    if (target_path && path && target_path != path) {
        *target_path = *path;
    }
}

void lv_vector_path_clear(lv_vector_path_t* path) {
    if (path) {
        path->cmds.clear();
        // The old coordinates may stay, since this flag keeps them from being used before the next
        // move sets them.
        path->hasCurrent = false;
    }
}

void lv_vector_path_delete(lv_vector_path_t* path) {
    delete path;
}

void lv_vector_path_move_to(lv_vector_path_t* path, const lv_fpoint_t* p) {
    if (path && ok(p)) {
        moveTo(path, p->x, p->y);
    }
}

void lv_vector_path_line_to(lv_vector_path_t* path, const lv_fpoint_t* p) {
    if (path && ok(p)) {
        lineTo(path, p->x, p->y);
    }
}

void lv_vector_path_quad_to(lv_vector_path_t* path, const lv_fpoint_t* p1, const lv_fpoint_t* p2) {
    if (!path || !ok(p1) || !ok(p2)) {
        return;
    }
    if (!path->hasCurrent) {
        moveTo(path, p1->x, p1->y);
    }
    push(path, PathCmd::Quad, {p1->x, p1->y, p2->x, p2->y});
    path->cx = p2->x;
    path->cy = p2->y;
}

void lv_vector_path_cubic_to(lv_vector_path_t* path, const lv_fpoint_t* p1, const lv_fpoint_t* p2,
                             const lv_fpoint_t* p3) {
    if (path && ok(p1) && ok(p2) && ok(p3)) {
        cubicTo(path, p1->x, p1->y, p2->x, p2->y, p3->x, p3->y);
    }
}

void lv_vector_path_close(lv_vector_path_t* path) {
    if (path) {
        closePath(path);
    }
}

void lv_vector_path_get_bounding(const lv_vector_path_t* path, lv_area_t* area) {
    if (!area) {
        return;
    }
    *area = {0, 0, -1, -1};
    if (!path) {
        return;
    }
    // Control points count like end points. A Bézier curve stays within the hull of its points, so
    // the box encloses the path but can be larger than it.
    float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
    for (const PathCmd& c : path->cmds) {
        int n = c.op == PathCmd::Move || c.op == PathCmd::Line ? 1
                : c.op == PathCmd::Quad                        ? 2
                : c.op == PathCmd::Cubic                       ? 3
                                                               : 0;
        for (int i = 0; i < n; ++i) {
            x1 = std::min(x1, c.p[2 * i]);
            y1 = std::min(y1, c.p[2 * i + 1]);
            x2 = std::max(x2, c.p[2 * i]);
            y2 = std::max(y2, c.p[2 * i + 1]);
        }
    }
    // Without any point the limits are still inverted and the empty area set above remains.
    // Otherwise rounding goes outwards: x from 1.2 to 3.1 gives 1 to 4.
    if (x1 <= x2) {
        *area = {int32_t(std::floor(x1)), int32_t(std::floor(y1)), int32_t(std::ceil(x2)),
                 int32_t(std::ceil(y2))};
    }
}

void lv_vector_path_append_rect(lv_vector_path_t* path, const lv_area_t* rect, float rx, float ry) {
    if (!path || !rect || rect->x2 < rect->x1 || rect->y2 < rect->y1) {
        return;
    }
    float x = float(rect->x1), y = float(rect->y1);
    // Area corners are inclusive: x1 = 10 and x2 = 19 give a width of 10 and a right edge at 20.
    float w = float(rect->x2 - rect->x1 + 1), h = float(rect->y2 - rect->y1 + 1);
    // Beyond half a side, opposite corners would overlap. If either radius ends up zero, the
    // corners are square.
    rx = ok(rx) ? std::clamp(rx, 0.0f, w / 2) : 0.0f;
    ry = ok(ry) ? std::clamp(ry, 0.0f, h / 2) : 0.0f;
    if (rx <= 0 || ry <= 0) {
        moveTo(path, x, y);
        lineTo(path, x + w, y);
        lineTo(path, x + w, y + h);
        lineTo(path, x, y + h);
        closePath(path);
        return;
    }
    // Runs clockwise on screen from the top edge; each line ends where the next arc begins, as
    // arcTo needs.
    moveTo(path, x + rx, y);
    lineTo(path, x + w - rx, y);
    arcTo(path, x + w - rx, y + ry, rx, ry, -M_PI / 2, 0);
    lineTo(path, x + w, y + h - ry);
    arcTo(path, x + w - rx, y + h - ry, rx, ry, 0, M_PI / 2);
    lineTo(path, x + rx, y + h);
    arcTo(path, x + rx, y + h - ry, rx, ry, M_PI / 2, M_PI);
    lineTo(path, x, y + ry);
    arcTo(path, x + rx, y + ry, rx, ry, M_PI, 3 * M_PI / 2);
    closePath(path);
}

void lv_vector_path_append_circle(lv_vector_path_t* path, const lv_fpoint_t* c, float rx, float ry) {
    if (!path || !ok(c) || !ok(rx) || !ok(ry) || rx <= 0 || ry <= 0) {
        return;
    }
    moveTo(path, c->x + rx, c->y);
    arcTo(path, c->x, c->y, rx, ry, 0, 2 * M_PI);
    closePath(path);
}

void lv_vector_path_append_arc(lv_vector_path_t* path, const lv_fpoint_t* c, float radius, float start_angle,
                               float sweep, bool pie) {
    if (!path || !ok(c) || !ok(radius) || radius <= 0 || !ok(start_angle) || !ok(sweep) || sweep == 0) {
        return;
    }
    // One full turn in either direction is the limit; a negative sweep runs counter-clockwise on
    // screen.
    sweep = std::clamp(sweep, -360.0f, 360.0f);
    double a0 = double(start_angle) * M_PI / 180.0;
    double a1 = a0 + double(sweep) * M_PI / 180.0;
    float sx = float(c->x + radius * std::cos(a0)), sy = float(c->y + radius * std::sin(a0));
    if (pie) {
        moveTo(path, c->x, c->y);
        lineTo(path, sx, sy);
    } else {
        moveTo(path, sx, sy);
    }
    arcTo(path, c->x, c->y, radius, radius, a0, a1);
    if (pie || std::fabs(sweep) >= 360.0f) {
        closePath(path);
    }
}

void lv_vector_path_append_path(lv_vector_path_t* path, const lv_vector_path_t* subpath) {
    if (!path || !subpath || path == subpath) {
        return;
    }
    path->cmds.insert(path->cmds.end(), subpath->cmds.begin(), subpath->cmds.end());
    // The target takes over the current point of the appended path, so later segments continue
    // there. A subpath without one leaves the target's own point in force.
    path->hasCurrent = subpath->hasCurrent || path->hasCurrent;
    if (subpath->hasCurrent) {
        path->cx = subpath->cx;
        path->cy = subpath->cy;
        path->startX = subpath->startX;
        path->startY = subpath->startY;
    }
}

lv_vector_dsc_t* lv_vector_dsc_create(lv_layer_t* layer) {
    auto* d = new (std::nothrow) lv_vector_dsc_t;
    if (d) {
        d->layer = layer;
    }
    return d;
}

void lv_vector_dsc_delete(lv_vector_dsc_t* dsc) {
    delete dsc;
}

void lv_vector_dsc_set_transform(lv_vector_dsc_t* dsc, const lv_matrix_t* m) {
    if (!dsc || !m) {
        return;
    }
    // The first two rows are stored column by column: x' = t[0] * x + t[2] * y + t[4] and y' =
    // t[1] * x + t[3] * y + t[5]. The third row is not used.
    double* t = dsc->style.matrix;
    t[0] = m->m[0][0];
    t[1] = m->m[1][0];
    t[2] = m->m[0][1];
    t[3] = m->m[1][1];
    t[4] = m->m[0][2];
    t[5] = m->m[1][2];
}

void lv_vector_dsc_identity(lv_vector_dsc_t* dsc) {
    if (dsc) {
        double id[6] = {1, 0, 0, 1, 0, 0};
        std::copy(id, id + 6, dsc->style.matrix);
    }
}

// Post-multiplies the current transform by m (like LVGL: later calls apply first to the points).
static void compose(lv_vector_dsc_t* dsc, const double m[6]) {
    // The result is built in full before it is copied, since its entries need the old values of t.
    // Translating by (10, 0) and then scaling by 2 maps (1, 1) to (12, 2): the scale applies
    // first, then the shift.
    double* t = dsc->style.matrix;
    double r[6] = {t[0] * m[0] + t[2] * m[1],        t[1] * m[0] + t[3] * m[1],
                   t[0] * m[2] + t[2] * m[3],        t[1] * m[2] + t[3] * m[3],
                   t[0] * m[4] + t[2] * m[5] + t[4], t[1] * m[4] + t[3] * m[5] + t[5]};
    std::copy(r, r + 6, t);
}

void lv_vector_dsc_translate(lv_vector_dsc_t* dsc, float tx, float ty) {
    if (dsc && ok(tx) && ok(ty)) {
        double m[6] = {1, 0, 0, 1, tx, ty};
        compose(dsc, m);
    }
}

void lv_vector_dsc_scale(lv_vector_dsc_t* dsc, float sx, float sy) {
    if (dsc && ok(sx) && ok(sy)) {
        double m[6] = {sx, 0, 0, sy, 0, 0};
        compose(dsc, m);
    }
}

void lv_vector_dsc_rotate(lv_vector_dsc_t* dsc, float degree) {
    if (dsc && ok(degree)) {
        double a = degree * M_PI / 180.0;
        double m[6] = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
        compose(dsc, m);
    }
}

void lv_vector_dsc_set_fill_color(lv_vector_dsc_t* dsc, lv_color_t color) {
    if (dsc)
        dsc->style.fillColor = color;
}
void lv_vector_dsc_set_fill_opa(lv_vector_dsc_t* dsc, lv_opa_t opa) {
    if (dsc)
        dsc->style.fillOpa = opa;
}
void lv_vector_dsc_set_fill_rule(lv_vector_dsc_t* dsc, lv_vector_fill_t rule) {
    if (dsc)
        dsc->style.fillRule = rule;
}
void lv_vector_dsc_set_stroke_color(lv_vector_dsc_t* dsc, lv_color_t color) {
    if (dsc)
        dsc->style.strokeColor = color;
}
void lv_vector_dsc_set_stroke_opa(lv_vector_dsc_t* dsc, lv_opa_t opa) {
    if (dsc)
        dsc->style.strokeOpa = opa;
}
void lv_vector_dsc_set_stroke_width(lv_vector_dsc_t* dsc, float width) {
    if (dsc)
        dsc->style.strokeWidth = width;
}
void lv_vector_dsc_set_stroke_dash(lv_vector_dsc_t* dsc, float* dash_pattern, uint16_t dash_count) {
    if (!dsc) {
        return;
    }
    // The old pattern goes in either case, so a null pattern leaves the dash list empty.
    dsc->style.dash.clear();
    if (dash_pattern) {
        dsc->style.dash.assign(dash_pattern, dash_pattern + dash_count);
    }
}
void lv_vector_dsc_set_stroke_cap(lv_vector_dsc_t* dsc, lv_vector_stroke_cap_t cap) {
    if (dsc)
        dsc->style.cap = cap;
}
void lv_vector_dsc_set_stroke_join(lv_vector_dsc_t* dsc, lv_vector_stroke_join_t join) {
    if (dsc)
        dsc->style.join = join;
}
void lv_vector_dsc_set_stroke_miter_limit(lv_vector_dsc_t* dsc, uint16_t miter_limit) {
    if (dsc)
        dsc->style.miterLimit = float(miter_limit);
}

void lv_vector_dsc_add_path(lv_vector_dsc_t* dsc, const lv_vector_path_t* path) {
    if (!dsc || !path || path->cmds.empty()) {
        return;
    }
    // Path and style are both copied, so the caller may change, clear or delete the path
    // afterwards.
    dsc->paths.push_back(Draw::StyledPath{path->cmds, dsc->style});
}

void lv_draw_vector(lv_vector_dsc_t* dsc) {
    if (!dsc || dsc->paths.empty()) {
        return;
    }
    // Moving the list avoids copying the commands. The clear after it is needed because a
    // moved-from vector has no guaranteed content; the descriptor can then collect new paths.
    Draw::queueTask(dsc->layer, Draw::Task{{}, 0, Draw::VectorTask{std::move(dsc->paths)}});
    dsc->paths.clear();
}

}  // extern "C"
