// Styles, style resolution on objects, colours and the Material palette.
#include "lv_private.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// One property set in a style. The `values` pointer of an lv_style_t is an array of these, `count`
// used out of `capacity`. A property occurs at most once per style, because setProp overwrites an
// existing entry, so the order of the items carries no meaning and both lookup and removal may
// ignore it.
struct StyleItem {
    lv_style_prop_t prop;
    lv_style_value_t value;
};

struct PropInfo {
    lv_style_value_t def;
    uint8_t flags;
};

// The makers of values zero every byte before they set their member. setProp and
// lv_obj_set_local_style_prop compare whole values with memcmp, so leftover bytes beside a short
// member such as a colour would make equal values look different and cause needless layouts and
// redraws.
lv_style_value_t numValue(int32_t v) {
    lv_style_value_t r;
    std::memset(&r, 0, sizeof r);
    r.num = v;
    return r;
}

lv_style_value_t colorValue(uint32_t hex) {
    lv_style_value_t r;
    std::memset(&r, 0, sizeof r);
    r.color = lv_color_hex(hex);
    return r;
}

lv_style_value_t ptrValue(const void* p) {
    lv_style_value_t r;
    std::memset(&r, 0, sizeof r);
    r.ptr = p;
    return r;
}

// Picked by the `field` column of LV_STYLE_PROP_LIST through token pasting. The pointer version
// ignores its argument: every pointer property defaults to null.
#define LV_DEF_num(d) numValue(int32_t(d))
#define LV_DEF_color(d) colorValue(uint32_t(d))
#define LV_DEF_ptr(d) ptrValue(nullptr)

// Indexed directly by property number, so the list must stay in the order of those numbers. The
// extra first entry fills slot 0, LV_STYLE_PROP_INV, with a plain 0 and no flags. Callers check
// the upper bound before they index, as there is no check here.
const PropInfo* propTable() {
    static const PropInfo table[] = {{numValue(0), 0},
#define LV_PROP_INFO_(ID, name, type, field, def, flags) {LV_DEF_##field(def), uint8_t(flags)},
                                     LV_STYLE_PROP_LIST(LV_PROP_INFO_)
#undef LV_PROP_INFO_
    };
    return table;
}

// Returns a pointer into the style's own array, valid only until the next property is added or
// removed. An empty style has null `values` and a count of 0, so the loop never reads it.
const StyleItem* findItem(const lv_style_t* style, lv_style_prop_t prop) {
    auto* items = static_cast<const StyleItem*>(style->values);
    for (uint32_t i = 0; i < style->count; ++i) {
        if (items[i].prop == prop) {
            return &items[i];
        }
    }
    return nullptr;
}

// A selector holds the part in bits 16 to 23 and the state in bits 0 to 15. For 0x020001 partOf
// gives 0x020000, still in its shifted place, and stateOf gives 0x0001.
constexpr lv_part_t partOf(lv_style_selector_t sel) {
    return sel & 0xFF0000;
}
constexpr lv_state_t stateOf(lv_style_selector_t sel) {
    return lv_state_t(sel & 0xFFFF);
}

// A style applies when every state bit it asks for is set on the object; further bits of the
// object do not matter. A style for 0x21 matches an object in 0x23, but not one in 0x20, where bit
// 0x01 is left over. State 0 asks for nothing and so matches every object.
bool stateMatches(lv_state_t styleState, lv_state_t objState) {
    return styleState == LV_STATE_ANY || (styleState & ~objState) == 0;
}

int32_t classSize(const lv_obj_class_t* cls, bool width);

// The style primitives without telling kept values: callers know whose values they change.
void initStyle(lv_style_t* style) {
    style->values = nullptr;
    style->count = 0;
    style->capacity = 0;
}

// Returns true only if the stored value really changed, which callers use to decide whether
// resolved values must be dropped. False means that the same bytes were there already or that the
// array could not grow; in both cases the style is as it was.
bool setProp(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value) {
    auto* items = static_cast<StyleItem*>(style->values);
    for (uint32_t i = 0; i < style->count; ++i) {
        if (items[i].prop == prop) {
            if (std::memcmp(&items[i].value, &value, sizeof value) == 0) {
                return false;
            }
            items[i].value = value;
            return true;
        }
    }
    if (style->count == style->capacity) {
        // Capacity goes 4, 8, 16 and so on. realloc accepts the null pointer of an empty style,
        // and on failure it leaves the old block valid, so `values` is replaced only after the
        // check.
        uint32_t cap = style->capacity ? style->capacity * 2 : 4;
        void* grown = std::realloc(style->values, cap * sizeof(StyleItem));
        if (!grown) {
            return false;
        }
        style->values = grown;
        style->capacity = cap;
        items = static_cast<StyleItem*>(grown);
    }
    items[style->count].prop = prop;
    items[style->count].value = value;
    ++style->count;
    return true;
}

// Fills the gap with the last item instead of shifting the rest, which is fine because item order
// means nothing. If the removed item is itself the last one, it is copied onto itself and then
// dropped by the count.
bool removeProp(lv_style_t* style, lv_style_prop_t prop) {
    auto* items = static_cast<StyleItem*>(style->values);
    for (uint32_t i = 0; i < style->count; ++i) {
        if (items[i].prop == prop) {
            items[i] = items[style->count - 1];
            --style->count;
            return true;
        }
    }
    return false;
}

// Counterpart of the allocation in lv_obj_set_local_style_prop: the item array comes from realloc
// and the style from new, so each needs its own way of release. Never use it on an added style,
// which belongs to the caller.
void deleteLocalStyle(lv_style_t* style) {
    std::free(style->values);
    delete style;
}

// Tells whether a change of this property can reach descendants, so that forgetResolved walks the
// subtree only when it has to.
bool inherited(lv_style_prop_t prop) {
    return prop < LV_STYLE_LAST_BUILT_IN_PROP && (propTable()[prop].flags & LV_STYLE_PROP_FLAG_INHERIT);
}

// Resolves every property of one part of the object. On the object itself the best state match
// wins, then local over added, then the later-added one; unset inherited properties take the
// parent's main part, the others the default.
void resolve(const lv_obj_t* obj, lv_part_t part, Lv::ResolvedStyle& out) {
    constexpr size_t n = LV_STYLE_LAST_BUILT_IN_PROP;
    // Per property, the weight of the entry that supplied the value so far. -1 means that no entry
    // set it; a real weight can be 0, so 0 could not serve as the mark.
    int weights[n];
    bool local[n] = {};
    std::fill(weights, weights + n, -1);
    for (const Lv::StyleEntry& e : obj->styles) {
        if (partOf(e.selector) != part) {
            continue;
        }
        lv_state_t st = stateOf(e.selector);
        if (!stateMatches(st, obj->state)) {
            continue;
        }
        // The weight is the state number itself, so a match for 0x20 beats one for 0x03, whatever
        // the order in the list. LV_STATE_ANY has all state bits set and would beat every specific
        // state; it is ranked with the default state instead.
        const int weight = st == LV_STATE_ANY ? 0 : int(st);
        auto* items = static_cast<const StyleItem*>(e.style->values);
        for (uint32_t i = 0; i < e.style->count; ++i) {
            const lv_style_prop_t p = items[i].prop;
            // On equal weight a local entry replaces anything, while an added one replaces only
            // another added one. With weights equal, added A, local L, added B gives L; without L
            // it gives B, the later one. Property numbers index the arrays unchecked here, which
            // relies on the range checks made before setProp is called.
            if (weight > weights[p] || (weight == weights[p] && (e.local || !local[p]))) {
                weights[p] = weight;
                local[p] = e.local;
                out.values[p] = items[i].value;
            }
        }
    }
    const PropInfo* table = propTable();
    const Lv::ResolvedStyle* parent = nullptr;
    for (size_t p = 0; p < n; ++p) {
        if (weights[p] >= 0) {
            continue;
        }
        // Inherited values come from the parent's main part, even when another part of this object
        // is being resolved; the object's own main part is not consulted. The parent is looked up
        // once, on first need, and may in turn resolve its own ancestors up to the root. Its
        // values stay in place meanwhile, as each ResolvedStyle is a separate heap block.
        if ((table[p].flags & LV_STYLE_PROP_FLAG_INHERIT) && obj->parent) {
            if (!parent) {
                parent = &Lv::resolvedStyle(obj->parent, LV_PART_MAIN);
            }
            out.values[p] = parent->values[p];
        } else if (p == LV_STYLE_WIDTH || p == LV_STYLE_HEIGHT) {
            // Width and height that no style sets come from the widget class, not from the
            // property table.
            out.values[p] = numValue(classSize(obj->class_p, p == LV_STYLE_WIDTH));
        } else {
            out.values[p] = table[p].def;
        }
    }
    // Stamped last, when all values are filled in, since from here on resolvedStyle returns this
    // slot without computing anything.
    out.part = part;
    out.generation = Lv::styleGeneration;
}

// Walks from the most derived class to the base and takes the first non-zero default. A class with
// width_def 0 on a base with 100 gives 100; a chain of zeros gives 0.
int32_t classSize(const lv_obj_class_t* cls, bool width) {
    for (; cls; cls = cls->base_class) {
        int32_t v = width ? cls->width_def : cls->height_def;
        if (v != 0) {
            return v;
        }
    }
    return 0;
}

}  // namespace

namespace Lv {

// Starts at 1 because generation 0 marks a slot as stale, both in a new ResolvedStyle and after
// forgetResolved.
uint64_t styleGeneration = 1;
uint64_t geometryEpoch = 1;

// Marks the slots stale but keeps their memory, so the next lookup refills them in place. Pass
// `descendants` as true whenever an inherited property may have changed: children hold copies of
// the parent's values and would otherwise keep showing the old ones.
void forgetResolved(const lv_obj_t* obj, bool descendants) {
    geometryChanged();
    for (const auto& r : obj->resolvedStyles) {
        r->generation = 0;
    }
    if (descendants) {
        for (const lv_obj_t* child : obj->children) {
            forgetResolved(child, true);
        }
    }
}

// The slow path behind resolvedStyle, taken when the part has no slot yet or its slot is stale.
// The returned reference survives the adding of other parts, because the vector holds pointers,
// but its contents are overwritten when the part is resolved again.
const ResolvedStyle& resolveStyle(const lv_obj_t* obj, lv_part_t part) {
    auto& kept = obj->resolvedStyles;
    size_t i = 0;
    while (i < kept.size() && kept[i]->part != part) {
        ++i;
    }
    if (i == kept.size()) {
        kept.push_back(std::make_unique<ResolvedStyle>());
        kept.back()->part = part;
    }
    ResolvedStyle& slot = *kept[i];
    if (slot.generation != styleGeneration) {
        resolve(obj, part, slot);
    }
    return slot;
}

bool styleHasLayoutProp(const lv_style_t* style) {
    auto* items = static_cast<const StyleItem*>(style->values);
    for (uint32_t i = 0; i < style->count; ++i) {
        if (propTable()[items[i].prop].flags & LV_STYLE_PROP_FLAG_LAYOUT) {
            return true;
        }
    }
    return false;
}

// Only for objects already deleted: their local styles are theirs alone, so no kept value of another
// object can change.
void freeObjectStyles(lv_obj_t* obj) {
    for (StyleEntry& e : obj->styles) {
        if (e.local) {
            deleteLocalStyle(e.style);
        }
    }
    obj->styles.clear();
}

// Requests the work that follows a style change: a layout if the property can affect one, and a
// redraw in every case. It does not drop resolved values, so callers that altered what the object
// resolves to call forgetResolved first. LV_STYLE_PROP_ANY stands for an unknown set of properties
// and is tested first, before the table is indexed.
void styleChanged(lv_obj_t* obj, lv_style_prop_t prop) {
    if (prop == LV_STYLE_PROP_ANY || (propTable()[prop].flags & LV_STYLE_PROP_FLAG_LAYOUT)) {
        markLayoutDirty(obj);
    }
    invalidateObj(obj);
}

}  // namespace Lv

using namespace Lv;

extern "C" {

// Overwrites the fields without reading or freeing them, so it suits memory with any content. A
// style that already holds properties goes through lv_style_reset, which releases the array first.
void lv_style_init(lv_style_t* style) {
    initStyle(style);
    stylesChanged();
}

void lv_style_reset(lv_style_t* style) {
    std::free(style->values);
    lv_style_init(style);
}

// Numbers outside the table are ignored, which keeps the arrays in resolve within bounds. A real
// change makes all objects resolve again at their next lookup, but requests no layout or redraw;
// lv_obj_report_style_change does that for the objects that use the style.
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value) {
    if (prop == LV_STYLE_PROP_INV || prop >= LV_STYLE_LAST_BUILT_IN_PROP) {
        return;
    }
    if (setProp(style, prop, value)) {
        stylesChanged();  // any object may use it
    }
}

// `value` is written only when the property is found. This reads the one style alone, with no
// inheritance and no default.
lv_style_res_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value) {
    const StyleItem* item = findItem(style, prop);
    if (!item) {
        return LV_STYLE_RES_NOT_FOUND;
    }
    *value = item->value;
    return LV_STYLE_RES_FOUND;
}

// Advances the generation only if something was removed, so removing an absent property costs the
// other objects nothing.
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop) {
    if (!removeProp(style, prop)) {
        return false;
    }
    stylesChanged();
    return true;
}

bool lv_style_is_empty(const lv_style_t* style) {
    return style->count == 0;
}

// The table's default. For width and height an object without a style value uses its class size
// instead, so this can differ from what lv_obj_get_style_prop returns.
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop) {
    if (prop >= LV_STYLE_LAST_BUILT_IN_PROP) {
        return numValue(0);
    }
    return propTable()[prop].def;
}

// Returns the matching bits, not 0 or 1: with several flags in `flag`, the result shows which of
// them the property has.
uint8_t lv_style_prop_has_flag(lv_style_prop_t prop, uint8_t flag) {
    if (prop >= LV_STYLE_LAST_BUILT_IN_PROP) {
        return 0;
    }
    return propTable()[prop].flags & flag;
}

// Convert between the typed arguments of the generated functions and lv_style_value_t, chosen by
// the `field` column. The colour version needs two statements and is used as an argument, hence
// the lambda; it starts from a zeroed value for the sake of the memcmp comparisons.
#define LV_TO_VALUE_num(v) numValue(int32_t(v))
#define LV_TO_VALUE_color(v)              \
    [&] {                                 \
        lv_style_value_t r = numValue(0); \
        r.color = (v);                    \
        return r;                         \
    }()
#define LV_TO_VALUE_ptr(v) ptrValue(v)
#define LV_FROM_VALUE_num(type, v) type((v).num)
#define LV_FROM_VALUE_color(type, v) (v).color
#define LV_FROM_VALUE_ptr(type, v) static_cast<type>((v).ptr)

// Generates three functions per listed property: a setter for a style, a setter for an object's
// local style under a selector, and a getter for the resolved value of a part. A new line in
// LV_STYLE_PROP_LIST thus gets its whole interface and its table entry, provided its field is num,
// color or ptr.
#define LV_STYLE_SETTER_DEF_(ID, name, type, field, def, flags)                                \
    void lv_style_set_##name(lv_style_t* style, type value) {                                  \
        lv_style_set_prop(style, LV_STYLE_##ID, LV_TO_VALUE_##field(value));                   \
    }                                                                                          \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector) {    \
        lv_obj_set_local_style_prop(obj, LV_STYLE_##ID, LV_TO_VALUE_##field(value), selector); \
    }                                                                                          \
    type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part) {                        \
        lv_style_value_t v = styleValue(obj, part, LV_STYLE_##ID);                             \
        return LV_FROM_VALUE_##field(type, v);                                                 \
    }
LV_STYLE_PROP_LIST(LV_STYLE_SETTER_DEF_)
#undef LV_STYLE_SETTER_DEF_

void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height) {
    lv_style_set_width(style, width);
    lv_style_set_height(style, height);
}

// Four separate sets: each side that changes advances the style generation once, and sides that
// already have the value do nothing.
void lv_style_set_pad_all(lv_style_t* style, int32_t value) {
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}

void lv_style_set_pad_hor(lv_style_t* style, int32_t value) {
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
}

void lv_style_set_pad_ver(lv_style_t* style, int32_t value) {
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}

void lv_style_set_pad_gap(lv_style_t* style, int32_t value) {
    lv_style_set_pad_row(style, value);
    lv_style_set_pad_column(style, value);
}

void lv_style_set_margin_all(lv_style_t* style, int32_t value) {
    lv_style_set_margin_left(style, value);
    lv_style_set_margin_right(style, value);
    lv_style_set_margin_top(style, value);
    lv_style_set_margin_bottom(style, value);
}

// The style is borrowed, so it must outlive its place in this list. The const_cast only fits the
// shared entry type; entries with `local` false are not written or freed here. Adding a style
// twice makes two entries. Descendants are forgotten too, since the style may hold inherited
// properties.
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    if (!obj || !style) {
        return;
    }
    obj->styles.push_back(StyleEntry{const_cast<lv_style_t*>(style), selector, false});
    forgetResolved(obj, true);
    styleChanged(obj, LV_STYLE_PROP_ANY);
}

// A null style, LV_PART_ANY and LV_STATE_ANY each act as a wildcard. Otherwise part and state must
// equal those of the entry exactly: selector 0 removes only main part, default state entries.
// Local styles match as well and are destroyed.
void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    lv_part_t part = partOf(selector);
    lv_state_t state = stateOf(selector);
    auto& s = obj->styles;
    bool changed = false;
    for (size_t i = 0; i < s.size();) {
        StyleEntry& e = s[i];
        bool match = (style == nullptr || e.style == style) &&
                     (part == LV_PART_ANY || partOf(e.selector) == part) &&
                     (state == LV_STATE_ANY || stateOf(e.selector) == state);
        if (match) {
            if (e.local) {
                deleteLocalStyle(e.style);
            }
            // The next entry slides into index i, so i advances only when nothing was erased. The
            // reference `e` is no longer usable after this.
            s.erase(s.begin() + long(i));
            changed = true;
        } else {
            ++i;
        }
    }
    if (changed) {
        forgetResolved(obj, true);
        styleChanged(obj, LV_STYLE_PROP_ANY);
    }
}

// Also removes local styles, and with them the position, size and alignment set through functions
// such as lv_obj_set_pos.
void lv_obj_remove_style_all(lv_obj_t* obj) {
    lv_obj_remove_style(obj, nullptr, LV_PART_ANY | LV_STATE_ANY);
}

// To be called after editing a shared style: it marks each registered object that uses it, or with
// null each object that has any style entry. The scan covers all objects, so a batch of edits is
// best followed by one call. The break avoids marking an object twice when it holds the style
// under several selectors.
void lv_obj_report_style_change(lv_style_t* style) {
    for (const lv_obj_t* o : core().registry) {
        auto* obj = const_cast<lv_obj_t*>(o);
        for (const StyleEntry& e : obj->styles) {
            if (style == nullptr || e.style == style) {
                styleChanged(obj, LV_STYLE_PROP_ANY);
                break;
            }
        }
    }
}

// Requests layout and redraw only. The part is ignored and resolved values are kept, as the
// functions that change styles already drop them.
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t, lv_style_prop_t prop) {
    styleChanged(obj, prop);
}

lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop) {
    return styleValue(obj, part, prop);
}

// An object has at most one local style per exact selector; it is created on first use and reused
// afterwards. Setting a property for a state the object is not in is stored just the same and
// takes effect when the state matches.
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector) {
    if (!obj) {
        return;
    }
    lv_style_t* local = nullptr;
    for (StyleEntry& e : obj->styles) {
        if (e.local && e.selector == selector) {
            local = e.style;
            break;
        }
    }
    if (!local) {
        local = new lv_style_t;
        // initStyle and setProp are used here in place of their public versions because no other
        // object can see this style. The public ones would advance styleGeneration and make every
        // object resolve again for a change of one.
        initStyle(local);
        obj->styles.push_back(StyleEntry{local, selector, true});
    } else {
        lv_style_value_t old;
        if (lv_style_get_prop(local, prop, &old) == LV_STYLE_RES_FOUND &&
            std::memcmp(&old, &value, sizeof old) == 0) {
            return;  // unchanged: no new layout, no redraw
        }
    }
    // Invalidate the old look, then the new one (the layout pass invalidates moved areas itself).
    invalidateObj(obj);
    // setProp must come before forgetResolved and styleChanged, so that whatever looks up a value
    // afterwards sees the new one. Children are forgotten only for an inherited property; moving
    // an object by its x leaves their values valid.
    if (prop != LV_STYLE_PROP_INV && prop < LV_STYLE_LAST_BUILT_IN_PROP) {
        setProp(local, prop, value);
        forgetResolved(obj, inherited(prop));
    }
    styleChanged(obj, prop);
}

// Reads what was set locally under exactly this selector, without matching states: a value stored
// for state 0 is not found when asking for another state, even if it is the one in effect.
lv_style_res_t lv_obj_get_local_style_prop(const lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t* value,
                                           lv_style_selector_t selector) {
    for (const StyleEntry& e : obj->styles) {
        if (e.local && e.selector == selector) {
            return lv_style_get_prop(e.style, prop, value);
        }
    }
    return LV_STYLE_RES_NOT_FOUND;
}

// Afterwards the property falls back to added styles, the parent or the default. The local style
// stays in the list even when it becomes empty, ready for the next set under that selector.
bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector) {
    for (StyleEntry& e : obj->styles) {
        if (e.local && e.selector == selector) {
            invalidateObj(obj);
            bool removed = removeProp(e.style, prop);
            if (removed) {
                forgetResolved(obj, inherited(prop));
                styleChanged(obj, prop);
            }
            return removed;
        }
    }
    return false;
}

void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}

void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
}

void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}

void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_row(obj, value, selector);
    lv_obj_set_style_pad_column(obj, value, selector);
}

void lv_obj_set_style_margin_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_margin_left(obj, value, selector);
    lv_obj_set_style_margin_right(obj, value, selector);
    lv_obj_set_style_margin_top(obj, value, selector);
    lv_obj_set_style_margin_bottom(obj, value, selector);
}

void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height, lv_style_selector_t selector) {
    lv_obj_set_style_width(obj, width, selector);
    lv_obj_set_style_height(obj, height, selector);
}

// Position, size and alignment are ordinary local style properties of the main part in the default
// state. Setting them changes no coordinates at once; `coords` follows at the next layout. Styles
// for a matching state with a higher weight still override them.
void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y) {
    lv_obj_set_x(obj, x);
    lv_obj_set_y(obj, y);
}
void lv_obj_set_x(lv_obj_t* obj, int32_t x) {
    lv_obj_set_style_x(obj, x, 0);
}
void lv_obj_set_y(lv_obj_t* obj, int32_t y) {
    lv_obj_set_style_y(obj, y, 0);
}
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h) {
    lv_obj_set_width(obj, w);
    lv_obj_set_height(obj, h);
}
void lv_obj_set_width(lv_obj_t* obj, int32_t w) {
    lv_obj_set_style_width(obj, w, 0);
}
void lv_obj_set_height(lv_obj_t* obj, int32_t h) {
    lv_obj_set_style_height(obj, h, 0);
}
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align) {
    lv_obj_set_style_align(obj, align, 0);
}

// The offsets are stored in the same x and y properties that lv_obj_set_pos uses, so a later
// lv_obj_set_pos changes the offset and keeps the alignment.
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    lv_obj_set_style_align(obj, align, 0);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_center(lv_obj_t* obj) {
    lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0);
}

void lv_obj_set_layout(lv_obj_t* obj, uint32_t layout) {
    lv_obj_set_style_layout(obj, uint16_t(layout), 0);
}

// Choosing a flow also switches the object to flex layout, so no separate lv_obj_set_layout call
// is needed.
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow) {
    lv_obj_set_style_flex_flow(obj, flow, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place) {
    lv_obj_set_style_flex_main_place(obj, main_place, 0);
    lv_obj_set_style_flex_cross_place(obj, cross_place, 0);
    lv_obj_set_style_flex_track_place(obj, track_cross_place, 0);
}

void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow) {
    lv_obj_set_style_flex_grow(obj, grow, 0);
    // Asks for a layout even when the value was the same and the setter returned early.
    markLayoutDirty(obj);
}

// ---------------------------------------------------------------- colours

lv_color_t lv_color_hex(uint32_t c) {
    // lv_color_t stores blue, green, red in that order. 0x2196F3 becomes blue 0xF3, green 0x96,
    // red 0x21; bits above the lowest 24 are dropped.
    return lv_color_t{uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)};
}

// Each 4-bit digit is doubled to fill 8 bits, so 0xF80 gives red 0xFF, green 0x88, blue 0x00. A
// plain shift would top out at 0xF0 and never reach full white.
lv_color_t lv_color_hex3(uint32_t c) {
    uint8_t r = uint8_t((c >> 8) & 0xF);
    uint8_t g = uint8_t((c >> 4) & 0xF);
    uint8_t b = uint8_t(c & 0xF);
    return lv_color_make(uint8_t(r | (r << 4)), uint8_t(g | (g << 4)), uint8_t(b | (b << 4)));
}

lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b) {
    return lv_color_t{b, g, r};
}
lv_color_t lv_color_black(void) {
    return lv_color_make(0, 0, 0);
}
lv_color_t lv_color_white(void) {
    return lv_color_make(255, 255, 255);
}

// Always opaque, as lv_color_t has no alpha: the colour made from 0x2196F3 comes back as
// 0xFF2196F3.
uint32_t lv_color_to_u32(lv_color_t c) {
    return 0xFF000000u | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}

bool lv_color_eq(lv_color_t c1, lv_color_t c2) {
    return c1.red == c2.red && c1.green == c2.green && c1.blue == c2.blue;
}

// `mix` is the share of c1: 255 gives exactly c1 and 0 exactly c2. Adding 127 rounds to the
// nearest value. For channels 200 and 100 with mix 128: 25600 + 12700 + 127 = 38427, divided by
// 255 gives 150.
lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix) {
    auto m = [mix](uint8_t a, uint8_t b) { return uint8_t((a * mix + b * (255 - mix) + 127) / 255); };
    return lv_color_make(m(c1.red, c2.red), m(c1.green, c2.green), m(c1.blue, c2.blue));
}

// Material design shades 50, 100, 200, 300, 400, 500, 600, 700, 800, 900 of every palette.
static const uint32_t kPalette[LV_PALETTE_LAST][10] = {
    {0xFFEBEE, 0xFFCDD2, 0xEF9A9A, 0xE57373, 0xEF5350, 0xF44336, 0xE53935, 0xD32F2F, 0xC62828, 0xB71C1C},
    {0xFCE4EC, 0xF8BBD0, 0xF48FB1, 0xF06292, 0xEC407A, 0xE91E63, 0xD81B60, 0xC2185B, 0xAD1457, 0x880E4F},
    {0xF3E5F5, 0xE1BEE7, 0xCE93D8, 0xBA68C8, 0xAB47BC, 0x9C27B0, 0x8E24AA, 0x7B1FA2, 0x6A1B9A, 0x4A148C},
    {0xEDE7F6, 0xD1C4E9, 0xB39DDB, 0x9575CD, 0x7E57C2, 0x673AB7, 0x5E35B1, 0x512DA8, 0x4527A0, 0x311B92},
    {0xE8EAF6, 0xC5CAE9, 0x9FA8DA, 0x7986CB, 0x5C6BC0, 0x3F51B5, 0x3949AB, 0x303F9F, 0x283593, 0x1A237E},
    {0xE3F2FD, 0xBBDEFB, 0x90CAF9, 0x64B5F6, 0x42A5F5, 0x2196F3, 0x1E88E5, 0x1976D2, 0x1565C0, 0x0D47A1},
    {0xE1F5FE, 0xB3E5FC, 0x81D4FA, 0x4FC3F7, 0x29B6F6, 0x03A9F4, 0x039BE5, 0x0288D1, 0x0277BD, 0x01579B},
    {0xE0F7FA, 0xB2EBF2, 0x80DEEA, 0x4DD0E1, 0x26C6DA, 0x00BCD4, 0x00ACC1, 0x0097A7, 0x00838F, 0x006064},
    {0xE0F2F1, 0xB2DFDB, 0x80CBC4, 0x4DB6AC, 0x26A69A, 0x009688, 0x00897B, 0x00796B, 0x00695C, 0x004D40},
    {0xE8F5E9, 0xC8E6C9, 0xA5D6A7, 0x81C784, 0x66BB6A, 0x4CAF50, 0x43A047, 0x388E3C, 0x2E7D32, 0x1B5E20},
    {0xF1F8E9, 0xDCEDC8, 0xC5E1A5, 0xAED581, 0x9CCC65, 0x8BC34A, 0x7CB342, 0x689F38, 0x558B2F, 0x33691E},
    {0xF9FBE7, 0xF0F4C3, 0xE6EE9C, 0xDCE775, 0xD4E157, 0xCDDC39, 0xC0CA33, 0xAFB42B, 0x9E9D24, 0x827717},
    {0xFFFDE7, 0xFFF9C4, 0xFFF59D, 0xFFF176, 0xFFEE58, 0xFFEB3B, 0xFDD835, 0xFBC02D, 0xF9A825, 0xF57F17},
    {0xFFF8E1, 0xFFECB3, 0xFFE082, 0xFFD54F, 0xFFCA28, 0xFFC107, 0xFFB300, 0xFFA000, 0xFF8F00, 0xFF6F00},
    {0xFFF3E0, 0xFFE0B2, 0xFFCC80, 0xFFB74D, 0xFFA726, 0xFF9800, 0xFB8C00, 0xF57C00, 0xEF6C00, 0xE65100},
    {0xFBE9E7, 0xFFCCBC, 0xFFAB91, 0xFF8A65, 0xFF7043, 0xFF5722, 0xF4511E, 0xE64A19, 0xD84315, 0xBF360C},
    {0xEFEBE9, 0xD7CCC8, 0xBCAAA4, 0xA1887F, 0x8D6E63, 0x795548, 0x6D4C41, 0x5D4037, 0x4E342E, 0x3E2723},
    {0xECEFF1, 0xCFD8DC, 0xB0BEC5, 0x90A4AE, 0x78909C, 0x607D8B, 0x546E7A, 0x455A64, 0x37474F, 0x263238},
    {0xFAFAFA, 0xF5F5F5, 0xEEEEEE, 0xE0E0E0, 0xBDBDBD, 0x9E9E9E, 0x757575, 0x616161, 0x424242, 0x212121},
};

// Column 5 is shade 500, the main tone, from which lv_palette_lighten counts down and
// lv_palette_darken counts up.
lv_color_t lv_palette_main(lv_palette_t p) {
    if (p >= LV_PALETTE_LAST) {
        return lv_color_black();
    }
    return lv_color_hex(kPalette[p][5]);
}

// Level 1 is shade 400 in column 4, level 5 is shade 50 in column 0. Level 0 is out of range and
// gives black, not the main tone.
lv_color_t lv_palette_lighten(lv_palette_t p, uint8_t lvl) {
    if (p >= LV_PALETTE_LAST || lvl < 1 || lvl > 5) {
        return lv_color_black();
    }
    return lv_color_hex(kPalette[p][5 - lvl]);
}

// Level 1 is shade 600 in column 6. Level 4 is shade 900 in column 9, the last one, hence one
// level fewer than for lightening.
lv_color_t lv_palette_darken(lv_palette_t p, uint8_t lvl) {
    if (p >= LV_PALETTE_LAST || lvl < 1 || lvl > 4) {
        return lv_color_black();
    }
    return lv_color_hex(kPalette[p][5 + lvl]);
}

// Counts all bits of a pixel, alpha included: RGB565A8 has 16 of colour and 8 of alpha, so 24. A
// format not listed gives 0, which callers must expect before dividing by it.
uint8_t lv_color_format_get_bpp(lv_color_format_t cf) {
    switch (cf) {
        case LV_COLOR_FORMAT_I1:
        case LV_COLOR_FORMAT_A1:
            return 1;
        case LV_COLOR_FORMAT_I2:
        case LV_COLOR_FORMAT_A2:
            return 2;
        case LV_COLOR_FORMAT_I4:
        case LV_COLOR_FORMAT_A4:
            return 4;
        case LV_COLOR_FORMAT_L8:
        case LV_COLOR_FORMAT_A8:
        case LV_COLOR_FORMAT_I8:
            return 8;
        case LV_COLOR_FORMAT_RGB565:
        case LV_COLOR_FORMAT_AL88:
            return 16;
        case LV_COLOR_FORMAT_RGB565A8:
        case LV_COLOR_FORMAT_ARGB8565:
        case LV_COLOR_FORMAT_RGB888:
            return 24;
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_XRGB8888:
            return 32;
        default:
            return 0;
    }
}

// Bits rounded up to whole bytes: 24 bits give 3, and 1, 2 or 4 bits give 1 although several such
// pixels share a byte. Row sizes of those formats must therefore be computed from the bits. An
// unlisted format gives 0.
uint8_t lv_color_format_get_size(lv_color_format_t cf) {
    return uint8_t((lv_color_format_get_bpp(cf) + 7) >> 3);
}

// Looks at the pixel format alone. XRGB8888 is as wide as ARGB8888 but its fourth byte is no
// alpha, so it falls to false, as do the indexed formats.
bool lv_color_format_has_alpha(lv_color_format_t cf) {
    switch (cf) {
        case LV_COLOR_FORMAT_A1:
        case LV_COLOR_FORMAT_A2:
        case LV_COLOR_FORMAT_A4:
        case LV_COLOR_FORMAT_A8:
        case LV_COLOR_FORMAT_AL88:
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_ARGB8565:
        case LV_COLOR_FORMAT_RGB565A8:
            return true;
        default:
            return false;
    }
}

}  // extern "C"
