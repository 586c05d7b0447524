/*
 * Puts a modal yes/no message box over the screen and runs an action if the user agrees. A
 * heap-allocated Dialog carries the box and the action to the click handlers, and the box's delete
 * event frees it however the box is closed. The rest replaces LVGL's look with fixed dark colours,
 * the screen's font and larger touch targets. Styles are stripped before sizes and fonts are set,
 * because LVGL keeps those as styles too.
 */
#include "compose/widgets/Confirm.h"

#include "compose/style/FontStorage.h"

#include <lv_draw.h>
#include <lvgl.h>
#include <reactive/Reactive.h>
#include <tools/Log.h>

#include <map>
#include <memory>
#include <utility>

namespace Compose {

namespace {

// What one dialog holds: its own action, freed with the message box.
struct Dialog {
    // Not owned: LVGL deletes the box, and the box's delete event then frees this struct.
    lv_obj_t* box = nullptr;
    std::function<void()> action;
};

// The one place that frees a Dialog. Closing the box reaches it at once, so a handler must not
// touch its Dialog after closeBox().
void deleteDialog(lv_event_t* event) {
    delete static_cast<Dialog*>(lv_event_get_user_data(event));
}

// A null or already deleted box is ignored, which lets yesClicked() call this after an action that
// removed the box itself.
void closeBox(lv_obj_t* box) {
    if (box && lv_obj_is_valid(box)) {
        lv_msgbox_close(box);
    }
}

// Runs the action while the box is still open, then closes it. An exception from the action is
// logged and does not keep the box open.
void yesClicked(lv_event_t* event) {
    try {
        Reactive::Deferrer scope;
        auto* dialog = static_cast<Dialog*>(lv_event_get_user_data(event));
        // Copied to a local, because the action may delete the box and the Dialog with it.
        lv_obj_t* box = dialog->box;
        // Taken out first: the action runs at most once, even when it opens another dialog.
        std::function<void()> action = std::move(dialog->action);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly; a
        // second click then finds no action to run.
        dialog->action = nullptr;
        try {
            if (action) {
                action();
            }
        } catch (const std::exception& e) {
            Tools::Log::error("Confirmed action failed:", e.what());
        } catch (...) {
            Tools::Log::error("Confirmed action failed.");
        }
        closeBox(box);  // the dialog may be gone already if the action cleared the top layer
    } catch (...) {
        Tools::Log::error("Confirm dialog failed.");
    }
}

// Closes without running the action, which is destroyed together with the Dialog.
void noClicked(lv_event_t* event) {
    try {
        Reactive::Deferrer scope;
        closeBox(static_cast<Dialog*>(lv_event_get_user_data(event))->box);
    } catch (...) {
        Tools::Log::error("Confirm dialog failed.");
    }
}

// Must run before the caller sets size or font, since removing all styles drops those as well. The
// pressed colour also serves the focused state, so a button that keeps the focus after a touch
// stays in that colour.
void styleFooterButton(lv_obj_t* button, uint32_t normal, uint32_t pressed) {
    lv_obj_remove_style_all(button);
    lv_obj_set_style_bg_color(button, lv_color_hex(normal), 0);
    lv_obj_set_style_bg_grad_color(button, lv_color_hex(normal), 0);
    lv_obj_set_style_bg_grad_dir(button, LV_GRAD_DIR_NONE, 0);
    lv_obj_set_style_bg_opa(button, LV_OPA_COVER, 0);
    lv_obj_set_style_border_width(button, 0, 0);
    lv_obj_set_style_outline_width(button, 0, 0);
    lv_obj_set_style_shadow_width(button, 0, 0);
    lv_obj_set_style_radius(button, 3, 0);
    lv_obj_set_style_text_color(button, lv_color_hex(0xFFFFFF), 0);
    lv_obj_set_style_pad_left(button, 16, 0);
    lv_obj_set_style_pad_right(button, 16, 0);
    lv_obj_set_style_pad_top(button, 6, 0);
    lv_obj_set_style_pad_bottom(button, 6, 0);
    for (lv_style_selector_t state :
         {lv_style_selector_t(LV_STATE_PRESSED), lv_style_selector_t(LV_STATE_FOCUSED)}) {
        lv_obj_set_style_bg_color(button, lv_color_hex(pressed), state);
        lv_obj_set_style_bg_grad_color(button, lv_color_hex(pressed), state);
        lv_obj_set_style_text_color(button, lv_color_hex(0xFFFFFF), state);
        lv_obj_set_style_border_width(button, 0, state);
        lv_obj_set_style_outline_width(button, 0, state);
        lv_obj_set_style_shadow_width(button, 0, state);
    }
    // Plain LVGL objects scroll by default; without this a drag on the button could move its
    // caption.
    lv_obj_remove_flag(button, LV_OBJ_FLAG_SCROLLABLE);
}

// A plain object serves as the button. Its label takes no clicks by default, so they land on the
// button, and it inherits text colour and font from there.
lv_obj_t* footerButton(lv_obj_t* footer, const char* text) {
    lv_obj_t* button = lv_obj_create(footer);
    lv_obj_t* label = lv_label_create(button);
    lv_label_set_text(label, text);
    lv_obj_center(label);
    return button;
}

// The screen's own typeface at this size and weight, as an LVGL font, so the dialog reads like the
// rest of the screen; null without the screen's font storage, and the dialog keeps LVGL's font.
const lv_font_t* screenFont(int32_t size, FontWeight weight) {
    const FreeTypeFont* face = loadedFont(Font{.size = size, .weight = weight});
    if (!face) {
        return nullptr;
    }
    using Owned = std::unique_ptr<lv_font_t, void (*)(lv_font_t*)>;
    // Fonts stay cached because styles store only the pointer. The key is file path and size, so
    // two weights that resolve to the same file share one font.
    static std::map<std::pair<std::string, int32_t>, Owned> s_fonts;
    const auto key = std::make_pair(face->getFontPath(), size);
    auto it = s_fonts.find(key);
    if (it == s_fonts.end()) {
        // The style is normal because the weight was already settled by the choice of font file. A
        // failed creation is cached as null and is not tried again.
        lv_font_t* font = lv_freetype_font_create(key.first.c_str(), LV_FREETYPE_FONT_RENDER_MODE_BITMAP,
                                                  uint32_t(size), LV_FREETYPE_FONT_STYLE_NORMAL);
        it = s_fonts.emplace(key, Owned(font, lv_freetype_font_delete)).first;
    }
    return it->second.get();
}

// A null object or an unavailable font changes nothing, so callers need not check the optional
// parts of the box.
void setFont(lv_obj_t* object, int32_t size, FontWeight weight) {
    if (const lv_font_t* font = object ? screenFont(size, weight) : nullptr) {
        lv_obj_set_style_text_font(object, font, 0);
    }
}

// Fingers need 40 pixels: the footer buttons are that big, the close button's 20 pixels are
// widened by its extended click area.
constexpr int32_t kButtonWidth = 120;
// Exceeds the 40 pixel minimum by 8.
constexpr int32_t kButtonHeight = 48;
// Added on every side: 10 + 20 + 10 gives the close button 40 pixels in each direction.
constexpr int32_t kCloseTouchMargin = 10;

// The opacity is set along with the colour, as a background colour alone does not show on a
// transparent object.
void styleSection(lv_obj_t* section, uint32_t background) {
    lv_obj_set_style_bg_color(section, lv_color_hex(background), 0);
    lv_obj_set_style_bg_opa(section, LV_OPA_COVER, 0);
}

}  // namespace

// Returns at once; the answer arrives later through the click handlers. If the box cannot be
// created, the action is dropped without running. An empty action is allowed, and Yes then just
// closes the box.
void confirm(const std::string& title, const std::string& text, std::function<void()> action) {
    // With a null parent LVGL creates a full-screen backdrop on the top layer and puts the box
    // inside it, which blocks touches to the screen below.
    lv_obj_t* box = lv_msgbox_create(nullptr);
    if (!box) {
        return;
    }
    auto* dialog = new Dialog{box, std::move(action)};
    // Registered right after the allocation, so from here on the Dialog is freed with the box.
    lv_obj_add_event_cb(box, deleteDialog, LV_EVENT_DELETE, dialog);

    lv_obj_t* titleLabel = lv_msgbox_add_title(box, title.c_str());
    lv_obj_t* textLabel = lv_msgbox_add_text(box, text.c_str());
    lv_obj_t* closeButton = lv_msgbox_add_close_button(box);

    // LVGL creates the footer along with its first button. This one exists only to bring the
    // footer into being and is removed again below.
    lv_msgbox_add_footer_button(box, nullptr);
    lv_obj_t* footer = lv_msgbox_get_footer(box);
    lv_obj_clean(footer);
    lv_obj_t* yes = footerButton(footer, "Yes");
    lv_obj_t* no = footerButton(footer, "No");
    lv_obj_add_event_cb(yes, yesClicked, LV_EVENT_CLICKED, dialog);
    lv_obj_add_event_cb(no, noClicked, LV_EVENT_CLICKED, dialog);

    // The backdrop LVGL made for the null parent, dimmed to 178 of 255, about 70 percent black.
    lv_obj_t* backdrop = lv_obj_get_parent(box);
    lv_obj_set_style_bg_color(backdrop, lv_color_hex(0x000000), 0);
    lv_obj_set_style_bg_opa(backdrop, 178, 0);
    lv_obj_set_style_border_width(backdrop, 0, 0);

    styleSection(box, 0x171717);
    lv_obj_set_style_border_width(box, 1, 0);
    lv_obj_set_style_border_color(box, lv_color_hex(0x3A3A3A), 0);
    lv_obj_set_style_radius(box, 4, 0);
    lv_obj_set_style_shadow_width(box, 0, 0);
    lv_obj_set_style_outline_width(box, 0, 0);
    lv_obj_set_style_pad_all(box, 0, 0);

    if (lv_obj_t* header = lv_msgbox_get_header(box)) {
        styleSection(header, 0x1F1F1F);
        lv_obj_set_style_border_side(header, LV_BORDER_SIDE_BOTTOM, 0);
        lv_obj_set_style_border_color(header, lv_color_hex(0x3A3A3A), 0);
        lv_obj_set_style_border_width(header, 1, 0);
        lv_obj_set_style_pad_left(header, 12, 0);
        lv_obj_set_style_pad_right(header, 6, 0);
        lv_obj_set_style_pad_top(header, 6, 0);
        lv_obj_set_style_pad_bottom(header, 6, 0);
    }
    if (titleLabel) {
        lv_obj_set_style_text_color(titleLabel, lv_color_hex(0xFFFFFF), 0);
    }
    if (closeButton) {
        // Also drops any size held as a style, so the 20 by 20 size is set after it.
        lv_obj_remove_style_all(closeButton);
        lv_obj_set_style_bg_opa(closeButton, LV_OPA_TRANSP, 0);
        lv_obj_set_style_bg_grad_dir(closeButton, LV_GRAD_DIR_NONE, 0);
        lv_obj_set_style_border_width(closeButton, 0, 0);
        lv_obj_set_style_outline_width(closeButton, 0, 0);
        lv_obj_set_style_shadow_width(closeButton, 0, 0);
        lv_obj_set_style_pad_all(closeButton, 0, 0);
        lv_obj_set_style_radius(closeButton, 2, 0);
        lv_obj_set_style_text_color(closeButton, lv_color_hex(0xB9B9B9), 0);
        for (lv_style_selector_t state :
             {lv_style_selector_t(LV_STATE_PRESSED), lv_style_selector_t(LV_STATE_FOCUSED)}) {
            lv_obj_set_style_bg_color(closeButton, lv_color_hex(0x2B2B2B), state);
            lv_obj_set_style_text_color(closeButton, lv_color_hex(0xFFFFFF), state);
        }
        lv_obj_set_size(closeButton, 20, 20);
        lv_obj_remove_flag(closeButton, LV_OBJ_FLAG_SCROLLABLE);
    }
    if (lv_obj_t* content = lv_msgbox_get_content(box)) {
        styleSection(content, 0x171717);
        lv_obj_set_style_pad_left(content, 12, 0);
        lv_obj_set_style_pad_right(content, 12, 0);
        lv_obj_set_style_pad_top(content, 10, 0);
        lv_obj_set_style_pad_bottom(content, 10, 0);
    }
    if (textLabel) {
        lv_obj_set_style_text_color(textLabel, lv_color_hex(0xD5D5D5), 0);
    }
    styleSection(footer, 0x1F1F1F);
    lv_obj_set_style_border_side(footer, LV_BORDER_SIDE_TOP, 0);
    lv_obj_set_style_border_color(footer, lv_color_hex(0x3A3A3A), 0);
    lv_obj_set_style_border_width(footer, 1, 0);
    const lv_style_selector_t items = LV_PART_ITEMS | LV_STATE_ANY;
    lv_obj_set_style_bg_opa(footer, LV_OPA_TRANSP, items);
    lv_obj_set_style_border_width(footer, 0, items);
    lv_obj_set_style_outline_width(footer, 0, items);
    lv_obj_set_style_shadow_width(footer, 0, items);
    lv_obj_set_style_bg_grad_dir(footer, LV_GRAD_DIR_NONE, items);
    // With the gap set next, the button row needs 8 + 120 + 8 + 120 + 8 = 264 pixels of width.
    lv_obj_set_style_pad_all(footer, 8, 0);
    lv_obj_set_style_pad_column(footer, 8, 0);

    // Yes rests on a lighter grey than No, which makes it stand out.
    styleFooterButton(yes, 0x3A3A3A, 0x4A4A4A);
    styleFooterButton(no, 0x262626, 0x333333);

    // The screen's font and finger-size targets.
    setFont(box, 18, FontWeight::Regular);
    // Overrides the 18 pixel font that the title would otherwise inherit from the box; the message
    // text keeps the inherited one.
    setFont(titleLabel, 20, FontWeight::SemiBold);
    for (lv_obj_t* button : {yes, no}) {
        lv_obj_set_size(button, kButtonWidth, kButtonHeight);
        setFont(button, 18, FontWeight::SemiBold);
    }
    if (closeButton) {
        setFont(closeButton, 16, FontWeight::Regular);  // one line of it fits the 20 pixels
        lv_obj_set_ext_click_area(closeButton, kCloseTouchMargin);
        // The widened area reaches past the header and the box: touches there must find it.
        lv_obj_add_flag(box, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
        if (lv_obj_t* header = lv_msgbox_get_header(box)) {
            lv_obj_add_flag(header, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
        }
    }
}

}  // namespace Compose
