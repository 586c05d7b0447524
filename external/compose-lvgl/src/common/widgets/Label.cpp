/*
 * Draws a text label and sizes it to its text. Setters store each property in the label's
 * LabelData entry; the draw callback and the sizing computation both read that entry back, so
 * neither keeps a copy of its own. Width and height also go to the LVGL object through Widget, and
 * the computation then replaces a FIT_CONTENT size with one measured from the loaded font.
 */
#include "compose/widgets/Label.h"

#include "compose/style/FontStorage.h"
#include "compose/widgets/LabelShared.h"

namespace Compose {

// Shortens text to the given width by measuring ever longer pieces against the room left beside
// the ellipsis. In the middle mode the head takes up to half the room and the tail takes the rest.
// With 10 px glyphs, a 10 px ellipsis and width 100, room is 90: the head stops at 4 characters
// (40 <= 45) and the tail at 5 (40 + 50 <= 90). Other non-clip modes keep head at 0, so the
// ellipsis leads and the end of the text stays.
std::string elidedText(const FreeTypeFont& font, const std::string& text, int width, TextOverflow overflow) {
    const Glib::ustring whole = validUtf8(text);
    if (overflow == TextOverflow::CLIP || font.getStringWidth(whole) <= width) {
        return text;
    }
    const Glib::ustring ellipsis = "\u2026";
    // Negative when even the ellipsis is too wide; neither loop then advances and the result is
    // the ellipsis alone.
    const int room = width - font.getStringWidth(ellipsis);
    Glib::ustring::size_type head = 0;
    if (overflow == TextOverflow::ELLIPSIS_MIDDLE) {
        while (head < whole.size() && font.getStringWidth(whole.substr(0, head + 1)) <= room / 2) {
            ++head;
        }
    }
    const int headWidth = font.getStringWidth(whole.substr(0, head));
    Glib::ustring::size_type tail = 0;
    // The + 1 leaves at least one character out, so head and tail cannot overlap or rebuild the
    // whole text.
    while (head + tail + 1 < whole.size() &&
           headWidth + font.getStringWidth(whole.substr(whole.size() - tail - 1)) <= room) {
        ++tail;
    }
    return (whole.substr(0, head) + ellipsis + whole.substr(whole.size() - tail)).raw();
}

void Label::construct(const BaseWidget& parent) const {
    setLabelRenderingFunction();
    setModifier(Text{});
    applyDefaultStyle(get());
    setModifier(BackgroundColor{Color{0, 0, 0, 0.0f}});
    setModifier(PrimaryColor{Color{255, 255, 255, 1.0f}});
    setModifier(VerticalAlign::CENTER);
    setModifier(TextAlign::CENTER);
    lv_obj_t* parentObject = parent.get();
    // A content-sized parent takes its size from this label, so FULL there would be circular and
    // Widget's setSize would fail its contract. Each dimension is decided on its own.
    const bool fitWidth =
        lv_obj_get_style_prop(parentObject, LV_PART_MAIN, LV_STYLE_WIDTH).num == LV_SIZE_CONTENT;
    const bool fitHeight =
        lv_obj_get_style_prop(parentObject, LV_PART_MAIN, LV_STYLE_HEIGHT).num == LV_SIZE_CONTENT;
    Label::setModifier(Width{fitWidth ? FIT_CONTENT : FULL});
    Label::setModifier(Height{fitHeight ? FIT_CONTENT : FULL});

    lv_obj_t* object = get();
    attachComputation([object] {
        LabelData& data = BaseWidget(object).getExistingData<LabelData>("LabelData");
        // All four values are read before the branches, so each run reads the same set whichever
        // dimensions are fixed.
        const Width width = data.width.get();
        const Height height = data.height.get();
        const Font& font = data.font.get();
        const Text& text = data.text.get();
        FreeTypeFont* face = loadedFont(font);
        if (width.value == FIT_CONTENT) {
            // Without a loaded font nothing can be measured, and the label collapses to 0 until a
            // later run finds one.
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

// The callback captures the object rather than this handle and looks LabelData up at each draw, so
// later setter calls show without installing a new callback.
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
        // A copy, because elision overwrites the value: the stored text must stay whole for the
        // next width and for the measuring computation.
        Text text = data.text.get();
        if (const TextOverflow overflow = data.overflow.get(); overflow != TextOverflow::CLIP) {
            if (const FreeTypeFont* face = loadedFont(data.font.get())) {
                text.value = elidedText(*face, text.value, width, overflow);
            }
        }
        context.drawText(text, data.font.get(), whole, data.primaryColor.get().color, data.textAlign.get(),
                         data.verticalAlign.get());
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

void Label::setOverflow(TextOverflow overflow) const {
    data().overflow.set(overflow);
}

void Label::setModifier(TextAlign align) const {
    data().textAlign.set(align);
}

void Label::setModifier(VerticalAlign align) const {
    data().verticalAlign.set(align);
}

// The stored value feeds the sizing computation, while the Widget call applies the size to LVGL
// and settles flex growth.
void Label::setModifier(Width width) const {
    data().width.set(width);
    Widget::setModifier(width);
}

void Label::setModifier(Height height) const {
    data().height.set(height);
    Widget::setModifier(height);
}

// The text function moves into the computation, and a fresh Label handle is made on each run, so
// this handle need not outlive the call.
void Label::operator<<(std::function<std::string()>&& text) const {
    lv_obj_t* object = get();
    attachComputation([object, text = std::move(text)] { Label(object).setModifier(Text{text()}); });
}

}  // namespace Compose
