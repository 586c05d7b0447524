// The resolved style of one widget: property values and the style sheets whose classes it can use.
#pragma once

#include "compose/style/StyleProperties.h"
#include "compose/style/StyleSheet.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace Compose {

class Style {
public:
    StyleProperties properties;
    // Sheets against whose nested classes names are resolved, in joining order, without duplicates.
    std::vector<const StyleSheet*> lookupScope;

    // The JSON text of the 25 property values, keys in name order; unset ones are null, or left
    // out with skipUnset. A diagnostic: nothing on the device calls it.
    std::string dump(bool skipUnset) const;

    template <typename P>
    void set(const P& value) {
        properties.get<P>() = value;
    }
    template <typename P>
    const std::optional<P>& get() const {
        return properties.get<P>();
    }

    // The starting style of a child: the parent's scope and, where set, its width, height and font.
    static Style childStyle(const Style& parent);

    // Merges every sheet nested in the scope whose name matches, name by name, and returns the
    // matched sheets not yet in the scope. The scope itself is left alone.
    template <typename... Names>
    std::vector<const StyleSheet*> processClasses(const Names&... names) {
        std::vector<const StyleSheet*> found;
        (processClass(std::string_view(names), found), ...);
        return found;
    }

    // A child style with one more class, and this style with one more class.
    Style inherit(const char* className) const;
    Style add(std::string className) const;

    // The value of a style variable; the sheet that joined the scope last wins. Throws
    // std::invalid_argument "style variable not found: <name>".
    nlohmann::json getVariable(const std::string& name) const;

    void appendToScope(const std::vector<const StyleSheet*>& sheets);

private:
    void processClass(std::string_view name, std::vector<const StyleSheet*>& found);
};

namespace Detail {

// Copies every property the sheet sets into the target, in property order.
void mergeStyleProperties(Style& target, const StyleProperties& properties);

// Resolves the names (string literals, C strings or texts), all against the scope as it was on
// entry, then lets the matched sheets join the scope.
template <typename... Names>
void applyStyleClasses(Style& style, const Names&... names) {
    const std::array<std::string, sizeof...(Names)> copies{std::string(std::string_view(names))...};
    std::apply([&](const auto&... name) { style.appendToScope(style.processClasses(name...)); }, copies);
}

}  // namespace Detail

void to_json(nlohmann::json& json, const Color& color);

}  // namespace Compose
