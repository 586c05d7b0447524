// One class of the loaded style sheets: its properties, variables and nested classes.
#pragma once

#include "compose/style/StyleProperties.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Compose {

struct StyleSheet {
    std::string name;
    uint64_t nameHash = 0;  // std::hash of name, so class matching rejects most candidates cheaply
    StyleProperties properties;
    std::unordered_map<std::string, nlohmann::json> variables;
    std::vector<std::unique_ptr<StyleSheet>> nested;

    StyleSheet() = default;
    explicit StyleSheet(std::string sheetName);

    // Appends a nested class and returns it; its address stays valid while this sheet lives.
    StyleSheet& addNested(std::string nestedName);
};

}  // namespace Compose
