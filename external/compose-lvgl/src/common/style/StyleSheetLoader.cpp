/*
 * Reads style sheets from YAML or JSON into one ordered JSON tree and turns each class in it into
 * a StyleSheet. readFile bounds and converts a file, the result is merged over the files before
 * it, and parseClass walks the merged tree recursively, putting assigned values in place of
 * "@name" strings on the way. A Budget passed down by reference counts values and a depth argument
 * counts levels, so input that is too large or contains itself ends in an exception.
 * loadStyleSheetsFromFiles turns that exception into a printed message and an empty result.
 */
#include "compose/style/StyleSheetLoader.h"

#include "compose/style/StyleValues.h"

#include <tools/DocumentFile.h>
#include <yaml-cpp/anchor.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace Compose {

namespace {

using nlohmann::ordered_json;

// Only A to Z change, whatever the locale, so bytes of UTF-8 sequences pass through untouched.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// An optional minus and at least one digit: "-12" and "007" pass; "", "-", "+5" and "1.0" do not.
bool isDecimalInteger(const std::string& text) {
    const size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    return text.size() > digits && std::all_of(text.begin() + ptrdiff_t(digits), text.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
}

// The text alone decides the type, because quoting is not passed in: a quoted "12" becomes the
// number 12 just as a bare one does. Whatever matches no other form stays a string.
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
        // Digits that overflow 64 bits, such as 9223372036854775808, stay text rather than turning
        // into a rounded double.
        int64_t integer = 0;
        auto [at, error] = std::from_chars(begin, end, integer);
        if (error == std::errc{} && at == end) {
            return integer;
        }
        return text;
    }
    // A number without a dot or exponent was handled above, so words such as "inf" never reach the
    // float parser. "1e3" becomes 1000.0, while "1.5px" stays text because parsing stops before
    // the end.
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

bool startsWith(const std::string& text, char c) {
    return !text.empty() && text.front() == c;
}

// Anchors make a YAML document a graph: an alias may repeat a node any number of times or stand
// inside the very node it names, and "@" references repeat assigned values the same way. A YAML
// document, and the values one load resolves, may hold at most 65,536 values with every repetition
// written out: 25 times the shipped sheets, which hold 2,600 and resolve 2,010 per load.
constexpr size_t kMaxStyleNodes = 65536;

std::string tooManyValues() {
    return "style sheets hold more than " + std::to_string(kMaxStyleNodes) + " values";
}

// Counts down the values one operation may still produce. It is passed by reference through the
// recursion, so all branches draw on the same allowance.
struct Budget {
    size_t nodesLeft = kMaxStyleNodes;

    void spend() {
        // Testing before the decrement lets exactly kMaxStyleNodes calls succeed and keeps the
        // unsigned counter from wrapping below zero.
        if (nodesLeft == 0) {
            throw std::runtime_error(tooManyValues());
        }
        --nodesLeft;
    }
};

std::string tooDeep() {
    return "style sheet value " + Tools::tooDeepReason(Tools::kMaxDocumentDepth);
}

// The extent of a YAML document from its reader's events, before a node exists: how deep it nests
// and how many values it holds with every alias written out. The node graph would take
// seconds for what this refuses at once.
class YamlExtent : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { leaf(anchor); }
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, const std::string&) override {
        leaf(anchor);
    }
    // An alias counts as a full copy of what it names. If the anchor stands on a list of three
    // scalars, its extent is 4 values and height 1, and each alias adds those 4 values to the
    // container around it.
    void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
        const auto named = m_anchors.find(anchor);
        if (named == m_anchors.end()) {
            // Still open: the alias stands inside the node it names.
            throw std::runtime_error(tooDeep());
        }
        add(named->second);
    }
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(anchor);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(anchor);
    }
    void OnMapEnd() override { close(); }

private:
    // The default is a single scalar: one value and no container levels. A container starts at
    // height 1, for itself.
    struct Extent {
        size_t values = 1;
        size_t height = 0;  // containers from this one down, itself included
    };
    // A container whose end event has not arrived yet; its extent grows as its children are added.
    struct Open {
        YAML::anchor_t anchor;
        Extent extent;
    };

    // Map keys arrive as scalar events too and are counted here, so a map of two scalar pairs
    // holds 5 values. convertYaml spends only 3 on the same map, as it does not charge for keys.
    void leaf(YAML::anchor_t anchor) {
        if (anchor != YAML::NullAnchor) {
            m_anchors[anchor] = Extent{};
        }
        add(Extent{});
    }
    // The depth is tested before the push, so m_open never grows beyond kMaxDocumentDepth entries.
    void open(YAML::anchor_t anchor) {
        if (m_open.size() + 1 > Tools::kMaxDocumentDepth) {
            throw std::runtime_error(tooDeep());
        }
        m_open.push_back(Open{anchor, Extent{1, 1}});
    }
    void close() {
        // Copied and popped first, because add() must charge the finished container to its parent,
        // which is then the last open entry. The anchor is recorded only here, which is how
        // OnAlias recognizes a node that is still open.
        const Open done = m_open.back();
        m_open.pop_back();
        if (done.anchor != YAML::NullAnchor) {
            m_anchors[done.anchor] = done.extent;
        }
        add(done.extent);
    }
    void add(const Extent& child) {
        // The root has no parent to charge. Its own extent was already checked while its children
        // were added.
        if (m_open.empty()) {
            return;
        }
        // The open containers plus the levels inside the child give the real nesting. An alias of
        // height 5 inside 10 open containers reaches level 15, although no event ever opens those
        // 5 levels again.
        if (m_open.size() + child.height > Tools::kMaxDocumentDepth) {
            throw std::runtime_error(tooDeep());
        }
        Extent& parent = m_open.back().extent;
        // Every count stays at most the cap before it grows, so the sum cannot wrap.
        parent.values += child.values;
        parent.height = std::max(parent.height, child.height + 1);
        if (parent.values > kMaxStyleNodes) {
            throw std::runtime_error(tooManyValues());
        }
    }

    // The path from the root to the current container, innermost last.
    std::vector<Open> m_open;
    // Extents of finished anchored nodes.
    std::unordered_map<YAML::anchor_t, Extent> m_anchors;
};

// Each level of nesting, and of a reference to a reference, is one level of recursion here.
void enter(size_t depth) {
    if (depth > Tools::kMaxDocumentDepth) {
        throw std::runtime_error(tooDeep());
    }
}

// Turns a node and everything below it into JSON. depth is the number of containers around the
// node, so scalars need no depth check and a container enters at depth + 1. Aliased nodes are
// converted again at each place they appear, and each time is charged to the budget.
ordered_json convertYaml(const YAML::Node& node, size_t depth, Budget& budget) {
    budget.spend();
    switch (node.Type()) {
        case YAML::NodeType::Undefined:
        case YAML::NodeType::Null:
            return nullptr;
        case YAML::NodeType::Scalar:
            return scalarToJson(node.Scalar());
        case YAML::NodeType::Sequence: {
            enter(depth + 1);
            ordered_json array = ordered_json::array();
            for (const auto& element : node) {
                array.push_back(convertYaml(element, depth + 1, budget));
            }
            return array;
        }
        case YAML::NodeType::Map: {
            enter(depth + 1);
            ordered_json object = ordered_json::object();
            for (const auto& member : node) {
                if (member.first.Type() != YAML::NodeType::Scalar) {
                    throw std::runtime_error("YAML style sheet keys must be scalar values");
                }
                // A key that comes up twice keeps its first position and takes the later value.
                // Key text is not interpreted: a key spelled true stays the string "true".
                object[member.first.Scalar()] = convertYaml(member.second, depth + 1, budget);
            }
            return object;
        }
    }
    throw std::runtime_error("Unsupported YAML node type in style sheet");
}

// The extension, compared without regard to case, selects the parser: .yaml and .yml are read as
// YAML, everything else as JSON.
ordered_json readFile(const std::filesystem::path& path) {
    std::optional<std::string> text;
    try {
        text = Tools::readDocumentFile(path, Tools::kMaxStyleSheetBytes);
    } catch (const Tools::DocumentError& error) {
        throw std::runtime_error("Could not open style sheet file: " + path.string() + ": " + error.what());
    }
    if (!text) {
        throw std::runtime_error("Could not open style sheet file: " + path.string());
    }
    const std::string extension = lowerCase(path.extension().string());
    if (extension == ".yaml" || extension == ".yml") {
        {
            // The text is parsed twice. This first pass builds no nodes and throws if the document
            // is too large or too deep, so it must come before YAML::Load. Both passes look only
            // at the first document of the text.
            std::istringstream in(*text);
            YAML::Parser parser(in);
            YamlExtent extent;
            parser.HandleNextDocument(extent);
        }
        Budget conversion;
        ordered_json value = convertYaml(YAML::Load(*text), 0, conversion);
        // An empty YAML file yields null. As an empty object it merges as nothing instead of
        // failing the root check in loadStyleSheetsFromFiles.
        return value.is_null() ? ordered_json::object() : value;
    }
    try {
        return Tools::parseOrderedJsonDocument(*text);
    } catch (const Tools::DocumentError& error) {
        throw std::runtime_error(path.string() + ": " + error.what());
    }
}

// Returns the value with its "@name" strings replaced, recursively. Only a string that starts with
// "@" is a reference, and the whole rest of it is the name; a name without an assignment leaves
// the string as it is. Each step costs budget: with a = "@b" and b = 5, resolving "@a" spends 3.
ordered_json resolve(const ordered_json& value, const ValueAssignments& assignments,
                     std::unordered_set<std::string>& resolving, size_t depth, Budget& budget) {
    budget.spend();
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (startsWith(text, '@')) {
            std::string name = text.substr(1);
            auto it = assignments.find(name);
            if (it != assignments.end()) {
                // resolving holds the names on the current chain only. With a = "@b" and b = "@a",
                // the second visit to a is caught here. Erasing the name afterwards lets the same
                // reference appear twice side by side.
                if (resolving.count(name)) {
                    throw std::runtime_error("cyclic value assignment detected for @" + name);
                }
                enter(depth + 1);
                resolving.insert(name);
                ordered_json resolved = resolve(it->second, assignments, resolving, depth + 1, budget);
                resolving.erase(name);
                return resolved;
            }
        }
        return value;
    }
    // Built element by element: copying the container first would copy every level once per level
    // above it.
    if (value.is_array()) {
        enter(depth + 1);
        ordered_json array = ordered_json::array();
        for (const auto& element : value) {
            array.push_back(resolve(element, assignments, resolving, depth + 1, budget));
        }
        return array;
    }
    if (value.is_object()) {
        enter(depth + 1);
        ordered_json object = ordered_json::object();
        for (const auto& [member, element] : value.items()) {
            object.emplace(member, resolve(element, assignments, resolving, depth + 1, budget));
        }
        return object;
    }
    return value;
}

// Builds the sheet for one class and returns it to the caller, who decides where it goes. Derived
// classes are appended to siblings during the call, so they stand before their base class when the
// caller appends the result afterwards.
std::unique_ptr<StyleSheet> parseClass(const std::string& name, const ordered_json& body,
                                       const ValueAssignments& inherited, StyleSheets& siblings, size_t depth,
                                       Budget& budget) {
    enter(depth + 1);
    if (!body.is_object()) {
        throw std::runtime_error("Style definition for '" + name + "' must be an object");
    }
    auto sheet = std::make_unique<StyleSheet>(name);
    // A copy, so that the assignments of this class reach its nested and derived classes but not
    // its neighbours.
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
        // The raw value is stored, not the resolved one, so references are followed anew at each
        // use. If a class sets @a: 1 and @b: "@a" and a nested class sets @a: 2, then "@b" inside
        // the nested class gives 2.
        assignments[assigned] = value;
        std::unordered_set<std::string> resolving;
        sheet->variables[assigned] = nlohmann::json(resolve(value, assignments, resolving, 0, budget));
    }

    for (const auto& [member, value] : body.items()) {
        // "&.primary" inside "Button" becomes the separate sheet "Button-primary". It inherits the
        // assignments here, not the properties.
        if (member.size() >= 3 && member[0] == '&' && member[1] == '.') {
            auto derived =
                parseClass(name + "-" + member.substr(2), value, assignments, siblings, depth + 1, budget);
            siblings.push_back(std::move(derived));
        } else if (startsWith(member, '@')) {
            continue;
        } else if (startsWith(member, '.')) {
            std::string nestedName = member.substr(1);
            if (nestedName.empty()) {
                printStyleSheetError(name, ".", "class name cannot be empty");
                continue;
            }
            // A nested class keeps its own name without a prefix. Passing sheet->nested as the
            // sibling list puts the classes derived from it beside it, inside this sheet.
            auto nested = parseClass(nestedName, value, assignments, sheet->nested, depth + 1, budget);
            sheet->nested.push_back(std::move(nested));
        } else {
            std::unordered_set<std::string> resolving;
            nlohmann::json resolved(resolve(value, assignments, resolving, 0, budget));
            // A known key is read into its typed property, and a value its reader rejects throws
            // out of the whole parse. An unknown key becomes a variable, replacing one of the same
            // name made from an "@" assignment.
            if (auto index = stylePropertyIndex(member)) {
                storeStyleProperty(sheet->properties, readStyleProperty(*index, resolved));
            } else {
                sheet->variables[member] = std::move(resolved);
            }
        }
    }
    return sheet;
}

}  // namespace

// Only reports; whether to skip the entry or give up is left to the caller.
void printStyleSheetError(const std::string& sheet, const std::string& key, const std::string& message) {
    std::cerr << "StyleSheetJson error in '" << sheet << "' for key '" << key << "': " << message << '\n'
              << std::flush;
}

// No YamlExtent pass runs here, so the budget and the depth limit inside convertYaml are what stop
// a node that contains itself.
ordered_json yamlToJson(const YAML::Node& node) {
    Budget budget;
    return convertYaml(node, 0, budget);
}

ordered_json resolveValueAssignments(const ordered_json& value, const ValueAssignments& assignments,
                                     std::unordered_set<std::string>& resolving) {
    Budget budget;
    // Names already in resolving count as levels, so a call made in the middle of a chain does not
    // start again at depth 0.
    return resolve(value, assignments, resolving, resolving.size(), budget);
}

// Each call has a budget of its own, shared by the class and all classes inside it.
std::unique_ptr<StyleSheet> parseStyleSheet(const std::string& name, const ordered_json& body,
                                            const ValueAssignments& inherited, StyleSheets& siblings) {
    Budget budget;
    return parseClass(name, body, inherited, siblings, 0, budget);
}

StyleSheets loadStyleSheetsFromFiles(const std::vector<std::filesystem::path>& files) {
    StyleSheets sheets;
    try {
        // Covers the values resolved from all files together; the YAML conversion in readFile has
        // a separate budget for each file.
        Budget budget;
        ordered_json merged = ordered_json::object();
        for (const auto& path : files) {
            ordered_json root = readFile(path);
            if (!root.is_object()) {
                throw std::runtime_error("Style sheet root must be an object");
            }
            // Objects under the same key are merged member by member, other values are replaced by
            // the later file. {".a": {"x": 1}} followed by {".a": {"y": 2}} gives .a both x and y.
            merged.update(root, true);
        }
        for (const auto& [member, body] : merged.items()) {
            if (member == ".") {
                printStyleSheetError("root", ".", "class name cannot be empty");
                continue;
            }
            // The leading dot is optional at the root. Nothing is inherited here, so a class sees
            // only its own assignments and those of the classes around it.
            auto sheet =
                parseClass(startsWith(member, '.') ? member.substr(1) : member, body, {}, sheets, 0, budget);
            sheets.push_back(std::move(sheet));
        }
    } catch (const std::exception& error) {
        printStyleSheetError("root", "", std::string("Error loading style sheets: ") + error.what());
        // Sheets finished before the error are dropped too: the caller gets the complete set or
        // none.
        return {};
    }
    return sheets;
}

// The extension of each file still selects the parser, so YAML files are accepted here as well.
StyleSheets loadStyleSheetsFromJsonFiles(const std::vector<std::filesystem::path>& files) {
    return loadStyleSheetsFromFiles(files);
}

}  // namespace Compose
