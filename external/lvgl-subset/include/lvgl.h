/*
 * tavrel's own implementation of the part of the LVGL 9 C API that the firmware uses.
 * Names, types and numeric constants follow LVGL 9 so that code written against LVGL maps one to one.
 *
 * Sections (in this order): base types and coordinates, init/memory/ticks, timers and async calls,
 * colours, styles, objects, events, layout and scrolling, displays and themes, input devices,
 * widgets of the core (button). Rendering, drawing buffers, canvas, image, label, message box,
 * snapshots and the framebuffer/evdev drivers are declared in lv_render.h, included at the end.
 */
#ifndef TAVREL_LVGL_H
#define TAVREL_LVGL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*==================== Base types and coordinates ====================*/

typedef enum { LV_RESULT_INVALID = 0, LV_RESULT_OK = 1 } lv_result_t;

typedef struct {
    int32_t x;
    int32_t y;
} lv_point_t;

typedef struct {
    float x;
    float y;
} lv_point_precise_t;

/* Inclusive corners: an area of width w spans x1 .. x1 + w - 1. */
typedef struct {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
} lv_area_t;

#define LV_COORD_TYPE_SHIFT 29
#define LV_COORD_TYPE_MASK (3 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE_PX (0 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE_SPEC (1 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE_PX_NEG (3 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_IS_PX(x) \
    ((((x)&LV_COORD_TYPE_MASK) == LV_COORD_TYPE_PX) || (((x)&LV_COORD_TYPE_MASK) == LV_COORD_TYPE_PX_NEG))
#define LV_COORD_IS_SPEC(x) (((x)&LV_COORD_TYPE_MASK) == LV_COORD_TYPE_SPEC)
#define LV_COORD_SET_SPEC(x) ((x) | LV_COORD_TYPE_SPEC)
#define LV_COORD_PLAIN(x) ((x) & ~LV_COORD_TYPE_MASK)
#define LV_COORD_MAX ((1 << LV_COORD_TYPE_SHIFT) - 1)
#define LV_COORD_MIN (-LV_COORD_MAX)
#define LV_SIZE_CONTENT LV_COORD_SET_SPEC(LV_COORD_MAX)
#define LV_PCT_STORED_MAX (LV_COORD_MAX - 1)
#define LV_PCT_POS_MAX 1000
#define LV_PCT(x) ((x) < 0 ? LV_COORD_SET_SPEC(LV_PCT_POS_MAX - (x)) : LV_COORD_SET_SPEC(x))
#define LV_COORD_IS_PCT(x) (LV_COORD_IS_SPEC(x) && LV_COORD_PLAIN(x) <= 2000)
#define LV_COORD_GET_PCT(x) \
    (LV_COORD_PLAIN(x) > LV_PCT_POS_MAX ? LV_PCT_POS_MAX - LV_COORD_PLAIN(x) : LV_COORD_PLAIN(x))

typedef uint8_t lv_opa_t;
enum {
    LV_OPA_TRANSP = 0,
    LV_OPA_0 = 0,
    LV_OPA_10 = 25,
    LV_OPA_20 = 51,
    LV_OPA_30 = 76,
    LV_OPA_40 = 102,
    LV_OPA_50 = 127,
    LV_OPA_60 = 153,
    LV_OPA_70 = 178,
    LV_OPA_80 = 204,
    LV_OPA_90 = 229,
    LV_OPA_100 = 255,
    LV_OPA_COVER = 255,
};
#define LV_OPA_MIN 2
#define LV_OPA_MAX 253

#define LV_RADIUS_CIRCLE 0x7FFF

typedef enum {
    LV_ALIGN_DEFAULT = 0,
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,
    LV_ALIGN_OUT_TOP_LEFT,
    LV_ALIGN_OUT_TOP_MID,
    LV_ALIGN_OUT_TOP_RIGHT,
    LV_ALIGN_OUT_BOTTOM_LEFT,
    LV_ALIGN_OUT_BOTTOM_MID,
    LV_ALIGN_OUT_BOTTOM_RIGHT,
    LV_ALIGN_OUT_LEFT_TOP,
    LV_ALIGN_OUT_LEFT_MID,
    LV_ALIGN_OUT_LEFT_BOTTOM,
    LV_ALIGN_OUT_RIGHT_TOP,
    LV_ALIGN_OUT_RIGHT_MID,
    LV_ALIGN_OUT_RIGHT_BOTTOM,
} lv_align_t;

typedef enum {
    LV_DIR_NONE = 0x00,
    LV_DIR_LEFT = (1 << 0),
    LV_DIR_RIGHT = (1 << 1),
    LV_DIR_TOP = (1 << 2),
    LV_DIR_BOTTOM = (1 << 3),
    LV_DIR_HOR = LV_DIR_LEFT | LV_DIR_RIGHT,
    LV_DIR_VER = LV_DIR_TOP | LV_DIR_BOTTOM,
    LV_DIR_ALL = LV_DIR_HOR | LV_DIR_VER,
} lv_dir_t;

typedef enum { LV_ANIM_OFF = 0, LV_ANIM_ON = 1 } lv_anim_enable_t;

typedef struct _lv_obj_t lv_obj_t;
typedef struct _lv_obj_class_t lv_obj_class_t;
typedef struct _lv_display_t lv_display_t;
typedef struct _lv_indev_t lv_indev_t;
typedef struct _lv_event_t lv_event_t;
typedef struct _lv_event_dsc_t lv_event_dsc_t;
typedef struct _lv_timer_t lv_timer_t;
typedef struct _lv_theme_t lv_theme_t;
/* Defined by the rendering side (lv_render.h). */
typedef struct _lv_font_t lv_font_t;
typedef struct _lv_draw_buf_t lv_draw_buf_t;
typedef struct _lv_layer_t lv_layer_t;

int32_t lv_area_get_width(const lv_area_t* area);
int32_t lv_area_get_height(const lv_area_t* area);
void lv_area_set(lv_area_t* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool lv_area_intersect(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2);
bool lv_area_is_point_on(const lv_area_t* area, const lv_point_t* p, int32_t radius);
/* The function form of LV_PCT (for bindings and computed percentages). */
int32_t lv_pct(int32_t x);

/*==================== Init, memory and ticks ====================*/

void lv_init(void);
void lv_deinit(void);
bool lv_is_initialized(void);

void* lv_malloc(size_t size);
void* lv_malloc_zeroed(size_t size);
void* lv_realloc(void* data, size_t new_size);
void lv_free(void* data);
char* lv_strdup(const char* src);

/* A no-op driver registration: image and font files are opened by their plain paths. */
void lv_fs_posix_init(void);

void lv_tick_inc(uint32_t tick_period);
uint32_t lv_tick_get(void);
uint32_t lv_tick_elaps(uint32_t prev_tick);

/*==================== Timers and async calls ====================*/

typedef void (*lv_timer_cb_t)(lv_timer_t* timer);
typedef void (*lv_async_cb_t)(void* user_data);

#define LV_NO_TIMER_READY 0xFFFFFFFF

/* One pass: read input devices, run due timers, refresh every display. Returns the ms until the next
 * timer is due. Timers created during a pass first run in a later pass. */
uint32_t lv_timer_handler(void);
lv_timer_t* lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void* user_data);
lv_timer_t* lv_timer_create_basic(void);
/* Safe from inside any timer callback, the deleted timer's own included. */
void lv_timer_delete(lv_timer_t* timer);
void lv_timer_pause(lv_timer_t* timer);
void lv_timer_resume(lv_timer_t* timer);
void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t timer_cb);
void lv_timer_set_period(lv_timer_t* timer, uint32_t period);
void lv_timer_ready(lv_timer_t* timer);
void lv_timer_reset(lv_timer_t* timer);
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count);
void lv_timer_set_auto_delete(lv_timer_t* timer, bool auto_delete);
void lv_timer_set_user_data(lv_timer_t* timer, void* user_data);
void* lv_timer_get_user_data(lv_timer_t* timer);
bool lv_timer_get_paused(lv_timer_t* timer);
lv_timer_t* lv_timer_get_next(lv_timer_t* timer);

/* Runs cb on the next timer-handler pass. */
lv_result_t lv_async_call(lv_async_cb_t async_xcb, void* user_data);
lv_result_t lv_async_call_cancel(lv_async_cb_t async_xcb, void* user_data);

/* There are no animations: scrolling is immediate. Returns whether something was stopped (never). */
typedef void (*lv_anim_exec_xcb_t)(void* var, int32_t value);
bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb);

/*==================== Colours ====================*/

typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
} lv_color_t;

typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
} lv_color32_t;

typedef enum {
    LV_PALETTE_RED,
    LV_PALETTE_PINK,
    LV_PALETTE_PURPLE,
    LV_PALETTE_DEEP_PURPLE,
    LV_PALETTE_INDIGO,
    LV_PALETTE_BLUE,
    LV_PALETTE_LIGHT_BLUE,
    LV_PALETTE_CYAN,
    LV_PALETTE_TEAL,
    LV_PALETTE_GREEN,
    LV_PALETTE_LIGHT_GREEN,
    LV_PALETTE_LIME,
    LV_PALETTE_YELLOW,
    LV_PALETTE_AMBER,
    LV_PALETTE_ORANGE,
    LV_PALETTE_DEEP_ORANGE,
    LV_PALETTE_BROWN,
    LV_PALETTE_BLUE_GREY,
    LV_PALETTE_GREY,
    LV_PALETTE_LAST,
    LV_PALETTE_NONE = 0xff,
} lv_palette_t;

lv_color_t lv_color_hex(uint32_t c);
lv_color_t lv_color_hex3(uint32_t c);
lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b);
lv_color_t lv_color_black(void);
lv_color_t lv_color_white(void);
uint32_t lv_color_to_u32(lv_color_t c); /* 0xFFRRGGBB */
bool lv_color_eq(lv_color_t c1, lv_color_t c2);
lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix);
/* Material palette: main is the 500 shade, lighten 1..5 the 400..50 shades, darken 1..4 600..900. */
lv_color_t lv_palette_main(lv_palette_t p);
lv_color_t lv_palette_lighten(lv_palette_t p, uint8_t lvl);
lv_color_t lv_palette_darken(lv_palette_t p, uint8_t lvl);

typedef enum {
    LV_COLOR_FORMAT_UNKNOWN = 0,
    LV_COLOR_FORMAT_RAW = 0x01,
    LV_COLOR_FORMAT_RAW_ALPHA = 0x02,
    LV_COLOR_FORMAT_L8 = 0x06,
    LV_COLOR_FORMAT_I1 = 0x07,
    LV_COLOR_FORMAT_I2 = 0x08,
    LV_COLOR_FORMAT_I4 = 0x09,
    LV_COLOR_FORMAT_I8 = 0x0A,
    LV_COLOR_FORMAT_A1 = 0x0B,
    LV_COLOR_FORMAT_A2 = 0x0C,
    LV_COLOR_FORMAT_A4 = 0x0D,
    LV_COLOR_FORMAT_A8 = 0x0E,
    LV_COLOR_FORMAT_RGB888 = 0x0F,
    LV_COLOR_FORMAT_ARGB8888 = 0x10,
    LV_COLOR_FORMAT_XRGB8888 = 0x11,
    LV_COLOR_FORMAT_RGB565 = 0x12,
    LV_COLOR_FORMAT_ARGB8565 = 0x13,
    LV_COLOR_FORMAT_RGB565A8 = 0x14,
    LV_COLOR_FORMAT_AL88 = 0x15,
    LV_COLOR_FORMAT_NATIVE = LV_COLOR_FORMAT_XRGB8888,
} lv_color_format_t;

uint8_t lv_color_format_get_bpp(lv_color_format_t cf);
uint8_t lv_color_format_get_size(lv_color_format_t cf);
bool lv_color_format_has_alpha(lv_color_format_t cf);

/*==================== Styles ====================*/

typedef enum {
    LV_BORDER_SIDE_NONE = 0x00,
    LV_BORDER_SIDE_BOTTOM = 0x01,
    LV_BORDER_SIDE_TOP = 0x02,
    LV_BORDER_SIDE_LEFT = 0x04,
    LV_BORDER_SIDE_RIGHT = 0x08,
    LV_BORDER_SIDE_FULL = 0x0F,
    LV_BORDER_SIDE_INTERNAL = 0x10,
} lv_border_side_t;

typedef enum { LV_GRAD_DIR_NONE = 0, LV_GRAD_DIR_VER, LV_GRAD_DIR_HOR } lv_grad_dir_t;

typedef enum {
    LV_TEXT_ALIGN_AUTO = 0,
    LV_TEXT_ALIGN_LEFT,
    LV_TEXT_ALIGN_CENTER,
    LV_TEXT_ALIGN_RIGHT,
} lv_text_align_t;

typedef enum { LV_LAYOUT_NONE = 0, LV_LAYOUT_FLEX = 1, LV_LAYOUT_GRID = 2 } lv_layout_t;

#define LV_FLEX_COLUMN (1 << 0)
#define LV_FLEX_WRAP (1 << 2)
#define LV_FLEX_REVERSE (1 << 3)

typedef enum {
    LV_FLEX_FLOW_ROW = 0x00,
    LV_FLEX_FLOW_COLUMN = LV_FLEX_COLUMN,
    LV_FLEX_FLOW_ROW_WRAP = LV_FLEX_FLOW_ROW | LV_FLEX_WRAP,
    LV_FLEX_FLOW_ROW_REVERSE = LV_FLEX_FLOW_ROW | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_ROW_WRAP_REVERSE = LV_FLEX_FLOW_ROW | LV_FLEX_WRAP | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP = LV_FLEX_FLOW_COLUMN | LV_FLEX_WRAP,
    LV_FLEX_FLOW_COLUMN_REVERSE = LV_FLEX_FLOW_COLUMN | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = LV_FLEX_FLOW_COLUMN | LV_FLEX_WRAP | LV_FLEX_REVERSE,
} lv_flex_flow_t;

typedef enum {
    LV_FLEX_ALIGN_START = 0,
    LV_FLEX_ALIGN_END,
    LV_FLEX_ALIGN_CENTER,
    LV_FLEX_ALIGN_SPACE_EVENLY,
    LV_FLEX_ALIGN_SPACE_AROUND,
    LV_FLEX_ALIGN_SPACE_BETWEEN,
} lv_flex_align_t;

#define LV_STYLE_PROP_FLAG_NONE 0
#define LV_STYLE_PROP_FLAG_LAYOUT (1 << 0)
#define LV_STYLE_PROP_FLAG_INHERIT (1 << 1)

#include "lv_style_props.h"

typedef enum {
    LV_STYLE_PROP_INV = 0,
#define LV_STYLE_PROP_ENUM_(ID, name, type, field, def, flags) LV_STYLE_##ID,
    LV_STYLE_PROP_LIST(LV_STYLE_PROP_ENUM_)
#undef LV_STYLE_PROP_ENUM_
        LV_STYLE_LAST_BUILT_IN_PROP,
    LV_STYLE_PROP_ANY = 0xFF,
} lv_style_prop_t_;
typedef uint8_t lv_style_prop_t;

typedef union {
    int32_t num;
    const void* ptr;
    lv_color_t color;
} lv_style_value_t;

typedef enum {
    LV_STYLE_RES_NOT_FOUND = 0,
    LV_STYLE_RES_FOUND = 1,
} lv_style_res_t;

/* A style keeps its values in a heap array; `lv_style_reset` frees it. Objects keep a pointer to an
 * added style, so its address must stay stable while it is in use. */
typedef struct {
    void* values;
    uint32_t count;
    uint32_t capacity;
} lv_style_t;

typedef uint32_t lv_part_t;
typedef uint16_t lv_state_t;
typedef uint32_t lv_style_selector_t;

void lv_style_init(lv_style_t* style);
void lv_style_reset(lv_style_t* style);
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
lv_style_res_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value);
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop);
bool lv_style_is_empty(const lv_style_t* style);
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop);
uint8_t lv_style_prop_has_flag(lv_style_prop_t prop, uint8_t flag);
void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height);
void lv_style_set_pad_all(lv_style_t* style, int32_t value);
void lv_style_set_pad_hor(lv_style_t* style, int32_t value);
void lv_style_set_pad_ver(lv_style_t* style, int32_t value);
void lv_style_set_pad_gap(lv_style_t* style, int32_t value);
void lv_style_set_margin_all(lv_style_t* style, int32_t value);

#define LV_STYLE_SETTER_DECL_(ID, name, type, field, def, flags) \
    void lv_style_set_##name(lv_style_t* style, type value);
LV_STYLE_PROP_LIST(LV_STYLE_SETTER_DECL_)
#undef LV_STYLE_SETTER_DECL_

/*==================== Objects ====================*/

enum {
    LV_STATE_DEFAULT = 0x0000,
    LV_STATE_CHECKED = 0x0001,
    LV_STATE_FOCUSED = 0x0002,
    LV_STATE_FOCUS_KEY = 0x0004,
    LV_STATE_EDITED = 0x0008,
    LV_STATE_HOVERED = 0x0010,
    LV_STATE_PRESSED = 0x0020,
    LV_STATE_SCROLLED = 0x0040,
    LV_STATE_DISABLED = 0x0080,
    LV_STATE_USER_1 = 0x1000,
    LV_STATE_USER_2 = 0x2000,
    LV_STATE_USER_3 = 0x4000,
    LV_STATE_USER_4 = 0x8000,
    LV_STATE_ANY = 0xFFFF,

    /* Parts share the enumeration with states, so that `part | state` selectors mix freely. */
    LV_PART_MAIN = 0x000000,
    LV_PART_SCROLLBAR = 0x010000,
    LV_PART_INDICATOR = 0x020000,
    LV_PART_KNOB = 0x030000,
    LV_PART_SELECTED = 0x040000,
    LV_PART_ITEMS = 0x050000,
    LV_PART_CURSOR = 0x060000,
    LV_PART_CUSTOM_FIRST = 0x080000,
    LV_PART_ANY = 0x0F0000,
};

typedef enum {
    LV_OBJ_FLAG_HIDDEN = (1L << 0),
    LV_OBJ_FLAG_CLICKABLE = (1L << 1),
    LV_OBJ_FLAG_CLICK_FOCUSABLE = (1L << 2),
    LV_OBJ_FLAG_CHECKABLE = (1L << 3),
    LV_OBJ_FLAG_SCROLLABLE = (1L << 4),
    LV_OBJ_FLAG_SCROLL_ELASTIC = (1L << 5),
    LV_OBJ_FLAG_SCROLL_MOMENTUM = (1L << 6),
    LV_OBJ_FLAG_SCROLL_ONE = (1L << 7),
    LV_OBJ_FLAG_SCROLL_CHAIN_HOR = (1L << 8),
    LV_OBJ_FLAG_SCROLL_CHAIN_VER = (1L << 9),
    LV_OBJ_FLAG_SCROLL_CHAIN = (LV_OBJ_FLAG_SCROLL_CHAIN_HOR | LV_OBJ_FLAG_SCROLL_CHAIN_VER),
    LV_OBJ_FLAG_SCROLL_ON_FOCUS = (1L << 10),
    LV_OBJ_FLAG_SCROLL_WITH_ARROW = (1L << 11),
    LV_OBJ_FLAG_SNAPPABLE = (1L << 12),
    LV_OBJ_FLAG_PRESS_LOCK = (1L << 13),
    LV_OBJ_FLAG_EVENT_BUBBLE = (1L << 14),
    LV_OBJ_FLAG_GESTURE_BUBBLE = (1L << 15),
    LV_OBJ_FLAG_ADV_HITTEST = (1L << 16),
    LV_OBJ_FLAG_IGNORE_LAYOUT = (1L << 17),
    LV_OBJ_FLAG_FLOATING = (1L << 18),
    LV_OBJ_FLAG_SEND_DRAW_TASK_EVENTS = (1L << 19),
    LV_OBJ_FLAG_OVERFLOW_VISIBLE = (1L << 20),
    LV_OBJ_FLAG_FLEX_IN_NEW_TRACK = (1L << 21),
    LV_OBJ_FLAG_LAYOUT_1 = (1L << 23),
    LV_OBJ_FLAG_LAYOUT_2 = (1L << 24),
    LV_OBJ_FLAG_WIDGET_1 = (1L << 25),
    LV_OBJ_FLAG_WIDGET_2 = (1L << 26),
    LV_OBJ_FLAG_USER_1 = (1L << 27),
    LV_OBJ_FLAG_USER_2 = (1L << 28),
    LV_OBJ_FLAG_USER_3 = (1L << 29),
    LV_OBJ_FLAG_USER_4 = (1L << 30),
} lv_obj_flag_t;

extern const lv_obj_class_t lv_obj_class;

/* parent NULL creates a screen of the default display. The new object is its parent's last child.
 * Default flags: CLICKABLE, CLICK_FOCUSABLE, SCROLLABLE, SCROLL_ELASTIC, SCROLL_MOMENTUM,
 * SCROLL_CHAIN, SCROLL_ON_FOCUS, PRESS_LOCK, GESTURE_BUBBLE. */
lv_obj_t* lv_obj_create(lv_obj_t* parent);
/* Sends LV_EVENT_DELETE to the object, then to its descendants (parent first), and frees them.
 * Safe from any callback: of the object, of an ancestor, of another object's DELETE handler.
 * Deleting an object that is already being deleted does nothing. */
void lv_obj_delete(lv_obj_t* obj);
/* Deletes on the next timer-handler pass. */
void lv_obj_delete_async(lv_obj_t* obj);
void lv_obj_clean(lv_obj_t* obj);
/* O(1): true from creation until the object's deletion starts being final (after its DELETE handlers). */
bool lv_obj_is_valid(const lv_obj_t* obj);

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj);
/* Negative indices count from the end: -1 is the last child. */
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx);
uint32_t lv_obj_get_child_count(const lv_obj_t* obj);
int32_t lv_obj_get_index(const lv_obj_t* obj);
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index);
void lv_obj_move_foreground(lv_obj_t* obj);
void lv_obj_move_background(lv_obj_t* obj);
void lv_obj_swap(lv_obj_t* obj1, lv_obj_t* obj2);
void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent);
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj);
lv_display_t* lv_obj_get_display(const lv_obj_t* obj);

void lv_obj_set_user_data(lv_obj_t* obj, void* user_data);
void* lv_obj_get_user_data(lv_obj_t* obj);

const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj);
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p);
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p);
const char* lv_obj_class_get_name(const lv_obj_class_t* class_p);

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_set_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v);
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f);
bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f);

void lv_obj_add_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v);
lv_state_t lv_obj_get_state(const lv_obj_t* obj);
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state);

/* Geometry: positions and sizes are local style values of the main part in the default state. */
void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_set_x(lv_obj_t* obj, int32_t x);
void lv_obj_set_y(lv_obj_t* obj, int32_t y);
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h);
void lv_obj_set_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_height(lv_obj_t* obj, int32_t h);
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align);
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
/* Places obj once relative to base's current coordinates (the layouts are brought up to date first). */
void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
void lv_obj_center(lv_obj_t* obj);
void lv_obj_set_ext_click_area(lv_obj_t* obj, int32_t size);
int32_t lv_obj_get_ext_click_area(const lv_obj_t* obj);

/* Laid-out geometry (as of the last layout). */
void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords);
int32_t lv_obj_get_x(const lv_obj_t* obj);
int32_t lv_obj_get_y(const lv_obj_t* obj);
int32_t lv_obj_get_width(const lv_obj_t* obj);
int32_t lv_obj_get_height(const lv_obj_t* obj);
int32_t lv_obj_get_content_width(const lv_obj_t* obj);
int32_t lv_obj_get_content_height(const lv_obj_t* obj);
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area);
bool lv_obj_hit_test(lv_obj_t* obj, const lv_point_t* point);
void lv_obj_invalidate(const lv_obj_t* obj);
void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area);
bool lv_obj_is_visible(const lv_obj_t* obj);

/* Styles on objects. Resolution: local style, then added styles (later added wins), a style whose
 * state matches more specifically winning over a less specific one; then the parent for inherited
 * properties; then the default (the class size for width and height). */
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
void lv_obj_remove_style_all(lv_obj_t* obj);
void lv_obj_report_style_change(lv_style_t* style);
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector);
lv_style_res_t lv_obj_get_local_style_prop(const lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t* value,
                                           lv_style_selector_t selector);
bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector);

#define LV_OBJ_STYLE_DECL_(ID, name, type, field, def, flags)                              \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector); \
    type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part);
LV_STYLE_PROP_LIST(LV_OBJ_STYLE_DECL_)
#undef LV_OBJ_STYLE_DECL_

void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height, lv_style_selector_t selector);

/*==================== Events ====================*/

typedef enum {
    LV_EVENT_ALL = 0,

    /* Input device events */
    LV_EVENT_PRESSED,             /* 1 */
    LV_EVENT_PRESSING,            /* 2: on every read while pressed */
    LV_EVENT_PRESS_LOST,          /* 3 */
    LV_EVENT_SHORT_CLICKED,       /* 4 */
    LV_EVENT_SINGLE_CLICKED,      /* 5 */
    LV_EVENT_DOUBLE_CLICKED,      /* 6 */
    LV_EVENT_TRIPLE_CLICKED,      /* 7 */
    LV_EVENT_LONG_PRESSED,        /* 8 */
    LV_EVENT_LONG_PRESSED_REPEAT, /* 9 */
    LV_EVENT_CLICKED,             /* 10 */
    LV_EVENT_RELEASED,            /* 11 */
    LV_EVENT_SCROLL_BEGIN,        /* 12 */
    LV_EVENT_SCROLL_THROW_BEGIN,  /* 13 */
    LV_EVENT_SCROLL_END,          /* 14 */
    LV_EVENT_SCROLL,              /* 15 */
    LV_EVENT_GESTURE,             /* 16 */
    LV_EVENT_KEY,                 /* 17 */
    LV_EVENT_ROTARY,              /* 18 */
    LV_EVENT_FOCUSED,             /* 19 */
    LV_EVENT_DEFOCUSED,           /* 20 */
    LV_EVENT_LEAVE,               /* 21 */
    LV_EVENT_HIT_TEST,            /* 22 */
    LV_EVENT_INDEV_RESET,         /* 23: param is the indev */
    LV_EVENT_HOVER_OVER,          /* 24 */
    LV_EVENT_HOVER_LEAVE,         /* 25 */

    /* Drawing events */
    LV_EVENT_COVER_CHECK,        /* 26 */
    LV_EVENT_REFR_EXT_DRAW_SIZE, /* 27 */
    LV_EVENT_DRAW_MAIN_BEGIN,    /* 28 */
    LV_EVENT_DRAW_MAIN,          /* 29 */
    LV_EVENT_DRAW_MAIN_END,      /* 30 */
    LV_EVENT_DRAW_POST_BEGIN,    /* 31 */
    LV_EVENT_DRAW_POST,          /* 32 */
    LV_EVENT_DRAW_POST_END,      /* 33 */
    LV_EVENT_DRAW_TASK_ADDED,    /* 34 */

    /* Special events */
    LV_EVENT_VALUE_CHANGED, /* 35 */
    LV_EVENT_INSERT,        /* 36 */
    LV_EVENT_REFRESH,       /* 37 */
    LV_EVENT_READY,         /* 38 */
    LV_EVENT_CANCEL,        /* 39 */
    LV_EVENT_STATE_CHANGED, /* 40 */

    /* Other events */
    LV_EVENT_CREATE,              /* 41 */
    LV_EVENT_DELETE,              /* 42 */
    LV_EVENT_CHILD_CHANGED,       /* 43 */
    LV_EVENT_CHILD_CREATED,       /* 44 */
    LV_EVENT_CHILD_DELETED,       /* 45 */
    LV_EVENT_SCREEN_UNLOAD_START, /* 46 */
    LV_EVENT_SCREEN_LOAD_START,   /* 47 */
    LV_EVENT_SCREEN_LOADED,       /* 48 */
    LV_EVENT_SCREEN_UNLOADED,     /* 49 */
    LV_EVENT_SIZE_CHANGED,        /* 50: param is the old lv_area_t* */
    LV_EVENT_STYLE_CHANGED,       /* 51 */
    LV_EVENT_LAYOUT_CHANGED,      /* 52 */
    LV_EVENT_GET_SELF_SIZE,       /* 53 */

    /* Display events */
    LV_EVENT_INVALIDATE_AREA,      /* 54 */
    LV_EVENT_RESOLUTION_CHANGED,   /* 55 */
    LV_EVENT_COLOR_FORMAT_CHANGED, /* 56 */
    LV_EVENT_REFR_REQUEST,         /* 57 */
    LV_EVENT_REFR_START,           /* 58: before every refresh, before layout and rendering */
    LV_EVENT_REFR_READY,           /* 59 */
    LV_EVENT_RENDER_START,         /* 60 */
    LV_EVENT_RENDER_READY,         /* 61 */
    LV_EVENT_FLUSH_START,          /* 62 */
    LV_EVENT_FLUSH_FINISH,         /* 63 */
    LV_EVENT_FLUSH_WAIT_START,     /* 64 */
    LV_EVENT_FLUSH_WAIT_FINISH,    /* 65 */
    LV_EVENT_VSYNC,                /* 66 */

    LV_EVENT_LAST,
    LV_EVENT_PREPROCESS = 0x8000,
} lv_event_code_t;

typedef void (*lv_event_cb_t)(lv_event_t* e);

/* Callbacks run in registration order. The descriptor stays valid until removed (or the object is
 * deleted). Removing a descriptor is safe during dispatch, the running one included. */
lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter,
                                    void* user_data);
bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc);
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb);
uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data);
uint32_t lv_obj_get_event_count(lv_obj_t* obj);
lv_event_dsc_t* lv_obj_get_event_dsc(lv_obj_t* obj, uint32_t index);
lv_event_cb_t lv_event_dsc_get_cb(lv_event_dsc_t* dsc);
void* lv_event_dsc_get_user_data(lv_event_dsc_t* dsc);
/* Input events, VALUE_CHANGED, INSERT, READY, CANCEL bubble to the parent while the current object
 * has EVENT_BUBBLE; DELETE, SIZE_CHANGED, STYLE_CHANGED, CHILD_*, HIT_TEST, drawing events and the
 * other object events never bubble. */
lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param);

lv_obj_t* lv_event_get_target_obj(lv_event_t* e);
void* lv_event_get_target(lv_event_t* e);
void* lv_event_get_current_target(lv_event_t* e);
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e);
lv_event_code_t lv_event_get_code(lv_event_t* e);
void* lv_event_get_param(lv_event_t* e);
void* lv_event_get_user_data(lv_event_t* e);
/* The input device behind an input event; NULL when none is involved. */
lv_indev_t* lv_event_get_indev(lv_event_t* e);
/* Ends the remaining callbacks of the current object and the bubbling. */
void lv_event_stop_processing(lv_event_t* e);
/* Ends the bubbling only. */
void lv_event_stop_bubbling(lv_event_t* e);
/* Sets or clears the stop mark of lv_event_stop_processing. */
void lv_event_set_stop_processing(lv_event_t* e, bool stop);
bool lv_event_get_stop_processing(lv_event_t* e);
const lv_area_t* lv_event_get_old_size(lv_event_t* e);

/*==================== Layout and scrolling ====================*/

void lv_obj_set_layout(lv_obj_t* obj, uint32_t layout);
/* Also switches the object's layout to flex. */
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow);
void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place);
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow);
/* Brings the layout of obj's screen (or layer) up to date, sending SIZE_CHANGED to every object whose
 * size changed; repeats while handlers change sizes, at most a fixed number of rounds. */
void lv_obj_update_layout(const lv_obj_t* obj);
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj);
bool lv_obj_refresh_self_size(lv_obj_t* obj);

typedef enum {
    LV_SCROLLBAR_MODE_OFF,
    LV_SCROLLBAR_MODE_ON,
    LV_SCROLLBAR_MODE_ACTIVE,
    LV_SCROLLBAR_MODE_AUTO,
} lv_scrollbar_mode_t;

void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode);
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj);
void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir);
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_top(lv_obj_t* obj);
int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj);
int32_t lv_obj_get_scroll_left(lv_obj_t* obj);
int32_t lv_obj_get_scroll_right(lv_obj_t* obj);
/* Scrolling is immediate (the anim argument is ignored) and sends LV_EVENT_SCROLL on every change.
 * scroll_to* clamp to the content; scroll_by moves the content by (dx, dy) unclamped. */
void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en);
bool lv_obj_is_scrolling(const lv_obj_t* obj);

/*==================== Displays and themes ====================*/

typedef enum {
    LV_DISPLAY_ROTATION_0 = 0,
    LV_DISPLAY_ROTATION_90,
    LV_DISPLAY_ROTATION_180,
    LV_DISPLAY_ROTATION_270,
} lv_display_rotation_t;

typedef enum {
    LV_DISPLAY_RENDER_MODE_PARTIAL,
    LV_DISPLAY_RENDER_MODE_DIRECT,
    LV_DISPLAY_RENDER_MODE_FULL,
} lv_display_render_mode_t;

typedef void (*lv_display_flush_cb_t)(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map);

typedef void (*lv_theme_apply_cb_t)(lv_theme_t* th, lv_obj_t* obj);

struct _lv_theme_t {
    lv_theme_apply_cb_t apply_cb;
    lv_theme_t* parent; /* applied before this theme */
    void* user_data;
    lv_display_t* disp;
    lv_color_t color_primary;
    lv_color_t color_secondary;
    const lv_font_t* font_small;
    const lv_font_t* font_normal;
    const lv_font_t* font_large;
    uint32_t flags;
};

/* A display without buffers or flush callback still lays out and refreshes (headless). */
lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res);
void lv_display_delete(lv_display_t* disp);
void lv_display_set_default(lv_display_t* disp);
lv_display_t* lv_display_get_default(void);
lv_display_t* lv_display_get_next(lv_display_t* disp);
void lv_display_set_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res);
void lv_display_set_physical_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res);
void lv_display_set_offset(lv_display_t* disp, int32_t x, int32_t y);
void lv_display_set_rotation(lv_display_t* disp, lv_display_rotation_t rotation);
/* NULL means the default display. Resolutions are swapped for 90 and 270 degrees. */
int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp);
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp);
int32_t lv_display_get_physical_horizontal_resolution(const lv_display_t* disp);
int32_t lv_display_get_physical_vertical_resolution(const lv_display_t* disp);
int32_t lv_display_get_offset_x(const lv_display_t* disp);
int32_t lv_display_get_offset_y(const lv_display_t* disp);
lv_display_rotation_t lv_display_get_rotation(lv_display_t* disp);
int32_t lv_display_get_dpi(const lv_display_t* disp);

void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size,
                            lv_display_render_mode_t render_mode);
void lv_display_set_render_mode(lv_display_t* disp, lv_display_render_mode_t render_mode);
lv_display_render_mode_t lv_display_get_render_mode(lv_display_t* disp);
void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb);
/* Not in LVGL's public API (it keeps the callback private): the current flush callback. */
lv_display_flush_cb_t lv_display_get_flush_cb(lv_display_t* disp);
void lv_display_flush_ready(lv_display_t* disp);
bool lv_display_flush_is_last(lv_display_t* disp);
void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t color_format);
lv_color_format_t lv_display_get_color_format(lv_display_t* disp);
void lv_display_set_driver_data(lv_display_t* disp, void* driver_data);
void* lv_display_get_driver_data(lv_display_t* disp);
void lv_display_set_user_data(lv_display_t* disp, void* user_data);
void* lv_display_get_user_data(lv_display_t* disp);

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_top(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp);
lv_obj_t* lv_screen_active(void);
void lv_screen_load(lv_obj_t* scr);
lv_obj_t* lv_layer_top(void);
lv_obj_t* lv_layer_sys(void);
lv_obj_t* lv_layer_bottom(void);

void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th);
lv_theme_t* lv_display_get_theme(lv_display_t* disp);
lv_theme_t* lv_theme_get_from_obj(lv_obj_t* obj);
void lv_theme_apply(lv_obj_t* obj);

lv_event_dsc_t* lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, lv_event_code_t filter,
                                        void* user_data);
uint32_t lv_display_get_event_count(lv_display_t* disp);
bool lv_display_remove_event(lv_display_t* disp, uint32_t index);
bool lv_display_remove_event_dsc(lv_display_t* disp, lv_event_dsc_t* dsc);
uint32_t lv_display_remove_event_cb_with_user_data(lv_display_t* disp, lv_event_cb_t event_cb,
                                                   void* user_data);
lv_result_t lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param);

/* Refreshes now: REFR_START, layout, rendering of the invalidated areas, REFR_READY.
 * NULL refreshes every display. */
void lv_refr_now(lv_display_t* disp);
void lv_display_refr_timer(lv_timer_t* timer);
void lv_display_enable_invalidation(lv_display_t* disp, bool en);
bool lv_display_is_invalidation_enabled(lv_display_t* disp);

/*==================== Input devices ====================*/

typedef enum {
    LV_INDEV_TYPE_NONE,
    LV_INDEV_TYPE_POINTER,
    LV_INDEV_TYPE_KEYPAD,
    LV_INDEV_TYPE_BUTTON,
    LV_INDEV_TYPE_ENCODER,
} lv_indev_type_t;

typedef enum { LV_INDEV_STATE_RELEASED = 0, LV_INDEV_STATE_PRESSED } lv_indev_state_t;

typedef struct {
    lv_point_t point;
    uint32_t key;
    uint32_t btn_id;
    int16_t enc_diff;
    lv_indev_state_t state;
    bool continue_reading;
} lv_indev_data_t;

typedef void (*lv_indev_read_cb_t)(lv_indev_t* indev, lv_indev_data_t* data);

/* Pointer behaviour (every pointer indev has its own press state, any number may press at once):
 * - The press goes to the top-most CLICKABLE object under the point: the system and top layers are
 *   searched first, then the active screen, then the bottom layer; each tree depth first from its
 *   top-most child. A subtree with nothing clickable under the point yields nothing and the search
 *   goes on with the next sibling below (a non-clickable overlay lets presses through); a
 *   non-clickable child passes the press to its clickable ancestor. Hidden subtrees are skipped;
 *   children are searched only where the point lies on their parent (unless it lets them overflow);
 *   the extended click area counts for its object alone.
 * - PRESSED (and the PRESSED state) on the read that starts the press, PRESSING on every later read
 *   while held (also without movement), before that read's scroll detection. Input events carry the
 *   indev as param and as lv_event_get_indev.
 * - Press lock (LV_OBJ_FLAG_PRESS_LOCK, on by default): the pressed object keeps the press when the
 *   pointer slides off it, goes on getting PRESSING and finally RELEASED; CLICKED only when the
 *   release is on the object. Without press lock, sliding off sends PRESS_LOST once and the press
 *   ends there (no RELEASED, no CLICKED).
 * - Scrolling: when the pointer has moved more than LV_INDEV_DEF_SCROLL_LIMIT px from the press point,
 *   the nearest SCROLLABLE object on the path that can scroll along the dominant axis takes the press:
 *   the pressed object gets PRESS_LOST once, the scrolled object SCROLL_BEGIN, SCROLL and, on release,
 *   SCROLL_END. A scroll suppresses CLICKED.
 * - On release: RELEASED, then (not lost, not scrolled, on the object) CHECKABLE toggles CHECKED with
 *   VALUE_CHANGED, CLICK_FOCUSABLE gives FOCUSED, then SHORT_CLICKED (if not long pressed),
 *   SINGLE_CLICKED and CLICKED.
 * - LONG_PRESSED after LV_INDEV_DEF_LONG_PRESS_TIME ms, LONG_PRESSED_REPEAT every
 *   LV_INDEV_DEF_LONG_PRESS_REP_TIME ms after it.
 * - A deleted pressed object ends its press silently; a finger still down presses what is under it
 *   at the next read (PRESSED anew), unless the press had become a scroll, which goes on. */
#define LV_INDEV_DEF_SCROLL_LIMIT 10
#define LV_INDEV_DEF_LONG_PRESS_TIME 400
#define LV_INDEV_DEF_LONG_PRESS_REP_TIME 100

lv_indev_t* lv_indev_create(void);
void lv_indev_delete(lv_indev_t* indev);
lv_indev_t* lv_indev_get_next(lv_indev_t* indev);
void lv_indev_set_type(lv_indev_t* indev, lv_indev_type_t indev_type);
lv_indev_type_t lv_indev_get_type(const lv_indev_t* indev);
void lv_indev_set_read_cb(lv_indev_t* indev, lv_indev_read_cb_t read_cb);
lv_indev_read_cb_t lv_indev_get_read_cb(lv_indev_t* indev);
void lv_indev_set_driver_data(lv_indev_t* indev, void* driver_data);
void* lv_indev_get_driver_data(const lv_indev_t* indev);
void lv_indev_set_user_data(lv_indev_t* indev, void* user_data);
void* lv_indev_get_user_data(const lv_indev_t* indev);
void lv_indev_set_display(lv_indev_t* indev, lv_display_t* disp);
lv_display_t* lv_indev_get_display(const lv_indev_t* indev);
void lv_indev_enable(lv_indev_t* indev, bool enable);
/* Reads the indev once and processes the data; lv_timer_handler does it for every enabled indev. */
void lv_indev_read(lv_indev_t* indev);
/* Sends LV_EVENT_INDEV_RESET (param: the indev) to the pressed object and ends the press; the indev
 * then waits for a release. indev NULL resets every indev; obj non-NULL resets only the indevs
 * pressing that object. */
void lv_indev_reset(lv_indev_t* indev, lv_obj_t* obj);
void lv_indev_wait_release(lv_indev_t* indev);
void lv_indev_get_point(const lv_indev_t* indev, lv_point_t* point);
void lv_indev_get_vect(const lv_indev_t* indev, lv_point_t* point);
lv_indev_state_t lv_indev_get_state(const lv_indev_t* indev);
lv_obj_t* lv_indev_get_active_obj(void);
lv_indev_t* lv_indev_active(void);
lv_obj_t* lv_indev_get_scroll_obj(const lv_indev_t* indev);
lv_obj_t* lv_indev_get_pressed_obj(const lv_indev_t* indev);
lv_dir_t lv_indev_get_scroll_dir(const lv_indev_t* indev);
/* The object an indev press at point would go to (NULL: none). */
lv_obj_t* lv_indev_search_obj(lv_obj_t* obj, lv_point_t* point);

lv_event_dsc_t* lv_indev_add_event_cb(lv_indev_t* indev, lv_event_cb_t event_cb, lv_event_code_t filter,
                                      void* user_data);
bool lv_indev_remove_event_dsc(lv_indev_t* indev, lv_event_dsc_t* dsc);
uint32_t lv_indev_remove_event_cb_with_user_data(lv_indev_t* indev, lv_event_cb_t event_cb, void* user_data);
lv_result_t lv_indev_send_event(lv_indev_t* indev, lv_event_code_t code, void* param);

/*==================== Core widgets ====================*/

extern const lv_obj_class_t lv_button_class;
/* Content-sized, clickable, not scrollable. */
lv_obj_t* lv_button_create(lv_obj_t* parent);

#ifdef __cplusplus
}

/* C++ keeps the enumeration type when bit sets are combined: lv_obj_add_flag(o, A | B). */
inline constexpr lv_obj_flag_t operator|(lv_obj_flag_t a, lv_obj_flag_t b) {
    return lv_obj_flag_t(uint32_t(a) | uint32_t(b));
}
inline constexpr lv_border_side_t operator|(lv_border_side_t a, lv_border_side_t b) {
    return lv_border_side_t(uint32_t(a) | uint32_t(b));
}
inline constexpr lv_dir_t operator|(lv_dir_t a, lv_dir_t b) {
    return lv_dir_t(uint32_t(a) | uint32_t(b));
}
#endif

#include "lv_render.h"

#endif
