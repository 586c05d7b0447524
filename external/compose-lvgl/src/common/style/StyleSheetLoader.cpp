#include "compose/style/StyleSheetLoader.h"

#include "compose/style/StyleValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace Compose {

namespace {

using nlohmann::ordered_json;

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

bool isDecimalInteger(const std::string& text) {
    const size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    return text.size() > digits && std::all_of(text.begin() + ptrdiff_t(digits), text.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
}

ordered_json scalarToJson(const std::string& text) {
    const std::string lower = lowerCase(text);
    if (lower == "null" || lower == "~") {
        return nullptr;
    }
    if (lower == "true" || lower == "yes" || lower == "on") {
        return true;
    }
    if (lower == "false" || lower == "no" || lower == "off") {
        return false;
    }
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (isDecimalInteger(text)) {
        int64_t integer = 0;
        auto [at, error] = std::from_chars(begin, end, integer);
        if (error == std::errc{} && at == end) {
            return integer;
        }
        return text;
    }
    if (text.find_first_of(".eE") != std::string::npos) {
        double number = 0;
        auto [at, error] = std::from_chars(begin, end, number, std::chars_format::general);
        // Infinities and NaNs have no JSON form; "nan(e)" would otherwise read as one.
        if (error == std::errc{} && at == end && std::isfinite(number)) {
            return number;
        }
    }
    return text;
}

ordered_json readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("Could not open style sheet file: " + path.string());
    }
    const std::string extension = lowerCase(path.extension().string());
    if (extension == ".yaml" || extension == ".yml") {
        ordered_json value = yamlToJson(YAML::LoadFile(path.string()));
        return value.is_null() ? ordered_json::object() : value;
    }
    return ordered_json::parse(stream);
}

bool startsWith(const std::string& text, char c) {
    return !text.empty() && text.front() == c;
}

}  // namespace

void printStyleSheetError(const std::string& sheet, const std::string& key, const std::string& message) {
    std::cerr << "StyleSheetJson error in '" << sheet << "' for key '" << key << "': " << message << '\n'
              << std::flush;
}

ordered_json yamlToJson(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Undefined:
        case YAML::NodeType::Null:
            return nullptr;
        case YAML::NodeType::Scalar:
            return scalarToJson(node.Scalar());
        case YAML::NodeType::Sequence: {
            ordered_json array = ordered_json::array();
            for (const auto& element : node) {
                array.push_back(yamlToJson(element));
            }
            return array;
        }
        case YAML::NodeType::Map: {
            ordered_json object = ordered_json::object();
            for (const auto& member : node) {
                if (member.first.Type() != YAML::NodeType::Scalar) {
                    throw std::runtime_error("YAML style sheet keys must be scalar values");
                }
                object[member.first.Scalar()] = yamlToJson(member.second);
            }
            return object;
        }
    }
    throw std::runtime_error("Unsupported YAML node type in style sheet");
}

ordered_json resolveValueAssignments(const ordered_json& value, const ValueAssignments& assignments,
                                     std::unordered_set<std::string>& resolving) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (startsWith(text, '@')) {
            std::string name = text.substr(1);
            auto it = assignments.find(name);
            if (it != assignments.end()) {
                if (resolving.count(name)) {
                    throw std::runtime_error("cyclic value assignment detected for @" + name);
                }
                resolving.insert(name);
                ordered_json resolved = resolveValueAssignments(it->second, assignments, resolving);
                resolving.erase(name);
                return resolved;
            }
        }
        return value;
    }
    if (value.is_object() || value.is_array()) {
        ordered_json copy = value;
        for (auto& element : copy) {
            element = resolveValueAssignments(element, assignments, resolving);
        }
        return copy;
    }
    return value;
}

std::unique_ptr<StyleSheet> parseStyleSheet(const std::string& name, const ordered_json& body,
                                            const ValueAssignments& inherited, StyleSheets& siblings) {
    if (!body.is_object()) {
        throw std::runtime_error("Style definition for '" + name + "' must be an object");
    }
    auto sheet = std::make_unique<StyleSheet>(name);
    ValueAssignments assignments = inherited;

    // Assignments first, so that every value of the body sees all of them; the variable made from
    // an assignment sees only those declared before it.
    for (const auto& [member, value] : body.items()) {
        if (!startsWith(member, '@')) {
            continue;
        }
        std::string assigned = member.substr(1);
        if (assigned.empty()) {
            printStyleSheetError(name, member, "value assignment name cannot be empty");
            continue;
        }
        assignments[assigned] = value;
        std::unordered_set<std::string> resolving;
        sheet->variables[assigned] = nlohmann::json(resolveValueAssignments(value, assignments, resolving));
    }

    for (const auto& [member, value] : body.items()) {
        if (member.size() >= 3 && member[0] == '&' && member[1] == '.') {
            auto derived = parseStyleSheet(name + "-" + member.substr(2), value, assignments, siblings);
            siblings.push_back(std::move(derived));
        } else if (startsWith(member, '@')) {
            continue;
        } else if (startsWith(member, '.')) {
            std::string nestedName = member.substr(1);
            if (nestedName.empty()) {
                printStyleSheetError(name, ".", "class name cannot be empty");
                continue;
            }
            auto nested = parseStyleSheet(nestedName, value, assignments, sheet->nested);
            sheet->nested.push_back(std::move(nested));
        } else {
            std::unordered_set<std::string> resolving;
            nlohmann::json resolved(resolveValueAssignments(value, assignments, resolving));
            if (auto index = stylePropertyIndex(member)) {
                storeStyleProperty(sheet->properties, readStyleProperty(*index, resolved));
            } else {
                sheet->variables[member] = std::move(resolved);
            }
        }
    }
    return sheet;
}

StyleSheets loadStyleSheetsFromFiles(const std::vector<std::filesystem::path>& files) {
    StyleSheets sheets;
    try {
        ordered_json merged = ordered_json::object();
        for (const auto& path : files) {
            ordered_json root = readFile(path);
            if (!root.is_object()) {
                throw std::runtime_error("Style sheet root must be an object");
            }
            merged.update(root, true);
        }
        for (const auto& [member, body] : merged.items()) {
            if (member == ".") {
                printStyleSheetError("root", ".", "class name cannot be empty");
                continue;
            }
            auto sheet =
                parseStyleSheet(startsWith(member, '.') ? member.substr(1) : member, body, {}, sheets);
            sheets.push_back(std::move(sheet));
        }
    } catch (const std::exception& error) {
        printStyleSheetError("root", "", std::string("Error loading style sheets: ") + error.what());
        return {};
    }
    return sheets;
}

StyleSheets loadStyleSheetsFromJsonFiles(const std::vector<std::filesystem::path>& files) {
    return loadStyleSheetsFromFiles(files);
}

}  // namespace Compose
