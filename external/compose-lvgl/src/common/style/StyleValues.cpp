/*
 * Converts style property values between JSON and their C++ types, with a from_json and to_json
 * pair for each type. A sheet key is looked up by stylePropertyIndex, the index selects a reader
 * from a table built at compile time, and storeStyleProperty puts the result into the slot of its
 * type. kStylePropertyKeys, the alternatives of StylePropertyValue and the order of
 * StyleProperties::forEach must therefore agree position by position. Readers throw on most values
 * they do not know, while writers fall back to numbers or default names or leave the value out.
 * Style::dump goes the other way, from stored properties to JSON text.
 */
#include "compose/style/StyleValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Compose {

namespace {

using nlohmann::json;

// A JSON number as a coordinate: integers and booleans as the library converts them, floats
// truncated toward zero. Floats beyond the 32-bit range are clamped, which the plain cast would
// leave undefined; other types are the library's type error.
int32_t readNumber(const json& value) {
    // 3.9 becomes 3, -3.9 becomes -3, 3e9 becomes 2147483647 and NaN becomes 0.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isnan(number)) {
            return 0;
        }
        // Both limits are exact as doubles, and the range is tested before the cast, so the cast
        // below only sees values that fit.
        if (number >= 2147483647.0) {
            return std::numeric_limits<int32_t>::max();
        }
        if (number <= -2147483648.0) {
            return std::numeric_limits<int32_t>::min();
        }
        return int32_t(number);
    }
    return value.get<int32_t>();
}

// Throws the library's type error when the value is not a string.
std::string readText(const json& value) {
    return value.get<std::string>();
}

// The position of a name is the numeric value of its FontWeight. The Font reader and
// fontWeightName both cast between the two, so the order must follow the enum.
constexpr std::array<const char*, 7> kWeightNames = {"Black",  "ExtraBold", "Bold", "SemiBold",
                                                     "Medium", "Regular",   "Light"};

// Indexed by the numeric value of FlexFlow in both directions; a new or moved enumerator needs the
// same change here.
constexpr std::array<const char*, 8> kFlexFlowNames = {
    "HORIZONTAL", "HORIZONTAL_REVERSE", "HORIZONTAL_WRAP", "HORIZONTAL_WRAP_REVERSE",
    "VERTICAL",   "VERTICAL_REVERSE",   "VERTICAL_WRAP",   "VERTICAL_WRAP_REVERSE"};

// A sheet name for one combination of main, cross and track alignment, in that order.
struct NamedFlexAlign {
    const char* name;
    FlexAlign value;
};
// Short names for LVGL's constants, typed as the int32_t that FlexAlign holds. The eleven
// combinations in the table below all differ, so a value read by name is written back under the
// same name.
constexpr int32_t START = LV_FLEX_ALIGN_START, END = LV_FLEX_ALIGN_END, CENTER = LV_FLEX_ALIGN_CENTER,
                  EVENLY = LV_FLEX_ALIGN_SPACE_EVENLY, BETWEEN = LV_FLEX_ALIGN_SPACE_BETWEEN;
// "START_END" keeps its cross alignment at START: only the track follows the second word.
const std::array<NamedFlexAlign, 11> kFlexAligns = {{
    {"START", {START, START, START}},
    {"END", {END, END, END}},
    {"CENTER", {CENTER, CENTER, CENTER}},
    {"CENTER_START", {CENTER, START, START}},
    {"CENTER_END", {CENTER, END, END}},
    {"START_END", {START, START, END}},
    {"START_CENTER", {START, CENTER, CENTER}},
    {"END_CENTER", {END, CENTER, CENTER}},
    {"END_START", {END, START, START}},
    {"SPACE_EVENLY", {EVENLY, EVENLY, EVENLY}},
    {"SPACE_BETWEEN", {BETWEEN, BETWEEN, BETWEEN}},
}};

// The names of an alignment in the sheets; a value without a name is written as its number.
template <typename Value>
struct Named {
    const char* name;
    Value value;
};
constexpr std::array<Named<TextAlign>, 3> kTextAligns = {
    {{"LEFT", TextAlign::LEFT}, {"CENTER", TextAlign::CENTER}, {"RIGHT", TextAlign::RIGHT}}};
constexpr std::array<Named<VerticalAlign>, 3> kVerticalAligns = {
    {{"TOP", VerticalAlign::TOP}, {"CENTER", VerticalAlign::CENTER}, {"BOTTOM", VerticalAlign::BOTTOM}}};

// The match is exact and case-sensitive. type appears only in the error message.
template <typename Value, std::size_t N>
Value readNamed(const std::array<Named<Value>, N>& names, const std::string& text, const char* type) {
    for (const auto& named : names)
        if (text == named.name)
            return named.value;
    throw std::invalid_argument(std::string("invalid ") + type + ": " + text);
}

template <typename Value, std::size_t N>
void writeNamed(json& out, const std::array<Named<Value>, N>& names, Value value) {
    for (const auto& named : names)
        if (named.value == value) {
            out = named.name;
            return;
        }
    // Reached by values missing from the table, such as TextAlign::TAIL.
    out = int32_t(value);
}

// The position is the numeric value of BorderSide; readSide and the BorderSides writer both depend
// on it.
constexpr std::array<const char*, 4> kSideNames = {"TOP", "BOTTOM", "LEFT", "RIGHT"};

// The four JSON numbers of a margin or padding, in the file order top, bottom, left, right.
std::optional<std::array<int32_t, 4>> readFourSides(const json& value) {
    // A bare number must be an integer: 4 gives four sides of 4, but 4.0 ends in nullopt. Inside
    // an array each element goes through readNumber, so [1.5, 2, 3, 4] is accepted and its top
    // becomes 1.
    if (value.is_number_integer()) {
        const int32_t all = readNumber(value);
        return std::array<int32_t, 4>{all, all, all, all};
    }
    if (value.is_array() && value.size() == 4) {
        return std::array<int32_t, 4>{readNumber(value[0]), readNumber(value[1]), readNumber(value[2]),
                                      readNumber(value[3])};
    }
    // nullopt leaves the error text to the caller, which names its own type in it.
    return std::nullopt;
}

// Shared by Width and Height. The two words map to the special values FIT_CONTENT and FULL, and
// other strings throw with the text appended to error; anything else is read as a number.
template <typename Size>
void readSize(const json& value, Size& size, const char* error) {
    if (value.is_string()) {
        const std::string text = readText(value);
        if (text == "FIT_CONTENT") {
            size.value = FIT_CONTENT;
        } else if (text == "FULL") {
            size.value = FULL;
        } else {
            throw std::invalid_argument(error + text);
        }
        return;
    }
    size.value = readNumber(value);
}

// The reverse of readSize. A size is stored as one number, so a plain number equal to FIT_CONTENT
// or FULL is written as the word too.
void writeSize(json& out, int32_t size) {
    if (size == FIT_CONTENT) {
        out = "FIT_CONTENT";
    } else if (size == FULL) {
        out = "FULL";
    } else {
        out = size;
    }
}

BorderSide readSide(const json& value) {
    const std::string text = readText(value);
    for (size_t i = 0; i < kSideNames.size(); ++i) {
        if (text == kSideNames[i]) {
            return BorderSide(i);
        }
    }
    throw std::invalid_argument("invalid BorderSide: " + text);
}

// Reads one alternative of the variant, chosen at compile time; overload resolution on the type of
// property finds the matching from_json.
template <size_t I>
StylePropertyValue readAt(const json& value) {
    std::variant_alternative_t<I, StylePropertyValue> property{};
    from_json(value, property);
    // The index states the alternative outright, so the variant does not have to choose one by
    // conversion from the value's type.
    return StylePropertyValue(std::in_place_index<I>, std::move(property));
}

// Expands to one readAt pointer per alternative, in the order of the variant, which turns an index
// known only at run time into a call of the right template instance.
template <size_t... I>
constexpr auto makeReaders(std::index_sequence<I...>) {
    return std::array<StylePropertyValue (*)(const json&), sizeof...(I)>{&readAt<I>...};
}

constexpr auto kReaders = makeReaders(std::make_index_sequence<std::variant_size_v<StylePropertyValue>>{});
// Only the counts are compared here. The order must match as well, because an index found in
// kStylePropertyKeys is used directly in kReaders.
static_assert(kReaders.size() == kStylePropertyKeys.size());

}  // namespace

// Exact, case-sensitive names; the position found is cast to the enum.
FlexFlow parseFlexFlow(const std::string& text) {
    for (size_t i = 0; i < kFlexFlowNames.size(); ++i) {
        if (text == kFlexFlowNames[i]) {
            return FlexFlow(i);
        }
    }
    throw std::invalid_argument("invalid FlexFlow: " + text);
}

FlexAlign parseFlexAlign(const std::string& text) {
    for (const auto& named : kFlexAligns) {
        if (text == named.name) {
            return named.value;
        }
    }
    throw std::invalid_argument("invalid FlexAlign: " + text);
}

// The JSON value must be a string; the wrapper color types below all read through here.
void from_json(const json& value, Color& color) {
    color = Color::fromHexString(readText(value));
}
void from_json(const json& value, BackgroundColor& color) {
    from_json(value, color.color);
}
void from_json(const json& value, PrimaryColor& color) {
    from_json(value, color.color);
}
void from_json(const json& value, BorderColor& color) {
    from_json(value, color.color);
}

void from_json(const json& value, Font& font) {
    // Starting from a default Font means that keys missing from the object take default values,
    // not those the target held before. A value that is not an object gives the plain default.
    font = Font{};
    if (!value.is_object()) {
        return;
    }
    if (auto it = value.find("size"); it != value.end()) {
        font.size = readNumber(*it);
    }
    if (auto it = value.find("weight"); it != value.end()) {
        const std::string text = readText(*it);
        // An unknown weight name falls back to Regular, unlike the other named values, which
        // throw.
        font.weight = FontWeight::Regular;
        for (size_t i = 0; i < kWeightNames.size(); ++i) {
            if (text == kWeightNames[i]) {
                font.weight = FontWeight(i);
            }
        }
    }
    if (auto it = value.find("baseName"); it != value.end()) {
        font.baseName = readText(*it);
    }
    if (auto it = value.find("fallbackBaseNames"); it != value.end()) {
        // Must be an array of strings; anything else is the library's type error.
        font.fallbackBaseNames = it->get<std::vector<std::string>>();
    }
}

void from_json(const json& value, TextAlign& align) {
    const std::string text = readText(value);
    // "TAIL" is read, never written: it stands for the number LVGL gives it.
    align = text == "TAIL" ? TextAlign::TAIL : readNamed(kTextAligns, text, "TextAlign");
}

void from_json(const json& value, VerticalAlign& align) {
    align = readNamed(kVerticalAligns, readText(value), "VerticalAlign");
}

void from_json(const json& value, FlexAlign& align) {
    align = parseFlexAlign(readText(value));
}
void from_json(const json& value, FlexFlow& flow) {
    flow = parseFlexFlow(readText(value));
}

void from_json(const json& value, FlexGap& gap) {
    // An integer sets both gaps. A bare float is refused, although a float inside the object is
    // truncated by readNumber.
    if (value.is_number_integer()) {
        gap.row = gap.column = readNumber(value);
    } else if (value.is_object()) {
        auto row = value.find("row");
        auto column = value.find("column");
        // A missing member means 0, so {"row": 4} gives row 4 and column 0.
        gap.row = row != value.end() ? readNumber(*row) : 0;
        gap.column = column != value.end() ? readNumber(*column) : 0;
    } else {
        throw std::invalid_argument("FlexGap must be int or { row, column }");
    }
}

// The braces below list vertical first, then horizontal, so HORIZONTAL is {false, true}. The
// to_json for Expand reads the same two members by name.
void from_json(const json& value, Expand& expand) {
    const std::string text = readText(value);
    if (text == "NONE") {
        expand = {false, false};
    } else if (text == "HORIZONTAL") {
        expand = {false, true};
    } else if (text == "VERTICAL") {
        expand = {true, false};
    } else if (text == "BOTH") {
        expand = {true, true};
    } else {
        throw std::invalid_argument("invalid Expand: " + text);
    }
}

void from_json(const json& value, Width& width) {
    readSize(value, width, "invalid Width string: ");
}
void from_json(const json& value, Height& height) {
    readSize(value, height, "invalid Height string: ");
}

// One integer for all sides, or exactly four numbers. The order is top, bottom, left, right, which
// differs from the clockwise order of CSS.
void from_json(const json& value, Margin& margin) {
    const auto sides = readFourSides(value);
    if (!sides) {
        throw std::invalid_argument("Margin must be int or [top, bottom, left, right]");
    }
    margin = Margin{(*sides)[0], (*sides)[1], (*sides)[2], (*sides)[3]};
}

void from_json(const json& value, Padding& padding) {
    const auto sides = readFourSides(value);
    if (!sides) {
        throw std::invalid_argument("Padding must be int or [top, bottom, left, right]");
    }
    padding.top = (*sides)[0];
    padding.bottom = (*sides)[1];
    padding.left = (*sides)[2];
    padding.right = (*sides)[3];
}

void from_json(const json& value, MarginLeft& margin) {
    margin.value = readNumber(value);
}
void from_json(const json& value, MarginRight& margin) {
    margin.value = readNumber(value);
}
void from_json(const json& value, MarginTop& margin) {
    margin.value = readNumber(value);
}
void from_json(const json& value, MarginBottom& margin) {
    margin.value = readNumber(value);
}
void from_json(const json& value, PositionX& position) {
    position.value = readNumber(value);
}
void from_json(const json& value, PositionY& position) {
    position.value = readNumber(value);
}
void from_json(const json& value, BorderWidth& width) {
    width.value = readNumber(value);
}
void from_json(const json& value, RoundedCorner& corner) {
    corner.value = readNumber(value);
}

void from_json(const json& value, Border& border) {
    // at() throws when the key is missing, so a border needs both width and color.
    border.width = readNumber(value.at("width"));
    from_json(value.at("color"), border.color);
}

void from_json(const json& value, BorderSides& sides) {
    // Earlier contents are dropped, so null means no sides at all and not "unchanged".
    sides.sides.clear();
    if (value.is_null()) {
        return;
    }
    if (value.is_array() || value.is_object()) {
        // Iterating over an object visits its values, so its keys have no influence. Order and
        // repeated sides are kept as they come.
        for (const auto& element : value) {
            sides.sides.push_back(readSide(element));
        }
        return;
    }
    sides.sides.push_back(readSide(value));
}

void from_json(const json& value, Scrollable& scrollable) {
    // true and false are shorthands for SCROLL and NO_SCROLL. A number is neither a boolean nor a
    // string and ends in the type error of readText.
    if (value.is_boolean()) {
        scrollable = value.get<bool>() ? Scrollable::SCROLL : Scrollable::NO_SCROLL;
        return;
    }
    const std::string text = readText(value);
    if (text == "SCROLL") {
        scrollable = Scrollable::SCROLL;
    } else if (text == "NO_SCROLL") {
        scrollable = Scrollable::NO_SCROLL;
    } else {
        throw std::invalid_argument("invalid Scrollable value: " + text);
    }
}

void to_json(json& out, const BackgroundColor& color) {
    to_json(out, color.color);
}
void to_json(json& out, const PrimaryColor& color) {
    to_json(out, color.color);
}
void to_json(json& out, const BorderColor& color) {
    to_json(out, color.color);
}

// The range is checked before indexing, so a FontWeight outside the table is named "Regular", the
// same fallback the reader uses.
const char* fontWeightName(FontWeight weight) {
    const int index = int(weight);
    return index >= 0 && index < int(kWeightNames.size()) ? kWeightNames[size_t(index)] : "Regular";
}

// All four members are written, whether or not they differ from the defaults.
void to_json(json& out, const Font& font) {
    out = json::object();
    out["size"] = font.size;
    out["weight"] = fontWeightName(font.weight);
    out["baseName"] = font.baseName;
    out["fallbackBaseNames"] = font.fallbackBaseNames;
}

void to_json(json& out, const TextAlign& align) {
    writeNamed(out, kTextAligns, align);
}

void to_json(json& out, const VerticalAlign& align) {
    writeNamed(out, kVerticalAligns, align);
}

// A combination without a name is written as an object with its three numbers, so no part of it is
// lost.
void to_json(json& out, const FlexAlign& align) {
    for (const auto& named : kFlexAligns) {
        if (named.value == align) {
            out = named.name;
            return;
        }
    }
    out = json{{"main", align.main}, {"cross", align.cross}, {"track_cross", align.track_cross}};
}

void to_json(json& out, const FlexFlow& flow) {
    const auto index = int32_t(flow);
    // A value outside the name table is written as its number instead of being used as an index.
    if (index >= 0 && index < int32_t(kFlexFlowNames.size())) {
        out = kFlexFlowNames[size_t(index)];
    } else {
        out = index;
    }
}

void to_json(json& out, const FlexGap& gap) {
    out = json{{"row", gap.row}, {"column", gap.column}};
}

void to_json(json& out, const Expand& expand) {
    out = expand.horizontal ? (expand.vertical ? "BOTH" : "HORIZONTAL")
                            : (expand.vertical ? "VERTICAL" : "NONE");
}

void to_json(json& out, const Width& width) {
    writeSize(out, width.value);
}
void to_json(json& out, const Height& height) {
    writeSize(out, height.value);
}

// The same order as readFourSides expects, always as four numbers even when all sides are equal.
void to_json(json& out, const Margin& margin) {
    out = json::array({margin.top, margin.bottom, margin.left, margin.right});
}
void to_json(json& out, const Padding& padding) {
    out = json::array({padding.top, padding.bottom, padding.left, padding.right});
}

void to_json(json& out, const MarginLeft& margin) {
    out = margin.value;
}
void to_json(json& out, const MarginRight& margin) {
    out = margin.value;
}
void to_json(json& out, const MarginTop& margin) {
    out = margin.value;
}
void to_json(json& out, const MarginBottom& margin) {
    out = margin.value;
}
void to_json(json& out, const PositionX& position) {
    out = position.value;
}
void to_json(json& out, const PositionY& position) {
    out = position.value;
}
void to_json(json& out, const BorderWidth& width) {
    out = width.value;
}
void to_json(json& out, const RoundedCorner& corner) {
    out = corner.value;
}

void to_json(json& out, const Border& border) {
    // The color is converted first because its to_json fills an existing JSON value; the result is
    // then moved into the object.
    json color;
    to_json(color, border.color);
    out = json{{"width", border.width}, {"color", std::move(color)}};
}

void to_json(json& out, const BorderSides& sides) {
    // Starting as an array makes an empty list come out as [] and not null. Sides outside the name
    // table are left out.
    out = json::array();
    for (BorderSide side : sides.sides) {
        const auto index = int32_t(side);
        if (index >= 0 && index < int32_t(kSideNames.size())) {
            out.push_back(kSideNames[size_t(index)]);
        }
    }
}

void to_json(json& out, const Scrollable& scrollable) {
    // Every value other than SCROLL is written as NO_SCROLL.
    out = scrollable == Scrollable::SCROLL ? "SCROLL" : "NO_SCROLL";
}

// Compares the key exactly with each known one. nullopt is an ordinary answer: the sheet loader
// then stores the member as a variable.
std::optional<size_t> stylePropertyIndex(std::string_view key) {
    for (size_t i = 0; i < kStylePropertyKeys.size(); ++i) {
        if (key == kStylePropertyKeys[i]) {
            return i;
        }
    }
    return std::nullopt;
}

// index should come from stylePropertyIndex; one beyond the table makes at() throw
// std::out_of_range. Errors of the chosen reader pass through to the caller.
StylePropertyValue readStyleProperty(size_t index, const json& value) {
    return kReaders.at(index)(value);
}

// The type held by the variant selects the slot, so each property type may occur only once in
// StyleProperties. The value is moved out, and an earlier one in that slot is replaced.
void storeStyleProperty(StyleProperties& properties, StylePropertyValue&& value) {
    std::visit(
        [&](auto&& property) { properties.get<std::decay_t<decltype(property)>>() = std::move(property); },
        std::move(value));
}

std::string Style::dump(bool skipUnset) const {
    json object = json::object();
    // Counts along with forEach, which passes no key. The names are right only as long as forEach
    // visits the properties in the order of kStylePropertyKeys.
    size_t index = 0;
    properties.forEach(
        [&](const auto& value) { addProperty(object, kStylePropertyKeys[index++], value, skipUnset); });
    // Sheet texts are not checked for UTF-8, and a diagnostic must not throw over one bad byte.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace Compose
