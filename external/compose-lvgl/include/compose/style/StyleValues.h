// The JSON forms of the style property values: readers for style-sheet values, writers for dumps.
// Readers throw std::invalid_argument with a fixed prefix and the offending text, or the JSON
// library's own type and out-of-range errors.
#pragma once

#include "compose/style/Style.h"
#include "compose/style/StyleProperties.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace Compose {

// The style-sheet key of each property, in property order.
inline constexpr std::array<const char*, 25> kStylePropertyKeys = {"background-color",
                                                                   "primary-color",
                                                                   "font",
                                                                   "text-align",
                                                                   "vertical-align",
                                                                   "flex-align",
                                                                   "flex-flow",
                                                                   "flex-gap",
                                                                   "expand",
                                                                   "width",
                                                                   "height",
                                                                   "margin",
                                                                   "margin-left",
                                                                   "margin-right",
                                                                   "margin-top",
                                                                   "margin-bottom",
                                                                   "padding",
                                                                   "x",
                                                                   "y",
                                                                   "border",
                                                                   "border-width",
                                                                   "border-color",
                                                                   "border-sides",
                                                                   "rounded-corner",
                                                                   "scrollable"};

// The weight's word as sheets and font file names spell it ("ExtraBold"); "Regular" out of range.
const char* fontWeightName(FontWeight weight);

FlexFlow parseFlexFlow(const std::string& text);
FlexAlign parseFlexAlign(const std::string& text);

void from_json(const nlohmann::json& json, Color& value);
void from_json(const nlohmann::json& json, BackgroundColor& value);
void from_json(const nlohmann::json& json, PrimaryColor& value);
void from_json(const nlohmann::json& json, Font& value);
void from_json(const nlohmann::json& json, TextAlign& value);
void from_json(const nlohmann::json& json, VerticalAlign& value);
void from_json(const nlohmann::json& json, FlexAlign& value);
void from_json(const nlohmann::json& json, FlexFlow& value);
void from_json(const nlohmann::json& json, FlexGap& value);
void from_json(const nlohmann::json& json, Expand& value);
void from_json(const nlohmann::json& json, Width& value);
void from_json(const nlohmann::json& json, Height& value);
void from_json(const nlohmann::json& json, Margin& value);
void from_json(const nlohmann::json& json, MarginLeft& value);
void from_json(const nlohmann::json& json, MarginRight& value);
void from_json(const nlohmann::json& json, MarginTop& value);
void from_json(const nlohmann::json& json, MarginBottom& value);
void from_json(const nlohmann::json& json, Padding& value);
void from_json(const nlohmann::json& json, PositionX& value);
void from_json(const nlohmann::json& json, PositionY& value);
void from_json(const nlohmann::json& json, Border& value);
void from_json(const nlohmann::json& json, BorderWidth& value);
void from_json(const nlohmann::json& json, BorderColor& value);
void from_json(const nlohmann::json& json, BorderSides& value);
void from_json(const nlohmann::json& json, RoundedCorner& value);
void from_json(const nlohmann::json& json, Scrollable& value);

void to_json(nlohmann::json& json, const BackgroundColor& value);
void to_json(nlohmann::json& json, const PrimaryColor& value);
void to_json(nlohmann::json& json, const Font& value);
void to_json(nlohmann::json& json, const TextAlign& value);
void to_json(nlohmann::json& json, const VerticalAlign& value);
void to_json(nlohmann::json& json, const FlexAlign& value);
void to_json(nlohmann::json& json, const FlexFlow& value);
void to_json(nlohmann::json& json, const FlexGap& value);
void to_json(nlohmann::json& json, const Expand& value);
void to_json(nlohmann::json& json, const Width& value);
void to_json(nlohmann::json& json, const Height& value);
void to_json(nlohmann::json& json, const Margin& value);
void to_json(nlohmann::json& json, const MarginLeft& value);
void to_json(nlohmann::json& json, const MarginRight& value);
void to_json(nlohmann::json& json, const MarginTop& value);
void to_json(nlohmann::json& json, const MarginBottom& value);
void to_json(nlohmann::json& json, const Padding& value);
void to_json(nlohmann::json& json, const PositionX& value);
void to_json(nlohmann::json& json, const PositionY& value);
void to_json(nlohmann::json& json, const Border& value);
void to_json(nlohmann::json& json, const BorderWidth& value);
void to_json(nlohmann::json& json, const BorderColor& value);
void to_json(nlohmann::json& json, const BorderSides& value);
void to_json(nlohmann::json& json, const RoundedCorner& value);
void to_json(nlohmann::json& json, const Scrollable& value);

// object[key] = the written value; an unset value writes null, or nothing with skipUnset.
template <typename P>
void addProperty(nlohmann::json& object, const char* key, const std::optional<P>& value, bool skipUnset) {
    if (value) {
        nlohmann::json written;
        to_json(written, *value);
        object[key] = std::move(written);
    } else if (!skipUnset) {
        object[key] = nullptr;
    }
}

template <typename Set>
struct PropertyAlternatives;
template <typename... P>
struct PropertyAlternatives<PropertySet<P...>> {
    using type = std::variant<P...>;
};
// One property value while a sheet is read: the alternative's index is the property's position.
using StylePropertyValue = PropertyAlternatives<StyleProperties>::type;

// The position of a property key in property order, or none for any other name.
std::optional<size_t> stylePropertyIndex(std::string_view key);
// Reads the value of the property at that position with its reader.
StylePropertyValue readStyleProperty(size_t index, const nlohmann::json& json);
// Sets that property of the set, replacing an earlier value.
void storeStyleProperty(StyleProperties& properties, StylePropertyValue&& value);

}  // namespace Compose
