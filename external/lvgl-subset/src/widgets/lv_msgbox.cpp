// Message box: a flex column of header (title, buttons), content and footer; modal on a backdrop.
#include "../draw/lv_draw_private.h"

namespace {

// Builds message boxes as a flex column whose header, content and footer are created only when
// something is first added to them. The box's own data remembers those parts and the title. Each
// public call first turns the object into that data through dataOf, then rechecks a remembered
// part through part before using it, so a deleted part reads as absent and the next add call
// builds a new one. Child order is screen order, so parts are inserted by index and the add calls
// may come in any sequence. Closing starts from the box and also removes the backdrop when there
// is one.
struct MsgboxData {
    lv_obj_t* header = nullptr;
    lv_obj_t* title = nullptr;
    lv_obj_t* content = nullptr;
    lv_obj_t* footer = nullptr;
};

// Validity is tested before the type, because the type check reads the object. Null, a deleted
// object or another widget class yields null, which the public functions turn into a null result
// or no action.
MsgboxData* dataOf(lv_obj_t* obj) {
    return obj && lv_obj_is_valid(obj) && lv_obj_check_type(obj, &lv_msgbox_class)
               ? static_cast<MsgboxData*>(obj->ext)
               : nullptr;
}

// A part pointer is kept only while the part still exists under its owner.
lv_obj_t* part(lv_obj_t* p, lv_obj_t* owner) {
    return p && lv_obj_is_valid(p) && lv_obj_get_parent(p) == owner ? p : nullptr;
}

void boxConstructor(const lv_obj_class_t*, lv_obj_t* obj) {
    obj->ext = new MsgboxData;
    lv_obj_set_style_bg_color(obj, lv_color_white(), 0);
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, 0);
    lv_obj_set_style_border_width(obj, 1, 0);
    lv_obj_set_style_border_color(obj, lv_palette_main(LV_PALETTE_GREY), 0);
    lv_obj_set_style_radius(obj, 4, 0);
    // The cap follows the parent's width: in a parent 240 wide the box gets at most 216.
    lv_obj_set_style_max_width(obj, LV_PCT(90), 0);  // small screens
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_COLUMN);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

void boxDestructor(const lv_obj_class_t*, lv_obj_t* obj) {
    delete static_cast<MsgboxData*>(obj->ext);
    // Cleared so that no dangling data pointer stays on the object while the rest of its teardown
    // runs.
    obj->ext = nullptr;
}

void sectionConstructor(lv_obj_t* obj, lv_flex_flow_t flow) {
    lv_obj_set_width(obj, LV_PCT(100));
    lv_obj_set_height(obj, LV_SIZE_CONTENT);
    lv_obj_set_flex_flow(obj, flow);
    lv_obj_set_style_pad_all(obj, 8, 0);
    lv_obj_set_style_pad_gap(obj, 8, 0);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

void headerConstructor(const lv_obj_class_t*, lv_obj_t* obj) {
    sectionConstructor(obj, LV_FLEX_FLOW_ROW);
    // Items pack from the start. The title's flex grow takes the spare width, which pushes the
    // header buttons to the far end.
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
}

void contentConstructor(const lv_obj_class_t*, lv_obj_t* obj) {
    sectionConstructor(obj, LV_FLEX_FLOW_COLUMN);
}

void footerConstructor(const lv_obj_class_t*, lv_obj_t* obj) {
    sectionConstructor(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
}

void backdropConstructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_obj_set_size(obj, LV_PCT(100), LV_PCT(100));
    lv_obj_set_style_bg_color(obj, lv_color_black(), 0);
    lv_obj_set_style_bg_opa(obj, LV_OPA_50, 0);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

void closeClicked(lv_event_t* e) {
    lv_msgbox_close(static_cast<lv_obj_t*>(lv_event_get_user_data(e)));
}

lv_obj_t* ensureHeader(lv_obj_t* mbox, MsgboxData* d) {
    if (!part(d->header, mbox)) {
        d->header = Lv::createObject(&lv_msgbox_header_class, mbox);
        // The header may be created after the content or footer, and a new child is appended last,
        // so it has to be moved to the top.
        lv_obj_move_to_index(d->header, 0);
    }
    return d->header;
}

}  // namespace

extern "C" {

const lv_obj_class_t lv_msgbox_class = {
    &lv_obj_class, "lv_msgbox", boxConstructor, boxDestructor, nullptr,
    nullptr,       nullptr,     nullptr,        320,           LV_SIZE_CONTENT,
};
const lv_obj_class_t lv_msgbox_header_class = {
    &lv_obj_class, "lv_msgbox_header", headerConstructor, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
};
const lv_obj_class_t lv_msgbox_content_class = {
    &lv_obj_class, "lv_msgbox_content", contentConstructor, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
};
const lv_obj_class_t lv_msgbox_footer_class = {
    &lv_obj_class, "lv_msgbox_footer", footerConstructor, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
};
const lv_obj_class_t lv_msgbox_backdrop_class = {
    &lv_obj_class,
    "lv_msgbox_backdrop",
    backdropConstructor,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    0,
    0,
};

// Without a parent the box becomes modal: it sits on a full-size backdrop in the top layer. The
// caller receives the box, not the backdrop, and lv_msgbox_close finds the backdrop again by its
// class.
lv_obj_t* lv_msgbox_create(lv_obj_t* parent) {
    if (!parent) {
        lv_obj_t* top = lv_layer_top();
        if (!top) {
            return nullptr;
        }
        parent = Lv::createObject(&lv_msgbox_backdrop_class, top);
        if (!parent) {
            return nullptr;
        }
    }
    lv_obj_t* box = Lv::createObject(&lv_msgbox_class, parent);
    if (box) {
        lv_obj_center(box);
    }
    return box;
}

lv_obj_t* lv_msgbox_add_title(lv_obj_t* obj, const char* title) {
    MsgboxData* d = dataOf(obj);
    if (!d) {
        return nullptr;
    }
    lv_obj_t* header = ensureHeader(obj, d);
    if (!part(d->title, header)) {
        d->title = lv_label_create(header);
        lv_obj_move_to_index(d->title, 0);
        lv_obj_set_flex_grow(d->title, 1);
    }
    // A repeated call reuses the existing label and replaces its text; null gives an empty title.
    lv_label_set_text(d->title, title ? title : "");
    return d->title;
}

// The icon is read as null-terminated text, not as an image descriptor. Null gives an empty button
// that the caller can fill.
lv_obj_t* lv_msgbox_add_header_button(lv_obj_t* obj, const void* icon) {
    MsgboxData* d = dataOf(obj);
    if (!d) {
        return nullptr;
    }
    lv_obj_t* btn = lv_button_create(ensureHeader(obj, d));
    if (btn && icon) {
        lv_obj_t* label = lv_label_create(btn);
        lv_label_set_text(label, static_cast<const char*>(icon));
        lv_obj_center(label);
    }
    return btn;
}

lv_obj_t* lv_msgbox_add_text(lv_obj_t* obj, const char* text) {
    MsgboxData* d = dataOf(obj);
    if (!d) {
        return nullptr;
    }
    if (!part(d->content, obj)) {
        d->content = Lv::createObject(&lv_msgbox_content_class, obj);
        // Keeps the content above the footer. With only a footer at index 0, the content takes 0
        // and the footer moves to 1; a header added later shifts them to 1 and 2.
        lv_obj_move_to_index(d->content, part(d->header, obj) ? 1 : 0);
    }
    // As wide as the content, so a long text wraps inside the box.
    lv_obj_t* label = lv_label_create(d->content);
    lv_obj_set_width(label, LV_PCT(100));
    lv_label_set_text(label, text ? text : "");
    return label;
}

lv_obj_t* lv_msgbox_add_footer_button(lv_obj_t* obj, const char* text) {
    MsgboxData* d = dataOf(obj);
    if (!d) {
        return nullptr;
    }
    if (!part(d->footer, obj)) {
        // No move is needed: a new child goes last, and a header or content created later is
        // inserted ahead of it.
        d->footer = Lv::createObject(&lv_msgbox_footer_class, obj);
    }
    lv_obj_t* btn = lv_button_create(d->footer);
    if (btn && text) {
        lv_obj_t* label = lv_label_create(btn);
        lv_label_set_text(label, text);
        lv_obj_center(label);
    }
    return btn;
}

lv_obj_t* lv_msgbox_add_close_button(lv_obj_t* obj) {
    // U+00D7 MULTIPLICATION SIGN: present in the default font.
    lv_obj_t* btn = lv_msgbox_add_header_button(obj, "\xC3\x97");
    if (btn) {
        // The box travels as user data because the event comes from the button, while closing
        // needs the box.
        lv_obj_add_event_cb(btn, closeClicked, LV_EVENT_CLICKED, obj);
    }
    return btn;
}

lv_obj_t* lv_msgbox_get_header(lv_obj_t* obj) {
    MsgboxData* d = dataOf(obj);
    return d ? part(d->header, obj) : nullptr;
}

lv_obj_t* lv_msgbox_get_footer(lv_obj_t* obj) {
    MsgboxData* d = dataOf(obj);
    return d ? part(d->footer, obj) : nullptr;
}

lv_obj_t* lv_msgbox_get_content(lv_obj_t* obj) {
    MsgboxData* d = dataOf(obj);
    return d ? part(d->content, obj) : nullptr;
}

lv_obj_t* lv_msgbox_get_title(lv_obj_t* obj) {
    MsgboxData* d = dataOf(obj);
    lv_obj_t* header = d ? part(d->header, obj) : nullptr;
    // The title is checked against the current header, so losing the header also loses the title.
    return header ? part(d->title, header) : nullptr;
}

void lv_msgbox_close(lv_obj_t* mbox) {
    if (!dataOf(mbox)) {
        return;
    }
    lv_obj_t* parent = lv_obj_get_parent(mbox);
    // Deleting the backdrop deletes the box as its child. Deleting just the box would leave the
    // dimmed layer over the screen.
    lv_obj_delete(parent && lv_obj_check_type(parent, &lv_msgbox_backdrop_class) ? parent : mbox);
}

void lv_msgbox_close_async(lv_obj_t* mbox) {
    if (!dataOf(mbox)) {
        return;
    }
    lv_obj_t* parent = lv_obj_get_parent(mbox);
    // Picks the same target as lv_msgbox_close, but the deletion happens later, so the box still
    // exists when this returns.
    lv_obj_delete_async(parent && lv_obj_check_type(parent, &lv_msgbox_backdrop_class) ? parent : mbox);
}

}  // extern "C"
