// The widget handle: a small, copyable, non-owning name for one LVGL object, with the handler
// members views use and the modifiers every kind understands.
#pragma once

#include "compose/style/Style.h"
#include "compose/widgets/BaseWidget.h"
#include "compose/widgets/Drag.h"
#include "compose/widgets/Modifiers.h"
#include "compose/widgets/handler/Handlers.h"

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Compose {

class Widget;

namespace Detail {
void applyStyleProperties(const Widget& widget, const StyleProperties& properties);

template <typename T>
inline constexpr bool isClassName = std::is_convertible_v<const T&, std::string_view>;

// Told the classes a widget is constructed with, in order; for tests and developer tools that look
// widgets up by class. Null (the default) costs one comparison per widget.
using ClassObserver = void (*)(lv_obj_t* object, const std::vector<std::string_view>& classes);
inline ClassObserver s_classObserver = nullptr;
}  // namespace Detail

class Widget : public BaseWidget {
public:
    EventHandler<LV_EVENT_PRESSED> pressed;
    EventHandler<LV_EVENT_CLICKED> click;
    EventHandler<LV_EVENT_LONG_PRESSED> longClick;
    Touch touch;
    Drag drag;
    DragDrop dragDrop;
    TimerTick timerTick;

    explicit Widget(lv_obj_t* object);
    // A copy names the same object; its handler members act through the copy.
    Widget(const Widget& other);
    Widget& operator=(const Widget&) = delete;
    ~Widget() override = default;

    // Drops the registrations and view state (keeping style, computations and the kinds' own data)
    // and deletes the children; for re-running a builder computation on the same object.
    virtual void clear() const;
    virtual bool shouldClearBeforeAutorunCompose() const { return true; }

    virtual void setModifier(PrimaryColor color) const;
    virtual void setModifier(BackgroundColor color) const;
    virtual void setModifier(Font font) const;
    virtual void setModifier(TextAlign align) const;
    virtual void setModifier(VerticalAlign align) const;
    virtual void setModifier(Width width) const;
    virtual void setModifier(Height height) const;
    // A text means something only to the kinds that show one (labels, buttons).
    virtual void setModifier(const Text& text) const;
    void setModifier(FlexFlow flow) const;
    void setModifier(SizePercentage size) const;
    void setModifier(Position position) const;

    // Stores the style as the object's "Style" and pushes its set properties into the object.
    void setStyle(const Style& style) const;
    // Applies one more class on top of the stored style without storing the result.
    void applyStyleClass(std::string className) const;

    // Adds the shared default style to `object`; the widget's own object becomes a 0 x 0 clickable
    // object whose input events bubble.
    template <typename T>
    void applyDefaultStyle(T* object) const {
        lv_obj_add_style(object, &defaultStyle(), 0);
        lv_obj_set_size(get(), 0, 0);
        lv_obj_add_flag(get(), LV_OBJ_FLAG_CLICKABLE);
        lv_obj_add_flag(get(), LV_OBJ_FLAG_EVENT_BUBBLE);
    }
    // A new container fills its parent across the parent's flow.
    void fillParentCrossAxis() const;

    // The constructor tail: the parent's style as a child style, the pack's classes applied and
    // stored, then the pack's other modifiers in order.
    template <typename... Args>
    void applyModifiers(const BaseWidget& parent, Args&&... args) const {
        Style working = parentChildStyle(parent);
        auto names = std::tuple_cat(classNameOf(args)...);
        if constexpr (std::tuple_size_v < decltype(names) >> 0) {
            std::apply([&](const auto&... name) { Detail::applyStyleClasses(working, name...); }, names);
        }
        if (Detail::s_classObserver) {
            std::apply(
                [&](const auto&... name) { Detail::s_classObserver(get(), {std::string_view(name)...}); },
                names);
        }
        setStyle(working);
        (applyPackModifier(std::forward<Args>(args)), ...);
    }

protected:
    static lv_style_t& defaultStyle();
    // Step 4 of a container's construction: fill across, transparent, passed over by hit tests.
    void initContainer() const;

private:
    static Style parentChildStyle(const BaseWidget& parent);

    // The pack's class names, in pack order, as one tuple of references.
    template <typename T>
    static auto classNameOf(const T& arg) {
        if constexpr (Detail::isClassName<T>) {
            return std::tuple<const T&>(arg);
        } else {
            return std::tuple<>();
        }
    }
    template <typename T>
    void applyPackModifier(T&& arg) const {
        using V = std::remove_cvref_t<T>;
        if constexpr (Detail::isClassName<V>) {
        } else if constexpr (std::is_same_v<V, LayoutSelector>) {
            lv_obj_set_layout(get(), arg == LayoutSelector::FLEX ? LV_LAYOUT_FLEX : LV_LAYOUT_NONE);
        } else {
            setModifier(std::forward<T>(arg));
        }
    }
};

// The parent argument of a widget constructor of kind Self: any handle, so that `Row child(row)`
// builds a child of a (non-const) row. A handle of the same kind is copied when it is const or an
// rvalue, which keeps returning handles by value a copy.
template <typename P, typename Self>
concept ParentWidget = std::is_base_of_v<BaseWidget, std::remove_cvref_t<P>> &&
    !(std::is_same_v<std::remove_cvref_t<P>, Self> && !std::is_lvalue_reference_v<P>);

// Containers: every object is a flex container; rows and columns differ only in their flow.
class Flex : public Widget {
public:
    using Widget::Widget;

protected:
    template <typename... Args>
    Flex(const BaseWidget& parent, FlexFlow flow, Args&&... args) : Widget(lv_obj_create(parent.get())) {
        applyDefaultStyle(get());
        initContainer();
        applyModifiers(parent, flow, std::forward<Args>(args)...);
    }
};

class Row : public Flex {
public:
    explicit Row(lv_obj_t* object) : Flex(object) {}
    template <typename P, typename... Args>
    requires ParentWidget<P, Row>
    explicit Row(P&& parent, Args&&... args)
        : Flex(static_cast<const BaseWidget&>(parent), FlexFlow::HORIZONTAL, std::forward<Args>(args)...) {}
};

class Column : public Flex {
public:
    explicit Column(lv_obj_t* object) : Flex(object) {}
    template <typename P, typename... Args>
    requires ParentWidget<P, Column>
    explicit Column(P&& parent, Args&&... args)
        : Flex(static_cast<const BaseWidget&>(parent), FlexFlow::VERTICAL, std::forward<Args>(args)...) {}
};

// A container without layout: children are placed with Position.
class Fixed : public Widget {
public:
    explicit Fixed(lv_obj_t* object) : Widget(object) {}
    template <typename P, typename... Args>
    requires ParentWidget<P, Fixed>
    explicit Fixed(P&& parent, Args&&... args) : Widget(lv_obj_create(parent.get())) {
        applyDefaultStyle(get());
        initContainer();
        applyModifiers(parent, LayoutSelector::NONE, std::forward<Args>(args)...);
    }
};

}  // namespace Compose
