// One line of text painted with a FreeType font into a canvas. Everything the label shows lives in
// reactive values of its "LabelData", so a change of text, font, colour or alignment repaints it and
// a change of text or font resizes a FIT_CONTENT label, with no code in the views.
#pragma once

#include "compose/style/FreeTypeFont.h"
#include "compose/widgets/CustomDrawingElement.h"
#include "compose/widgets/Widget.h"

#include <reactive/Reactive.h>

#include <functional>
#include <string>

namespace Compose {

// How a text wider than its label shows: cut at the label's edges; shortened in the middle to its
// start, an ellipsis and its end; or shortened at the start to an ellipsis and its end, for texts
// whose start is the same in many places (a time stamp's date).
enum class TextOverflow : int32_t { CLIP = 0, ELLIPSIS_MIDDLE = 1, ELLIPSIS_START = 2 };

// The text as a label of this width and overflow shows it: the whole text when it fits or with
// CLIP; else, around "…", whole characters of its start within half the room and of its end the
// rest (ELLIPSIS_MIDDLE), or of its end only (ELLIPSIS_START).
std::string elidedText(const FreeTypeFont& font, const std::string& text, int width,
                       TextOverflow overflow = TextOverflow::ELLIPSIS_MIDDLE);

struct LabelData {
    CanvasData canvas;
    Reactive::Var<BackgroundColor> backgroundColor{BackgroundColor{Color{0, 0, 0, 1.0f}}};
    Reactive::Var<Font> font;
    Reactive::Var<Text> text;
    Reactive::Var<TextAlign> textAlign{TextAlign(0)};  // none yet: the constructor sets CENTER
    Reactive::Var<VerticalAlign> verticalAlign{VerticalAlign::CENTER};
    Reactive::Var<PrimaryColor> primaryColor{PrimaryColor{Color{0, 0, 0, 1.0f}}};
    Reactive::Var<Width> width;
    Reactive::Var<Height> height;
    Reactive::Var<TextOverflow> overflow{TextOverflow::CLIP};

    LabelData(lv_obj_t* object, CustomDrawingElement::tDrawCB drawCall)
        : canvas(object, std::move(drawCall)) {}
};

class Label : public Widget {
public:
    explicit Label(lv_obj_t* object) : Widget(object) {}
    template <typename P, typename... Args>
    requires ParentWidget<P, Label>
    explicit Label(P&& parent, Args&&... args) : Widget(lv_canvas_create(parent.get())) {
        construct(static_cast<const BaseWidget&>(parent));
        applyModifiers(static_cast<const BaseWidget&>(parent), std::forward<Args>(args)...);
    }
    Label(const Label&) = default;

    using Widget::setModifier;
    void setModifier(const Text& text) const override;
    void setModifier(PrimaryColor color) const override;
    void setModifier(BackgroundColor color) const override;
    void setModifier(Font font) const override;
    void setModifier(TextAlign align) const override;
    void setModifier(VerticalAlign align) const override;
    void setModifier(Width width) const override;
    void setModifier(Height height) const override;

    void setOverflow(TextOverflow overflow) const;

    // Binds the text to a function: it runs now and again whenever a value it read changes.
    void operator<<(std::function<std::string()>&& text) const;

    void setDrawCall(CustomDrawingElement::tDrawCB&& drawCall) const;
    void setLabelRenderingFunction() const;

private:
    // The label's own steps before the constructor tail: draw call, defaults, sizes from the
    // parent, size computation.
    void construct(const BaseWidget& parent) const;
    LabelData& data() const { return getExistingData<LabelData>("LabelData"); }
};

}  // namespace Compose
