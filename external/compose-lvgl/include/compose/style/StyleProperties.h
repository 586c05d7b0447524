// The 25 style properties in their one fixed order: declared, merged and applied in this order.
#pragma once

#include "compose/widgets/Modifiers.h"

#include <optional>
#include <tuple>

namespace Compose {

template <typename... P>
class PropertySet {
public:
    template <typename T>
    std::optional<T>& get() {
        return std::get<std::optional<T>>(m_values);
    }
    template <typename T>
    const std::optional<T>& get() const {
        return std::get<std::optional<T>>(m_values);
    }
    // Calls f with every optional property, in property order.
    template <typename F>
    void forEach(F&& f) const {
        std::apply([&](const auto&... value) { (f(value), ...); }, m_values);
    }
    bool operator==(const PropertySet&) const = default;

private:
    std::tuple<std::optional<P>...> m_values;
};

using StyleProperties = PropertySet<BackgroundColor, PrimaryColor, Font, TextAlign, VerticalAlign, FlexAlign,
                                    FlexFlow, FlexGap, Expand, Width, Height, Margin, MarginLeft, MarginRight,
                                    MarginTop, MarginBottom, Padding, PositionX, PositionY, Border,
                                    BorderWidth, BorderColor, BorderSides, RoundedCorner, Scrollable>;

}  // namespace Compose
