// Canvas: shows a straight-alpha buffer at its top left; layers queue drawing into that buffer.
#include "../draw/lv_draw_private.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Neither buffer's pixels are freed with the canvas, so the caller must keep them alive while they
// are shown. As buf may point at own inside this same struct, a copied CanvasData would still
// refer to the original.
struct CanvasData {
    lv_draw_buf_t own{};           // wraps pixels handed over by lv_canvas_set_buffer
    lv_draw_buf_t* buf = nullptr;  // the buffer shown: &own or a caller's draw buffer
};

CanvasData* dataOf(lv_obj_t* obj) {
    // Other widget classes keep their own data in ext, so the type is checked before the cast.
    if (!obj || !lv_obj_check_type(obj, &lv_canvas_class)) {
        return nullptr;
    }
    return static_cast<CanvasData*>(obj->ext);
}

void constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    obj->ext = new CanvasData;
    // Clears both flags so that a canvas is not a target for clicks or scrolling.
    obj->flags &= ~uint32_t(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
}

void destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    delete static_cast<CanvasData*>(obj->ext);
    obj->ext = nullptr;
}

void draw(lv_obj_t* obj, lv_layer_t* layer, const lv_area_t*) {
    // Background and border go first, so the pixels land on top of them and show them through
    // where they are transparent.
    Render::drawMain(obj, layer);
    CanvasData* d = static_cast<CanvasData*>(obj->ext);
    if (!d || !d->buf || !d->buf->data) {
        return;
    }
    lv_draw_image_dsc_t dsc;
    lv_draw_image_dsc_init(&dsc);
    dsc.src = d->buf;
    dsc.opa = lv_opa_t(Lv::styleNum(obj, LV_STYLE_IMAGE_OPA));
    // Uses the object's outer coordinates, not its content area, so padding does not shift the
    // pixels. That matches lv_canvas_set_px, which invalidates relative to the same corner.
    lv_draw_image(layer, &dsc, &obj->coords);
}

void selfSize(lv_obj_t* obj, int32_t, lv_point_t* size) {
    CanvasData* d = static_cast<CanvasData*>(obj->ext);
    // Without a buffer, size keeps whatever the caller put there.
    if (d && d->buf) {
        size->x = int32_t(d->buf->header.w);
        size->y = int32_t(d->buf->header.h);
    }
}

void dump(lv_obj_t* obj, std::string& out) {
    CanvasData* d = static_cast<CanvasData*>(obj->ext);
    if (d && d->buf) {
        out = "buf=" + std::to_string(d->buf->header.w) + "x" + std::to_string(d->buf->header.h);
    }
}

bool contentSized(lv_obj_t* obj) {
    return lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT ||
           lv_obj_get_style_height(obj, LV_PART_MAIN) == LV_SIZE_CONTENT;
}

// Callers read the old size before they swap buffers, because it can't be recovered afterwards. No
// buffer counts as 0 x 0, so attaching the first one is a size change. The redraw happens even at
// equal size, since the pixels differ.
void bufferChanged(lv_obj_t* obj, uint32_t oldW, uint32_t oldH) {
    CanvasData* d = static_cast<CanvasData*>(obj->ext);
    uint32_t w = d->buf ? d->buf->header.w : 0, h = d->buf ? d->buf->header.h : 0;
    // A new size matters to the layout only when the canvas takes its size from the buffer.
    if ((w != oldW || h != oldH) && contentSized(obj)) {
        Lv::markLayoutDirty(obj);
    }
    Lv::invalidateObj(obj);
}

bool pixelOf(lv_obj_t* obj, int32_t x, int32_t y, uint8_t*& px) {
    CanvasData* d = dataOf(obj);
    // The signs are tested before the casts, as a negative value would turn into a huge unsigned
    // one. On failure px is left unset, so callers must check the result first.
    if (!d || !d->buf || !d->buf->data || x < 0 || y < 0 || uint32_t(x) >= d->buf->header.w ||
        uint32_t(y) >= d->buf->header.h || d->buf->header.cf != LV_COLOR_FORMAT_ARGB8888) {
        return false;
    }
    // Rows follow the stride, which may exceed the width. With a stride of 400, the pixel at x 3,
    // y 2 starts at byte 2 * 400 + 3 * 4 = 812.
    px = d->buf->data + size_t(y) * d->buf->header.stride + size_t(x) * 4;
    return true;
}

}  // namespace

extern "C" {

const lv_obj_class_t lv_canvas_class = {
    &lv_obj_class, "lv_canvas", constructor, destructor,      nullptr,
    draw,          selfSize,    dump,        LV_SIZE_CONTENT, LV_SIZE_CONTENT,
};

lv_obj_t* lv_canvas_create(lv_obj_t* parent) {
    return Lv::createObject(&lv_canvas_class, parent);
}

void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf) {
    CanvasData* d = dataOf(obj);
    if (!d) {
        return;
    }
    // Has to come before own is reset: buf may point at own, and its size would then read as 0.
    uint32_t oldW = d->buf ? d->buf->header.w : 0, oldH = d->buf ? d->buf->header.h : 0;
    uint32_t bpp = lv_color_format_get_size(cf);
    d->own = lv_draw_buf_t{};
    // A null buffer, a size below 1 or a format without a byte size detaches the current buffer
    // instead of failing.
    if (buf && w > 0 && h > 0 && bpp > 0) {
        d->own.header.magic = LV_IMAGE_HEADER_MAGIC;
        d->own.header.cf = cf;
        d->own.header.w = uint32_t(w);
        d->own.header.h = uint32_t(h);
        // Rows are taken as packed, 400 bytes for 100 pixels of 4 bytes. Pixels with padded rows
        // need lv_canvas_set_draw_buf, which keeps the buffer's own stride.
        d->own.header.stride = uint32_t(w) * bpp;
        d->own.data = static_cast<uint8_t*>(buf);
        d->own.data_size = uint32_t(w) * uint32_t(h) * bpp;
        d->buf = &d->own;
    } else {
        d->buf = nullptr;
    }
    bufferChanged(obj, oldW, oldH);
}

void lv_canvas_set_draw_buf(lv_obj_t* obj, lv_draw_buf_t* draw_buf) {
    CanvasData* d = dataOf(obj);
    if (!d) {
        return;
    }
    uint32_t oldW = d->buf ? d->buf->header.w : 0, oldH = d->buf ? d->buf->header.h : 0;
    // Stored by pointer and still the caller's; null detaches the buffer.
    d->buf = draw_buf;
    bufferChanged(obj, oldW, oldH);
}

lv_draw_buf_t* lv_canvas_get_draw_buf(lv_obj_t* obj) {
    CanvasData* d = dataOf(obj);
    return d ? d->buf : nullptr;
}

const void* lv_canvas_get_buf(lv_obj_t* obj) {
    CanvasData* d = dataOf(obj);
    return d && d->buf ? d->buf->data : nullptr;
}

void lv_canvas_set_px(lv_obj_t* obj, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa) {
    uint8_t* px;
    if (pixelOf(obj, x, y, px)) {
        // Overwrites the pixel and its alpha; nothing is blended with the old value.
        px[0] = color.blue, px[1] = color.green, px[2] = color.red, px[3] = opa;
        // Areas include both ends, so equal corners mean one pixel. For a canvas at 50, 20 the
        // pixel 3, 2 redraws just 53, 22 on the display.
        lv_area_t a{obj->coords.x1 + x, obj->coords.y1 + y, obj->coords.x1 + x, obj->coords.y1 + y};
        Lv::invalidateArea(Lv::displayOf(obj), a);
    }
}

lv_color32_t lv_canvas_get_px(lv_obj_t* obj, int32_t x, int32_t y) {
    uint8_t* px;
    if (!pixelOf(obj, x, y, px)) {
        // A position that can't be read looks the same as a fully transparent black pixel.
        return lv_color32_t{0, 0, 0, 0};
    }
    return lv_color32_t{px[0], px[1], px[2], px[3]};
}

void lv_canvas_fill_bg(lv_obj_t* obj, lv_color_t color, lv_opa_t opa) {
    CanvasData* d = dataOf(obj);
    if (!d || !d->buf || !d->buf->data || d->buf->header.cf != LV_COLOR_FORMAT_ARGB8888) {
        return;
    }
    // B, G, R, A in memory: one little-endian word per pixel.
    static_assert(std::endian::native == std::endian::little);
    // Red FF, green 80, blue 00 at opacity FF give 0xFFFF8000, stored as the bytes 00 80 FF FF.
    const uint32_t word = (uint32_t(opa) << 24) | (uint32_t(color.red) << 16) | (uint32_t(color.green) << 8) |
                          uint32_t(color.blue);
    const uint8_t* first = nullptr;
    const size_t rowBytes = size_t(d->buf->header.w) * 4;
    for (uint32_t y = 0; y < d->buf->header.h; ++y) {
        uint8_t* row = d->buf->data + size_t(y) * d->buf->header.stride;
        // Once one row has been filled by words, the remaining rows are copied from it. memcpy has
        // no alignment needs, and rowBytes leaves the stride's padding untouched.
        if (first) {
            std::memcpy(row, first, rowBytes);
            continue;
        }
        // Word writes need a 4-byte aligned row. Otherwise the row is written byte by byte and
        // first stays null, so the next row is tested again.
        if ((reinterpret_cast<uintptr_t>(row) & 3) == 0) {
            auto* px = reinterpret_cast<uint32_t*>(row);
            std::fill(px, px + d->buf->header.w, word);
            first = row;
            continue;
        }
        for (uint32_t x = 0; x < d->buf->header.w; ++x) {
            row[4 * x] = color.blue, row[4 * x + 1] = color.green, row[4 * x + 2] = color.red,
                    row[4 * x + 3] = opa;
        }
    }
    Lv::invalidateObj(obj);
}

void lv_canvas_init_layer(lv_obj_t* obj, lv_layer_t* layer) {
    if (!layer) {
        return;
    }
    std::memset(layer, 0, sizeof *layer);
    layer->opa = LV_OPA_COVER;
    // An end before the start makes an empty area, so a layer for a canvas without a buffer has
    // nowhere to draw.
    layer->buf_area = layer->_clip_area = lv_area_t{0, 0, -1, -1};
    CanvasData* d = dataOf(obj);
    if (!d || !d->buf) {
        return;
    }
    layer->draw_buf = d->buf;
    layer->color_format = lv_color_format_t(d->buf->header.cf);
    // Drawing coordinates start at 0, 0 in the buffer, wherever the canvas sits on the display.
    // The ends are inclusive, hence the - 1.
    layer->buf_area = lv_area_t{0, 0, int32_t(d->buf->header.w) - 1, int32_t(d->buf->header.h) - 1};
    layer->_clip_area = layer->buf_area;
}

void lv_canvas_finish_layer(lv_obj_t* obj, lv_layer_t* layer) {
    if (!layer) {
        return;
    }
    // Must be read before destroyQueue, which takes the tasks away. Drawing on the layer reaches
    // the buffer in renderQueue, and a layer with no tasks causes no redraw.
    bool drew = layer->_tasks && !static_cast<Draw::Queue*>(layer->_tasks)->tasks.empty();
    Draw::renderQueue(layer);
    Draw::destroyQueue(layer);
    if (drew && dataOf(obj)) {
        Lv::invalidateObj(obj);
    }
}

}  // extern "C"
