#pragma once

#include "core/Types.h"
#include "reactive/Var.h"
#include "ui/controller/Color.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <filesystem>

namespace Compose {
struct Color;  // compose/widgets/Modifiers.h, for the callers of the screen colours
}

namespace Ui {
// Red, green, blue.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A palette colour as the screen draws it and as an LED shows it at full brightness.
struct ColorValues {
    Rgb display;
    Rgb led;

    friend bool operator==(const ColorValues&, const ColorValues&) = default;
};

// The screen and LED colour of every palette colour, tunable on the device. Loaded once from the
// shipped "colors.json" with the file of the same name in the debug folder over it; that second
// file is the only one the table ever writes. One reactive value per colour, so tuning one colour
// re-runs only that colour's readers. Main thread only.
class ColorTable {
public:
    // Throws std::runtime_error "Unreadable color table: <path>" when the shipped file cannot be
    // read; an unreadable override is logged and ignored.
    ColorTable(std::filesystem::path shippedFile, const std::filesystem::path& debugDir);

    ColorTable(const ColorTable&) = delete;
    ColorTable& operator=(const ColorTable&) = delete;

    // Tracked.
    ColorValues get(Color color) const;
    // Untracked.
    ColorValues peek(Color color) const;
    // Notifies the colour's readers only when a byte changed; does not save.
    void set(Color color, const ColorValues& values);

    const std::filesystem::path& getShippedFile() const { return m_shippedFile; }
    const std::filesystem::path& getOverrideFile() const { return m_overrideFile; }

    // Reads the colour members of one ".root" value; a member that is missing or not a "#rrggbb"
    // string leaves its half of that colour as it is.
    void load(const nlohmann::json& root);
    // Writes all twenty colour keys to the override file, replacing it whole.
    void save() const;

private:
    const Reactive::Var<ColorValues>& at(Color color) const;
    Reactive::Var<ColorValues>& at(Color color);

    std::filesystem::path m_shippedFile;
    std::filesystem::path m_overrideFile;
    std::array<Reactive::Var<ColorValues>, c_numColors> m_colors;
};

Compose::Color toComposeColor(const Rgb& rgb);
// The screen colour, tracked: a view drawing it inside a computation is redrawn when it changes.
Compose::Color displayColor(const ColorTable& table, Color color);
Compose::Color displayColor(const ColorTable& table, Core::Color color);
}  // namespace Ui
