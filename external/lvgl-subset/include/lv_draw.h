/*
 * Draw buffers, layers, draw descriptors, the vector API and fonts.
 *
 * Pixels: ARGB8888 buffers hold straight (not premultiplied) alpha, bytes B, G, R, A in memory;
 * pixel (x, y) lives at y * stride + 4 * x.
 *
 * Drawing on a layer queues tasks; they are rendered in order when the layer is finished
 * (lv_canvas_finish_layer) or, for the display's own layers, when the object has been drawn.
 * Rectangles without radius, text and images are blended exactly in integer arithmetic; rounded
 * rectangles, lines and vector paths are drawn anti-aliased with cairo into a premultiplied scratch
 * surface that is then composited onto the straight buffer (source-over keeps the painter's order).
 * Degenerate geometry (non-positive width or radius, NaN or absurd coordinates) draws nothing.
 */
#ifndef TAVREL_LV_DRAW_H
#define TAVREL_LV_DRAW_H

#ifdef __cplusplus
extern "C" {
#endif

/*==================== Draw buffers ====================*/

#define LV_IMAGE_HEADER_MAGIC 0x19

typedef struct {
    uint32_t magic; /* LV_IMAGE_HEADER_MAGIC */
    uint32_t cf;    /* lv_color_format_t */
    uint32_t flags;
    uint32_t w;
    uint32_t h;
    uint32_t stride; /* bytes per row */
    uint32_t reserved_2;
} lv_image_header_t;

struct _lv_draw_buf_t {
    lv_image_header_t header;
    uint32_t data_size;
    uint8_t* data;
    void* unaligned_data;
    const void* handlers;
};

/* An image descriptor has the layout of a draw buffer's head: either can be an image source. */
typedef struct {
    lv_image_header_t header;
    uint32_t data_size;
    const uint8_t* data;
    const void* reserved;
} lv_image_dsc_t;

/* stride 0 means the packed stride (w * bytes per pixel). The pixels are zeroed. NULL on a size of 0,
 * an unknown format or exhausted memory. */
lv_draw_buf_t* lv_draw_buf_create(uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride);
void lv_draw_buf_destroy(lv_draw_buf_t* draw_buf);
/* Zeroes the area (buffer coordinates, inclusive corners) or, with NULL, the whole buffer. */
void lv_draw_buf_clear(lv_draw_buf_t* draw_buf, const lv_area_t* a);
uint32_t lv_draw_buf_width_to_stride(uint32_t w, lv_color_format_t color_format);
void* lv_draw_buf_goto_xy(const lv_draw_buf_t* buf, uint32_t x, uint32_t y);
lv_draw_buf_t* lv_draw_buf_dup(const lv_draw_buf_t* draw_buf);
/* Images are never cached here, so there is nothing to drop. */
void lv_image_cache_drop(const void* src);

/*==================== Layers ====================*/

/* A drawing target: a draw buffer covering buf_area (absolute coordinates), a clip area and the
 * queue of draw tasks not rendered yet. */
struct _lv_layer_t {
    lv_draw_buf_t* draw_buf;
    lv_area_t buf_area;
    lv_color_format_t color_format;
    union {
        lv_area_t _clip_area;
        lv_area_t clip_area;
    };
    lv_opa_t opa; /* applied to everything drawn on the layer; lv_canvas_init_layer sets COVER */
    void* user_data;
    void* _tasks; /* owned by the renderer */
};

/*==================== Draw descriptors ====================*/

typedef struct {
    lv_layer_t* layer;
    void* user_data;
} lv_draw_dsc_base_t;

typedef struct {
    lv_draw_dsc_base_t base;
    int32_t radius; /* LV_RADIUS_CIRCLE: half the shorter side */
    lv_opa_t bg_opa;
    lv_color_t bg_color;
    lv_color_t border_color;
    int32_t border_width; /* drawn inside the area */
    lv_opa_t border_opa;
    lv_border_side_t border_side;
    bool border_post;
    lv_color_t outline_color;
    int32_t outline_width;
    int32_t outline_pad;
    lv_opa_t outline_opa;
    lv_color_t shadow_color;
    int32_t shadow_width;
    int32_t shadow_offset_x;
    int32_t shadow_offset_y;
    int32_t shadow_spread;
    lv_opa_t shadow_opa;
} lv_draw_rect_dsc_t;

/* Defaults: white background at full opacity, black border at full opacity on all sides with width
 * 0, no radius, no outline, no shadow. */
void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc);
/* Queues a rectangle on the layer, clipped to the layer's clip area. */
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords);

typedef struct {
    lv_draw_dsc_base_t base;
    lv_point_precise_t p1;
    lv_point_precise_t p2;
    lv_color_t color;
    int32_t width;
    int32_t dash_width;
    int32_t dash_gap;
    lv_opa_t opa;
    uint8_t round_start;
    uint8_t round_end;
    uint8_t raw_end;
} lv_draw_line_dsc_t;

/* Defaults: black, width 1, full opacity, no dash, butt ends. */
void lv_draw_line_dsc_init(lv_draw_line_dsc_t* dsc);
/* A horizontal or vertical line covers the pixels from p1 to p2 inclusive, `width` pixels thick
 * centred on them; dashes (dash_width on, dash_gap off) start at p1. Other lines are stroked between
 * the pixel centres. */
void lv_draw_line(lv_layer_t* layer, const lv_draw_line_dsc_t* dsc);

typedef struct {
    lv_draw_dsc_base_t base;
    const void* src; /* an lv_draw_buf_t* or lv_image_dsc_t* in ARGB8888 or XRGB8888 */
    lv_opa_t opa;
} lv_draw_image_dsc_t;

void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc);
/* Blends the image source-over with its top left at coords' top left. */
void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords);

typedef enum {
    LV_TEXT_FLAG_NONE = 0x00,
    LV_TEXT_FLAG_EXPAND = 0x01,
    LV_TEXT_FLAG_FIT = 0x02,
} lv_text_flag_t;

typedef struct {
    lv_draw_dsc_base_t base;
    const char* text;      /* UTF-8; copied when queued */
    const lv_font_t* font; /* NULL: the default font */
    lv_color_t color;
    lv_opa_t opa;
    int32_t letter_space;
    int32_t line_space;
    lv_text_align_t align;
    lv_text_flag_t flag;
} lv_draw_label_dsc_t;

void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc);
/* Text in the area, lines broken at '\n' and wrapped at word boundaries to the area's width. */
void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords);

/*==================== Vector drawing ====================*/

typedef struct {
    float x;
    float y;
} lv_fpoint_t;

typedef struct {
    float m[3][3];
} lv_matrix_t;

typedef enum {
    LV_VECTOR_PATH_QUALITY_MEDIUM = 0,
    LV_VECTOR_PATH_QUALITY_HIGH,
    LV_VECTOR_PATH_QUALITY_LOW,
} lv_vector_path_quality_t;

typedef enum {
    LV_VECTOR_STROKE_CAP_BUTT = 0,
    LV_VECTOR_STROKE_CAP_SQUARE,
    LV_VECTOR_STROKE_CAP_ROUND,
} lv_vector_stroke_cap_t;

typedef enum {
    LV_VECTOR_STROKE_JOIN_MITER = 0,
    LV_VECTOR_STROKE_JOIN_BEVEL,
    LV_VECTOR_STROKE_JOIN_ROUND,
} lv_vector_stroke_join_t;

typedef enum {
    LV_VECTOR_FILL_NONZERO = 0,
    LV_VECTOR_FILL_EVENODD,
} lv_vector_fill_t;

typedef struct _lv_vector_path_t lv_vector_path_t;
typedef struct _lv_vector_dsc_t lv_vector_dsc_t;

lv_vector_path_t* lv_vector_path_create(lv_vector_path_quality_t quality);
void lv_vector_path_copy(lv_vector_path_t* target_path, const lv_vector_path_t* path);
void lv_vector_path_clear(lv_vector_path_t* path);
void lv_vector_path_delete(lv_vector_path_t* path);
/* Commands with a NaN or infinite coordinate are ignored. */
void lv_vector_path_move_to(lv_vector_path_t* path, const lv_fpoint_t* p);
void lv_vector_path_line_to(lv_vector_path_t* path, const lv_fpoint_t* p);
void lv_vector_path_quad_to(lv_vector_path_t* path, const lv_fpoint_t* p1, const lv_fpoint_t* p2);
void lv_vector_path_cubic_to(lv_vector_path_t* path, const lv_fpoint_t* p1, const lv_fpoint_t* p2,
                             const lv_fpoint_t* p3);
void lv_vector_path_close(lv_vector_path_t* path);
void lv_vector_path_get_bounding(const lv_vector_path_t* path, lv_area_t* area);
/* A closed rectangle (x1, y1 to x2 + 1, y2 + 1) with corner radii rx, ry (clamped to half the size). */
void lv_vector_path_append_rect(lv_vector_path_t* path, const lv_area_t* rect, float rx, float ry);
void lv_vector_path_append_circle(lv_vector_path_t* path, const lv_fpoint_t* c, float rx, float ry);
/* Degrees, 0 along +x, positive angles clockwise on the screen; |sweep| >= 360 is the full circle.
 * pie closes the piece through the centre. */
void lv_vector_path_append_arc(lv_vector_path_t* path, const lv_fpoint_t* c, float radius, float start_angle,
                               float sweep, bool pie);
void lv_vector_path_append_path(lv_vector_path_t* path, const lv_vector_path_t* subpath);

/* Defaults: fill opaque black (non-zero rule), stroke transparent black of width 1, butt caps, miter
 * joins (limit 4), identity transform. */
lv_vector_dsc_t* lv_vector_dsc_create(lv_layer_t* layer);
void lv_vector_dsc_delete(lv_vector_dsc_t* dsc);
void lv_vector_dsc_set_transform(lv_vector_dsc_t* dsc, const lv_matrix_t* matrix);
void lv_vector_dsc_identity(lv_vector_dsc_t* dsc);
void lv_vector_dsc_translate(lv_vector_dsc_t* dsc, float tx, float ty);
void lv_vector_dsc_scale(lv_vector_dsc_t* dsc, float scale_x, float scale_y);
void lv_vector_dsc_rotate(lv_vector_dsc_t* dsc, float degree);
void lv_vector_dsc_set_fill_color(lv_vector_dsc_t* dsc, lv_color_t color);
void lv_vector_dsc_set_fill_opa(lv_vector_dsc_t* dsc, lv_opa_t opa);
void lv_vector_dsc_set_fill_rule(lv_vector_dsc_t* dsc, lv_vector_fill_t rule);
void lv_vector_dsc_set_stroke_color(lv_vector_dsc_t* dsc, lv_color_t color);
void lv_vector_dsc_set_stroke_opa(lv_vector_dsc_t* dsc, lv_opa_t opa);
void lv_vector_dsc_set_stroke_width(lv_vector_dsc_t* dsc, float width);
/* count 0 (or a pattern without a positive length) means a solid stroke. */
void lv_vector_dsc_set_stroke_dash(lv_vector_dsc_t* dsc, float* dash_pattern, uint16_t dash_count);
void lv_vector_dsc_set_stroke_cap(lv_vector_dsc_t* dsc, lv_vector_stroke_cap_t cap);
void lv_vector_dsc_set_stroke_join(lv_vector_dsc_t* dsc, lv_vector_stroke_join_t join);
void lv_vector_dsc_set_stroke_miter_limit(lv_vector_dsc_t* dsc, uint16_t miter_limit);
/* Records the path with the descriptor's current fill, stroke and transform. */
void lv_vector_dsc_add_path(lv_vector_dsc_t* dsc, const lv_vector_path_t* path);
/* Queues the recorded paths on the layer (clipped to its clip area) and forgets them. */
void lv_draw_vector(lv_vector_dsc_t* dsc);

/*==================== Fonts and text ====================*/

/* A FreeType face at one pixel size. line_height and base_line are in pixels. */
struct _lv_font_t {
    int32_t line_height;
    int32_t base_line; /* pixels from the bottom of the line to the baseline */
    const void* dsc;   /* the renderer's face and glyph cache */
    const struct _lv_font_t* fallback;
    void* user_data;
};

typedef enum {
    LV_FREETYPE_FONT_RENDER_MODE_BITMAP = 0,
    LV_FREETYPE_FONT_RENDER_MODE_OUTLINE = 1,
} lv_freetype_font_render_mode_t;

typedef enum {
    LV_FREETYPE_FONT_STYLE_NORMAL = 0,
    LV_FREETYPE_FONT_STYLE_ITALIC = 1 << 0,
    LV_FREETYPE_FONT_STYLE_BOLD = 1 << 1,
} lv_freetype_font_style_t;

lv_result_t lv_freetype_init(uint32_t max_glyph_cnt);
void lv_freetype_uninit(void);
/* NULL when the file cannot be opened as a font. */
lv_font_t* lv_freetype_font_create(const char* pathname, lv_freetype_font_render_mode_t render_mode,
                                   uint32_t size, lv_freetype_font_style_t style);
void lv_freetype_font_delete(lv_font_t* font);

/* DejaVu Sans at 14 px (never NULL; without the font file its texts are empty and 0 high). */
const lv_font_t* lv_font_get_default(void);
#define LV_FONT_DEFAULT lv_font_get_default()
int32_t lv_font_get_line_height(const lv_font_t* font);

/* Size of the text's box: the widest line and the number of lines times the line height (plus line
 * spaces). max_width > 0 wraps at word boundaries. */
void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag);

#ifdef __cplusplus
}
#endif

#endif
