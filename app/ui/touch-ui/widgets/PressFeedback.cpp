#include "ui/touch-ui/widgets/PressFeedback.h"

#include <reactive/Reactive.h>

#include <algorithm>

namespace Ui {

namespace {

constexpr const char* kPressedKey = "WITH_STATE_pressed_bool";
constexpr Compose::Color kDefaultFeedback{0x33, 0x33, 0x33, 1.0f};

// The flag as the object holds it now. A clear or a deletion takes every entry out of the object's
// data before destroying any, so the end reports of a touch handling being destroyed with a finger
// down, and a paint scheduled by them, find no flag here instead of a destroyed one.
Reactive::Var<bool>* currentFlag(lv_obj_t* object) {
    return BaseWidget(object).getData<Reactive::Var<bool>>(kPressedKey);
}

}  // namespace

void PressFeedback(Compose::Widget& widget) {
    Reactive::Var<bool>* flag = &widget.ensureDataForKeyExistsOwning<Reactive::Var<bool>>(
        kPressedKey, [] { return new Reactive::Var<bool>(false); });
    lv_obj_t* object = widget.get();
    widget.attachComputation([object, flag] {
        if (currentFlag(object) != flag) {
            return;  // cleared: this paint is done for good, having read nothing
        }
        const Compose::Widget self(object);
        const Compose::Style style =
            self.ensureDataForKeyExistsOwning<Compose::Style>("Style").inherit("pressed");
        const Compose::Color color = style.get<Compose::BackgroundColor>()
                                         ? style.get<Compose::BackgroundColor>()->color
                                         : kDefaultFeedback;
        if (flag->get()) {
            lv_obj_set_style_bg_color(object, lv_color_make(color.red, color.green, color.blue), 0);
            lv_obj_set_style_bg_opa(object, lv_opa_t(std::clamp(double(color.opacity), 0.0, 1.0) * 255.0), 0);
        } else {
            lv_obj_set_style_bg_color(object, lv_color_make(0, 0, 0), 0);
            lv_obj_set_style_bg_opa(object, LV_OPA_TRANSP, 0);
        }
    });
    auto write = [object, flag](bool pressed) {
        if (currentFlag(object) == flag) {
            flag->set(pressed);
        }
    };
    widget.touch << [write](Compose::Touch* touch) {
        touch->begin << [write](unsigned, Compose::Position, unsigned long) { write(true); };
        touch->end << [write](unsigned, Compose::Position, unsigned long) { write(false); };
    };
}

}  // namespace Ui
