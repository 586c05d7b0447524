/*
 * Implements the common widget on top of LVGL objects: default style, size, position and colour
 * modifiers, style sheets and clearing. Modifiers write straight to the object's local style,
 * while a Style is also kept in the data map so that classes and child styles can be derived from
 * it. Applying a Style walks its set properties and sends each to a modifier or an LVGL call. Size
 * changes share one path for both axes, which guards against a child and its parent each waiting
 * for the other's size.
 */
#include "compose/widgets/Widget.h"

#include <contract/Contract.h>
#include <tools/Log.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace Compose {

namespace {

// Entries that describe what the object is rather than what it does: a rebuild keeps them.
constexpr std::array<std::string_view, 6> kKeptByClear = {"Style",      "SVGData",    "LabelData",
                                                          "CanvasData", "BitmapData", "Computations"};

constexpr const char* kWidthLoop =
    "Percent/FULL child width under FIT_CONTENT parent width creates a layout loop";
constexpr const char* kHeightLoop =
    "Percent/FULL child height under FIT_CONTENT parent height creates a layout loop";

// LVGL marks percentages and LV_SIZE_CONTENT with the same special type bits, so the latter is
// excluded by value. LV_PCT(50) is relative; 120 and LV_SIZE_CONTENT are not.
bool isRelativeSize(int32_t value) {
    return (value & LV_COORD_TYPE_MASK) == LV_COORD_TYPE_SPEC && value != LV_SIZE_CONTENT;
}

bool isRowFlow(int32_t flow) {
    return flow == LV_FLEX_FLOW_ROW || flow == LV_FLEX_FLOW_ROW_WRAP || flow == LV_FLEX_FLOW_ROW_REVERSE ||
           flow == LV_FLEX_FLOW_ROW_WRAP_REVERSE;
}

bool isColumnFlow(int32_t flow) {
    return flow == LV_FLEX_FLOW_COLUMN || flow == LV_FLEX_FLOW_COLUMN_WRAP ||
           flow == LV_FLEX_FLOW_COLUMN_REVERSE || flow == LV_FLEX_FLOW_COLUMN_WRAP_REVERSE;
}

// Reads the resolved style property, so a flow that comes from a shared style counts as well as
// one set on the object.
int32_t flowOf(const lv_obj_t* object) {
    return lv_obj_get_style_prop(object, LV_PART_MAIN, LV_STYLE_FLEX_FLOW).num;
}

// What the width and height modifiers differ in.
struct Axis {
    const char* loopText;
    lv_style_prop_t sizeProperty;
    bool (*isFlowAlong)(int32_t flow);  // the parent's flows along which an explicit size stops growth
    void (*setSize)(lv_obj_t* object, int32_t size);
};
const Axis kHorizontal{kWidthLoop, LV_STYLE_WIDTH, isRowFlow, lv_obj_set_width};
const Axis kVertical{kHeightLoop, LV_STYLE_HEIGHT, isColumnFlow, lv_obj_set_height};

// The layout-loop text a relative size would trip under this object's parent, or null.
const char* sizeLoop(const Widget& widget, const Axis& axis, int32_t size) {
    lv_obj_t* parent = lv_obj_get_parent(widget.get());
    return parent && isRelativeSize(size) &&
                   lv_obj_get_style_prop(parent, LV_PART_MAIN, axis.sizeProperty).num == LV_SIZE_CONTENT
               ? axis.loopText
               : nullptr;
}

// Applies an explicit size after the loop check. Flex growth along the parent's flow would
// override the size, so it is switched off, but only for that axis: in a row parent a width of 120
// ends growth, while a height of 40 leaves it on. An object without a parent just takes the size.
void setSize(const Widget& widget, const Axis& axis, int32_t size) {
    if (lv_obj_t* parent = lv_obj_get_parent(widget.get())) {
        if (const char* loop = sizeLoop(widget, axis, size)) {
            contract::fail(loop, __FILE__, __LINE__);
        }
        if (axis.isFlowAlong(flowOf(parent))) {
            lv_obj_set_style_flex_grow(widget.get(), 0, 0);
        }
    }
    axis.setSize(widget.get(), size);
}

// A size from a style: sheets are reloaded live from files, so a loop-making size there is
// reported and skipped instead of stopping the program.
template <typename Size>
void applyStyleSize(const Widget& widget, const Axis& axis, Size size) {
    if (const char* loop = sizeLoop(widget, axis, size.value)) {
        Tools::Log::error(loop);
    } else {
        widget.setModifier(size);
    }
}

// Translates the flow and reports through known whether the value was one of the enumerators. The
// row returned for other values is only a filler, so callers must test known first.
lv_flex_flow_t lvFlow(FlexFlow flow, bool& known) {
    known = true;
    switch (flow) {
        case FlexFlow::HORIZONTAL:
            return LV_FLEX_FLOW_ROW;
        case FlexFlow::HORIZONTAL_REVERSE:
            return LV_FLEX_FLOW_ROW_REVERSE;
        case FlexFlow::HORIZONTAL_WRAP:
            return LV_FLEX_FLOW_ROW_WRAP;
        case FlexFlow::HORIZONTAL_WRAP_REVERSE:
            return LV_FLEX_FLOW_ROW_WRAP_REVERSE;
        case FlexFlow::VERTICAL:
            return LV_FLEX_FLOW_COLUMN;
        case FlexFlow::VERTICAL_REVERSE:
            return LV_FLEX_FLOW_COLUMN_REVERSE;
        case FlexFlow::VERTICAL_WRAP:
            return LV_FLEX_FLOW_COLUMN_WRAP;
        case FlexFlow::VERTICAL_WRAP_REVERSE:
            return LV_FLEX_FLOW_COLUMN_WRAP_REVERSE;
    }
    known = false;
    return LV_FLEX_FLOW_ROW;
}

}  // namespace

// The event members are bound to this widget by reference, which is why construction passes *this
// to each.
Widget::Widget(lv_obj_t* object)
    : BaseWidget(object),
      pressed("Pressed", *this),
      click("Click", *this),
      longClick("LongClick", *this),
      touch(*this),
      drag(*this),
      dragDrop(*this),
      timerTick(*this) {}

// Written out because a memberwise copy would leave the event members bound to the other widget.
// Each is bound to the new one here; touch, drag and dragDrop also take over from their
// counterparts in other.
Widget::Widget(const Widget& other)
    : BaseWidget(other),
      pressed("Pressed", *this),
      click("Click", *this),
      longClick("LongClick", *this),
      touch(*this, other.touch),
      drag(*this, other.drag),
      dragDrop(*this, other.dragDrop),
      timerTick(*this) {}

// Removes the behaviour entries and all children, and keeps the object itself with the entries
// listed in kKeptByClear. Entries are first moved out of the map and destroyed afterwards, since a
// destructor may use the same map. They go before the children, so a destructor such as the list
// state's still finds the object alive.
void Widget::clear() const {
    DataMap& map = dataMap();
    std::vector<std::pair<std::string, std::unique_ptr<UserDataEntry>>> dropped;
    for (auto it = map.begin(); it != map.end();) {
        if (std::find(kKeptByClear.begin(), kKeptByClear.end(), std::string_view(it->first)) ==
            kKeptByClear.end()) {
            dropped.emplace_back(it->first, std::move(it->second));
            // erase returns the next iterator; advancing the erased one would be undefined.
            it = map.erase(it);
        } else {
            ++it;
        }
    }
    Detail::destroyEntries(dropped);  // the deleters run once the map is consistent again
    lv_obj_clean(get());
}

// One style shared by all widgets and built on first use. It is static because LVGL keeps a
// pointer to an added style rather than a copy, so it must outlive the objects. Besides zeroing
// the spacing it makes each widget a flex container that grows by 1, which is why code that needs
// a fixed or content size resets the growth.
lv_style_t& Widget::defaultStyle() {
    static lv_style_t style = [] {
        lv_style_t s;
        lv_style_init(&s);
        lv_style_set_radius(&s, 0);
        lv_style_set_border_width(&s, 0);
        lv_style_set_pad_left(&s, 0);
        lv_style_set_pad_right(&s, 0);
        lv_style_set_pad_top(&s, 0);
        lv_style_set_pad_bottom(&s, 0);
        lv_style_set_pad_row(&s, 0);
        lv_style_set_pad_column(&s, 0);
        lv_style_set_margin_left(&s, 0);
        lv_style_set_margin_right(&s, 0);
        lv_style_set_margin_top(&s, 0);
        lv_style_set_margin_bottom(&s, 0);
        lv_style_set_layout(&s, LV_LAYOUT_FLEX);
        lv_style_set_flex_grow(&s, 1);
        return s;
    }();
    return style;
}

// Stretches the widget across the parent's flow: full width in a column, full height in a row. If
// the parent sizes itself to its content on that axis, the widget fits its own content instead,
// since FULL would trip the loop check in setSize. Wrapped and reversed flows are left alone, as
// is a widget without a parent.
void Widget::fillParentCrossAxis() const {
    lv_obj_t* parent = lv_obj_get_parent(get());
    if (!parent) {
        return;
    }
    int32_t flow = flowOf(parent);
    if (flow == LV_FLEX_FLOW_COLUMN) {
        setModifier(
            Width{lv_obj_get_style_width(parent, LV_PART_MAIN) == LV_SIZE_CONTENT ? FIT_CONTENT : FULL});
    } else if (flow == LV_FLEX_FLOW_ROW) {
        setModifier(
            Height{lv_obj_get_style_height(parent, LV_PART_MAIN) == LV_SIZE_CONTENT ? FIT_CONTENT : FULL});
    }
}

void Widget::initContainer() const {
    fillParentCrossAxis();
    // The colour stays invisible while opacity is transparent; the container also gives up clicks,
    // so they can reach what lies behind it.
    lv_obj_set_style_bg_color(get(), lv_color_black(), 0);
    lv_obj_set_style_bg_opa(get(), LV_OPA_TRANSP, 0);
    lv_obj_remove_flag(get(), LV_OBJ_FLAG_CLICKABLE);
}

void Widget::setModifier(FlexFlow flow) const {
    bool known = false;
    lv_flex_flow_t lv = lvFlow(flow, known);
    // An unknown value leaves the current flow in place.
    if (known) {
        lv_obj_set_flex_flow(get(), lv);
    }
}

void Widget::setModifier(Width width) const {
    setSize(*this, kHorizontal, width.value);
}

void Widget::setModifier(Height height) const {
    setSize(*this, kVertical, height.value);
}

// Sets both sizes as percentages of the parent, so neither parent dimension may depend on its
// content. Growth is switched off whatever the flow, because one of the two axes always lies along
// it.
void Widget::setModifier(SizePercentage size) const {
    if (lv_obj_t* parent = lv_obj_get_parent(get())) {
        if (lv_obj_get_style_width(parent, LV_PART_MAIN) == LV_SIZE_CONTENT) {
            contract::fail(kWidthLoop, __FILE__, __LINE__);
        }
        if (lv_obj_get_style_height(parent, LV_PART_MAIN) == LV_SIZE_CONTENT) {
            contract::fail(kHeightLoop, __FILE__, __LINE__);
        }
    }
    lv_obj_set_style_flex_grow(get(), 0, 0);
    lv_obj_set_size(get(), LV_PCT(size.width), LV_PCT(size.height));
}

// A position holds only where no layout manages the children, so the parent's layout must be NONE.
// Without a parent there is nothing to check.
void Widget::setModifier(Position position) const {
    if (lv_obj_t* parent = lv_obj_get_parent(get())) {
        TAVREL_CHECK(lv_obj_get_style_layout(parent, LV_PART_MAIN) == LV_LAYOUT_NONE);
    }
    lv_obj_set_pos(get(), position.x, position.y);
}

void Widget::setModifier(BackgroundColor color) const {
    lv_obj_set_style_bg_color(get(), color.color.lvColor(), 0);
    lv_obj_set_style_bg_opa(get(), color.color.lvOpacity(), 0);
}

// For a plain widget the primary colour is its background; Label stores it as the text colour
// instead.
void Widget::setModifier(PrimaryColor color) const {
    setModifier(BackgroundColor{color.color});
}

// A plain widget has no text, so these do nothing. They exist so that style code can hand font and
// alignment to any widget; Label defines versions that store the values.
void Widget::setModifier(const Text&) const {}
void Widget::setModifier(Font) const {}
void Widget::setModifier(TextAlign) const {}
void Widget::setModifier(VerticalAlign) const {}

// Derives the style a child starts from out of the parent's stored one, creating an empty entry if
// the parent has none yet.
Style Widget::parentChildStyle(const BaseWidget& parent) {
    BaseWidget parentHandle(parent.get());
    return Style::childStyle(parentHandle.ensureDataForKeyExistsOwning<Style>("Style"));
}

// Replaces the stored style before applying it, so children created later derive from the new one.
void Widget::setStyle(const Style& style) const {
    Style& stored = ensureDataForKeyExistsOwning<Style>("Style");
    stored = style;
    Detail::applyStyleProperties(*this, stored.properties);
}

// Works on a copy: the class changes how this widget looks, but the stored style, and with it what
// children derive, stays as it was.
void Widget::applyStyleClass(std::string className) const {
    Style copy = ensureDataForKeyExistsOwning<Style>("Style");
    Detail::applyStyleClasses(copy, className);
    Detail::applyStyleProperties(*this, copy.properties);
}

namespace Detail {

// Visits each property and picks the action by its type at compile time. A type without a branch
// compiles and has no effect, so a new property type needs a branch here.
void applyStyleProperties(const Widget& widget, const StyleProperties& properties) {
    lv_obj_t* object = widget.get();
    // Colour and opacity are separate LVGL properties; Border and BorderColor both set them
    // through this helper.
    auto lvBorderColor = [&](const Color& color) {
        lv_obj_set_style_border_color(object, color.lvColor(), 0);
        lv_obj_set_style_border_opa(object, color.lvOpacity(), 0);
    };
    properties.forEach([&](const auto& property) {
        // An unset property is skipped, not reset, so a value applied earlier stays in force.
        if (!property) {
            return;
        }
        using P = std::remove_cvref_t<decltype(*property)>;
        const P& value = *property;
        if constexpr (std::is_same_v<P, BackgroundColor> || std::is_same_v<P, PrimaryColor> ||
                      std::is_same_v<P, Font> || std::is_same_v<P, TextAlign> ||
                      std::is_same_v<P, VerticalAlign>) {
            // These go through the widget's modifiers, because what a colour or font means depends
            // on the kind of widget.
            widget.setModifier(value);
        } else if constexpr (std::is_same_v<P, FlexAlign>) {
            // The values are cast as they are, so they must match LVGL's own alignment numbers.
            lv_obj_set_flex_align(object, lv_flex_align_t(value.main), lv_flex_align_t(value.cross),
                                  lv_flex_align_t(value.track_cross));
        } else if constexpr (std::is_same_v<P, FlexFlow>) {
            widget.setModifier(value);
        } else if constexpr (std::is_same_v<P, FlexGap>) {
            lv_obj_set_style_pad_row(object, value.row, 0);
            lv_obj_set_style_pad_column(object, value.column, 0);
        } else if constexpr (std::is_same_v<P, Expand>) {
            if (value.horizontal) {
                lv_obj_set_width(object, LV_PCT(100));
            }
            if (value.vertical) {
                lv_obj_set_height(object, LV_PCT(100));
            }
        } else if constexpr (std::is_same_v<P, Width>) {
            applyStyleSize(widget, kHorizontal, value);
        } else if constexpr (std::is_same_v<P, Height>) {
            applyStyleSize(widget, kVertical, value);
        } else if constexpr (std::is_same_v<P, Margin>) {
            lv_obj_set_style_margin_left(object, value.left, 0);
            lv_obj_set_style_margin_top(object, value.top, 0);
            lv_obj_set_style_margin_right(object, value.right, 0);
            lv_obj_set_style_margin_bottom(object, value.bottom, 0);
        } else if constexpr (std::is_same_v<P, MarginLeft>) {
            lv_obj_set_style_margin_left(object, value.value, 0);
        } else if constexpr (std::is_same_v<P, MarginRight>) {
            lv_obj_set_style_margin_right(object, value.value, 0);
        } else if constexpr (std::is_same_v<P, MarginTop>) {
            lv_obj_set_style_margin_top(object, value.value, 0);
        } else if constexpr (std::is_same_v<P, MarginBottom>) {
            lv_obj_set_style_margin_bottom(object, value.value, 0);
        } else if constexpr (std::is_same_v<P, Padding>) {
            lv_obj_set_style_pad_left(object, value.left, 0);
            lv_obj_set_style_pad_top(object, value.top, 0);
            lv_obj_set_style_pad_right(object, value.right, 0);
            lv_obj_set_style_pad_bottom(object, value.bottom, 0);
        } else if constexpr (std::is_same_v<P, PositionX>) {
            lv_obj_set_x(object, value.value);
        } else if constexpr (std::is_same_v<P, PositionY>) {
            lv_obj_set_y(object, value.value);
        } else if constexpr (std::is_same_v<P, Border>) {
            lv_obj_set_style_border_width(object, value.width, 0);
            lvBorderColor(value.color);
        } else if constexpr (std::is_same_v<P, BorderWidth>) {
            lv_obj_set_style_border_width(object, value.value, 0);
        } else if constexpr (std::is_same_v<P, BorderColor>) {
            lvBorderColor(value.color);
        } else if constexpr (std::is_same_v<P, BorderSides>) {
            // Sides add up in a bit mask: TOP and LEFT together set both bits, a repeated side
            // changes nothing, and an empty list means no border side is drawn.
            uint32_t sides = LV_BORDER_SIDE_NONE;
            for (BorderSide side : value.sides) {
                switch (side) {
                    case BorderSide::TOP:
                        sides |= LV_BORDER_SIDE_TOP;
                        break;
                    case BorderSide::BOTTOM:
                        sides |= LV_BORDER_SIDE_BOTTOM;
                        break;
                    case BorderSide::LEFT:
                        sides |= LV_BORDER_SIDE_LEFT;
                        break;
                    case BorderSide::RIGHT:
                        sides |= LV_BORDER_SIDE_RIGHT;
                        break;
                }
            }
            lv_obj_set_style_border_side(object, lv_border_side_t(sides), 0);
        } else if constexpr (std::is_same_v<P, RoundedCorner>) {
            lv_obj_set_style_radius(object, value.value, 0);
        } else if constexpr (std::is_same_v<P, Scrollable>) {
            // Sets or removes the flag, so a sheet can also switch scrolling off; each value other
            // than SCROLL removes it.
            lv_obj_set_flag(object, LV_OBJ_FLAG_SCROLLABLE, value == Scrollable::SCROLL);
        }
    });
}

}  // namespace Detail

}  // namespace Compose
