// A widget that is a canvas painted by a draw function: it repaints when a reactive value the
// function read has changed, once, when the screen next refreshes (paintStaleCanvases), and gets a
// new buffer (and a repaint at once) whenever its size changes. A knob turned 200 times a second
// thus repaints its dial as often as the screen shows it, not at every turn.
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

// The canvas part of a canvas-based element: the buffer that follows the object's size, the
// draw function and the paint that runs it.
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
    // Runs `paint` now, tracking what it reads; from then on a change of that marks the canvas
    // stale, and the next paintStaleCanvases runs it again. Once per canvas.
    void startPainting(std::function<void()> paint);

private:
    friend void paintStaleCanvases();
    void markStale();
    void unlistStale();

    bool m_stale = false;
    // Last: it forgets what it read before the values above go, so their death marks nothing.
    std::unique_ptr<Reactive::LazyComputation> m_painter;
};

// Paints every canvas whose paint went stale, each once, in the order they went stale. The
// screen's refresh calls it before it lays out and draws, and so does anything that takes a
// picture of the tree; a paint that makes a canvas stale again leaves it to the next call.
void paintStaleCanvases();

}  // namespace Compose
