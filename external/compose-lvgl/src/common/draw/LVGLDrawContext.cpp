#include "compose/draw/LVGLDrawContext.h"

#include "compose/style/FontStorage.h"

#include <algorithm>

namespace Compose {

LVGLDrawContext::LVGLDrawContext(lv_obj_t& canvas) : m_layer{}, m_canvas(&canvas) {
    lv_canvas_init_layer(m_canvas, &m_layer);
    // A copy, not a blend: a transparent fill drawn over the old picture would leave it in place.
    lv_canvas_fill_bg(m_canvas, lv_color_black(), LV_OPA_TRANSP);
}

LVGLDrawContext::~LVGLDrawContext() {
    lv_canvas_finish_layer(m_canvas, &m_layer);
}

void LVGLDrawContext::flushLayer() {
    lv_canvas_finish_layer(m_canvas, &m_layer);
    lv_canvas_init_layer(m_canvas, &m_layer);
}

void LVGLDrawContext::fillRect(Color color, Rect rect) {
    if (rect.width <= 0 || rect.height <= 0) {
        return;
    }
    const int32_t x = rect.x + m_offset.x, y = rect.y + m_offset.y;
    lv_area_t area{x, y, x + rect.width - 1, y + rect.height - 1};
    lv_area_t clipped;
    if (!lv_area_intersect(&clipped, &area, &m_layer.clip_area)) {
        return;
    }
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = color.lvColor();
    dsc.bg_opa = color.lvOpacity();
    dsc.border_opa = LV_OPA_TRANSP;
    dsc.radius = 0;
    lv_draw_rect(&m_layer, &dsc, &clipped);
}

void LVGLDrawContext::drawText(Text text, Font font, Rect rect, Color color, TextAlign align,
                               VerticalAlign verticalAlign) {
    FreeTypeFont* face = s_fontStorage ? s_fontStorage->get(font) : nullptr;
    lv_draw_buf_t* buffer = lv_canvas_get_draw_buf(m_canvas);
    if (!face || !buffer || text.value.empty()) {
        return;
    }
    const Glib::ustring utf8 = validUtf8(text.value);
    const int d = rect.width - face->getStringWidth(utf8);
    int dx = 0;
    switch (align) {
        case TextAlign::LEFT:
            dx = 0;
            break;
        case TextAlign::RIGHT:
            dx = d;
            break;
        case TextAlign::TAIL:
            dx = d < 0 ? d : 0;
            break;
        default:
            dx = d / 2;
            break;
    }
    int dy = 0;
    switch (verticalAlign) {
        case VerticalAlign::TOP:
            dy = 0;
            break;
        case VerticalAlign::BOTTOM:
            dy = rect.height - face->getMaxBottomOffset(utf8);
            break;
        default:
            dy = rect.height / 2 - face->getFontSize() + face->getCapHeightPx() / 2;
            break;
    }
    const int32_t x = rect.x + m_offset.x, y = rect.y + m_offset.y;
    lv_area_t clip = m_layer.clip_area;
    if (rect.width > 0) {
        clip.x1 = std::max(clip.x1, x);
        clip.x2 = std::min(clip.x2, x + rect.width - 1);
    }
    if (rect.height > 0) {
        clip.y1 = std::max(clip.y1, y);
        clip.y2 = std::min(clip.y2, y + rect.height - 1);
    }
    if (clip.x1 > clip.x2 || clip.y1 > clip.y2) {
        return;
    }
    flushLayer();
    face->draw(utf8, x + dx, y + dy, [&](int px, int py, unsigned char coverage) {
        if (px >= clip.x1 && px <= clip.x2 && py >= clip.y1 && py <= clip.y2) {
            drawFontPixel(buffer, color, px, py, coverage);
        }
    });
}

void LVGLDrawContext::drawFontPixel(lv_draw_buf_t* buffer, const Color& color, int x, int y,
                                    unsigned char coverage) {
    if (x < 0 || y < 0 || uint32_t(x) >= buffer->header.w || uint32_t(y) >= buffer->header.h) {
        return;
    }
    const int s = std::clamp(int(float(coverage) * color.opacity), 0, 255);
    if (s == 0) {
        return;
    }
    uint8_t* px = buffer->data + size_t(y) * buffer->header.stride + size_t(x) * 4;
    const int k = px[3] * (255 - s);
    const int a = s + (k + 127) / 255;
    const int denominator = a * 255;
    auto blend = [&](uint8_t destination, uint8_t source) {
        return uint8_t((k * destination + s * 255 * source + denominator / 2) / denominator);
    };
    px[0] = blend(px[0], color.blue);
    px[1] = blend(px[1], color.green);
    px[2] = blend(px[2], color.red);
    px[3] = uint8_t(a);
}

}  // namespace Compose
