// Object rendering (backgrounds, borders, children clipped to their parents, scrollbars), the display
// refresh of invalidated areas with packed PARTIAL flushes, and snapshots.
#include "lv_draw_private.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Draws object trees into ARGB8888 layers, either band by band for a display refresh or in one go
// for a snapshot. drawTree passes clip and opacity down through the layer while the draw calls
// queue tasks; renderQueue then turns them into pixels, which are converted if needed and flushed.
// For displays, topCover finds an opaque object to start from, so what it hides is not drawn.
// Scrollbar positions are remembered per display in RenderData, reached through g_rendering during
// a refresh, so that bars which appear or move get repainted.
struct BarAreas {
    lv_area_t ver{0, 0, -1, -1};
    lv_area_t hor{0, 0, -1, -1};
    bool operator==(const BarAreas& o) const {
        auto eq = [](const lv_area_t& a, const lv_area_t& b) {
            return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
        };
        return eq(ver, o.ver) && eq(hor, o.hor);
    }
};

// Per-display state owned by disp->renderData: renderDisplay creates it on first use and
// displayDeleted frees it. Keys in bars may point to objects deleted since, so they must pass
// Lv::alive before being dereferenced.
struct RenderData {
    std::vector<uint8_t> argb;  // one band of straight ARGB8888 pixels for the other display formats
    // Scrollbars depend on children and scroll positions, not on the object's own area: every object
    // that can show one is remembered with the bars last drawn, so a change repaints old and new.
    std::unordered_map<const lv_obj_t*, BarAreas> bars;
    std::vector<lv_area_t> extraAreas;  // bars that appeared or moved while drawing: drawn whole
    uint64_t barsEpoch = 0;             // the geometry the remembered bars were last checked against
    Draw::Queue queue;                  // the bands' draw tasks; keeps its storage between frames
};

RenderData* g_rendering = nullptr;  // the display being refreshed (null for snapshots)

// Describes memory it does not own, with rows packed at w * 4 bytes; the conversion loop in
// renderDisplay relies on that stride.
lv_draw_buf_t wrapBuffer(uint8_t* data, int32_t w, int32_t h) {
    lv_draw_buf_t b{};
    b.header.magic = LV_IMAGE_HEADER_MAGIC;
    b.header.cf = LV_COLOR_FORMAT_ARGB8888;
    b.header.w = uint32_t(w);
    b.header.h = uint32_t(h);
    b.header.stride = uint32_t(w) * 4;
    b.data = data;
    b.data_size = uint32_t(w) * uint32_t(h) * 4;
    return b;
}

void initLayer(lv_layer_t& layer, lv_draw_buf_t* buf, const lv_area_t& area) {
    // Zeroing leaves _tasks null. renderDisplay then lends the layer its reusable queue, while a
    // snapshot lets queueTask create one and has to destroy it.
    std::memset(&layer, 0, sizeof layer);
    layer.draw_buf = buf;
    layer.buf_area = area;
    layer.color_format = LV_COLOR_FORMAT_ARGB8888;
    layer._clip_area = area;
    layer.opa = LV_OPA_COVER;
}

void drawObjectSelf(lv_obj_t* obj, lv_layer_t* layer) {
    // The nearest class with a draw_cb handles the drawing alone; base class callbacks are not run
    // after it. drawMain steps in only when the whole chain has none.
    for (const lv_obj_class_t* cls = obj->class_p; cls; cls = cls->base_class) {
        if (cls->draw_cb) {
            cls->draw_cb(obj, layer, &layer->_clip_area);
            return;
        }
    }
    Render::drawMain(obj, layer);
}

int32_t sbNum(const lv_obj_t* obj, lv_style_prop_t prop) {
    return Lv::styleValue(obj, LV_PART_SCROLLBAR, prop).num;
}

// The scrollbar areas of an object; false when it cannot show any (not scrollable, no visible style).
bool scrollbarAreas(const lv_obj_t* obj, BarAreas& out) {
    out = BarAreas{};
    if (!(obj->flags & LV_OBJ_FLAG_SCROLLABLE) || obj->scrollbarMode == LV_SCROLLBAR_MODE_OFF ||
        obj->scrollbarMode == LV_SCROLLBAR_MODE_ACTIVE) {
        return false;
    }
    lv_opa_t bgOpa = lv_opa_t(sbNum(obj, LV_STYLE_BG_OPA));
    int32_t width = sbNum(obj, LV_STYLE_WIDTH);
    // Only a positive pixel width is usable here, so percentages and other special coordinates
    // count as no visible style.
    if (bgOpa == 0 || !LV_COORD_IS_PX(width) || width <= 0) {
        return false;
    }
    const lv_area_t& c = obj->coords;
    int32_t objW = c.x2 - c.x1 + 1, objH = c.y2 - c.y1 + 1;
    if (objW <= 0 || objH <= 0) {
        // An object without size returns true with both bars empty, unlike the cases above where
        // no bar is possible.
        return true;
    }
    int32_t maxX = 0, maxY = 0;
    Lv::scrollRange(obj, maxX, maxY);
    int32_t sx = obj->scroll.x, sy = obj->scroll.y;
    bool on = obj->scrollbarMode == LV_SCROLLBAR_MODE_ON;
    width = std::min(width, std::min(objW, objH));
    int32_t padL = sbNum(obj, LV_STYLE_PAD_LEFT), padR = sbNum(obj, LV_STYLE_PAD_RIGHT);
    int32_t padT = sbNum(obj, LV_STYLE_PAD_TOP), padB = sbNum(obj, LV_STYLE_PAD_BOTTOM);
    // The thumb takes the share of the track that the view takes of the content. With a track and
    // view of 100, range 300 and position 150, total is 400, len 25 and start 75 * 150 / 300 = 37.
    // Pulling before the start (position -100) raises total to 500 and shrinks len to 20. The
    // 64-bit products avoid overflow.
    auto bar = [](int32_t trackLen, int32_t view, int32_t range, int32_t pos, int32_t& start, int32_t& len) {
        int64_t total = int64_t(view) + std::max(0, range) + std::max(0, -pos);
        len = total > 0 ? int32_t(int64_t(trackLen) * view / total) : trackLen;
        // The thumb is at least 10 pixels long, or the whole track when that is shorter; the inner
        // min also keeps clamp's lower bound from exceeding its upper one.
        len = std::clamp(len, std::min(trackLen, 10), trackLen);
        int32_t p = std::clamp(pos, 0, std::max(0, range));
        start = range > 0 ? int32_t(int64_t(trackLen - len) * p / range) : 0;
    };
    // Both flags are settled before either bar is placed, because each track is shortened by the
    // bar width when the other bar is present, keeping them apart in the shared corner.
    bool ver = (obj->scrollDir & LV_DIR_VER) && (maxY > 0 || sy > 0 || on);
    bool hor = (obj->scrollDir & LV_DIR_HOR) && (maxX > 0 || sx > 0 || on);
    if (ver) {
        int32_t top = c.y1 + padT, trackLen = (c.y2 - padB) - top + 1 - (hor ? width : 0);
        if (trackLen > 0) {
            int32_t start, len;
            bar(trackLen, objH, maxY, sy, start, len);
            out.ver = lv_area_t{c.x2 - padR - width + 1, top + start, c.x2 - padR, top + start + len - 1};
        }
    }
    if (hor) {
        int32_t left = c.x1 + padL, trackLen = (c.x2 - padR) - left + 1 - (ver ? width : 0);
        if (trackLen > 0) {
            int32_t start, len;
            bar(trackLen, objW, maxX, sx, start, len);
            out.hor = lv_area_t{left + start, c.y2 - padB - width + 1, left + start + len - 1, c.y2 - padB};
        }
    }
    return true;
}

void drawScrollbars(lv_obj_t* obj, lv_layer_t* layer) {
    BarAreas bars;
    if (!scrollbarAreas(obj, bars)) {
        return;
    }
    // Leaves without scroll offset never show bars; remembering only the others keeps the per-frame
    // check small.
    if (g_rendering && (!obj->children.empty() || obj->scroll.x || obj->scroll.y)) {
        auto it = g_rendering->bars.find(obj);
        // The current clip may contain only part of a new or moved bar, so its full area is queued
        // for another pass. On that pass the remembered bars compare equal and nothing more is
        // queued, which ends the cycle.
        if (it == g_rendering->bars.end() || !(it->second == bars)) {
            for (const lv_area_t& a : {bars.ver, bars.hor}) {
                if (!Draw::isEmpty(a)) {
                    g_rendering->extraAreas.push_back(a);
                }
            }
            g_rendering->bars[obj] = bars;
        }
    }
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = Lv::styleValue(obj, LV_PART_SCROLLBAR, LV_STYLE_BG_COLOR).color;
    dsc.bg_opa = lv_opa_t(sbNum(obj, LV_STYLE_BG_OPA));
    dsc.radius = sbNum(obj, LV_STYLE_RADIUS);
    dsc.border_width = 0;
    for (const lv_area_t& a : {bars.ver, bars.hor}) {
        if (!Draw::isEmpty(a)) {
            lv_draw_rect(layer, &dsc, &a);
        }
    }
}

void refreshScrollbarAreas(lv_display_t* disp, RenderData* rd) {
    // The check over all remembered objects runs only when the geometry epoch has changed since
    // last time.
    if (rd->barsEpoch == Lv::geometryEpoch) {
        return;
    }
    rd->barsEpoch = Lv::geometryEpoch;
    for (auto it = rd->bars.begin(); it != rd->bars.end();) {
        const lv_obj_t* obj = it->first;
        // Order matters: the key may be a dangling pointer, so alive must succeed before displayOf
        // or scrollbarAreas reads the object. Objects now on another display are dropped as well.
        if (!Lv::alive(obj) || Lv::displayOf(obj) != disp) {
            it = rd->bars.erase(it);
            continue;
        }
        BarAreas now;
        // The result can be ignored because scrollbarAreas resets its output first; an object that
        // can no longer show bars yields empty ones, and its old bars are invalidated below.
        scrollbarAreas(obj, now);
        if (!(now == it->second)) {
            for (const lv_area_t& a : {it->second.ver, it->second.hor, now.ver, now.hor}) {
                if (!Draw::isEmpty(a)) {
                    Lv::invalidateArea(disp, a);
                }
            }
            it->second = now;
        }
        ++it;
    }
}

// In-memory layouts of the display formats (pixels with alpha are shown over black).
void convertRow(const uint8_t* src, uint8_t* dst, int32_t w, lv_color_format_t cf) {
    if (cf == LV_COLOR_FORMAT_ARGB8888) {
        std::memcpy(dst, src, size_t(w) * 4);
        return;
    }
    for (int32_t x = 0; x < w; ++x, src += 4) {
        // The four source bytes are read before any are written, so XRGB8888 conversion may run in
        // place, as lv_snapshot_take does. Over black, a channel of 200 at alpha 128 becomes
        // (25600 + 127) / 255 = 100.
        uint32_t a = src[3];
        uint32_t b = (src[0] * a + 127) / 255, g = (src[1] * a + 127) / 255, r = (src[2] * a + 127) / 255;
        switch (cf) {
            case LV_COLOR_FORMAT_XRGB8888:
                dst[0] = uint8_t(b), dst[1] = uint8_t(g), dst[2] = uint8_t(r), dst[3] = 0xFF;
                dst += 4;
                break;
            case LV_COLOR_FORMAT_RGB888:
                dst[0] = uint8_t(b), dst[1] = uint8_t(g), dst[2] = uint8_t(r);
                dst += 3;
                break;
            case LV_COLOR_FORMAT_RGB565: {
                // Keeps the top 5, 6 and 5 bits and stores the low byte first: red 255, green 128,
                // blue 0 gives 0xFC00, written as 00 FC.
                uint16_t v = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                dst[0] = uint8_t(v & 0xFF), dst[1] = uint8_t(v >> 8);
                dst += 2;
                break;
            }
            default:
                return;
        }
    }
}

bool holds(const lv_area_t& outer, const lv_area_t& inner) {
    return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 && inner.y2 <= outer.y2;
}

// The top-most object of the subtree whose own background paints every pixel of `area` opaquely,
// or null (LVGL's cover check): nothing below it can show there, so drawing may start with it. Only
// fully opaque objects that hold the whole area are looked into.
lv_obj_t* topCover(lv_obj_t* obj, const lv_area_t& area) {
    // Translucent objects end the search for their whole subtree, since their opacity also applies
    // to the children. This is also why drawFrom can leave the layer at full opacity while
    // skipping the ancestors.
    if ((obj->flags & LV_OBJ_FLAG_HIDDEN) || !holds(obj->coords, area) ||
        Lv::styleNum(obj, LV_STYLE_OPA) < LV_OPA_COVER) {
        return nullptr;
    }
    // Later children are drawn on top, so the search runs backwards and the first hit is the
    // top-most. The object itself is considered only when no child covers the area.
    for (size_t i = obj->children.size(); i-- > 0;) {
        if (lv_obj_t* found = topCover(obj->children[i], area)) {
            return found;
        }
    }
    bool opaque = Lv::styleNum(obj, LV_STYLE_BG_OPA) >= LV_OPA_COVER &&
                  !Draw::cornersTouch(obj->coords, Lv::styleNum(obj, LV_STYLE_RADIUS), area);
    return opaque ? obj : nullptr;
}

// Draws `cover` and everything drawn after it: its later siblings and those of each ancestor, and
// the ancestors' scrollbars. Every ancestor holds the layer's area, so the clip stays that area.
void drawFrom(lv_obj_t* cover, lv_layer_t* layer) {
    Render::drawTree(cover, layer, false);
    // Climbs towards the screen, finishing each level in the order drawTree uses: remaining
    // siblings first, then the parent's scrollbars above them. The ancestors' own backgrounds are
    // skipped because the cover hides them.
    for (lv_obj_t* child = cover; child->parent; child = child->parent) {
        lv_obj_t* parent = child->parent;
        const auto& siblings = parent->children;
        auto it = std::find(siblings.begin(), siblings.end(), child);
        for (size_t i = it == siblings.end() ? siblings.size() : size_t(it - siblings.begin()) + 1;
             i < siblings.size(); ++i) {
            Render::drawTree(siblings[i], layer, false);
        }
        drawScrollbars(parent, layer);
    }
}

// These are the formats convertRow can write; it leaves the output untouched for others, so
// renderDisplay turns them away first.
bool supportedDisplayFormat(lv_color_format_t cf) {
    return cf == LV_COLOR_FORMAT_ARGB8888 || cf == LV_COLOR_FORMAT_XRGB8888 || cf == LV_COLOR_FORMAT_RGB888 ||
           cf == LV_COLOR_FORMAT_RGB565;
}

}  // namespace

namespace Render {

void drawMain(lv_obj_t* obj, lv_layer_t* layer) {
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    // Background and border go out as one rectangle over the object's full coords. When reached
    // through drawTree, the layer's clip and opacity have already been set for this object.
    dsc.bg_opa = lv_opa_t(Lv::styleNum(obj, LV_STYLE_BG_OPA));
    dsc.bg_color = Lv::styleValue(obj, LV_PART_MAIN, LV_STYLE_BG_COLOR).color;
    dsc.radius = Lv::styleNum(obj, LV_STYLE_RADIUS);
    dsc.border_width = Lv::styleNum(obj, LV_STYLE_BORDER_WIDTH);
    dsc.border_opa = lv_opa_t(Lv::styleNum(obj, LV_STYLE_BORDER_OPA));
    dsc.border_color = Lv::styleValue(obj, LV_PART_MAIN, LV_STYLE_BORDER_COLOR).color;
    dsc.border_side = lv_border_side_t(Lv::styleNum(obj, LV_STYLE_BORDER_SIDE));
    lv_draw_rect(layer, &dsc, &obj->coords);
}

void drawTree(lv_obj_t* obj, lv_layer_t* layer, bool ignoreOwnHidden) {
    if (!obj || (!ignoreOwnHidden && (obj->flags & LV_OBJ_FLAG_HIDDEN))) {
        return;
    }
    // Clip and opacity travel through the shared layer, so both are saved here and restored at the
    // end for the next sibling. The early returns happen before either is changed.
    const lv_area_t clip = layer->_clip_area;
    // Most objects lie outside a small area: decide that before any style lookup.
    bool overflow = obj->flags & LV_OBJ_FLAG_OVERFLOW_VISIBLE;
    lv_area_t objClip;
    bool visible = Draw::intersect(objClip, obj->coords, clip);
    if (!visible && !overflow) {
        return;
    }
    const lv_opa_t opa = layer->opa;
    lv_opa_t own = lv_opa_t(Lv::styleNum(obj, LV_STYLE_OPA));
    // Opacities multiply down the tree: 128 inside 128 gives 64. A product of 0 skips the whole
    // subtree, including children with overflow visible.
    lv_opa_t total = Draw::mulOpa(opa, own);
    if (total == 0) {
        return;
    }
    layer->opa = total;
    if (visible) {
        layer->_clip_area = objClip;
        drawObjectSelf(obj, layer);
    }
    if (!obj->children.empty()) {
        // With overflow visible, children are limited by the clip that applied to this object
        // rather than by its own box, so they can show even when the object itself lies outside
        // the clip.
        layer->_clip_area = overflow ? clip : objClip;
        // Copy: drawing never changes the tree, but keep iteration safe regardless.
        for (size_t i = 0; i < obj->children.size(); ++i) {
            drawTree(obj->children[i], layer, false);
        }
    }
    if (visible) {
        // The clip is narrowed again because the children may have used the wider one. Bars come
        // last so they sit on top of the content.
        layer->_clip_area = objClip;
        drawScrollbars(obj, layer);
    }
    layer->_clip_area = clip;
    layer->opa = opa;
}

void invalidateMovedScrollbars(lv_display_t* disp) {
    // The bars are remembered as they are drawn: a display that never drew has none to move.
    if (auto* rd = static_cast<RenderData*>(disp->renderData)) {
        refreshScrollbarAreas(disp, rd);
    }
}

void renderDisplay(lv_display_t* disp) {
    if (!disp->flush_cb || !disp->buf1 || disp->buf_size == 0 ||
        !supportedDisplayFormat(disp->color_format)) {
        return;
    }
    auto* rd = static_cast<RenderData*>(disp->renderData);
    if (!rd) {
        rd = new RenderData;
        disp->renderData = rd;
    }
    g_rendering = rd;
    // The destructor clears g_rendering on each way out, including the early return for a display
    // being deleted, so later snapshots do not record bars.
    struct Reset {
        ~Reset() { g_rendering = nullptr; }
    } reset;
    const uint32_t bpp = lv_color_format_get_size(disp->color_format);
    const lv_area_t screen{0, 0, lv_display_get_horizontal_resolution(disp) - 1,
                           lv_display_get_vertical_resolution(disp) - 1};
    std::vector<lv_area_t> areas;
    for (const lv_area_t& a : disp->invalidAreas) {
        lv_area_t r;
        if (Draw::intersect(r, a, screen)) {
            areas.push_back(r);
        }
    }
    // ARGB8888 is drawn straight into the display's buffer; other formats are converted from a band.
    const bool direct = disp->color_format == LV_COLOR_FORMAT_ARGB8888;
    auto* out = static_cast<uint8_t*>(disp->buf1);
    for (size_t ai = 0; ai < areas.size(); ++ai) {
        const lv_area_t a = areas[ai];  // a copy: areas grows while drawing
        int32_t w = a.x2 - a.x1 + 1;
        // A band is as many full rows as the buffer holds: 48000 bytes at 480 pixels of RGB565
        // give 50 rows. The cap at 1 << 20 rows keeps the y0 + rowsPerBand sums small for huge
        // buffers.
        int32_t rowsPerBand = int32_t(std::min<uint64_t>(disp->buf_size / (uint64_t(w) * bpp), 1u << 20));
        if (rowsPerBand <= 0) {
            continue;
        }
        for (int32_t y0 = a.y1; y0 <= a.y2; y0 += rowsPerBand) {
            lv_area_t band{a.x1, y0, a.x2, std::min(a.y2, y0 + rowsPerBand - 1)};
            int32_t h = band.y2 - band.y1 + 1;
            size_t bytes = size_t(w) * size_t(h) * 4;
            if (!direct && rd->argb.size() < bytes) {
                rd->argb.resize(bytes);
            }
            uint8_t* pixels = direct ? out : rd->argb.data();
            // Checked per band, since a smaller area is easier to cover fully. The cover belongs
            // to the active screen, so the bottom layer beneath it is skipped too.
            lv_obj_t* cover = disp->act_scr ? topCover(disp->act_scr, band) : nullptr;
            if (!cover) {
                std::memset(pixels, 0, bytes);  // an opaque cover paints every pixel itself
            }
            lv_draw_buf_t buf = wrapBuffer(pixels, w, h);
            lv_layer_t layer;
            initLayer(layer, &buf, band);
            layer._tasks = &rd->queue;
            if (cover) {
                drawFrom(cover, &layer);
            } else {
                for (lv_obj_t* root : {disp->bottom_layer, disp->act_scr}) {
                    if (root) {
                        drawTree(root, &layer, false);
                    }
                }
            }
            for (lv_obj_t* root : {disp->top_layer, disp->sys_layer}) {
                if (root) {
                    drawTree(root, &layer, false);
                }
            }
            // The calls above only queued tasks; the pixels exist after this, so conversion and
            // flushing have to come later.
            Draw::renderQueue(&layer);
            layer._tasks = nullptr;
            if (!direct) {
                for (int32_t y = 0; y < h; ++y) {
                    // Output rows are packed to the band's width, not the screen's, so the flush
                    // callback gets a contiguous w by h block.
                    convertRow(rd->argb.data() + size_t(y) * size_t(w) * 4, out + size_t(y) * size_t(w) * bpp,
                               w, disp->color_format);
                }
            }
            disp->flushing = true;
            // Pending extra areas will be appended after this one, so a band drawn while any are
            // waiting is not marked as last.
            disp->flushLast = ai + 1 == areas.size() && band.y2 == a.y2 && rd->extraAreas.empty();
            disp->flush_cb(disp, &band, out);
            disp->flushing = false;
            // The callback may have started deleting the display. Leaving at once avoids touching
            // rd, which displayDeleted frees.
            if (disp->deleting) {
                return;
            }
        }
        // Appending to areas extends the outer loop, so bars found while drawing are repainted
        // within the same refresh.
        for (const lv_area_t& extra : rd->extraAreas) {
            lv_area_t r;
            if (Draw::intersect(r, extra, screen)) {
                areas.push_back(r);
            }
        }
        rd->extraAreas.clear();
    }
}

void displayDeleted(lv_display_t* disp) {
    delete static_cast<RenderData*>(disp->renderData);
    // A null pointer makes the display look as if it had never drawn, which the other functions
    // here handle.
    disp->renderData = nullptr;
}

}  // namespace Render

// Renders an object and its subtree at its current size into a new buffer that is handed to the
// caller, or returns null. Only the object's own opacity counts, not its ancestors', and children
// are cut off at its box even with overflow visible.
extern "C" lv_draw_buf_t* lv_snapshot_take(lv_obj_t* obj, lv_color_format_t cf) {
    if (!obj || !Lv::alive(obj) || (cf != LV_COLOR_FORMAT_ARGB8888 && cf != LV_COLOR_FORMAT_XRGB8888)) {
        return nullptr;
    }
    lv_obj_update_layout(obj);
    // The layout update can run code that deletes the object, so it is checked again before its
    // coords are read.
    if (!Lv::alive(obj)) {
        return nullptr;
    }
    int32_t w = obj->coords.x2 - obj->coords.x1 + 1, h = obj->coords.y2 - obj->coords.y1 + 1;
    if (w <= 0 || h <= 0) {
        return nullptr;
    }
    lv_draw_buf_t* buf = lv_draw_buf_create(uint32_t(w), uint32_t(h), LV_COLOR_FORMAT_ARGB8888, 0);
    if (!buf) {
        return nullptr;
    }
    lv_layer_t layer;
    // The layer covers the object's absolute coords, so drawing needs no translation: the object's
    // top left lands on the buffer's first pixel.
    initLayer(layer, buf, obj->coords);
    Render::drawTree(obj, &layer, true);
    Draw::renderQueue(&layer);
    // This layer owns the queue created while drawing, unlike in renderDisplay, so it must be
    // freed here.
    Draw::destroyQueue(&layer);
    if (cf == LV_COLOR_FORMAT_XRGB8888) {
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = buf->data + size_t(y) * buf->header.stride;
            convertRow(row, row, w, LV_COLOR_FORMAT_XRGB8888);
        }
        // The header changes only after the rows have been flattened over black; both formats use
        // 4 bytes per pixel, so the stride still holds.
        buf->header.cf = LV_COLOR_FORMAT_XRGB8888;
    }
    return buf;
}
