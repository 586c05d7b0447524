/*
 * Holds the palette's colours in reactive values and moves them between memory and JSON documents
 * whose ".root" object has one "@name" and one "@led-name" member per colour. The constructor
 * loads the shipped document first and the override second, so the override wins member by member.
 * load() and save() go through peek(), which keeps a computation calling them from depending on
 * all the colours. The free functions at the end turn a tracked table value into the colour type
 * the screen widgets draw with.
 */
#include "ui/controller/ColorTable.h"

#include "reactive/Computation.h"
#include "tools/DocumentFile.h"
#include "tools/Files.h"
#include "tools/Log.h"

#include <compose/widgets/Modifiers.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace Ui {
namespace {
// The ".root" value of a colour document, whatever its type; empty when there is no file at all.
// Throws when the file is refused or is not JSON (comments included), when its top level is not an
// object or has no ".root"; the text is the reason.
std::optional<nlohmann::json> readRoot(const std::filesystem::path& file) {
    auto text = Tools::readDocumentFile(file);
    if (!text)
        return std::nullopt;
    auto document = Tools::parseJsonDocument(*text);
    // The text is no longer needed once parsed, so its memory goes before the document is
    // searched.
    text.reset();
    if (!document.is_object())
        throw std::runtime_error("the document is not an object");
    const auto root = document.find(".root");
    if (root == document.end())
        throw std::runtime_error("the document has no \".root\"");
    // Moved out, not copied: the document goes at once.
    return std::move(*root);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads one "#rrggbb" member strictly: seven characters, a leading '#', and hex digits of either
// case. "#ff8000" gives red 255, green 128, blue 0. Anything else gives nullopt, which load()
// takes as "keep the present value".
std::optional<Rgb> readColor(const nlohmann::json& root, const std::string& key) {
    if (!root.is_object())
        return std::nullopt;
    const auto member = root.find(key);
    if (member == root.end() || !member->is_string())
        return std::nullopt;
    const auto& text = member->get_ref<const std::string&>();
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            return std::nullopt;
        // Each digit shifts the earlier ones up by four bits, so after six digits red sits in bits
        // 16 to 23, green in 8 to 15 and blue in 0 to 7.
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value)};
}

std::string displayKey(Color color) {
    return std::string("@").append(colorName(color));
}

std::string ledKey(Color color) {
    return std::string("@led-").append(colorName(color));
}

// Two digits per channel, padded with zero, keep the text at the seven characters readColor()
// demands: a red of 5 is written "05".
std::string hexText(const Rgb& rgb) {
    return fmt::format("#{:02x}{:02x}{:02x}", rgb.red, rgb.green, rgb.blue);
}

Color colorAt(std::size_t index) {
    return static_cast<Color>(index);
}
}  // namespace

ColorTable::ColorTable(std::filesystem::path shippedFile, const std::filesystem::path& debugDir)
    : m_shippedFile(std::move(shippedFile)), m_overrideFile(debugDir / m_shippedFile.filename()) {
    std::optional<nlohmann::json> shipped;
    try {
        shipped = readRoot(m_shippedFile);
    } catch (const std::exception&) {
    }
    // A missing file and one that could not be read or parsed both end here with the same message,
    // because the catch above drops the reason.
    if (!shipped)
        throw std::runtime_error("Unreadable color table: " + m_shippedFile.string());
    load(*shipped);
    try {
        if (const auto tuned = readRoot(m_overrideFile))
            load(*tuned);
    } catch (const std::exception& e) {
        Tools::Log::error("Ignoring unreadable color table", m_overrideFile.string(), ":", e.what());
    }
}

const Reactive::Var<ColorValues>& ColorTable::at(Color color) const {
    // The checked at() throws std::out_of_range for a colour outside the palette.
    return m_colors.at(static_cast<std::size_t>(color));
}

Reactive::Var<ColorValues>& ColorTable::at(Color color) {
    return m_colors.at(static_cast<std::size_t>(color));
}

ColorValues ColorTable::get(Color color) const {
    return at(color).get();
}

ColorValues ColorTable::peek(Color color) const {
    return Reactive::untracked([&] { return at(color).get(); });
}

void ColorTable::set(Color color, const ColorValues& values) {
    at(color).set(values);
}

void ColorTable::load(const nlohmann::json& root) {
    for (std::size_t i = 0; i < c_numColors; ++i) {
        const Color color = colorAt(i);
        // Starting from the current value is what lets a document with only one of the two keys
        // leave the other half alone.
        ColorValues values = peek(color);
        values.display = readColor(root, displayKey(color)).value_or(values.display);
        values.led = readColor(root, ledKey(color)).value_or(values.led);
        set(color, values);
    }
}

void ColorTable::save() const {
    // Writes the untuned colours too, so from then on the override file covers the shipped value
    // of each colour at the next start.
    nlohmann::json colors = nlohmann::json::object();
    for (std::size_t i = 0; i < c_numColors; ++i) {
        const Color color = colorAt(i);
        const ColorValues values = peek(color);
        colors[displayKey(color)] = hexText(values.display);
        colors[ledKey(color)] = hexText(values.led);
    }
    Tools::createDirectoriesDurably(m_overrideFile.parent_path());
    nlohmann::json document = nlohmann::json::object();
    document[".root"] = std::move(colors);
    Tools::writeFileAtomically(m_overrideFile, document.dump(2) + "\n");
}

Compose::Color toComposeColor(const Rgb& rgb) {
    return Compose::Color{rgb.red, rgb.green, rgb.blue, 1.0f};
}

Compose::Color displayColor(const ColorTable& table, Color color) {
    return toComposeColor(table.get(color).display);
}

Compose::Color displayColor(const ColorTable& table, Core::Color color) {
    return displayColor(table, uiColorOf(color));
}
}  // namespace Ui
