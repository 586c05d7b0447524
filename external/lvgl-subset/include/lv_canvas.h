/*
 * Widgets of the rendering side (canvas, image, label, message box) and snapshots.
 */
#ifndef TAVREL_LV_CANVAS_H
#define TAVREL_LV_CANVAS_H

#ifdef __cplusplus
extern "C" {
#endif

/*==================== Canvas ====================*/

extern const lv_obj_class_t lv_canvas_class;

/* Content-sized (its buffer's size), not clickable. Shows its buffer at its top left, blended
 * source-over; without a buffer it draws only its own background. */
lv_obj_t* lv_canvas_create(lv_obj_t* parent);
/* Wraps caller-owned pixels (packed rows) as the canvas buffer. */
void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf);
/* The buffer stays owned by the caller and must outlive its use by the canvas. */
void lv_canvas_set_draw_buf(lv_obj_t* obj, lv_draw_buf_t* draw_buf);
lv_draw_buf_t* lv_canvas_get_draw_buf(lv_obj_t* obj);
const void* lv_canvas_get_buf(lv_obj_t* obj);
void lv_canvas_set_px(lv_obj_t* obj, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa);
lv_color32_t lv_canvas_get_px(lv_obj_t* obj, int32_t x, int32_t y);
/* Every pixel becomes the colour at the opacity (straight alpha). */
void lv_canvas_fill_bg(lv_obj_t* obj, lv_color_t color, lv_opa_t opa);
/* Opens a layer on the canvas buffer: buffer area and clip area are the whole canvas (0, 0 to w-1, h-1).
 * Without a buffer the layer has none and drawing on it does nothing. */
void lv_canvas_init_layer(lv_obj_t* obj, lv_layer_t* layer);
/* Renders every task queued on the layer into the buffer, in order, and invalidates the canvas.
 * The layer can be initialised again afterwards. */
void lv_canvas_finish_layer(lv_obj_t* obj, lv_layer_t* layer);

/*==================== Image ====================*/

extern const lv_obj_class_t lv_image_class;

typedef enum {
    LV_IMAGE_ALIGN_DEFAULT = 0,
    LV_IMAGE_ALIGN_TOP_LEFT,
    LV_IMAGE_ALIGN_TOP_MID,
    LV_IMAGE_ALIGN_TOP_RIGHT,
    LV_IMAGE_ALIGN_BOTTOM_LEFT,
    LV_IMAGE_ALIGN_BOTTOM_MID,
    LV_IMAGE_ALIGN_BOTTOM_RIGHT,
    LV_IMAGE_ALIGN_LEFT_MID,
    LV_IMAGE_ALIGN_RIGHT_MID,
    LV_IMAGE_ALIGN_CENTER,
} lv_image_align_t;

/* Content-sized (the image's natural size), not clickable. */
lv_obj_t* lv_image_create(lv_obj_t* parent);
/* src: an lv_draw_buf_t* / lv_image_dsc_t* (not copied: it must outlive its use), or the path of a
 * PNG file (loaded at once). The image is drawn at natural size, centred in the content area by
 * default (LV_IMAGE_ALIGN_DEFAULT), blended source-over. NULL clears it. */
void lv_image_set_src(lv_obj_t* obj, const void* src);
const void* lv_image_get_src(lv_obj_t* obj);
void lv_image_set_inner_align(lv_obj_t* obj, lv_image_align_t align);
lv_image_align_t lv_image_get_inner_align(lv_obj_t* obj);

/*==================== Label ====================*/

extern const lv_obj_class_t lv_label_class;

typedef enum {
    LV_LABEL_LONG_WRAP = 0,
    LV_LABEL_LONG_DOT,
    LV_LABEL_LONG_SCROLL,
    LV_LABEL_LONG_SCROLL_CIRCULAR,
    LV_LABEL_LONG_CLIP,
} lv_label_long_mode_t;

/* Content-sized, not clickable, text "Text". Drawn with text_font (default LV_FONT_DEFAULT),
 * text_color, text_opa, text_align, letter and line spaces; a fixed width wraps the text. */
lv_obj_t* lv_label_create(lv_obj_t* parent);
/* The text is copied; NULL keeps the current text (refreshes it). */
void lv_label_set_text(lv_obj_t* obj, const char* text);
void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...);
void lv_label_set_text_static(lv_obj_t* obj, const char* text);
char* lv_label_get_text(const lv_obj_t* obj);
void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj);

/*==================== Message box ====================*/

extern const lv_obj_class_t lv_msgbox_class;
extern const lv_obj_class_t lv_msgbox_header_class;
extern const lv_obj_class_t lv_msgbox_content_class;
extern const lv_obj_class_t lv_msgbox_footer_class;
extern const lv_obj_class_t lv_msgbox_backdrop_class;

/* parent NULL makes it modal: a full-screen backdrop (black at 50 %, clickable) on the top layer
 * becomes the box's parent. The box is centred, 320 px wide (at most 90 % of its parent), content-sized in
 * height, a flex column: header (title, header buttons, close button), content, footer. */
lv_obj_t* lv_msgbox_create(lv_obj_t* parent);
/* Creates the header on first use; returns the title label. */
lv_obj_t* lv_msgbox_add_title(lv_obj_t* obj, const char* title);
lv_obj_t* lv_msgbox_add_header_button(lv_obj_t* obj, const void* icon);
/* A label in the content (created on first use). */
lv_obj_t* lv_msgbox_add_text(lv_obj_t* obj, const char* text);
/* Creates the footer on first use; returns a button holding a label with the text (no label for NULL). */
lv_obj_t* lv_msgbox_add_footer_button(lv_obj_t* obj, const char* text);
/* A header button whose click closes the box (lv_msgbox_close). */
lv_obj_t* lv_msgbox_add_close_button(lv_obj_t* obj);
lv_obj_t* lv_msgbox_get_header(lv_obj_t* obj);
lv_obj_t* lv_msgbox_get_footer(lv_obj_t* obj);
lv_obj_t* lv_msgbox_get_content(lv_obj_t* obj);
lv_obj_t* lv_msgbox_get_title(lv_obj_t* obj);
/* Deletes the box, and its backdrop when modal. Safe from a callback of any object inside it. */
void lv_msgbox_close(lv_obj_t* mbox);
void lv_msgbox_close_async(lv_obj_t* mbox);

/*==================== Snapshots ====================*/

/* Renders obj and its subtree (even when obj itself is hidden; hidden descendants are skipped) into a
 * new buffer of obj's size, transparent where nothing is drawn. Only LV_COLOR_FORMAT_ARGB8888 (and
 * XRGB8888, rendered the same) are supported; NULL for other formats, an empty object or no memory.
 * Free it with lv_draw_buf_destroy. */
lv_draw_buf_t* lv_snapshot_take(lv_obj_t* obj, lv_color_format_t cf);

#ifdef __cplusplus
}
#endif

#endif
