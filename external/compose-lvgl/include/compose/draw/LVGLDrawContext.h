// The drawing context on an LVGL canvas: shapes are queued on the canvas layer, text is blended
// straight into the ARGB8888 buffer after the queue has been rendered, so painter's order holds.
#pragma once

#include "compose/draw/DrawContext.h"

#include <lvgl.h>

#include <vector>

namespace Compose {

class LVGLDrawContext : public DrawContext {
public:
    // Opens the canvas layer and clears the canvas to transparent: every paint starts empty.
    explicit LVGLDrawContext(lv_obj_t& canvas);
    // Renders everything still queued into the canvas buffer.
    ~LVGLDrawContext() override;
    LVGLDrawContext(const LVGLDrawContext&) = delete;
    LVGLDrawContext& operator=(const LVGLDrawContext&) = delete;

    void fillRect(Color color, Rect rect) override;
    void drawText(Text text, Font font, Rect rect, Color color, TextAlign align,
                  VerticalAlign verticalAlign) override;
    void flushLayer() override;

    // Non-premultiplied source-over of one text pixel with rounding; outside the buffer nothing.
    static void drawFontPixel(lv_draw_buf_t* buffer, const Color& color, int x, int y,
                              unsigned char coverage);

private:
    lv_layer_t m_layer;
    lv_obj_t* m_canvas;
    Point m_offset;
    std::vector<Point> m_offsetStack;
};

}  // namespace Compose
