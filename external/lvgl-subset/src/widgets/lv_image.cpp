// Image: a draw buffer (or a PNG file) drawn at natural size inside the object.
#include "../draw/lv_draw_private.h"

#include <cairo.h>

#include <cstring>

namespace {

// src points either at the caller's descriptor or at loaded, so freeing loaded is enough. path
// keeps the file name that lv_image_get_src hands back.
struct ImageData {
    const lv_image_dsc_t* src = nullptr;
    lv_draw_buf_t* loaded = nullptr;  // owned: a decoded file
    std::string path;
    lv_image_align_t align = LV_IMAGE_ALIGN_DEFAULT;
};

ImageData* dataOf(lv_obj_t* obj) {
    // Gives null for a null object or another widget class, whose ext holds a different type.
    return obj && lv_obj_check_type(obj, &lv_image_class) ? static_cast<ImageData*>(obj->ext) : nullptr;
}

void constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    obj->ext = new ImageData;
    obj->flags &= ~uint32_t(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
}

void destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    auto* d = static_cast<ImageData*>(obj->ext);
    if (d) {
        // src is not freed: it is either this same buffer or belongs to the caller.
        lv_draw_buf_destroy(d->loaded);
        delete d;
    }
    obj->ext = nullptr;
}

void draw(lv_obj_t* obj, lv_layer_t* layer, const lv_area_t*) {
    Render::drawMain(obj, layer);
    auto* d = static_cast<ImageData*>(obj->ext);
    if (!d || !d->src) {
        return;
    }
    lv_area_t content;
    Lv::contentArea(obj, content);
    int32_t w = int32_t(d->src->header.w), h = int32_t(d->src->header.h);
    // The spare room is cw - w and ch - h. With a content width of 100 and an image 40 wide, the
    // middle cases shift x by 30 and the right ones by 60. For an image larger than the content
    // the shift is negative, so a centred one sticks out on both sides.
    int32_t cw = content.x2 - content.x1 + 1, ch = content.y2 - content.y1 + 1;
    int32_t x = content.x1, y = content.y1;
    switch (d->align) {
        case LV_IMAGE_ALIGN_TOP_LEFT:
            break;
        case LV_IMAGE_ALIGN_TOP_MID:
            x += (cw - w) / 2;
            break;
        case LV_IMAGE_ALIGN_TOP_RIGHT:
            x += cw - w;
            break;
        case LV_IMAGE_ALIGN_BOTTOM_LEFT:
            y += ch - h;
            break;
        case LV_IMAGE_ALIGN_BOTTOM_MID:
            x += (cw - w) / 2;
            y += ch - h;
            break;
        case LV_IMAGE_ALIGN_BOTTOM_RIGHT:
            x += cw - w;
            y += ch - h;
            break;
        case LV_IMAGE_ALIGN_LEFT_MID:
            y += (ch - h) / 2;
            break;
        case LV_IMAGE_ALIGN_RIGHT_MID:
            x += cw - w;
            y += (ch - h) / 2;
            break;
        // Alignments without a case of their own are centred both ways.
        default:
            x += (cw - w) / 2;
            y += (ch - h) / 2;
            break;
    }
    lv_draw_image_dsc_t dsc;
    lv_draw_image_dsc_init(&dsc);
    dsc.src = d->src;
    dsc.opa = lv_opa_t(Lv::styleNum(obj, LV_STYLE_IMAGE_OPA));
    // Spans exactly the image's size with inclusive ends, so the picture is placed but not scaled.
    lv_area_t at{x, y, x + w - 1, y + h - 1};
    lv_draw_image(layer, &dsc, &at);
}

void selfSize(lv_obj_t* obj, int32_t, lv_point_t* size) {
    auto* d = static_cast<ImageData*>(obj->ext);
    // Without a source the size stays as the caller set it.
    if (d && d->src) {
        size->x = int32_t(d->src->header.w);
        size->y = int32_t(d->src->header.h);
    }
}

void dump(lv_obj_t* obj, std::string& out) {
    auto* d = static_cast<ImageData*>(obj->ext);
    if (d && d->src) {
        out = "image=" + std::to_string(d->src->header.w) + "x" + std::to_string(d->src->header.h);
    }
}

// cairo decodes PNG into premultiplied pixels; images here are straight alpha.
lv_draw_buf_t* loadPng(const char* path) {
    // Returns a new buffer that the caller must destroy, or null when the file can't be read or
    // memory runs out.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // PNG files can load in other cairo formats, such as one without alpha. Painting onto an
    // ARGB32 surface gives the loop below a single pixel layout to handle.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                       cairo_image_surface_get_height(s));
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, s, 0, 0);
    // Replaces the target pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    cairo_surface_flush(argb);
    int w = cairo_image_surface_get_width(argb), h = cairo_image_surface_get_height(argb);
    // Failure to create argb is caught here; the cairo calls before this do nothing on a failed
    // surface.
    lv_draw_buf_t* buf = cairo_surface_status(argb) == CAIRO_STATUS_SUCCESS
                             ? lv_draw_buf_create(uint32_t(w), uint32_t(h), LV_COLOR_FORMAT_ARGB8888, 0)
                             : nullptr;
    if (buf) {
        const uint8_t* src = cairo_image_surface_get_data(argb);
        int stride = cairo_image_surface_get_stride(argb);
        for (int y = 0; y < h; ++y) {
            // The two buffers may pad their rows differently, so each side steps by its own
            // stride.
            const uint32_t* row = reinterpret_cast<const uint32_t*>(src + y * stride);
            uint8_t* dst = buf->data + size_t(y) * buf->header.stride;
            for (int x = 0; x < w; ++x) {
                uint32_t p = row[x], a = p >> 24;
                auto un = [&](uint32_t c) {
                    // Divides the alpha back out, rounding to nearest: 100 at alpha 128 gives
                    // (25500 + 64) / 128 = 199. Alpha 0 has no colour to recover and would divide
                    // by zero, and the cap keeps a channel larger than its alpha from wrapping in
                    // uint8_t.
                    return uint8_t(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0);
                };
                // cairo's word has alpha in the top byte and blue in the lowest; the buffer wants
                // the bytes as B, G, R, A.
                dst[4 * x] = un(p & 0xFF);
                dst[4 * x + 1] = un((p >> 8) & 0xFF);
                dst[4 * x + 2] = un((p >> 16) & 0xFF);
                dst[4 * x + 3] = uint8_t(a);
            }
        }
    }
    cairo_surface_destroy(argb);
    return buf;
}

}  // namespace

extern "C" {

// The size callback together with the two LV_SIZE_CONTENT defaults makes a new image as large as
// its picture.
const lv_obj_class_t lv_image_class = {
    &lv_obj_class, "lv_image", constructor, destructor,      nullptr,
    draw,          selfSize,   dump,        LV_SIZE_CONTENT, LV_SIZE_CONTENT,
};

lv_obj_t* lv_image_create(lv_obj_t* parent) {
    return Lv::createObject(&lv_image_class, parent);
}

void lv_image_set_src(lv_obj_t* obj, const void* src) {
    ImageData* d = dataOf(obj);
    if (!d) {
        return;
    }
    Lv::invalidateObj(obj);
    // Read before the old buffer is destroyed, since src may point into it.
    uint32_t oldW = d->src ? d->src->header.w : 0, oldH = d->src ? d->src->header.h : 0;
    lv_draw_buf_t* old = d->loaded;
    d->loaded = nullptr;
    d->src = nullptr;
    d->path.clear();
    if (src) {
        const auto* dsc = static_cast<const lv_image_dsc_t*>(src);
        // A descriptor starts with the magic byte. With another first byte, src is taken as a
        // zero-terminated file path.
        if (*static_cast<const uint8_t*>(src) == LV_IMAGE_HEADER_MAGIC) {
            // Kept by pointer, so the descriptor must outlive its use by this image.
            d->src = dsc;
        } else {
            d->path = static_cast<const char*>(src);
            // When loading fails, loaded and src both end up null: the image shows nothing and
            // lv_image_get_src returns null, although path holds the name.
            d->loaded = loadPng(d->path.c_str());
            // Relies on both structs having the header and data fields used for drawing in the
            // same places.
            d->src = reinterpret_cast<const lv_image_dsc_t*>(d->loaded);
        }
    }
    // The old buffer is still allocated while the new one is made, so the two can be equal just
    // when both are null and there is nothing to free.
    if (old != d->loaded) {
        lv_draw_buf_destroy(old);
    }
    uint32_t w = d->src ? d->src->header.w : 0, h = d->src ? d->src->header.h : 0;
    // A picture of the same size needs a redraw but no new layout.
    if (w != oldW || h != oldH) {
        Lv::markLayoutDirty(obj);
    }
    Lv::invalidateObj(obj);
}

const void* lv_image_get_src(lv_obj_t* obj) {
    ImageData* d = dataOf(obj);
    if (!d) {
        return nullptr;
    }
    // Gives back what was set: the path for a loaded file, otherwise the descriptor. The path
    // pointer belongs to the image and goes stale when the source changes.
    return d->loaded ? static_cast<const void*>(d->path.c_str()) : d->src;
}

void lv_image_set_inner_align(lv_obj_t* obj, lv_image_align_t align) {
    if (ImageData* d = dataOf(obj)) {
        // Alignment moves the picture within the content area and does not affect selfSize, so a
        // redraw is enough.
        d->align = align;
        Lv::invalidateObj(obj);
    }
}

lv_image_align_t lv_image_get_inner_align(lv_obj_t* obj) {
    ImageData* d = dataOf(obj);
    return d ? d->align : LV_IMAGE_ALIGN_DEFAULT;
}

}  // extern "C"
