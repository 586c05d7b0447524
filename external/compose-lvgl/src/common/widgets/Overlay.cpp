/*
 * Puts content above the whole screen while tying its lifetime to an ordinary parent. makeContent
 * leaves a hidden placeholder in the parent and builds a backdrop with the content on LVGL's top
 * layer; when the placeholder is deleted, its event deletes the backdrop too. Clicks on the
 * backdrop go to the handler stored in its data map. The other methods reach the backdrop as the
 * content's parent, so the content must not be moved elsewhere.
 */
#include "compose/widgets/Overlay.h"

namespace Compose {

namespace {

constexpr const char* kDismissedKey = "OverlayDismissed";
using DismissHandler = std::function<bool(Position)>;

// The backdrop may already be gone when the placeholder is deleted, so its pointer is checked
// before use.
void deleteBackdrop(lv_event_t* event) {
    auto* backdrop = static_cast<lv_obj_t*>(lv_event_get_user_data(event));
    if (lv_obj_is_valid(backdrop)) {
        lv_obj_delete(backdrop);
    }
}

}  // namespace

// Stored on the backdrop, where the click callback looks for it. A later assignment replaces the
// earlier handler.
void Overlay::Dismissed::operator<<(std::function<bool(Position)> handler) const {
    BaseWidget backdrop(lv_obj_get_parent(m_overlay.get()));
    backdrop.ensureDataForKeyExistsOwning<DismissHandler>(kDismissedKey) = std::move(handler);
}

lv_obj_t* Overlay::makeContent(const BaseWidget& parent) {
    lv_obj_t* placeholder = lv_obj_create(parent.get());
    // Hidden and left out of layout, so the placeholder takes no space among the parent's children
    // and serves only for its delete event.
    lv_obj_add_flag(placeholder, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_set_size(placeholder, 0, 0);

    lv_obj_t* backdrop = lv_obj_create(lv_layer_top());
    lv_obj_add_flag(backdrop, LV_OBJ_FLAG_FLOATING | LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_set_size(backdrop, lv_display_get_horizontal_resolution(nullptr),
                    lv_display_get_vertical_resolution(nullptr));
    lv_obj_set_pos(backdrop, 0, 0);
    lv_obj_set_style_border_width(backdrop, 0, 0);
    lv_obj_set_style_radius(backdrop, 0, 0);
    lv_obj_set_style_pad_left(backdrop, 0, 0);
    lv_obj_set_style_pad_right(backdrop, 0, 0);
    lv_obj_set_style_pad_top(backdrop, 0, 0);
    lv_obj_set_style_pad_bottom(backdrop, 0, 0);
    lv_obj_set_style_bg_color(backdrop, lv_color_black(), 0);
    // 178 of 255 is about 70 percent opacity, so the screen beneath stays dimly visible.
    lv_obj_set_style_bg_opa(backdrop, 178, 0);
    // With no layout the content can be placed freely, which placeAbove needs and Widget's
    // Position modifier checks for.
    lv_obj_set_layout(backdrop, LV_LAYOUT_NONE);
    lv_obj_add_flag(backdrop, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_remove_flag(backdrop, LV_OBJ_FLAG_SCROLLABLE);

    lv_obj_add_event_cb(placeholder, deleteBackdrop, LV_EVENT_DELETE, backdrop);

    // The handler is looked up at click time because it is set after this method returns; until
    // then a click yields false.
    Widget(backdrop).click << [backdrop](Position position) {
        auto* handler = BaseWidget(backdrop).getData<DismissHandler>(kDismissedKey);
        if (!handler) {
            return false;
        }
        return (*handler)(position);
    };

    Widget content(lv_obj_create(backdrop));
    content.applyDefaultStyle(content.get());
    content.fillParentCrossAxis();
    lv_obj_set_style_bg_color(content.get(), lv_color_black(), 0);
    lv_obj_set_style_bg_opa(content.get(), LV_OPA_TRANSP, 0);
    lv_obj_remove_flag(content.get(), LV_OBJ_FLAG_CLICKABLE);
    content.applyModifiers(Widget(backdrop));
    // Touches inside the overlay never reach the backdrop, so they never count as outside.
    lv_obj_remove_flag(content.get(), LV_OBJ_FLAG_EVENT_BUBBLE);
    return content.get();
}

// Growth is switched off too, since a grow factor would take precedence over the content size.
void Overlay::sizeToContent() const {
    lv_obj_set_style_flex_grow(get(), 0, 0);
    lv_obj_set_width(get(), LV_SIZE_CONTENT);
    lv_obj_set_height(get(), LV_SIZE_CONTENT);
}

// The anchor's layout is brought up to date first, since the alignment uses its current
// coordinates. It is worked out once, so a later move of the anchor needs another call. A gap of 8
// becomes an offset of -8, which is upwards.
void Overlay::placeAbove(const Widget& anchor, int gap) const {
    lv_obj_update_layout(lv_obj_get_screen(anchor.get()));
    lv_obj_align_to(get(), anchor.get(), LV_ALIGN_OUT_TOP_MID, 0, -gap);
}

// Only the dimming goes; the backdrop still covers the screen and receives the clicks outside the
// content.
void Overlay::transparentBackdrop() const {
    lv_obj_set_style_bg_opa(lv_obj_get_parent(get()), LV_OPA_TRANSP, 0);
}

}  // namespace Compose
