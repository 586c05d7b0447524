// Pictures that are expensive to paint and rarely change: painted once into a shared bitmap and
// shown by an image object that asks for the bitmap fitting its size.
#pragma once

#include "compose/draw/DrawContext.h"
#include "compose/widgets/Widget.h"

#include <functional>
#include <memory>

namespace Compose {

// An immutable 32-bit ARGB bitmap; it owns its buffer.
struct CachedBitmap {
    lv_draw_buf_t* buffer;
    int width;
    int height;

    CachedBitmap(lv_draw_buf_t* pixels, int bitmapWidth, int bitmapHeight)
        : buffer(pixels), width(bitmapWidth), height(bitmapHeight) {}
    ~CachedBitmap();
    CachedBitmap(const CachedBitmap&) = delete;
    CachedBitmap& operator=(const CachedBitmap&) = delete;
};

// Paints `draw` once into a new bitmap, transparent where it draws nothing. Empty for a size below
// 1 x 1 or when no buffer can be made; exceptions of `draw` reach the caller.
std::shared_ptr<const CachedBitmap> renderBitmap(int width, int height,
                                                 const std::function<void(DrawContext&, int, int)>& draw);

class BitmapCacheElement : public Widget {
public:
    // The bitmap for a size, or null when there is nothing to show yet.
    using tBitmapCB = std::function<std::shared_ptr<const CachedBitmap>(int, int)>;

    explicit BitmapCacheElement(lv_obj_t* object) : Widget(object) {}
    template <typename P, typename... Args>
    requires ParentWidget<P, BitmapCacheElement>
    explicit BitmapCacheElement(P&& parent, Args&&... args) : Widget(lv_image_create(parent.get())) {
        applyDefaultStyle(get());
        applyModifiers(static_cast<const BaseWidget&>(parent), std::forward<Args>(args)...);
    }
    BitmapCacheElement(const BitmapCacheElement&) = default;

    // Binds the bitmap function; it is asked again when the size or a value it read changes.
    void setBitmapCall(tBitmapCB&& bitmapCall) const;
};

}  // namespace Compose
