/*
 * Style properties: one line per property.
 *   LV_STYLE_PROP_DEF(ID, name, C type, value field, default, flags)
 * The value field says which member of lv_style_value_t holds it (num, color, ptr).
 * Defaults of num props are plain numbers, of colour props 0xRRGGBB, of pointer props 0.
 * Flags: LV_STYLE_PROP_FLAG_LAYOUT (changing it needs a new layout),
 *        LV_STYLE_PROP_FLAG_INHERIT (an unset value is taken from the parent).
 * WIDTH and HEIGHT default to the object class's size; the table value is never used for them.
 * Rendering-only properties may be appended at the end of the list.
 */
#define LV_STYLE_PROP_LIST(LV_PROP_)                                                                 \
    LV_PROP_(WIDTH, width, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                               \
    LV_PROP_(MIN_WIDTH, min_width, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                       \
    LV_PROP_(MAX_WIDTH, max_width, int32_t, num, LV_COORD_MAX, LV_STYLE_PROP_FLAG_LAYOUT)            \
    LV_PROP_(HEIGHT, height, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                             \
    LV_PROP_(MIN_HEIGHT, min_height, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                     \
    LV_PROP_(MAX_HEIGHT, max_height, int32_t, num, LV_COORD_MAX, LV_STYLE_PROP_FLAG_LAYOUT)          \
    LV_PROP_(X, x, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                                       \
    LV_PROP_(Y, y, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                                       \
    LV_PROP_(ALIGN, align, lv_align_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                            \
    LV_PROP_(PAD_TOP, pad_top, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                           \
    LV_PROP_(PAD_BOTTOM, pad_bottom, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                     \
    LV_PROP_(PAD_LEFT, pad_left, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                         \
    LV_PROP_(PAD_RIGHT, pad_right, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                       \
    LV_PROP_(PAD_ROW, pad_row, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                           \
    LV_PROP_(PAD_COLUMN, pad_column, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                     \
    LV_PROP_(MARGIN_TOP, margin_top, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                     \
    LV_PROP_(MARGIN_BOTTOM, margin_bottom, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)               \
    LV_PROP_(MARGIN_LEFT, margin_left, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                   \
    LV_PROP_(MARGIN_RIGHT, margin_right, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                 \
    LV_PROP_(BG_COLOR, bg_color, lv_color_t, color, 0xFFFFFF, 0)                                     \
    LV_PROP_(BG_OPA, bg_opa, lv_opa_t, num, 0, 0)                                                    \
    LV_PROP_(BG_GRAD_COLOR, bg_grad_color, lv_color_t, color, 0x000000, 0)                           \
    LV_PROP_(BG_GRAD_DIR, bg_grad_dir, lv_grad_dir_t, num, 0, 0)                                     \
    LV_PROP_(BG_MAIN_STOP, bg_main_stop, int32_t, num, 0, 0)                                         \
    LV_PROP_(BG_GRAD_STOP, bg_grad_stop, int32_t, num, 255, 0)                                       \
    LV_PROP_(BORDER_COLOR, border_color, lv_color_t, color, 0x000000, 0)                             \
    LV_PROP_(BORDER_OPA, border_opa, lv_opa_t, num, 255, 0)                                          \
    LV_PROP_(BORDER_WIDTH, border_width, int32_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                 \
    LV_PROP_(BORDER_SIDE, border_side, lv_border_side_t, num, 15, LV_STYLE_PROP_FLAG_LAYOUT)         \
    LV_PROP_(BORDER_POST, border_post, bool, num, 0, 0)                                              \
    LV_PROP_(OUTLINE_WIDTH, outline_width, int32_t, num, 0, 0)                                       \
    LV_PROP_(OUTLINE_COLOR, outline_color, lv_color_t, color, 0x000000, 0)                           \
    LV_PROP_(OUTLINE_OPA, outline_opa, lv_opa_t, num, 255, 0)                                        \
    LV_PROP_(OUTLINE_PAD, outline_pad, int32_t, num, 0, 0)                                           \
    LV_PROP_(SHADOW_WIDTH, shadow_width, int32_t, num, 0, 0)                                         \
    LV_PROP_(SHADOW_OFFSET_X, shadow_offset_x, int32_t, num, 0, 0)                                   \
    LV_PROP_(SHADOW_OFFSET_Y, shadow_offset_y, int32_t, num, 0, 0)                                   \
    LV_PROP_(SHADOW_SPREAD, shadow_spread, int32_t, num, 0, 0)                                       \
    LV_PROP_(SHADOW_COLOR, shadow_color, lv_color_t, color, 0x000000, 0)                             \
    LV_PROP_(SHADOW_OPA, shadow_opa, lv_opa_t, num, 255, 0)                                          \
    LV_PROP_(IMAGE_OPA, image_opa, lv_opa_t, num, 255, 0)                                            \
    LV_PROP_(IMAGE_RECOLOR, image_recolor, lv_color_t, color, 0x000000, 0)                           \
    LV_PROP_(IMAGE_RECOLOR_OPA, image_recolor_opa, lv_opa_t, num, 0, 0)                              \
    LV_PROP_(LINE_WIDTH, line_width, int32_t, num, 0, 0)                                             \
    LV_PROP_(LINE_DASH_WIDTH, line_dash_width, int32_t, num, 0, 0)                                   \
    LV_PROP_(LINE_DASH_GAP, line_dash_gap, int32_t, num, 0, 0)                                       \
    LV_PROP_(LINE_ROUNDED, line_rounded, bool, num, 0, 0)                                            \
    LV_PROP_(LINE_COLOR, line_color, lv_color_t, color, 0x000000, 0)                                 \
    LV_PROP_(LINE_OPA, line_opa, lv_opa_t, num, 255, 0)                                              \
    LV_PROP_(ARC_WIDTH, arc_width, int32_t, num, 0, 0)                                               \
    LV_PROP_(ARC_ROUNDED, arc_rounded, bool, num, 0, 0)                                              \
    LV_PROP_(ARC_COLOR, arc_color, lv_color_t, color, 0x000000, 0)                                   \
    LV_PROP_(ARC_OPA, arc_opa, lv_opa_t, num, 255, 0)                                                \
    LV_PROP_(TEXT_COLOR, text_color, lv_color_t, color, 0x000000, LV_STYLE_PROP_FLAG_INHERIT)        \
    LV_PROP_(TEXT_OPA, text_opa, lv_opa_t, num, 255, LV_STYLE_PROP_FLAG_INHERIT)                     \
    LV_PROP_(TEXT_FONT, text_font, const lv_font_t*, ptr, 0,                                         \
             LV_STYLE_PROP_FLAG_INHERIT | LV_STYLE_PROP_FLAG_LAYOUT)                                 \
    LV_PROP_(TEXT_LETTER_SPACE, text_letter_space, int32_t, num, 0,                                  \
             LV_STYLE_PROP_FLAG_INHERIT | LV_STYLE_PROP_FLAG_LAYOUT)                                 \
    LV_PROP_(TEXT_LINE_SPACE, text_line_space, int32_t, num, 0,                                      \
             LV_STYLE_PROP_FLAG_INHERIT | LV_STYLE_PROP_FLAG_LAYOUT)                                 \
    LV_PROP_(TEXT_DECOR, text_decor, int32_t, num, 0, LV_STYLE_PROP_FLAG_INHERIT)                    \
    LV_PROP_(TEXT_ALIGN, text_align, lv_text_align_t, num, 0, LV_STYLE_PROP_FLAG_INHERIT)            \
    LV_PROP_(RADIUS, radius, int32_t, num, 0, 0)                                                     \
    LV_PROP_(CLIP_CORNER, clip_corner, bool, num, 0, 0)                                              \
    LV_PROP_(OPA, opa, lv_opa_t, num, 255, 0)                                                        \
    LV_PROP_(OPA_LAYERED, opa_layered, lv_opa_t, num, 255, 0)                                        \
    LV_PROP_(LAYOUT, layout, uint16_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                            \
    LV_PROP_(FLEX_FLOW, flex_flow, lv_flex_flow_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)                \
    LV_PROP_(FLEX_MAIN_PLACE, flex_main_place, lv_flex_align_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)   \
    LV_PROP_(FLEX_CROSS_PLACE, flex_cross_place, lv_flex_align_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT) \
    LV_PROP_(FLEX_TRACK_PLACE, flex_track_place, lv_flex_align_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT) \
    LV_PROP_(FLEX_GROW, flex_grow, uint8_t, num, 0, LV_STYLE_PROP_FLAG_LAYOUT)
