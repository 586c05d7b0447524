// A widget that is a canvas painted by a draw function: it repaints whenever a reactive value the
// function read changes, and gets a new buffer (and a repaint) whenever its size changes.
#pragma once

#include "compose/draw/DrawContext.h"
#include "compose/widgets/Widget.h"

#include <lvgl.h>
#include <reactive/Reactive.h>

#include <functional>
#include <memory>
#include <optional>

namespace Compose {

class CustomDrawingElement : public Widget {
public:
    // Paints the whole element: the context, then its width and height in pixels.
    using tDrawCB = std::function<void(DrawContext&, int, int)>;

    explicit CustomDrawingElement(lv_obj_t* object) : Widget(object) {}
    template <typename P, typename... Args>
    requires ParentWidget<P, CustomDrawingElement>
    explicit CustomDrawingElement(P&& parent, Args&&... args) : Widget(lv_canvas_create(parent.get())) {
        applyDefaultStyle(get());
        applyModifiers(static_cast<const BaseWidget&>(parent), std::forward<Args>(args)...);
    }
    CustomDrawingElement(const CustomDrawingElement&) = default;

    // Binds the draw function; an element takes one draw function in its life.
    void setDrawCall(tDrawCB&& drawCall) const;
};

// The canvas part of a canvas-based element: the buffer that follows the object's size, and the
// draw function.
struct CanvasData {
    using Buffer = std::unique_ptr<lv_draw_buf_t, void (*)(lv_draw_buf_t*)>;

    // Replacing the buffer notifies every paint computation that read it.
    Reactive::Var<Buffer> buffer;
    CustomDrawingElement::tDrawCB drawCall;
    lv_event_dsc_t* sizeChangeRegistration = nullptr;
    lv_obj_t* object = nullptr;
    // The object size the buffer was last made for.
    std::optional<int> width;
    std::optional<int> height;

    CanvasData(lv_obj_t* canvas, std::function<void(DrawContext&, int, int)> draw);
    ~CanvasData();
    CanvasData(const CanvasData&) = delete;
    CanvasData& operator=(const CanvasData&) = delete;

    // Makes the buffer fit the object's current size; a new buffer is painted once at once.
    void ensureBuffer();
    // Replaces the buffer by a cleared one of this size.
    void setBuffer(int bufferWidth, int bufferHeight);
};

}  // namespace Compose
