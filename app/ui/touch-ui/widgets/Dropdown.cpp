/*
 * Builds the field and, while the open flag is set, the list of choices in an overlay. The flag is
 * owned by the parent widget; taps only write it, and the root's content reads it to decide
 * whether the list exists. Callbacks carry the parent's object and the flag's address, and compare
 * that address with the parent's current entry before touching the flag.
 */
#include "ui/touch-ui/widgets/Dropdown.h"

#include "ui/touch-ui/widgets/PressFeedback.h"

#include <compose/widgets/Label.h>
#include <compose/widgets/Overlay.h>
#include <reactive/Reactive.h>

namespace Ui {

namespace {

constexpr const char* kOpenKey = "WITH_STATE_open_bool";
// U+F0D7, the icon font's downward caret.
constexpr const char* kCaret = "\xEF\x83\x97";

// The flag as the parent holds it now: a clear takes it out before destroying it, so a callback
// that outlives it finds nothing instead of a destroyed flag.
void writeOpen(lv_obj_t* parent, Reactive::Var<bool>* flag, bool open) {
    // Only the address is compared, so a flag that is already gone is never dereferenced. If a
    // rebuilt parent holds a new flag under the same key, a late callback leaves that one alone.
    if (BaseWidget(parent).getData<Reactive::Var<bool>>(kOpenKey) == flag) {
        flag->set(open);
    }
}

void DropdownList(Compose::Widget& root, std::vector<DropdownItem> items, const std::string& value,
                  lv_obj_t* owner, Reactive::Var<bool>* flag) {
    Compose::Overlay overlay(Compose::Overlay::makeContent(root));
    // No growth and content size make the overlay only as large as its entries, so that it can be
    // centred.
    lv_obj_set_style_flex_grow(overlay.get(), 0, 0);
    lv_obj_set_size(overlay.get(), LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    overlay.setStyle(root.ensureDataForKeyExistsOwning<Compose::Style>("Style").inherit("dropdown-overlay"));
    lv_obj_center(overlay.get());
    lv_obj_remove_flag(overlay.get(), LV_OBJ_FLAG_CLICKABLE);
    overlay << [items = std::move(items), value, owner, flag](Compose::Overlay& content) {
        // Taps on the list's own background and between the entries reach the backdrop too.
        content.onDismissed << [owner, flag](Compose::Position) {
            writeOpen(owner, flag, false);
            return true;
        };
        Compose::Column column(content, "items");
        column << [items, value, owner, flag](Compose::Column& self) {
            for (const DropdownItem& item : items) {
                // The entry the field shows is marked: the dropdown knows its choice only by text.
                Compose::Label label = item.text == value
                                           ? Compose::Label(self, "item", "current", Compose::Text{item.text})
                                           : Compose::Label(self, "item", Compose::Text{item.text});
                label << [action = item.action, owner, flag](Compose::Label& entry) {
                    PressFeedback(entry);
                    entry.click << [action, owner, flag](Compose::Position) {
                        // The action runs before the close and may rebuild the parent; writeOpen
                        // then finds a different flag or none and does nothing.
                        action();
                        writeOpen(owner, flag, false);
                        return true;
                    };
                    // LVGL labels are not clickable by default, so without this flag the entry
                    // would get no click.
                    lv_obj_add_flag(entry.get(), LV_OBJ_FLAG_CLICKABLE);
                };
            }
        };
    };
}

}  // namespace

void Dropdown(Compose::Widget& parent, Compose::Style style, const std::string& value,
              std::vector<DropdownItem> items) {
    // The flag starts closed when first created; a later call that finds it under the key reuses
    // it, with its current state.
    auto* flag = &parent.ensureDataForKeyExistsOwning<Reactive::Var<bool>>(
        kOpenKey, [] { return new Reactive::Var<bool>(false); });
    // The callbacks run after this function has returned, so they keep the LVGL object rather than
    // the reference to `parent`.
    lv_obj_t* owner = parent.get();
    Compose::Column root(parent);
    root.setStyle(style);
    root << [value, items = std::move(items), owner, flag](Compose::Column& self) {
        Compose::Row field(self, "field");
        field << [value, owner, flag](Compose::Row& row) {
            PressFeedback(row);
            Compose::Label text(row, "value", Compose::Text{value});
            // The text and the caret give up their clicks so that a tap on either lands on the
            // row, which holds the handler.
            lv_obj_remove_flag(text.get(), LV_OBJ_FLAG_CLICKABLE);
            Compose::Label caret(row, "caret", Compose::Text{kCaret});
            lv_obj_remove_flag(caret.get(), LV_OBJ_FLAG_CLICKABLE);
            row.click << [owner, flag](Compose::Position) {
                writeOpen(owner, flag, true);
                return true;
            };
            lv_obj_add_flag(row.get(), LV_OBJ_FLAG_CLICKABLE);
        };
        // The order matters: the identity check must pass before the flag is read, as this content
        // could run after the parent dropped it. Reading the flag here is what ties the list to
        // it, so opening and closing need no other call.
        if (BaseWidget(owner).getData<Reactive::Var<bool>>(kOpenKey) == flag && flag->get()) {
            DropdownList(self, items, value, owner, flag);
        }
    };
}

}  // namespace Ui
