/*
 * Shows a rendered bitmap in an LVGL image and renders it again when the image changes size. A
 * size event updates a reactive variable, the computation reading it asks the callback for a
 * bitmap of that size, and the image is pointed at the result. The shown bitmap is held by shared
 * pointer, because LVGL keeps only the address of its buffer.
 */
#include "compose/widgets/BitmapCacheElement.h"

#include "compose/draw/LVGLDrawContext.h"

#include <reactive/Reactive.h>
#include <tools/Log.h>

#include <utility>

namespace Compose {

namespace {

struct BitmapData {
    // Read by the bitmap computation, so that it follows size changes.
    Reactive::Var<std::pair<int, int>> size{std::pair<int, int>{0, 0}};
    std::shared_ptr<const CachedBitmap> shown;  // kept while the image shows its buffer
    lv_event_dsc_t* sizeChangeRegistration = nullptr;
    lv_obj_t* object = nullptr;

    explicit BitmapData(lv_obj_t* image) : object(image) {}
    // The event callback holds this object's address, so it is unregistered while the image still
    // exists.
    ~BitmapData() {
        if (object && lv_obj_is_valid(object) && sizeChangeRegistration) {
            lv_obj_remove_event_dsc(object, sizeChangeRegistration);
        }
    }
    BitmapData(const BitmapData&) = delete;
    BitmapData& operator=(const BitmapData&) = delete;

    void takeSize() {
        std::pair<int, int> now{lv_obj_get_width(object), lv_obj_get_height(object)};
        size.set(now);
    }
};

void onSizeChanged(lv_event_t* event) {
    try {
        Reactive::Deferrer scope;
        static_cast<BitmapData*>(lv_event_get_user_data(event))->takeSize();
    } catch (const std::exception& e) {
        Tools::Log::error("Bitmap resize failed:", e.what());
    } catch (...) {
        Tools::Log::error("Bitmap resize failed.");
    }
}

}  // namespace

CachedBitmap::~CachedBitmap() {
    // The subset's buffers are plain heap memory that outlives LVGL, so they are freed either way;
    // only the image cache is gone after shutdown.
    if (lv_is_initialized()) {
        // Dropped before the buffer is freed, so that the cache keeps no entry for an address a
        // later buffer may reuse.
        lv_image_cache_drop(buffer);
    }
    lv_draw_buf_destroy(buffer);
}

// Draws once into a new, fully transparent ARGB buffer. Returns null for a side below 1 or when
// the buffer cannot be allocated.
std::shared_ptr<const CachedBitmap> renderBitmap(int width, int height,
                                                 const std::function<void(DrawContext&, int, int)>& draw) {
    if (width < 1 || height < 1) {
        return nullptr;
    }
    lv_draw_buf_t* raw = lv_draw_buf_create(uint32_t(width), uint32_t(height), LV_COLOR_FORMAT_ARGB8888, 0);
    if (!raw) {
        return nullptr;
    }
    // Owns the buffer before drawing starts, so an exception from draw frees it. Destruction runs
    // backwards: the context ends first, then the canvas goes, and only then may the buffer.
    auto bitmap = std::make_shared<const CachedBitmap>(raw, width, height);
    lv_draw_buf_clear(raw, nullptr);
    // The canvas is only a drawing target; it is never shown.
    lv_obj_t* canvas = lv_canvas_create(lv_layer_top());
    lv_obj_add_flag(canvas, LV_OBJ_FLAG_HIDDEN);
    lv_canvas_set_draw_buf(canvas, raw);
    struct CanvasGuard {
        lv_obj_t* canvas;
        ~CanvasGuard() { lv_obj_delete(canvas); }
    } guard{canvas};
    {
        LVGLDrawContext context(*canvas);
        draw(context, width, height);
    }
    return bitmap;
}

void BitmapCacheElement::setBitmapCall(tBitmapCB&& bitmapCall) const {
    lv_obj_t* object = get();
    attachComputation([object, bitmapCall = std::move(bitmapCall)] {
        BaseWidget element(object);
        BitmapData& data = element.ensureDataForKeyExistsOwning<BitmapData>("BitmapData", [&] {
            auto* fresh = new BitmapData(object);
            // Measured before the first read below, so the first run already works with the
            // current size.
            fresh->takeSize();
            fresh->sizeChangeRegistration =
                lv_obj_add_event_cb(object, onSizeChanged, LV_EVENT_SIZE_CHANGED, fresh);
            return fresh;
        });
        // Reading the size subscribes this computation to it. At 0 by 0 the run stops below; a
        // later resize to 200 by 100 runs it again with those numbers.
        const auto [width, height] = data.size.get();
        if (width < 1 || height < 1) {
            return;
        }
        std::shared_ptr<const CachedBitmap> bitmap;
        try {
            bitmap = bitmapCall(width, height);
        } catch (const std::exception&) {
            // A failed render keeps the image that is already shown.
            return;
        }
        // Compares pointers, so a callback that hands out the same bitmap again leaves the image
        // untouched.
        if (!bitmap || bitmap == data.shown) {
            return;
        }
        std::shared_ptr<const CachedBitmap> previous = std::exchange(data.shown, std::move(bitmap));
        lv_image_set_src(object, data.shown->buffer);  // before the previous buffer may go
    });
}

}  // namespace Compose
