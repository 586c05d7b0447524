// Value types that widgets take as modifiers and that styles hold as properties.
#pragma once

#include <lvgl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Compose {

// One colour: 8-bit channels and the opacity from 0 (transparent) to 1 (opaque).
struct Color {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    // Half opacity, 0.5, becomes 0.5 * 255 = 127.5 and reaches LVGL as 127.
    float opacity = 1.0f;

    // "#RRGGBB", "RRGGBB", "#RRGGBBAA" or "RRGGBBAA", either case; throws std::invalid_argument.
    static Color fromHexString(const std::string& text);
    // LVGL's 0..255 opacity: truncated, low 8 bits.
    lv_opa_t lvOpacity() const { return lv_opa_t(int(double(opacity) * 255.0)); }
    // Drops the opacity, so a caller has to hand lvOpacity() to LVGL separately or the colour is
    // drawn at whatever opacity is set there.
    lv_color_t lvColor() const { return lv_color_make(red, green, blue); }
    bool operator==(const Color&) const = default;
};

// Eight upper-case hex digits RRGGBBAA, without "#".
std::string colorToJsonText(const Color& color);

// Sizes are LVGL coordinates: pixels, FIT_CONTENT or a percentage of the parent (FULL is 100 %).
inline constexpr int32_t FIT_CONTENT = LV_SIZE_CONTENT;
inline constexpr int32_t FULL = LV_PCT(100);

struct Width {
    int32_t value = 0;
    bool operator==(const Width&) const = default;
};
struct Height {
    int32_t value = 0;
    bool operator==(const Height&) const = default;
};
// Unlike its neighbours this type has no operator==, so two of them cannot be compared for change.
struct SizePercentage {
    int32_t width = 0;
    int32_t height = 0;
};
struct Position {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Position&) const = default;
};
// A rectangle of pixels x .. x + width - 1 and y .. y + height - 1.
struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Rect&) const = default;
};
// The text of a label, UTF-8.
struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
};
struct BackgroundColor {
    Color color;
    bool operator==(const BackgroundColor&) const = default;
};
struct PrimaryColor {
    Color color;
    bool operator==(const PrimaryColor&) const = default;
};

// Bits combine: 4 is vertical, 2 wraps, 1 reverses, so 7 is all three. They are not LVGL's
// lv_flex_flow_t bits: VERTICAL is 4, which LVGL reads as a wrapping row, so a value needs
// mapping, not a cast.
enum class FlexFlow : int32_t {
    HORIZONTAL = 0,
    HORIZONTAL_REVERSE = 1,
    HORIZONTAL_WRAP = 2,
    HORIZONTAL_WRAP_REVERSE = 3,
    VERTICAL = 4,
    VERTICAL_REVERSE = 5,
    VERTICAL_WRAP = 6,
    VERTICAL_WRAP_REVERSE = 7,
};

// Runs from heaviest (0) to lightest (6), so a larger number is a thinner face; Regular is 5.
enum class FontWeight : int32_t { Black = 0, ExtraBold, Bold, SemiBold, Medium, Regular, Light };

// Usable as a key of unordered containers through the std::hash below. The order of the fallbacks
// counts in both equality and hash.
struct Font {
    int32_t size = 12;
    FontWeight weight = FontWeight::Regular;
    std::string baseName = "AlteHaas";
    std::vector<std::string> fallbackBaseNames{"FontAwesome"};
    bool operator==(const Font&) const = default;
};

// LEFT, CENTER and RIGHT have LVGL's own numbers; TAIL has no LVGL counterpart.
// LVGLDrawContext::drawText shows the end of a text that is too wide for TAIL, and otherwise
// aligns it left.
enum class TextAlign : int32_t { LEFT = 1, CENTER = 2, RIGHT = 3, TAIL = 255 };
enum class VerticalAlign : int32_t { TOP = 0, CENTER = 1, BOTTOM = 2 };

// The fields hold LV_FLEX_ALIGN_ values: along the flow, across it within a track, and for the
// tracks themselves.
struct FlexAlign {
    int32_t main = LV_FLEX_ALIGN_START;
    int32_t cross = LV_FLEX_ALIGN_START;
    int32_t track_cross = LV_FLEX_ALIGN_START;
    bool operator==(const FlexAlign&) const = default;
};
struct FlexGap {
    int32_t row = 0;
    int32_t column = 0;
    bool operator==(const FlexGap&) const = default;
};
struct Expand {
    bool vertical = false;
    bool horizontal = false;
    bool operator==(const Expand&) const = default;
};
// Field order differs from Padding: Margin{1, 2, 3, 4} sets top, bottom, left, right, while
// Padding{1, 2, 3, 4} sets left, right, top, bottom.
struct Margin {
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t left = 0;
    int32_t right = 0;
    bool operator==(const Margin&) const = default;
};
struct MarginLeft {
    int32_t value = 0;
    bool operator==(const MarginLeft&) const = default;
};
struct MarginRight {
    int32_t value = 0;
    bool operator==(const MarginRight&) const = default;
};
struct MarginTop {
    int32_t value = 0;
    bool operator==(const MarginTop&) const = default;
};
struct MarginBottom {
    int32_t value = 0;
    bool operator==(const MarginBottom&) const = default;
};
struct Padding {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    bool operator==(const Padding&) const = default;
};
struct PositionX {
    int32_t value = 0;
    bool operator==(const PositionX&) const = default;
};
struct PositionY {
    int32_t value = 0;
    bool operator==(const PositionY&) const = default;
};
struct Border {
    int32_t width = 0;
    Color color;
    bool operator==(const Border&) const = default;
};
struct BorderWidth {
    int32_t value = 0;
    bool operator==(const BorderWidth&) const = default;
};
struct BorderColor {
    Color color;
    bool operator==(const BorderColor&) const = default;
};
// Plain indices, not LVGL's border side flags: TOP is 0, which LVGL reads as no side, so each has
// to be translated.
enum class BorderSide : int32_t { TOP = 0, BOTTOM = 1, LEFT = 2, RIGHT = 3 };
// Compared as a list: {TOP, LEFT} and {LEFT, TOP} are unequal although they name the same sides.
struct BorderSides {
    std::vector<BorderSide> sides;
    bool operator==(const BorderSides&) const = default;
};
struct RoundedCorner {
    int32_t value = 0;
    bool operator==(const RoundedCorner&) const = default;
};
// Zero means scrolling, so the value must not be read as a yes/no flag.
enum class Scrollable : int32_t { SCROLL = 0, NO_SCROLL = 1 };

// What a fixed container hands to the constructor tail: 1 selects flex layout, anything else none.
enum class LayoutSelector : int32_t { NONE = 0, FLEX = 1 };

}  // namespace Compose

// Equal fonts must hash equally, so only fields that operator== compares may be mixed in.
template <>
struct std::hash<Compose::Font> {
    size_t operator()(const Compose::Font& font) const noexcept {
        // Depends on order, so swapping two names changes the result. For h = 12 the shifts
        // contribute 768 and 3.
        auto mix = [](size_t h, size_t v) { return h ^ (v + 0x9e3779b9 + (h << 6) + (h >> 2)); };
        size_t h = size_t(font.size);
        h = mix(h, size_t(font.weight));
        h = mix(h, std::hash<std::string>{}(font.baseName));
        for (const auto& name : font.fallbackBaseNames) {
            h = mix(h, std::hash<std::string>{}(name));
        }
        return h;
    }
};
