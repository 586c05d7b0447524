// Label: FreeType text in the content area, content-sized by default.
#include "../draw/lv_draw_private.h"

#include <cstdarg>
#include <cstdio>

namespace {

// A new label shows "Text" until a text is set.
struct LabelData {
    std::string text = "Text";
    lv_label_long_mode_t longMode = LV_LABEL_LONG_WRAP;
};

LabelData* dataOf(const lv_obj_t* obj) {
    return obj && lv_obj_check_type(obj, &lv_label_class) ? static_cast<LabelData*>(obj->ext) : nullptr;
}

// Drawing and measuring both take their font from here, so the measured size fits what is drawn.
const lv_font_t* fontOf(const lv_obj_t* obj) {
    const auto* f = static_cast<const lv_font_t*>(Lv::styleValue(obj, LV_PART_MAIN, LV_STYLE_TEXT_FONT).ptr);
    return f ? f : lv_font_get_default();
}

void constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    obj->ext = new LabelData;
    obj->flags &= ~uint32_t(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
}

void destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    delete static_cast<LabelData*>(obj->ext);
    obj->ext = nullptr;
}

// A content-sized label is as wide as its longest line: nothing to wrap.
bool wraps(const lv_obj_t* obj, const LabelData* d) {
    return lv_obj_get_style_width(obj, LV_PART_MAIN) != LV_SIZE_CONTENT && d->longMode != LV_LABEL_LONG_CLIP;
}

void draw(lv_obj_t* obj, lv_layer_t* layer, const lv_area_t*) {
    Render::drawMain(obj, layer);
    auto* d = static_cast<LabelData*>(obj->ext);
    // An empty label still gets its background and border from the call above.
    if (!d || d->text.empty()) {
        return;
    }
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.text = d->text.c_str();
    dsc.font = fontOf(obj);
    dsc.color = Lv::styleValue(obj, LV_PART_MAIN, LV_STYLE_TEXT_COLOR).color;
    dsc.opa = lv_opa_t(Lv::styleNum(obj, LV_STYLE_TEXT_OPA));
    dsc.letter_space = Lv::styleNum(obj, LV_STYLE_TEXT_LETTER_SPACE);
    dsc.line_space = Lv::styleNum(obj, LV_STYLE_TEXT_LINE_SPACE);
    dsc.align = lv_text_align_t(Lv::styleNum(obj, LV_STYLE_TEXT_ALIGN));
    // Without wrapping, the flag keeps lines from being broken at the content width; the clip
    // below cuts what is too long.
    if (!wraps(obj, d)) {
        dsc.flag = LV_TEXT_FLAG_EXPAND;
    }
    lv_area_t content;
    Lv::contentArea(obj, content);
    lv_area_t clip;
    // Narrows the clip to the content area so that text does not run into the padding. The old
    // clip is put back because the layer is shared with whatever is drawn next. With no overlap
    // there is nothing to draw.
    if (Draw::intersect(clip, content, layer->_clip_area)) {
        lv_area_t saved = layer->_clip_area;
        layer->_clip_area = clip;
        lv_draw_label(layer, &dsc, &content);
        layer->_clip_area = saved;
    }
}

// With a known width a wrapping label is as high as its wrapped lines (no width at all draws one
// clipped line, as the drawing does).
void selfSize(lv_obj_t* obj, int32_t maxWidth, lv_point_t* size) {
    auto* d = static_cast<LabelData*>(obj->ext);
    if (!d) {
        return;
    }
    // Must agree with the choice made in draw, or the label would be measured for a different
    // number of lines than it shows.
    bool wrap = maxWidth > 0 && wraps(obj, d);
    lv_text_get_size(size, d->text.c_str(), fontOf(obj), Lv::styleNum(obj, LV_STYLE_TEXT_LETTER_SPACE),
                     Lv::styleNum(obj, LV_STYLE_TEXT_LINE_SPACE), wrap ? maxWidth : 0,
                     wrap ? LV_TEXT_FLAG_NONE : LV_TEXT_FLAG_EXPAND);
}

void dump(lv_obj_t* obj, std::string& out) {
    auto* d = static_cast<LabelData*>(obj->ext);
    if (d) {
        out = "\"" + d->text + "\"";
    }
}

// Text and long mode both affect the measured size, so a redraw alone would leave the old layout
// in place.
void textChanged(lv_obj_t* obj) {
    Lv::invalidateObj(obj);
    Lv::markLayoutDirty(obj);
}

}  // namespace

extern "C" {

const lv_obj_class_t lv_label_class = {
    &lv_obj_class, "lv_label", constructor, destructor,      nullptr,
    draw,          selfSize,   dump,        LV_SIZE_CONTENT, LV_SIZE_CONTENT,
};

lv_obj_t* lv_label_create(lv_obj_t* parent) {
    return Lv::createObject(&lv_label_class, parent);
}

void lv_label_set_text(lv_obj_t* obj, const char* text) {
    LabelData* d = dataOf(obj);
    if (!d) {
        return;
    }
    // Null keeps the current text. Equal text is not copied, so the label's own pointer from
    // lv_label_get_text can be passed in; the refresh below still happens, which makes edits
    // through that pointer visible.
    if (text && d->text != text) {
        d->text = text;
    }
    textChanged(obj);
}

void lv_label_set_text_static(lv_obj_t* obj, const char* text) {
    // The text is copied here too, so the caller's string may go away, and later changes to it do
    // not show.
    lv_label_set_text(obj, text);
}

void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...) {
    if (!fmt) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The first pass measures and uses up its argument list, so it works on a copy and leaves args
    // for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string s;
    if (n > 0) {
        // n leaves out the terminator: "Hi 7" gives 4, so 5 bytes are written and then cut back to
        // 4. An empty result or a format error sets an empty text.
        s.resize(size_t(n) + 1);
        std::vsnprintf(s.data(), s.size(), fmt, args);
        s.resize(size_t(n));
    }
    va_end(args);
    lv_label_set_text(obj, s.c_str());
}

char* lv_label_get_text(const lv_obj_t* obj) {
    LabelData* d = dataOf(obj);
    // Points into the label's own string, so it holds until the text is next changed or the label
    // is deleted.
    return d ? d->text.data() : nullptr;
}

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode) {
    if (LabelData* d = dataOf(obj)) {
        d->longMode = long_mode;
        textChanged(obj);
    }
}

lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj) {
    LabelData* d = dataOf(obj);
    return d ? d->longMode : LV_LABEL_LONG_WRAP;
}

}  // extern "C"
