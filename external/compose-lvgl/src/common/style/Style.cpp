/*
 * Resolves class names against nested style sheets and merges their properties into a Style, and
 * converts colors to and from hex text. A Style carries an ordered scope of sheets: processClass
 * searches it, appendToScope extends it, and getVariable reads variables from it. Later sheets
 * override earlier ones throughout, so scope order decides the result.
 */
#include "compose/style/Style.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>

namespace Compose {

StyleSheet::StyleSheet(std::string sheetName)
    : name(std::move(sheetName)), nameHash(std::hash<std::string_view>{}(name)) {}

StyleSheet& StyleSheet::addNested(std::string nestedName) {
    // Each sheet has its own allocation, so its address survives growth of the vector. Scopes hold
    // plain pointers to these sheets.
    nested.push_back(std::make_unique<StyleSheet>(std::move(nestedName)));
    return *nested.back();
}

// Only the scope, width, height and font pass to a child; other properties start out unset.
Style Style::childStyle(const Style& parent) {
    Style child;
    child.lookupScope = parent.lookupScope;
    if (const auto& width = parent.get<Width>()) {
        child.set(*width);
    }
    if (const auto& height = parent.get<Height>()) {
        child.set(*height);
    }
    if (const auto& font = parent.get<Font>()) {
        child.set(*font);
    }
    return child;
}

void Style::processClass(std::string_view name, std::vector<const StyleSheet*>& found) {
    const uint64_t hash = std::hash<std::string_view>{}(name);
    // Merging leaves the scope alone: sheets found now join it only when the caller appends them.
    for (const StyleSheet* scopeSheet : lookupScope) {
        for (const auto& nested : scopeSheet->nested) {
            // The hash rejects most names cheaply, and the full comparison rules out collisions.
            if (nested->nameHash != hash || nested->name.size() != name.size() || nested->name != name) {
                continue;
            }
            const StyleSheet* sheet = nested.get();
            if (std::find(lookupScope.begin(), lookupScope.end(), sheet) == lookupScope.end()) {
                found.push_back(sheet);
            }
            // A sheet already in scope is still merged, just not reported as found. If two scope
            // sheets both nest the class, the later one wins for properties both set, while those
            // set only by the first remain.
            Detail::mergeStyleProperties(*this, sheet->properties);
        }
    }
}

void Style::appendToScope(const std::vector<const StyleSheet*>& sheets) {
    for (const StyleSheet* sheet : sheets) {
        // A sheet already present keeps its position and thus its priority; new ones go last and
        // override the rest.
        if (std::count(lookupScope.begin(), lookupScope.end(), sheet) == 0) {
            lookupScope.push_back(sheet);
        }
    }
}

Style Style::inherit(const char* className) const {
    Style style = childStyle(*this);
    Detail::applyStyleClasses(style, className);
    return style;
}

Style Style::add(std::string className) const {
    // Starts from a full copy, so the current properties stay unless the classes override them,
    // unlike inherit.
    Style style = *this;
    Detail::applyStyleClasses(style, className);
    return style;
}

nlohmann::json Style::getVariable(const std::string& name) const {
    const nlohmann::json* value = nullptr;
    for (const StyleSheet* sheet : lookupScope) {
        auto it = sheet->variables.find(name);
        if (it != sheet->variables.end()) {
            // The search goes on after a match so that the last sheet defining the variable wins.
            value = &it->second;
        }
    }
    if (!value) {
        throw std::invalid_argument("style variable not found: " + name);
    }
    return *value;
}

namespace Detail {

void mergeStyleProperties(Style& target, const StyleProperties& properties) {
    properties.forEach([&](const auto& value) {
        // Properties the sheet leaves unset do not erase values already in the target.
        if (value) {
            target.set(*value);
        }
    });
}

}  // namespace Detail

std::string colorToJsonText(const Color& color) {
    return fmt::format("{:02X}{:02X}{:02X}{:02X}", color.red, color.green, color.blue,
                       unsigned(color.lvOpacity()));
}

void to_json(nlohmann::json& json, const Color& color) {
    json = "#" + colorToJsonText(color);
}

Color Color::fromHexString(const std::string& text) {
    std::string digits = !text.empty() && text.front() == '#' ? text.substr(1) : text;
    if (digits.size() != 6 && digits.size() != 8) {
        throw std::invalid_argument("Invalid hex string length");
    }
    auto byte = [&](size_t at) {
        // The text-to-number conversion would also take a sign or a blank before the digits.
        if (!std::isxdigit(static_cast<unsigned char>(digits[at]))) {
            throw std::invalid_argument("stoul");
        }
        return uint8_t(std::stoul(digits.substr(at, 2), nullptr, 16) & 0xFFu);
    };
    Color color;
    color.red = byte(0);
    color.green = byte(2);
    color.blue = byte(4);
    // Six digits mean full opacity. "#FF800080" gives 255, 128, 0 and an opacity of 128 / 255,
    // about 0.5.
    color.opacity = digits.size() == 8 ? float(byte(6) / 255.0) : 1.0f;
    return color;
}

}  // namespace Compose
