// A push button: an LVGL button whose caption is one label, made the first time a text, font,
// text colour or text alignment is set on it.
#pragma once

#include "compose/widgets/Widget.h"

namespace Compose {

enum class ButtonType : int32_t { PUSH = 0, TOGGLE = 1 };

class Button : public Widget {
public:
    explicit Button(lv_obj_t* object) : Widget(object) {}
    template <typename P, typename... Args>
    requires ParentWidget<P, Button>
    explicit Button(P&& parent, Args&&... args) : Widget(lv_button_create(parent.get())) {
        applyDefaultStyle(get());
        applyModifiers(static_cast<const BaseWidget&>(parent), std::forward<Args>(args)...);
    }
    Button(const Button&) = default;

    using Widget::setModifier;
    void setModifier(const Text& text) const override;
    void setModifier(PrimaryColor color) const override;
    void setModifier(Font font) const override;
    void setModifier(TextAlign align) const override;
    // A button's caption is always centred vertically.
    void setModifier(VerticalAlign) const override {}
    // TOGGLE makes every click flip the checked state; anything else makes it a push button.
    void setModifier(ButtonType type) const;

    // The caption, created when the button has no child yet.
    lv_obj_t* getOrCreateLabel() const;
};

}  // namespace Compose
