// Internals of the rendering side: draw tasks, the straight-alpha blenders and the font cache.
#pragma once

#include "../lv_private.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Draw {

// A straight-alpha ARGB8888 destination covering `area` (absolute coordinates).
struct Target {
    uint8_t* data = nullptr;
    uint32_t stride = 0;
    lv_area_t area{0, 0, -1, -1};
};

bool intersect(lv_area_t& out, const lv_area_t& a, const lv_area_t& b);
inline bool isEmpty(const lv_area_t& a) {
    return a.x2 < a.x1 || a.y2 < a.y1;
}
inline uint8_t mulOpa(uint32_t a, uint32_t b) {
    return uint8_t((a * b + 127) / 255);
}

// Straight source-over of one colour at alpha `a` onto one destination pixel (B, G, R, A).
inline void blendPixel(uint8_t* px, uint8_t r, uint8_t g, uint8_t b, uint32_t a) {
    if (a == 0) {
        return;
    }
    uint32_t da = px[3];
    if (a >= 255 || da == 0) {
        px[0] = b;
        px[1] = g;
        px[2] = r;
        px[3] = uint8_t(a >= 255 ? 255 : a);
        return;
    }
    uint32_t inv = 255 - a;
    if (da == 255) {
        px[0] = uint8_t((b * a + px[0] * inv + 127) / 255);
        px[1] = uint8_t((g * a + px[1] * inv + 127) / 255);
        px[2] = uint8_t((r * a + px[2] * inv + 127) / 255);
        return;
    }
    uint32_t outA255 = a * 255 + da * inv;
    uint32_t dw = da * inv;
    px[0] = uint8_t((b * a * 255 + px[0] * dw + outA255 / 2) / outA255);
    px[1] = uint8_t((g * a * 255 + px[1] * dw + outA255 / 2) / outA255);
    px[2] = uint8_t((r * a * 255 + px[2] * dw + outA255 / 2) / outA255);
    px[3] = uint8_t((outA255 + 127) / 255);
}

// Whether `part` of a rectangle with the given corner radius reaches into one of its corner squares;
// away from them the rectangle is made of straight edges only.
bool cornersTouch(const lv_area_t& rect, int32_t radius, const lv_area_t& part);

// Fills `area` ∩ `clip` ∩ the target with a colour at alpha `a`.
void fillArea(const Target& t, const lv_area_t& area, const lv_area_t& clip, lv_color_t c, uint8_t a);
// Blends a straight ARGB8888 (or XRGB8888) image with its top left at (x, y).
void blendImage(const Target& t, const lv_image_header_t& header, const uint8_t* data, int32_t x, int32_t y,
                const lv_area_t& clip, uint8_t opa);

// --- Vector paths ---
struct PathCmd {
    enum Op : uint8_t { Move, Line, Quad, Cubic, Close } op;
    float p[6];
};

struct PathStyle {
    lv_color_t fillColor{0, 0, 0};
    uint8_t fillOpa = 255;
    lv_vector_fill_t fillRule = LV_VECTOR_FILL_NONZERO;
    lv_color_t strokeColor{0, 0, 0};
    uint8_t strokeOpa = 0;
    float strokeWidth = 1.0f;
    std::vector<float> dash;
    lv_vector_stroke_cap_t cap = LV_VECTOR_STROKE_CAP_BUTT;
    lv_vector_stroke_join_t join = LV_VECTOR_STROKE_JOIN_MITER;
    float miterLimit = 4.0f;
    double matrix[6] = {1, 0, 0, 1, 0, 0};  // cairo order: xx, yx, xy, yy, x0, y0
};

struct StyledPath {
    std::vector<PathCmd> cmds;
    PathStyle style;
};

// --- Tasks ---
struct RectTask {
    lv_area_t area;
    lv_draw_rect_dsc_t dsc;
};
struct LineTask {
    lv_draw_line_dsc_t dsc;
};
struct VectorTask {
    std::vector<StyledPath> paths;
};
struct ImageTask {
    lv_image_header_t header;
    const uint8_t* data;
    int32_t x, y;
    uint8_t opa;
};
struct LabelTask {
    std::string text;
    lv_area_t area;
    lv_draw_label_dsc_t dsc;
};

struct Task {
    lv_area_t clip;
    uint8_t opa;  // the layer opacity when queued
    std::variant<RectTask, LineTask, VectorTask, ImageTask, LabelTask> body;
};

struct Queue {
    std::vector<Task> tasks;
};

// Queues on the layer (creating its queue when needed); returns false when the layer cannot draw.
bool queueTask(lv_layer_t* layer, Task&& task);
// Renders the layer's queue into its draw buffer and empties it.
void renderQueue(lv_layer_t* layer);
void destroyQueue(lv_layer_t* layer);
Target targetOf(lv_layer_t* layer);

// --- Fonts ---
struct Glyph {
    int32_t left = 0, top = 0;  // bitmap offset from the pen position (top: above the baseline)
    int32_t width = 0, rows = 0, pitch = 0;
    int32_t advance = 0;  // pixels
    std::vector<uint8_t> coverage;
};
const Glyph* glyphOf(const lv_font_t* font, uint32_t codepoint);
int32_t ascender(const lv_font_t* font);
uint32_t nextCodepoint(const std::string& s, size_t& i);

struct TextLine {
    size_t begin, end;
    int32_t width;
};
std::vector<TextLine> breakLines(const std::string& text, const lv_font_t* font, int32_t letterSpace,
                                 int32_t maxWidth);
void drawText(const Target& t, const LabelTask& task, const lv_area_t& clip, uint8_t opa);

}  // namespace Draw

namespace Render {
// Background and border of an object's main part (what every class draws first).
void drawMain(lv_obj_t* obj, lv_layer_t* layer);
// Draws obj and its subtree on the layer (clip is the layer's clip area). ignoreOwnHidden draws obj
// even when it is hidden itself (snapshots).
void drawTree(lv_obj_t* obj, lv_layer_t* layer, bool ignoreOwnHidden);
}  // namespace Render
