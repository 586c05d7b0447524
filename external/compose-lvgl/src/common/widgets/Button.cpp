/*
 * Gives a button a caption through a single child label, created when a modifier first needs it.
 * Text, colour, font and alignment are passed on to that label, while the button type changes the
 * button itself.
 */
#include "compose/widgets/Button.h"

#include "compose/widgets/Label.h"

#include <contract/Contract.h>

namespace Compose {

// Expects the label to be the only child: an empty button gets one, an existing single child is
// taken as the label, and two or more end in contract::fail.
lv_obj_t* Button::getOrCreateLabel() const {
    lv_obj_t* object = get();
    if (lv_obj_get_child_count(object) == 0) {
        Label caption(*this, Height{FULL});
        lv_obj_remove_flag(caption.get(), LV_OBJ_FLAG_CLICKABLE);  // presses land on the button
    }
    const uint32_t childCount = lv_obj_get_child_count(object);
    if (childCount != 1) {
        contract::fail("childCount == 1", __FILE__, __LINE__);
    }
    return lv_obj_get_child(object, 0);
}

void Button::setModifier(const Text& text) const {
    Label(getOrCreateLabel()).setModifier(text);
}

void Button::setModifier(PrimaryColor color) const {
    Label(getOrCreateLabel()).setModifier(color);
}

void Button::setModifier(Font font) const {
    Label(getOrCreateLabel()).setModifier(std::move(font));
}

void Button::setModifier(TextAlign align) const {
    Label(getOrCreateLabel()).setModifier(align);
}

// Any type other than TOGGLE clears the checkable flag, so a button can be switched back.
void Button::setModifier(ButtonType type) const {
    lv_obj_set_flag(get(), LV_OBJ_FLAG_CHECKABLE, type == ButtonType::TOGGLE);
}

}  // namespace Compose
