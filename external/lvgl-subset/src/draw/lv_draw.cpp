// Draw buffers, layers and the task queue: exact integer blending for plain rectangles, text and
// images; cairo into a premultiplied scratch surface for everything anti-aliased.
#include "lv_draw_private.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <tuple>

namespace Draw {

// The bounds are inclusive, so areas that only sit side by side share nothing: 0..4 and 5..9 give
// 5..4, which is empty. Each output field is computed from the same field of both inputs, so out
// may be the same object as a or b; callers rely on this to clip step by step with intersect(r, r,
// ...). When the result is false, out still holds the inverted bounds.
bool intersect(lv_area_t& out, const lv_area_t& a, const lv_area_t& b) {
    out.x1 = std::max(a.x1, b.x1);
    out.y1 = std::max(a.y1, b.y1);
    out.x2 = std::min(a.x2, b.x2);
    out.y2 = std::min(a.y2, b.y2);
    return !isEmpty(out);
}

// The area is cut to the clip and then to the target before any address is formed, so callers may
// pass rectangles that lie partly or wholly outside the buffer.
void fillArea(const Target& t, const lv_area_t& area, const lv_area_t& clip, lv_color_t c, uint8_t a) {
    lv_area_t r;
    if (a == 0 || !t.data || !intersect(r, area, clip) || !intersect(r, r, t.area)) {
        return;
    }
    const uint32_t solid =
        (uint32_t(255) << 24) | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
    // Both ends belong to the area, hence the + 1: x from 3 to 5 is three pixels, or 12 bytes.
    const size_t rowBytes = size_t(r.x2 - r.x1 + 1) * 4;
    const uint8_t* firstRow = nullptr;
    for (int32_t y = r.y1; y <= r.y2; ++y) {
        // Areas are in the layer's coordinates while the buffer starts at t.area's top-left
        // corner, so that corner is subtracted first. The clipping above keeps both differences
        // from going negative.
        uint8_t* row = t.data + size_t(y - t.area.y1) * t.stride + size_t(r.x1 - t.area.x1) * 4;
        if (a == 255) {
            // One row by words, the others copied from it: far faster than word stores.
            if (firstRow) {
                std::memcpy(row, firstRow, rowBytes);
            } else {
                auto* px = reinterpret_cast<uint32_t*>(row);
                std::fill(px, px + (r.x2 - r.x1 + 1), solid);
                firstRow = row;
            }
        } else {
            // row doubles as the pixel cursor here; it is computed afresh for each y, so advancing
            // it does no harm to the next row.
            for (int32_t x = r.x1; x <= r.x2; ++x, row += 4) {
                blendPixel(row, c.red, c.green, c.blue, a);
            }
        }
    }
}

// Four pixels in vector lanes (the GCC vector extensions): bytes B, G, R, A of each, and two of
// them widened to 16 bits. The shuffles are the interleave and pack instructions of SSE2 and NEON.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Wide8 = uint16_t __attribute__((vector_size(16)));

// Per channel (s·a + d·(255 − a) + 127) / 255, which is blendPixel onto an opaque pixel, the copy
// of an opaque one and the skip of an empty one included. The sum stays below 65535, where
// (t + 1 + t / 256) / 256 divides by 255 exactly.
inline Wide8 blendTwoOntoOpaque(Wide8 source, Wide8 ground) {
    // Lanes 3 and 7 hold the alpha of the first and second pixel; each is spread over its pixel's
    // four lanes so that one multiplication serves every channel.
    const Wide8 alpha = __builtin_shufflevector(source, source, 3, 3, 3, 3, 7, 7, 7, 7);
    // The lanes are 16 bits and would wrap silently. The largest value is 255 * 255 + 127 = 65152,
    // and the division step adds at most 1 + 254 more, which still fits. For s = 200, a = 128, d =
    // 100 this gives 38427, and the next line turns it into (38427 + 1 + 150) >> 8 = 150.
    const Wide8 t = source * alpha + ground * (255 - alpha) + 127;
    return (t + 1 + (t >> 8)) >> 8;
}

// The low or high eight bytes of `v`, each widened to 16 bits.
inline Wide8 lowBytes(Bytes16 v) {
    // Indices from 16 up pick bytes of the zero vector. Each source byte is followed by a zero,
    // which on a little-endian machine is the upper half of its 16-bit lane.
    return reinterpret_cast<Wide8>(
        __builtin_shufflevector(v, Bytes16{}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}
inline Wide8 highBytes(Bytes16 v) {
    return reinterpret_cast<Wide8>(
        __builtin_shufflevector(v, Bytes16{}, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
}

// Four straight-alpha pixels over four opaque ones, which stay opaque.
inline void blendFourOntoOpaque(uint8_t* dst, const uint8_t* src) {
    Bytes16 s, d;
    // Copying through memcpy puts no alignment demand on either pointer; a clipped image may start
    // at any pixel.
    std::memcpy(&s, src, 16);
    std::memcpy(&d, dst, 16);
    // The alpha lanes are blended like colours and come out as a mix of a * a and 255 * (255 - a),
    // not as 255. That is why the packed result has its alpha bytes forced to 255 by the OR below.
    const Bytes16 low = reinterpret_cast<Bytes16>(blendTwoOntoOpaque(lowBytes(s), lowBytes(d)));
    const Bytes16 high = reinterpret_cast<Bytes16>(blendTwoOntoOpaque(highBytes(s), highBytes(d)));
    // The results fit a byte: their low bytes, packed.
    const Bytes16 out =
        __builtin_shufflevector(low, high, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30) |
        Bytes16{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    std::memcpy(dst, &out, 16);
}

// Whether four pixels, read as two words, are all opaque or all empty.
constexpr uint64_t kAlphaBytes = 0xFF000000FF000000ull;
inline bool allOpaque(uint64_t lo, uint64_t hi) {
    // An alpha bit survives the AND only when it is set in both words, so equality with the mask
    // means that all four alphas are 255.
    return (lo & hi & kAlphaBytes) == kAlphaBytes;
}
inline bool allEmpty(uint64_t lo, uint64_t hi) {
    // With OR, one set alpha bit in either word is enough to make the result nonzero. The colour
    // bytes are masked out, so an empty pixel may carry any colour.
    return ((lo | hi) & kAlphaBytes) == 0;
}

// Draws the image unscaled with its top-left pixel at (x, y). Source colours are straight, not
// premultiplied, and only the two 32-bit formats are accepted; anything else draws nothing.
void blendImage(const Target& t, const lv_image_header_t& header, const uint8_t* data, int32_t x, int32_t y,
                const lv_area_t& clip, uint8_t opa) {
    if (!data || !t.data || opa == 0 || header.w == 0 || header.h == 0) {
        return;
    }
    bool hasAlpha = header.cf == LV_COLOR_FORMAT_ARGB8888;
    if (!hasAlpha && header.cf != LV_COLOR_FORMAT_XRGB8888) {
        return;
    }
    // The stride is in bytes. A header with stride 0 means rows packed without padding.
    uint32_t stride = header.stride ? header.stride : header.w * 4;
    lv_area_t img{x, y, x + int32_t(header.w) - 1, y + int32_t(header.h) - 1};
    lv_area_t r;
    if (!intersect(r, img, clip) || !intersect(r, r, t.area)) {
        return;
    }
    // Pixels as little-endian words: B, G, R, A in memory is 0xAARRGGBB.
    static_assert(std::endian::native == std::endian::little);
    const int32_t n = r.x2 - r.x1 + 1;
    for (int32_t yy = r.y1; yy <= r.y2; ++yy) {
        // The source offset counts from the image's own corner and the destination offset from the
        // target's. r lies inside both areas, so an image that starts left of the clip simply
        // begins at a later source column.
        const uint8_t* src = data + size_t(yy - y) * stride + size_t(r.x1 - x) * 4;
        uint8_t* dst = t.data + size_t(yy - t.area.y1) * t.stride + size_t(r.x1 - t.area.x1) * 4;
        // Without an alpha channel the fourth byte has no defined meaning, so it is not read as
        // opacity. It is set to 255 in the copy to keep the target's pixels opaque.
        if (opa == 255 && !hasAlpha) {
            for (int32_t i = 0; i < n; ++i) {
                uint32_t px;
                std::memcpy(&px, src + 4 * i, 4);
                px |= 0xFF000000u;
                std::memcpy(dst + 4 * i, &px, 4);
            }
            continue;
        }
        if (opa == 255) {
            // Four pixels at a time: canvases are mostly opaque or empty, copied or skipped whole;
            // the rest blends in vector lanes where the ground is opaque, as the screen is.
            int32_t i = 0;
            // Only whole groups are taken here and the loop after it finishes the row: with n = 10
            // the groups start at 0 and 4, and pixels 8 and 9 are blended singly.
            for (; i + 4 <= n; i += 4) {
                uint64_t lo, hi;
                std::memcpy(&lo, src + 4 * i, 8);
                std::memcpy(&hi, src + 4 * i + 8, 8);
                if (allOpaque(lo, hi)) {
                    std::memcpy(dst + 4 * i, src + 4 * i, 16);
                    continue;
                }
                if (allEmpty(lo, hi)) {
                    continue;
                }
                uint64_t groundLo, groundHi;
                std::memcpy(&groundLo, dst + 4 * i, 8);
                std::memcpy(&groundHi, dst + 4 * i + 8, 8);
                // The vector blend assumes an opaque ground and writes alpha 255. A group with
                // even one translucent destination pixel must therefore take the per-pixel route,
                // which also works out the new alpha.
                if (allOpaque(groundLo, groundHi)) {
                    blendFourOntoOpaque(dst + 4 * i, src + 4 * i);
                    continue;
                }
                for (int32_t k = i; k < i + 4; ++k) {
                    // Memory order is B, G, R, A while blendPixel takes red first, hence the
                    // indices 2, 1, 0, 3.
                    blendPixel(dst + 4 * k, src[4 * k + 2], src[4 * k + 1], src[4 * k], src[4 * k + 3]);
                }
            }
            for (; i < n; ++i) {
                blendPixel(dst + 4 * i, src[4 * i + 2], src[4 * i + 1], src[4 * i], src[4 * i + 3]);
            }
            continue;
        }
        // Only opacities below 255 get here, since both branches above end with continue. The
        // pixel's alpha, or 255 for the format without one, is scaled by opa before blending.
        for (int32_t xx = r.x1; xx <= r.x2; ++xx, src += 4, dst += 4) {
            uint32_t px;
            std::memcpy(&px, src, 4);
            uint32_t a = hasAlpha ? px >> 24 : 255;
            if (opa != 255) {
                a = mulOpa(a, opa);
            }
            if (a == 255) {  // the common case: opaque pixels are copied
                px |= 0xFF000000u;
                std::memcpy(dst, &px, 4);
            } else if (a != 0) {
                blendPixel(dst, src[2], src[1], src[0], a);
            }
        }
    }
}

// Tells whether part reaches one of the corner squares, not whether it crosses the arc itself.
// part must lie inside rect.
bool cornersTouch(const lv_area_t& rect, int32_t radius, const lv_area_t& part) {
    int32_t w = rect.x2 - rect.x1 + 1, h = rect.y2 - rect.y1 + 1;
    // The same limit as in rectRadius: a radius cannot exceed half the shorter side.
    radius = std::clamp(radius, 0, std::min(w, h) / 2);
    if (radius == 0) {
        return false;
    }
    // For x from 0 to 99 and radius 10, the left squares are columns 0..9 and the right ones
    // 90..99. A part has to reach a side column and a top or bottom row at once; a strip along the
    // middle of an edge touches no corner.
    bool left = part.x1<rect.x1 + radius, right = part.x2> rect.x2 - radius;
    bool top = part.y1<rect.y1 + radius, bottom = part.y2> rect.y2 - radius;
    return (left || right) && (top || bottom);
}

// An unusable layer or a format other than the two 32-bit ones yields a default Target, which
// callers recognise by its null data.
Target targetOf(lv_layer_t* layer) {
    Target t;
    if (!layer || !layer->draw_buf || !layer->draw_buf->data) {
        return t;
    }
    const lv_draw_buf_t* b = layer->draw_buf;
    if (b->header.cf != LV_COLOR_FORMAT_ARGB8888 && b->header.cf != LV_COLOR_FORMAT_XRGB8888) {
        return t;
    }
    t.data = b->data;
    t.stride = b->header.stride ? b->header.stride : b->header.w * 4;
    // The area gives the buffer's place in layer coordinates; only its far edges are cut. With x
    // from 100 to 899 over a buffer 320 pixels wide, x2 becomes 100 + 320 - 1 = 419.
    t.area = layer->buf_area;
    // Never trust the area beyond what the buffer holds.
    t.area.x2 = std::min<int32_t>(t.area.x2, t.area.x1 + int32_t(b->header.w) - 1);
    t.area.y2 = std::min<int32_t>(t.area.y2, t.area.y1 + int32_t(b->header.h) - 1);
    return t;
}

// Stamps the task with the layer's clip and opacity as they are at this moment, so later changes
// to the layer do not affect tasks already queued. Callers leave both fields blank. A false result
// means that nothing was queued.
bool queueTask(lv_layer_t* layer, Task&& task) {
    if (!layer || !layer->draw_buf || isEmpty(layer->_clip_area)) {
        return false;
    }
    task.clip = layer->_clip_area;
    task.opa = layer->opa;
    if (task.opa == 0) {
        return false;
    }
    // _tasks is an untyped pointer that holds a Queue, created on the first task that can be
    // visible. destroyQueue is its counterpart and must be the one to delete it, because only the
    // cast restores the type.
    auto* q = static_cast<Queue*>(layer->_tasks);
    if (!q) {
        q = new Queue;
        layer->_tasks = q;
    }
    q->tasks.push_back(std::move(task));
    return true;
}

void destroyQueue(lv_layer_t* layer) {
    if (layer) {
        delete static_cast<Queue*>(layer->_tasks);
        // Resetting the pointer makes a second call harmless and lets queueTask start a new queue
        // on the same layer.
        layer->_tasks = nullptr;
    }
}

namespace {

// The bound matters as much as the NaN check: coordinates below a million can be rounded to
// int32_t and widened by a line width without overflow.
bool finite(float v) {
    return std::isfinite(v) && std::fabs(v) < 1.0e6f;
}

void setColor(cairo_t* cr, lv_color_t c, uint32_t a) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, a / 255.0);
}

void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
    // The radius is reduced to half the shorter side, so opposite arcs cannot overlap.
    r = std::max(0.0, std::min(r, std::min(w, h) / 2));
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Cairo joins an arc to the current point with a straight line. Starting a sub-path drops that
    // point, so the shape can be added behind another one in the same path, as the border ring in
    // drawRectCairo needs.
    cairo_new_sub_path(cr);
    // The arcs run from the top right corner to the bottom right, bottom left and top left; cairo
    // adds the straight edges between them and close_path the last one.
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

int32_t rectRadius(const lv_area_t& a, int32_t radius) {
    int32_t w = a.x2 - a.x1 + 1, h = a.y2 - a.y1 + 1;
    // Integer halving keeps twice the radius within the shorter side: 100 x 21 allows at most 10.
    // The four corner squares in drawRoundedRect are disjoint because of this.
    int32_t maxR = std::min(w, h) / 2;
    return std::clamp(radius, 0, maxR);
}

bool isAxisLine(const lv_draw_line_dsc_t& d) {
    // The comparison is exact, so a line that is off by a fraction goes to cairo. A line of zero
    // length counts as an axis line.
    return d.p1.x == d.p2.x || d.p1.y == d.p2.y;
}

// A rectangle whose drawn part reaches into its rounded corners.
bool drawsRoundCorners(const Task& t, const lv_area_t& target) {
    // Only the visible part decides. When the clip or the target leaves just the straight middle
    // of a rounded rectangle, it can be filled like a plain one.
    auto* r = std::get_if<RectTask>(&t.body);
    lv_area_t part;
    return r && r->dsc.radius > 0 && intersect(part, r->area, t.clip) && intersect(part, part, target) &&
           cornersTouch(r->area, r->dsc.radius, part);
}

// Lines and shapes drawn by cairo in batches; the others are blended exactly (rounded rectangles
// send only their corners to cairo).
bool needsCairo(const Task& t) {
    if (std::holds_alternative<RectTask>(t.body)) {
        return false;
    }
    if (auto* l = std::get_if<LineTask>(&t.body)) {
        // Round ends need anti-aliasing even on a horizontal or vertical line, so such a line is
        // not drawn as a filled bar.
        return !isAxisLine(l->dsc) || l->dsc.round_start || l->dsc.round_end;
    }
    return std::holds_alternative<VectorTask>(t.body);
}

// Pixel bounds a cairo task may touch (before clipping).
lv_area_t taskBounds(const Task& t) {
    if (auto* r = std::get_if<RectTask>(&t.body)) {
        return r->area;
    }
    if (auto* l = std::get_if<LineTask>(&t.body)) {
        const auto& d = l->dsc;
        // Half the width, plus room for the half-pixel shift in drawLineCairo and for soft edges.
        // Width 5 gives 5 / 2 + 2 = 4, where the stroke itself needs 2.5 + 0.5 = 3.
        int32_t ext = d.width / 2 + 2;
        return lv_area_t{int32_t(std::floor(std::min(d.p1.x, d.p2.x))) - ext,
                         int32_t(std::floor(std::min(d.p1.y, d.p2.y))) - ext,
                         int32_t(std::ceil(std::max(d.p1.x, d.p2.x))) + ext,
                         int32_t(std::ceil(std::max(d.p1.y, d.p2.y))) + ext};
    }
    // std::get throws for any other kind of task, so callers must pass only rectangles, lines and
    // vector shapes.
    const auto& v = std::get<VectorTask>(t.body);
    // The bounds start inverted and grow with each point. If no path has a point they stay
    // inverted, and an empty area is returned below.
    double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
    for (const StyledPath& p : v.paths) {
        const double* m = p.style.matrix;
        // A mitred corner can reach out by the miter limit times half the stroke width. With width
        // 3 and limit 4 that is 6, plus 2 for soft edges.
        double ext = p.style.strokeOpa ? p.style.strokeWidth * std::max(1.0f, p.style.miterLimit) / 2 + 2 : 2;
        // The margin is in the path's own units, so it grows with the longer of the matrix's two
        // column vectors. The factor is not allowed below 1, or a shrinking matrix would take away
        // the room for soft edges.
        ext *= std::max(1.0, std::max(std::hypot(m[0], m[1]), std::hypot(m[2], m[3])));
        for (const PathCmd& c : p.cmds) {
            // Control points are counted as well as end points. A Bézier curve stays within the
            // hull of its points, so bounding them all bounds the curve without solving for its
            // extremes.
            int n = c.op == PathCmd::Move || c.op == PathCmd::Line ? 1
                    : c.op == PathCmd::Quad                        ? 2
                    : c.op == PathCmd::Cubic                       ? 3
                                                                   : 0;
            for (int i = 0; i < n; ++i) {
                // The six numbers are in the order cairo_matrix_init takes them, so these bounds
                // match what drawVectorCairo draws.
                double x = m[0] * c.p[2 * i] + m[2] * c.p[2 * i + 1] + m[4];
                double y = m[1] * c.p[2 * i] + m[3] * c.p[2 * i + 1] + m[5];
                x1 = std::min(x1, x - ext);
                y1 = std::min(y1, y - ext);
                x2 = std::max(x2, x + ext);
                y2 = std::max(y2, y + ext);
            }
        }
    }
    if (x1 > x2) {
        return lv_area_t{0, 0, -1, -1};
    }
    // Converting a double that does not fit into int32_t is undefined, so the value is limited
    // first.
    auto clampI = [](double d) { return int32_t(std::clamp(d, -1.0e7, 1.0e7)); };
    return lv_area_t{clampI(std::floor(x1)), clampI(std::floor(y1)), clampI(std::ceil(x2)),
                     clampI(std::ceil(y2))};
}

// Draws square corners whatever the radius says. drawRoundedRect depends on this: it calls here
// with the clip narrowed to pieces outside the corners.
void drawRectDirect(const Target& tg, const Task& t, const RectTask& r) {
    const auto& d = r.dsc;
    const lv_area_t& a = r.area;
    if (d.bg_opa > 0) {
        fillArea(tg, a, t.clip, d.bg_color, mulOpa(d.bg_opa, t.opa));
    }
    int32_t w = a.x2 - a.x1 + 1, h = a.y2 - a.y1 + 1;
    // A border of just over half the shorter side already covers everything, so more is cut off.
    // For 10 x 6 pixels and width 50, bw is 6 / 2 + 1 = 4.
    int32_t bw = std::min(d.border_width, std::min(w, h) / 2 + 1);
    if (bw <= 0 || d.border_opa == 0 || (d.border_side & LV_BORDER_SIDE_FULL) == 0) {
        return;
    }
    uint8_t ba = mulOpa(d.border_opa, t.opa);
    bool top = d.border_side & LV_BORDER_SIDE_TOP, bottom = d.border_side & LV_BORDER_SIDE_BOTTOM;
    // The sides are laid out so that no pixel is filled twice, which would show as darker corners
    // with a translucent border. Top and bottom take the full width, and left and right fit
    // between them.
    if (top) {
        fillArea(tg, {a.x1, a.y1, a.x2, std::min(a.y2, a.y1 + bw - 1)}, t.clip, d.border_color, ba);
    }
    if (bottom) {
        // The bottom bar starts below the top one when the two would meet: in rows 0..5 with bw =
        // 4 the top takes 0..3, and the bottom takes 4..5 instead of 2..5.
        fillArea(tg, {a.x1, std::max(a.y1 + (top ? bw : 0), a.y2 - bw + 1), a.x2, a.y2}, t.clip,
                 d.border_color, ba);
    }
    // In that same example vy1 is 4 and vy2 is 1: the horizontal bars cover every row and no side
    // bars are left to draw.
    int32_t vy1 = a.y1 + (top ? bw : 0), vy2 = a.y2 - (bottom ? bw : 0);
    if (vy1 > vy2) {
        return;
    }
    if (d.border_side & LV_BORDER_SIDE_LEFT) {
        fillArea(tg, {a.x1, vy1, std::min(a.x2, a.x1 + bw - 1), vy2}, t.clip, d.border_color, ba);
    }
    if (d.border_side & LV_BORDER_SIDE_RIGHT) {
        // The right bar likewise begins after the left one if both are drawn; otherwise it may
        // reach back to the rectangle's left edge.
        int32_t x1 = std::max(a.x2 - bw + 1, (d.border_side & LV_BORDER_SIDE_LEFT) ? a.x1 + bw : a.x1);
        fillArea(tg, {x1, vy1, a.x2, vy2}, t.clip, d.border_color, ba);
    }
}

void drawAxisLineDirect(const Target& tg, const Task& t, const lv_draw_line_dsc_t& d) {
    if (d.width <= 0 || d.opa == 0 || !finite(d.p1.x) || !finite(d.p1.y) || !finite(d.p2.x) ||
        !finite(d.p2.y)) {
        return;
    }
    uint8_t a = mulOpa(d.opa, t.opa);
    // A line of zero length counts as horizontal, gets length 0 and leaves the loop below without
    // drawing.
    bool horizontal = d.p1.y == d.p2.y;
    int32_t x1 = int32_t(std::lround(d.p1.x)), y1 = int32_t(std::lround(d.p1.y));
    int32_t x2 = int32_t(std::lround(d.p2.x)), y2 = int32_t(std::lround(d.p2.y));
    // The line covers the pixels from its lower end up to, not including, its higher end (a line
    // from 10 to 11 is one pixel long); dashes count from the lower end.
    int32_t from = std::min(horizontal ? x1 : y1, horizontal ? x2 : y2);
    int32_t length = std::abs(horizontal ? x2 - x1 : y2 - y1);
    // The bar is centred on the coordinate, with the extra pixel of an even width on the lower
    // side: at 10, width 3 covers 9..11 and width 2 covers 9..10.
    int32_t across = (horizontal ? y1 : x1) - d.width / 2;
    // Dashes need both a length and a gap. Otherwise the period is 0, and the loop draws one solid
    // run and stops at the break.
    int32_t period = d.dash_width > 0 && d.dash_gap > 0 ? d.dash_width + d.dash_gap : 0;
    for (int32_t start = 0; start < length;) {
        // The last dash is cut at the line's end. With length 12, dash 3 and gap 2, the runs start
        // at 0, 5 and 10, and the last is 2 pixels long.
        int32_t run = period ? std::min(d.dash_width, length - start) : length;
        int32_t s = from + start, e = from + start + run - 1;
        lv_area_t seg = horizontal ? lv_area_t{s, across, e, across + d.width - 1}
                                   : lv_area_t{across, s, across + d.width - 1, e};
        fillArea(tg, seg, t.clip, d.color, a);
        if (!period) {
            break;
        }
        start += period;
    }
}

void buildPath(cairo_t* cr, const std::vector<PathCmd>& cmds) {
    // Tracks whether cairo has a current point. A path that begins without a Move starts at the
    // first point of its first command.
    bool open = false;
    for (const PathCmd& c : cmds) {
        switch (c.op) {
            case PathCmd::Move:
                cairo_move_to(cr, c.p[0], c.p[1]);
                open = true;
                break;
            case PathCmd::Line:
                open ? cairo_line_to(cr, c.p[0], c.p[1]) : cairo_move_to(cr, c.p[0], c.p[1]);
                open = true;
                break;
            case PathCmd::Quad: {
                double x0, y0;
                if (!open) {
                    cairo_move_to(cr, c.p[0], c.p[1]);
                    open = true;
                }
                // Cairo has only cubic curves, so the quadratic is raised to the equivalent cubic:
                // each inner control point lies two thirds of the way from an end point to the
                // quadratic's one. With 0, 3 and 6 on one axis they come to 2 and 4.
                cairo_get_current_point(cr, &x0, &y0);
                cairo_curve_to(cr, x0 + 2.0 / 3 * (c.p[0] - x0), y0 + 2.0 / 3 * (c.p[1] - y0),
                               c.p[2] + 2.0 / 3 * (c.p[0] - c.p[2]), c.p[3] + 2.0 / 3 * (c.p[1] - c.p[3]),
                               c.p[2], c.p[3]);
                break;
            }
            case PathCmd::Cubic:
                if (!open) {
                    cairo_move_to(cr, c.p[0], c.p[1]);
                    open = true;
                }
                cairo_curve_to(cr, c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5]);
                break;
            case PathCmd::Close:
                if (open) {
                    // Closing leaves cairo's current point at the start of the sub-path, so open
                    // stays true and a following Line continues from there.
                    cairo_close_path(cr);
                }
                break;
        }
    }
}

void applyDash(cairo_t* cr, const std::vector<float>& dash) {
    double total = 0;
    std::vector<double> d;
    for (float v : dash) {
        if (!std::isfinite(v) || v < 0) {
            // A bad entry drops the whole pattern and the stroke stays solid. Cairo would answer a
            // negative length, or a pattern that adds up to zero, with an error state that blocks
            // further drawing.
            return;
        }
        d.push_back(v);
        total += v;
    }
    if (d.empty() || total <= 0) {
        return;
    }
    cairo_set_dash(cr, d.data(), int(d.size()), 0);
}

void drawVectorCairo(cairo_t* cr, const Task& t, const VectorTask& v) {
    for (const StyledPath& p : v.paths) {
        if (p.cmds.empty()) {
            continue;
        }
        const PathStyle& s = p.style;
        // Transform, colours, widths and dashes of one path must not leak into the next, so each
        // path is drawn between a save and a restore.
        cairo_save(cr);
        cairo_matrix_t m;
        cairo_matrix_init(&m, s.matrix[0], s.matrix[1], s.matrix[2], s.matrix[3], s.matrix[4], s.matrix[5]);
        // The inversion serves only as a test, because cairo_transform with a singular matrix
        // would put the context into an error state. It overwrites m, which is why the matrix is
        // set up again afterwards.
        if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {  // singular: nothing visible
            cairo_restore(cr);
            continue;
        }
        cairo_matrix_init(&m, s.matrix[0], s.matrix[1], s.matrix[2], s.matrix[3], s.matrix[4], s.matrix[5]);
        cairo_transform(cr, &m);
        buildPath(cr, p.cmds);
        uint32_t fa = mulOpa(s.fillOpa, t.opa);
        if (fa > 0) {
            setColor(cr, s.fillColor, fa);
            cairo_set_fill_rule(cr, s.fillRule == LV_VECTOR_FILL_EVENODD ? CAIRO_FILL_RULE_EVEN_ODD
                                                                         : CAIRO_FILL_RULE_WINDING);
            // The path is kept for the stroke, which is drawn second and so lies over the edge of
            // the fill.
            cairo_fill_preserve(cr);
        }
        uint32_t sa = mulOpa(s.strokeOpa, t.opa);
        if (sa > 0 && std::isfinite(s.strokeWidth) && s.strokeWidth > 0) {
            setColor(cr, s.strokeColor, sa);
            // The width is in the path's units and the transform is still in force, so the stroke
            // scales with the shape.
            cairo_set_line_width(cr, std::min(s.strokeWidth, 1.0e5f));
            cairo_set_line_cap(cr, s.cap == LV_VECTOR_STROKE_CAP_ROUND    ? CAIRO_LINE_CAP_ROUND
                                   : s.cap == LV_VECTOR_STROKE_CAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                                          : CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(cr, s.join == LV_VECTOR_STROKE_JOIN_ROUND   ? CAIRO_LINE_JOIN_ROUND
                                    : s.join == LV_VECTOR_STROKE_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                                            : CAIRO_LINE_JOIN_MITER);
            cairo_set_miter_limit(cr, std::clamp<double>(s.miterLimit, 1.0, 1000.0));
            applyDash(cr, s.dash);
            cairo_stroke_preserve(cr);
        }
        // The current path is not part of what cairo_restore brings back. Without this the next
        // path would be added to this one and drawn together with it.
        cairo_new_path(cr);
        cairo_restore(cr);
    }
}

void drawRectCairo(cairo_t* cr, const Task& t, const RectTask& r) {
    const auto& d = r.dsc;
    const lv_area_t& a = r.area;
    // Cairo coordinates name pixel edges, so the inclusive area becomes x to x + w. Straight edges
    // then fall on whole pixels and stay sharp.
    double x = a.x1, y = a.y1, w = a.x2 - a.x1 + 1, h = a.y2 - a.y1 + 1;
    int32_t rad = rectRadius(a, d.radius);
    if (d.bg_opa > 0) {
        setColor(cr, d.bg_color, mulOpa(d.bg_opa, t.opa));
        roundedRectPath(cr, x, y, w, h, rad);
        cairo_fill(cr);
    }
    int32_t bw = std::min<int32_t>(d.border_width, int32_t(std::min(w, h) / 2 + 1));
    int side = d.border_side & LV_BORDER_SIDE_FULL;
    if (bw <= 0 || d.border_opa == 0 || side == 0) {
        return;
    }
    cairo_save(cr);
    roundedRectPath(cr, x, y, w, h, rad);
    // The clip gives the border its rounded outer edge, so the shapes below need to be exact only
    // on the inside.
    cairo_clip(cr);
    // The ring between the outer shape and the inner one; a missing side pushes the inner shape out
    // past that edge so no border remains there.
    double ext = rad + bw + 1;
    // With x = 10, a radius of 5, bw = 2 and no left side, ext is 8 and the inner shape starts at
    // 2. Its own corners, of radius 3, then end at 5, outside the clip, and leave no trace of a
    // border at the left.
    double ix1 = (side & LV_BORDER_SIDE_LEFT) ? x + bw : x - ext;
    double iy1 = (side & LV_BORDER_SIDE_TOP) ? y + bw : y - ext;
    double ix2 = (side & LV_BORDER_SIDE_RIGHT) ? x + w - bw : x + w + ext;
    double iy2 = (side & LV_BORDER_SIDE_BOTTOM) ? y + h - bw : y + h + ext;
    // One pixel larger than the clipped shape on each side, so that the edge of this rectangle
    // does not show.
    cairo_rectangle(cr, x - 1, y - 1, w + 2, h + 2);
    // When the border meets in the middle there is no inner shape, and the rectangle alone fills
    // everything inside the clip.
    if (ix2 > ix1 && iy2 > iy1) {
        roundedRectPath(cr, ix1, iy1, ix2 - ix1, iy2 - iy1, std::max(0, rad - bw));
    }
    // With even-odd, whatever lies in both the rectangle and the inner shape is left out, and only
    // the ring between them is painted.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    setColor(cr, d.border_color, mulOpa(d.border_opa, t.opa));
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawLineCairo(cairo_t* cr, const Task& t, const lv_draw_line_dsc_t& d) {
    if (d.width <= 0 || d.opa == 0 || !finite(d.p1.x) || !finite(d.p1.y) || !finite(d.p2.x) ||
        !finite(d.p2.y)) {
        return;
    }
    // The end points name pixels, whose centres lie half a unit inside cairo's grid.
    double x1 = d.p1.x + 0.5, y1 = d.p1.y + 0.5, x2 = d.p2.x + 0.5, y2 = d.p2.y + 0.5;
    uint32_t a = mulOpa(d.opa, t.opa);
    setColor(cr, d.color, a);
    // Cairo's cap setting applies to both ends of a line. If just one end is round, the line gets
    // flat caps and a disc is added at that end below.
    bool both = d.round_start && d.round_end;
    cairo_set_line_width(cr, d.width);
    cairo_set_line_cap(cr, both ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    if (d.dash_width > 0 && d.dash_gap > 0) {
        double dash[2] = {double(d.dash_width), double(d.dash_gap)};
        cairo_set_dash(cr, dash, 2, 0);
    }
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    if (!both && (d.round_start || d.round_end)) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, d.round_start ? x1 : x2, d.round_start ? y1 : y2, d.width / 2.0, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

struct Scratch {
    // Grows to the largest batch seen and is then reused, so it can hold old pixels and more of
    // them than a batch needs. rasterize clears the part it uses.
    std::vector<uint32_t> pixels;
};

Scratch& scratch() {
    // One buffer per thread needs no lock, but its contents last only until the next batch on the
    // same thread.
    static thread_local Scratch s;
    return s;
}

// Straight colour channels of premultiplied ones, by alpha and channel, rounded as source-over onto
// an empty pixel rounds.
const std::array<uint8_t, 256 * 256>& unpremultiplied() {
    static const std::array<uint8_t, 256 * 256> table = [] {
        std::array<uint8_t, 256 * 256> t{};
        for (uint32_t a = 1; a < 256; ++a) {
            const uint32_t outA255 = a * 255;
            for (uint32_t c = 0; c < 256; ++c) {
                // Row a, column c holds c * 255 / a, rounded. For a = 128 and c = 64 that is
                // 127.5, stored as 128. The limit covers columns where c exceeds a, which a valid
                // premultiplied pixel does not have. Row 0 stays zero and avoids a division by
                // zero.
                t[a * 256 + c] = uint8_t(std::min<uint32_t>((c * 65025 + outA255 / 2) / outA255, 255));
            }
        }
        return t;
    }();
    return table;
}

// Straight-alpha source-over of a premultiplied pixel.
inline void compositePremul(uint8_t* dst, uint32_t s) {
    // The source is premultiplied but dst is straight. An ordinary straight-alpha blend would
    // apply the source alpha a second time and darken soft edges.
    uint32_t sa = s >> 24;
    if (sa == 0) {
        return;
    }
    uint32_t sr = (s >> 16) & 0xFF, sg = (s >> 8) & 0xFF, sb = s & 0xFF;
    uint32_t da = dst[3];
    // At full alpha the premultiplied and straight colours are the same, so the bytes are copied
    // as they are.
    if (sa == 255) {
        dst[0] = uint8_t(sb);
        dst[1] = uint8_t(sg);
        dst[2] = uint8_t(sr);
        dst[3] = 255;
        return;
    }
    uint32_t inv = 255 - sa;
    // The two common grounds, with the general formula's exact results: opaque (the frame, an
    // opaque canvas) divides by a constant, empty (a transparent canvas) only un-premultiplies.
    if (da == 255) {
        auto over = [&](uint32_t sc, uint32_t dc) {
            // Everything is scaled by 255 * 255 so that it is rounded only once. With sa = 128, sc
            // = 100 and dc = 200, inv is 127 and the result is 100 + 200 * 127 / 255 = 199.6,
            // stored as 200. The sums stay far below the 32-bit limit, and the destination alpha
            // remains 255.
            return uint8_t(std::min<uint32_t>((sc * 65025 + dc * 255 * inv + 65025 / 2) / 65025, 255));
        };
        dst[0] = over(sb, dst[0]);
        dst[1] = over(sg, dst[1]);
        dst[2] = over(sr, dst[2]);
        return;
    }
    if (da == 0) {
        const uint8_t* row = unpremultiplied().data() + size_t(sa) * 256;
        dst[0] = row[sb];
        dst[1] = row[sg];
        dst[2] = row[sr];
        dst[3] = uint8_t(sa);
        return;
    }
    // This is the resulting alpha times 255, and it cannot be zero because sa is at least 1 here.
    // For sa = 128 over da = 128 it is 32640 + 16256 = 48896, which becomes alpha 192 at the end.
    uint32_t outA255 = sa * 255 + da * inv;
    uint32_t dw = da * inv;
    auto ch = [&](uint32_t sc, uint32_t dc) {
        uint32_t v = (sc * 65025 + dc * dw + outA255 / 2) / outA255;
        return uint8_t(std::min<uint32_t>(v, 255));
    };
    dst[0] = ch(sb, dst[0]);
    dst[1] = ch(sg, dst[1]);
    dst[2] = ch(sr, dst[2]);
    dst[3] = uint8_t((outA255 + 127) / 255);
}

// Draws the tasks with cairo into premultiplied pixels covering `box` (w x h, cleared first).
bool rasterize(const Task* tasks, size_t begin, size_t end, const lv_area_t& box, uint32_t* pixels) {
    const int32_t w = box.x2 - box.x1 + 1, h = box.y2 - box.y1 + 1;
    // pixels must have room for w * h words. The clearing is essential, since the buffer may be
    // reused and cairo draws over what it finds.
    std::fill(pixels, pixels + size_t(w) * size_t(h), 0u);
    // Cairo draws straight into the caller's memory and does not own it, so the pixels outlive the
    // surface.
    cairo_surface_t* surf = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                                CAIRO_FORMAT_ARGB32, w, h, w * 4);
    if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surf);
        return false;
    }
    // Shifts the origin so that tasks can be drawn in layer coordinates although the surface
    // starts at the box's corner. A replacement context needs the same shift, hence the lambda.
    auto makeCr = [&] {
        cairo_t* cr = cairo_create(surf);
        cairo_translate(cr, -box.x1, -box.y1);
        return cr;
    };
    cairo_t* cr = makeCr();
    for (size_t i = begin; i < end; ++i) {
        const Task& t = tasks[i];
        lv_area_t c;
        if (!intersect(c, t.clip, box)) {
            continue;
        }
        cairo_save(cr);
        // Tasks in a batch share a surface but not a clip. The rectangle lies on whole pixels, so
        // it cuts without softening.
        cairo_rectangle(cr, c.x1, c.y1, c.x2 - c.x1 + 1, c.y2 - c.y1 + 1);
        cairo_clip(cr);
        if (auto* r = std::get_if<RectTask>(&t.body)) {
            drawRectCairo(cr, t, *r);
        } else if (auto* l = std::get_if<LineTask>(&t.body)) {
            drawLineCairo(cr, t, l->dsc);
        } else if (auto* v = std::get_if<VectorTask>(&t.body)) {
            drawVectorCairo(cr, t, *v);
        }
        cairo_restore(cr);
        // An error state would swallow every later operation: start over with a fresh context.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(cr);
            cr = makeCr();
        }
    }
    cairo_destroy(cr);
    // Cairo may hold back drawing; it has to be flushed before the pixels are read directly.
    cairo_surface_flush(surf);
    cairo_surface_destroy(surf);
    return true;
}

// Composites the part `area` of premultiplied pixels that cover `box` onto the target.
void compositeOnto(const Target& tg, const uint32_t* pixels, const lv_area_t& box, const lv_area_t& area) {
    // area must lie inside both box and the target, because neither offset below is checked.
    const int32_t w = box.x2 - box.x1 + 1;
    for (int32_t y = area.y1; y <= area.y2; ++y) {
        const uint32_t* src = pixels + size_t(y - box.y1) * size_t(w) + size_t(area.x1 - box.x1);
        uint8_t* dst = tg.data + size_t(y - tg.area.y1) * tg.stride + size_t(area.x1 - tg.area.x1) * 4;
        const int32_t n = area.x2 - area.x1 + 1;
        for (int32_t i = 0; i < n; ++i) {
            // Most of a batch's box is untouched: skip empty pixels four at a time.
            if (i + 4 <= n && (src[i] | src[i + 1] | src[i + 2] | src[i + 3]) == 0) {
                // Three here and one from the loop itself make four.
                i += 3;
                continue;
            }
            // In premultiplied form an empty pixel has zero colour as well, so comparing the whole
            // word is enough.
            if (src[i]) {
                compositePremul(dst + 4 * i, src[i]);
            }
        }
    }
}

void renderCairoBatch(const Target& tg, const Task* tasks, size_t begin, size_t end) {
    // First pass: the union of the visible parts of all tasks. The batch then needs one surface
    // and one composite pass, at the price of any empty space between the tasks.
    lv_area_t box{0, 0, -1, -1};
    for (size_t i = begin; i < end; ++i) {
        lv_area_t b = taskBounds(tasks[i]);
        lv_area_t r;
        // Cutting to the target keeps the surface no larger than the buffer, however far a shape
        // extends, and makes the box a valid area for compositeOnto.
        if (!intersect(r, b, tasks[i].clip) || !intersect(r, r, tg.area)) {
            continue;
        }
        if (isEmpty(box)) {
            box = r;
        } else {
            box = {std::min(box.x1, r.x1), std::min(box.y1, r.y1), std::max(box.x2, r.x2),
                   std::max(box.y2, r.y2)};
        }
    }
    if (isEmpty(box)) {
        return;
    }
    Scratch& s = scratch();
    size_t need = size_t(box.x2 - box.x1 + 1) * size_t(box.y2 - box.y1 + 1);
    if (s.pixels.size() < need) {
        try {
            s.pixels.resize(need);
        } catch (const std::bad_alloc&) {
            // Without memory for the surface the batch is dropped and the rest of the queue still
            // gets drawn.
            return;
        }
    }
    if (rasterize(tasks, begin, end, box, s.pixels.data())) {
        compositeOnto(tg, s.pixels.data(), box, box);
    }
}

// Rendered corner squares of rounded rectangles. A page repeats a handful of styles many times, and
// a corner's pixels depend only on its radius, border, colours and which corner it is, as long as
// the border runs on every side and the inner shape is not squeezed; others are not cached.
class CornerCache {
public:
    using Key = std::tuple<int32_t, int32_t, int, uint8_t, uint32_t, uint8_t, uint32_t>;

    // The position is left out of the key, so equal rectangles anywhere share their corners.
    // Opacities enter after scaling by the task's own, since that is what ends up in the pixels.
    static std::optional<Key> keyOf(const Task& t, const RectTask& r, int corner) {
        const auto& d = r.dsc;
        const lv_area_t& a = r.area;
        const int32_t w = a.x2 - a.x1 + 1, h = a.y2 - a.y1 + 1;
        const int32_t rad = rectRadius(a, d.radius);
        // Must follow the same limit as drawRectCairo, or the key would name a different border
        // from the one drawn.
        int32_t bw = std::min<int32_t>(d.border_width, std::min(w, h) / 2 + 1);
        const int side = d.border_side & LV_BORDER_SIDE_FULL;
        uint8_t borderOpa = mulOpa(d.border_opa, t.opa);
        // An invisible border is reduced to zeros, so styles that differ only in the colour of a
        // border nobody sees share one entry.
        if (bw <= 0 || borderOpa == 0 || side == 0) {
            bw = 0;
            borderOpa = 0;
        } else if (side != LV_BORDER_SIDE_FULL || w - 2 * bw < 2 * std::max(0, rad - bw) ||
                   h - 2 * bw < 2 * std::max(0, rad - bw)) {
            // Here the pixels would also depend on the rectangle's size or on which sides are
            // missing, and the key holds neither. With w = 10, radius 2 and bw = 6, the inner
            // width is 10 - 12 = -2, below 0, so the corner is drawn without the cache.
            return std::nullopt;
        }
        const uint8_t bgOpa = d.bg_opa > 0 ? mulOpa(d.bg_opa, t.opa) : 0;
        return Key{rad,
                   bw,
                   corner,
                   bgOpa,
                   bgOpa ? lv_color_to_u32(d.bg_color) : 0u,
                   borderOpa,
                   borderOpa ? lv_color_to_u32(d.border_color) : 0u};
    }

    // The pixels of the whole corner square, or null when they cannot be made.
    const std::vector<uint32_t>* get(const Key& key, const Task& t, const RectTask& r,
                                     const lv_area_t& corner) {
        auto found = m_corners.find(key);
        if (found != m_corners.end()) {
            // Map entries do not move when others are added, so the pointer holds until the cache
            // is cleared. A caller should finish with it before asking for another corner.
            return &found->second;
        }
        if (m_corners.size() >= kCapacity) {
            // A full cache is emptied at once instead of tracking which entries are old; the
            // corners still in use are simply drawn again.
            m_corners.clear();
        }
        try {
            std::vector<uint32_t> pixels(size_t(corner.x2 - corner.x1 + 1) *
                                         size_t(corner.y2 - corner.y1 + 1));
            // The clip is the whole corner square, not the task's own clip. Otherwise a corner
            // first seen half hidden would be stored that way and reused for fully visible ones.
            const Task whole{corner, t.opa, r};
            if (!rasterize(&whole, 0, 1, corner, pixels.data())) {
                return nullptr;
            }
            return &m_corners.emplace(key, std::move(pixels)).first->second;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

private:
    static constexpr size_t kCapacity = 256;
    std::map<Key, std::vector<uint32_t>> m_corners;
};

CornerCache& cornerCache() {
    // One cache per thread, so lookups and the pointers they return need no lock.
    static thread_local CornerCache cache;
    return cache;
}

// The straight middle parts of a rounded rectangle are blended exactly; only the corner squares go
// through cairo, which keeps its scratch surfaces small.
void drawRoundedRect(const Target& tg, const Task& t, const RectTask& r) {
    const lv_area_t& a = r.area;
    const int32_t rad = rectRadius(a, r.dsc.radius);
    // A full-height middle and two side strips, which together with the corners cover each pixel
    // once, so translucent colours are not blended twice. For 20 x 10 and radius 4 that is 120 + 2
    // * 8 + 4 * 16 = 200 pixels. A piece that comes out empty, as the middle does when w is twice
    // the radius, is dropped by intersect.
    const lv_area_t straight[] = {
        {a.x1 + rad, a.y1, a.x2 - rad, a.y2},
        {a.x1, a.y1 + rad, a.x1 + rad - 1, a.y2 - rad},
        {a.x2 - rad + 1, a.y1 + rad, a.x2, a.y2 - rad},
    };
    // The order matters: the index becomes part of the cache key, and it stands for top left, top
    // right, bottom left and bottom right.
    const lv_area_t corners[] = {
        {a.x1, a.y1, a.x1 + rad - 1, a.y1 + rad - 1},
        {a.x2 - rad + 1, a.y1, a.x2, a.y1 + rad - 1},
        {a.x1, a.y2 - rad + 1, a.x1 + rad - 1, a.y2},
        {a.x2 - rad + 1, a.y2 - rad + 1, a.x2, a.y2},
    };
    // Only the clip of this copy changes from piece to piece. The rectangle stays whole, so border
    // positions are still worked out from its real edges.
    Task part{t.clip, t.opa, r};
    for (const lv_area_t& piece : straight) {
        if (intersect(part.clip, t.clip, piece)) {
            drawRectDirect(tg, part, r);
        }
    }
    lv_area_t visible;
    for (int i = 0; i < 4; ++i) {
        const lv_area_t& corner = corners[i];
        // visible is also cut to the target because compositeOnto does no clipping. part.clip is
        // enough for the fallback, which clips to the target itself.
        if (!intersect(part.clip, t.clip, corner) || !intersect(visible, part.clip, tg.area)) {
            continue;
        }
        const std::optional<CornerCache::Key> key = CornerCache::keyOf(t, r, i);
        // No key and a failed rendering both end up as null, and the corner is then drawn for this
        // one use by the fallback below.
        const std::vector<uint32_t>* pixels = key ? cornerCache().get(*key, t, r, corner) : nullptr;
        if (pixels) {
            compositeOnto(tg, pixels->data(), corner, visible);
        } else {
            renderCairoBatch(tg, &part, 0, 1);
        }
    }
}

}  // namespace

void renderQueue(lv_layer_t* layer) {
    auto* q = layer ? static_cast<Queue*>(layer->_tasks) : nullptr;
    if (!q) {
        return;
    }
    // Rendering queues nothing, so the tasks are drawn in place and the storage stays for the
    // next band.
    struct Clear {
        std::vector<Task>& tasks;
        // Runs on every way out, including the early return for a layer without a usable buffer,
        // so old tasks cannot turn up in the next rendering.
        ~Clear() { tasks.clear(); }
    } clear{q->tasks};
    const std::vector<Task>& tasks = q->tasks;
    Target tg = targetOf(layer);
    if (!tg.data || isEmpty(tg.area)) {
        return;
    }
    for (size_t i = 0; i < tasks.size();) {
        if (needsCairo(tasks[i])) {
            size_t j = i;
            // Neighbouring cairo tasks are gathered into one batch. Any other task ends it,
            // because it has to be painted over what came before and under what comes after;
            // batching across it would change the stacking order.
            while (j < tasks.size() && needsCairo(tasks[j])) {
                ++j;
            }
            renderCairoBatch(tg, tasks.data(), i, j);
            i = j;
            continue;
        }
        const Task& t = tasks[i];
        if (auto* r = std::get_if<RectTask>(&t.body)) {
            // Asked with the target's area as well as the clip: a band that shows only the
            // straight part of a rounded rectangle skips cairo altogether.
            if (drawsRoundCorners(t, tg.area)) {
                drawRoundedRect(tg, t, *r);
            } else {
                drawRectDirect(tg, t, *r);
            }
        } else if (auto* l = std::get_if<LineTask>(&t.body)) {
            drawAxisLineDirect(tg, t, l->dsc);
        } else if (auto* im = std::get_if<ImageTask>(&t.body)) {
            blendImage(tg, im->header, im->data, im->x, im->y, t.clip, mulOpa(im->opa, t.opa));
        } else if (auto* lb = std::get_if<LabelTask>(&t.body)) {
            drawText(tg, *lb, t.clip, t.opa);
        }
        ++i;
    }
}

}  // namespace Draw

using namespace Draw;

static bool usable(float v) {
    // The same bound as in finite, applied before a line is queued.
    return std::isfinite(v) && std::fabs(v) < 1.0e6f;
}

extern "C" {

lv_draw_buf_t* lv_draw_buf_create(uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride) {
    uint32_t bpp = lv_color_format_get_size(cf);
    // The size limit keeps w * bpp well within 32 bits.
    if (w == 0 || h == 0 || bpp == 0 || w > 32768 || h > 32768) {
        return nullptr;
    }
    uint32_t minStride = w * bpp;
    if (stride == 0) {
        stride = minStride;
    }
    // A caller's stride may add padding but must hold a full row, or the rows would overlap.
    if (stride < minStride) {
        return nullptr;
    }
    auto* buf = static_cast<lv_draw_buf_t*>(std::calloc(1, sizeof(lv_draw_buf_t)));
    if (!buf) {
        return nullptr;
    }
    size_t size = size_t(stride) * h;
    // Zeroed memory means a new ARGB buffer starts fully transparent. Both blocks come from calloc
    // because lv_draw_buf_destroy releases them with free.
    buf->data = static_cast<uint8_t*>(std::calloc(1, size));
    if (!buf->data) {
        std::free(buf);
        return nullptr;
    }
    // This is the pointer that lv_draw_buf_destroy frees, so it has to keep the address calloc
    // returned.
    buf->unaligned_data = buf->data;
    buf->data_size = uint32_t(size);
    buf->header.magic = LV_IMAGE_HEADER_MAGIC;
    buf->header.cf = cf;
    buf->header.w = w;
    buf->header.h = h;
    buf->header.stride = stride;
    return buf;
}

void lv_draw_buf_destroy(lv_draw_buf_t* draw_buf) {
    if (!draw_buf) {
        return;
    }
    std::free(draw_buf->unaligned_data);
    std::free(draw_buf);
}

// The area is relative to the buffer's own top-left pixel, not to a layer's position. Without an
// area the whole buffer is zeroed, row padding included.
void lv_draw_buf_clear(lv_draw_buf_t* draw_buf, const lv_area_t* a) {
    if (!draw_buf || !draw_buf->data) {
        return;
    }
    uint32_t bpp = lv_color_format_get_size(lv_color_format_t(draw_buf->header.cf));
    if (!a) {
        std::memset(draw_buf->data, 0, size_t(draw_buf->header.stride) * draw_buf->header.h);
        return;
    }
    lv_area_t all{0, 0, int32_t(draw_buf->header.w) - 1, int32_t(draw_buf->header.h) - 1};
    lv_area_t r;
    // Parts outside the buffer are cut off, so the offsets below stay within its rows.
    if (!intersect(r, *a, all) || bpp == 0) {
        return;
    }
    for (int32_t y = r.y1; y <= r.y2; ++y) {
        std::memset(draw_buf->data + size_t(y) * draw_buf->header.stride + size_t(r.x1) * bpp, 0,
                    size_t(r.x2 - r.x1 + 1) * bpp);
    }
}

uint32_t lv_draw_buf_width_to_stride(uint32_t w, lv_color_format_t color_format) {
    return w * lv_color_format_get_size(color_format);
}

void* lv_draw_buf_goto_xy(const lv_draw_buf_t* buf, uint32_t x, uint32_t y) {
    // The coordinates are unsigned, so a negative value passed by a caller arrives as a huge one
    // and is refused by the same test.
    if (!buf || !buf->data || x >= buf->header.w || y >= buf->header.h) {
        return nullptr;
    }
    return buf->data + size_t(y) * buf->header.stride +
           size_t(x) * lv_color_format_get_size(lv_color_format_t(buf->header.cf));
}

lv_draw_buf_t* lv_draw_buf_dup(const lv_draw_buf_t* draw_buf) {
    if (!draw_buf) {
        return nullptr;
    }
    lv_draw_buf_t* b = lv_draw_buf_create(draw_buf->header.w, draw_buf->header.h,
                                          lv_color_format_t(draw_buf->header.cf), draw_buf->header.stride);
    if (b && draw_buf->data) {
        // The copy was created with the source's stride, so all rows, padding included, can be
        // copied in one go. A source without data gives a zeroed copy.
        std::memcpy(b->data, draw_buf->data, size_t(b->header.stride) * b->header.h);
    }
    return b;
}

void lv_image_cache_drop(const void*) {}

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc) {
    // Zeroing leaves radius and border width at 0. The border is opaque on every side by default,
    // yet stays invisible until a width is set.
    std::memset(dsc, 0, sizeof(*dsc));
    dsc->bg_color = lv_color_white();
    dsc->bg_opa = LV_OPA_COVER;
    dsc->border_opa = LV_OPA_COVER;
    dsc->border_side = LV_BORDER_SIDE_FULL;
    dsc->outline_opa = LV_OPA_COVER;
    dsc->shadow_opa = LV_OPA_COVER;
}

void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords) {
    if (!dsc || !coords || isEmpty(*coords)) {
        return;
    }
    bool bg = dsc->bg_opa > 0;
    bool border = dsc->border_width > 0 && dsc->border_opa > 0 && (dsc->border_side & LV_BORDER_SIDE_FULL);
    lv_area_t r;
    // Rectangles without a visible fill or border, or outside the clip, are dropped here, so they
    // take no room in the queue. The layer is tested before its clip is read.
    if ((!bg && !border) || !layer || !intersect(r, *coords, layer->_clip_area)) {
        return;
    }
    // The blank clip and zero opacity are placeholders that queueTask fills in from the layer.
    queueTask(layer, Task{{}, 0, RectTask{*coords, *dsc}});
}

void lv_draw_line_dsc_init(lv_draw_line_dsc_t* dsc) {
    std::memset(dsc, 0, sizeof(*dsc));
    dsc->color = lv_color_black();
    dsc->width = 1;
    dsc->opa = LV_OPA_COVER;
}

void lv_draw_line(lv_layer_t* layer, const lv_draw_line_dsc_t* dsc) {
    // Together the bounds on coordinates and width keep the integer sums in taskBounds and
    // drawAxisLineDirect within range.
    if (!dsc || dsc->width <= 0 || dsc->opa == 0 || !usable(dsc->p1.x) || !usable(dsc->p1.y) ||
        !usable(dsc->p2.x) || !usable(dsc->p2.y) || dsc->width > 100000) {
        return;
    }
    queueTask(layer, Task{{}, 0, LineTask{*dsc}});
}

void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc) {
    std::memset(dsc, 0, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
}

void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords) {
    if (!dsc || !dsc->src || !coords) {
        return;
    }
    const auto* img = static_cast<const lv_image_dsc_t*>(dsc->src);
    // src is taken to be an image descriptor, and the magic number has to confirm it before the
    // rest of the header is used.
    if (img->header.magic != LV_IMAGE_HEADER_MAGIC || !img->data) {
        return;
    }
    // Only the top-left corner of coords counts; the size comes from the image header, so the
    // image is neither stretched nor cut to coords.
    queueTask(layer, Task{{}, 0, ImageTask{img->header, img->data, coords->x1, coords->y1, dsc->opa}});
}

void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc) {
    std::memset(dsc, 0, sizeof(*dsc));
    dsc->color = lv_color_black();
    dsc->opa = LV_OPA_COVER;
}

void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords) {
    if (!dsc || !dsc->text || !*dsc->text || !coords || dsc->opa == 0) {
        return;
    }
    LabelTask t{dsc->text, *coords, *dsc};
    // The text travels in the task's own first member, so the descriptor copy does not keep the
    // caller's pointer.
    t.dsc.text = nullptr;
    // The default font is looked up when the label is queued, so a later change of default does
    // not affect it.
    if (!t.dsc.font) {
        t.dsc.font = lv_font_get_default();
    }
    queueTask(layer, Task{{}, 0, std::move(t)});
}

}  // extern "C"
