#include "compose/widgets/Label.h"

#include "compose/style/FontStorage.h"
#include "compose/widgets/LabelShared.h"

namespace Compose {

void Label::construct(const BaseWidget& parent) const {
    setLabelRenderingFunction();
    setModifier(Text{});
    applyDefaultStyle(get());
    setModifier(BackgroundColor{Color{0, 0, 0, 0.0f}});
    setModifier(PrimaryColor{Color{255, 255, 255, 1.0f}});
    setModifier(VerticalAlign::CENTER);
    setModifier(TextAlign::CENTER);
    lv_obj_t* parentObject = parent.get();
    const bool fitWidth =
        lv_obj_get_style_prop(parentObject, LV_PART_MAIN, LV_STYLE_WIDTH).num == LV_SIZE_CONTENT;
    const bool fitHeight =
        lv_obj_get_style_prop(parentObject, LV_PART_MAIN, LV_STYLE_HEIGHT).num == LV_SIZE_CONTENT;
    Label::setModifier(Width{fitWidth ? FIT_CONTENT : FULL});
    Label::setModifier(Height{fitHeight ? FIT_CONTENT : FULL});

    lv_obj_t* object = get();
    attachComputation([object] {
        LabelData& data = BaseWidget(object).getExistingData<LabelData>("LabelData");
        const Width width = data.width.get();
        const Height height = data.height.get();
        const Font& font = data.font.get();
        const Text& text = data.text.get();
        FreeTypeFont* face = loadedFont(font);
        if (width.value == FIT_CONTENT) {
            lv_obj_set_width(object, face ? face->getStringWidth(validUtf8(text.value)) : 0);
        }
        if (height.value == FIT_CONTENT) {
            lv_obj_set_height(object, face ? face->getFontHeight() : 0);
        }
    });
}

void Label::setDrawCall(CustomDrawingElement::tDrawCB&& drawCall) const {
    LabelShared::setDrawCallCommon(*this, std::move(drawCall));
}

void Label::setLabelRenderingFunction() const {
    lv_obj_t* object = get();
    LabelShared::setDrawCallCommon(*this, [object](DrawContext& context, int width, int height) {
        LabelData& data = BaseWidget(object).getExistingData<LabelData>("LabelData");
        const Rect whole{0, 0, width, height};
        const BackgroundColor& background = data.backgroundColor.get();
        if (background.color.opacity > 0.0f) {
            context.fillRect(background.color, whole);
            context.flushLayer();
        }
        context.drawText(data.text.get(), data.font.get(), whole, data.primaryColor.get().color,
                         data.textAlign.get(), data.verticalAlign.get());
    });
}

void Label::setModifier(const Text& text) const {
    data().text.set(text);
}

void Label::setModifier(PrimaryColor color) const {
    data().primaryColor.set(color);
}

void Label::setModifier(BackgroundColor color) const {
    data().backgroundColor.set(color);
}

void Label::setModifier(Font font) const {
    data().font.set(std::move(font));
}

void Label::setModifier(TextAlign align) const {
    data().textAlign.set(align);
}

void Label::setModifier(VerticalAlign align) const {
    data().verticalAlign.set(align);
}

void Label::setModifier(Width width) const {
    data().width.set(width);
    Widget::setModifier(width);
}

void Label::setModifier(Height height) const {
    data().height.set(height);
    Widget::setModifier(height);
}

void Label::operator<<(std::function<std::string()>&& text) const {
    lv_obj_t* object = get();
    attachComputation([object, text = std::move(text)] { Label(object).setModifier(Text{text()}); });
}

}  // namespace Compose
