// Style sheets in YAML or JSON: merged in list order, then parsed into a tree of style classes.
// Every report goes straight to standard error as one "StyleSheetJson error in ..." line.
#pragma once

#include "compose/style/StyleSheet.h"

#include <yaml-cpp/yaml.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Compose {

using StyleSheets = std::vector<std::unique_ptr<StyleSheet>>;
// "@" assignments visible in a class body: name without "@" to the value as written.
using ValueAssignments = std::unordered_map<std::string, nlohmann::ordered_json>;

// The top-level classes of the merged files, in the order their names first appear. Throws nothing:
// any failure is reported once and gives no sheets at all.
StyleSheets loadStyleSheetsFromFiles(const std::vector<std::filesystem::path>& files);
// The same load; YAML files are still read as YAML.
StyleSheets loadStyleSheetsFromJsonFiles(const std::vector<std::filesystem::path>& files);

// A YAML node as order-keeping JSON: scalars become null, booleans, integers, floats or texts by
// their text alone, whatever their quoting.
nlohmann::ordered_json yamlToJson(const YAML::Node& node);

// The sheet of one class body; derived ("&.") classes found in it are appended to `siblings`.
std::unique_ptr<StyleSheet> parseStyleSheet(const std::string& name, const nlohmann::ordered_json& body,
                                            const ValueAssignments& inherited, StyleSheets& siblings);

// A copy of the value with every "@name" text that has an assignment replaced by its resolved value.
nlohmann::ordered_json resolveValueAssignments(const nlohmann::ordered_json& value,
                                               const ValueAssignments& assignments,
                                               std::unordered_set<std::string>& resolving);

void printStyleSheetError(const std::string& sheet, const std::string& key, const std::string& message);

}  // namespace Compose
