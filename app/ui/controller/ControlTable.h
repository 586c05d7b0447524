#pragma once

// The one static description of what the seven knobs and the soft buttons do on each of the twelve
// pages. Data only: the controller turns the selected page's entries into handlers, and the labels,
// value texts, touch information and LED colours read the entries through the lookups below. Every
// entry is an aggregate of enumerations, flags, plain function pointers and views on static text,
// so building the table and looking things up allocate nothing.

#include "core/Types.h"
#include "ui/controller/Color.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Ui {
class Controller;

enum class Page : std::uint8_t {
    Global,
    Beats,
    Reverb,
    Delay,
    Channel,
    Envelope,
    Pattern,
    Steps,
    Distortion,
    Filter,
    Davuvuva,
    Recorder,
};

inline constexpr int c_numPages = 12;

// The seven encoders, 0 to 6.
enum class Knob : std::uint32_t {};

inline constexpr int c_numKnobs = 7;

// 64 to 71 navigation buttons, 72 to 78 the knobs' push buttons, 80 to 87 context buttons.
enum class SoftButton : std::uint32_t {};

inline constexpr unsigned c_firstSoftButton = 64;
inline constexpr unsigned c_firstKnobButton = 72;
inline constexpr unsigned c_lastSoftButton = 87;
// Step buttons 0 to 63 and the soft buttons share one numbering.
inline constexpr unsigned c_numButtons = c_lastSoftButton + 1;

constexpr Knob knob(unsigned k) {
    return Knob{k};
}

constexpr SoftButton button(unsigned b) {
    return SoftButton{b};
}

enum class ButtonEvent : std::uint32_t {
    Press,
    Release,
};

// Alternative 0 global, 1 tile, 2 step, 3 setting.
using ParameterId = std::variant<Core::GlobalParameterId, Core::TileParameterId, Core::StepParameterId,
                                 Core::SettingParameterId>;

// A button's state as an info function reports it. Without an info function a button has no text,
// no lamps and is enabled.
struct ButtonInfo {
    std::string text;
    std::vector<bool> lit;
    bool enabled = true;

    bool operator==(const ButtonInfo&) const = default;
};

// A knob's value text and ring positions (0 at the start of the arc, 1 at its end).
struct KnobInfo {
    std::string text;
    std::vector<float> values;

    bool operator==(const KnobInfo&) const = default;
};

// Constraint bits of buttons and knob turns.
inline constexpr std::uint8_t c_needsInternalClock = 1;  // disabled while following MIDI clock
inline constexpr std::uint8_t c_needsSample = 2;         // disabled while the tile plays a live input

// Info and value-text functions describe state and change nothing, hence the const controller.
using ButtonAction = void (*)(Controller&);
using RotateAction = void (*)(Controller&, int delta, bool pressed);
using ButtonInfoFunction = ButtonInfo (*)(const Controller&);
using KnobInfoFunction = KnobInfo (*)(const Controller&);
using ValueTextFunction = std::string (*)(const Controller&);

// A knob that increments a parameter; a click resets it.
struct ParamKnob {
    ParameterId parameter;
    Color color = Color::Off;
    Knob knob{};
    // The turn counts waveform pixels, which the increment converts to sample frames.
    bool inPixels = false;
    ValueTextFunction valueText = nullptr;
    std::string_view title{};
};

// A soft button that negates a boolean parameter on press.
struct ParamToggle {
    ParameterId parameter;
    Color color = Color::Off;
    SoftButton button{};
};

struct InvokeButton {
    std::string_view title;
    Color color = Color::Off;
    SoftButton button{};
    ButtonEvent event = ButtonEvent::Press;
    ButtonAction action = nullptr;
    std::uint8_t constraints = 0;
    ButtonInfoFunction info = nullptr;
};

// Press and release of the knob's push button without a turn in between.
struct InvokeKnobClick {
    std::string_view title;
    Color color = Color::Off;
    Knob knob{};
    ButtonAction action = nullptr;
};

struct InvokeKnobRotate {
    std::string_view title;
    Color color = Color::Off;
    Knob knob{};
    RotateAction action = nullptr;
    // Bound to turns while the push button is held as well.
    bool alsoWhilePressed = false;
    // When set, the knob's touch information is that of the parameter.
    std::optional<ParameterId> parameter{};
    KnobInfoFunction info = nullptr;
    std::uint8_t constraints = 0;
};

using Entry = std::variant<ParamKnob, ParamToggle, InvokeButton, InvokeKnobClick, InvokeKnobRotate>;

inline constexpr int c_maxPageEntries = 20;

struct PageDef {
    Page page = Page::Global;
    std::string_view title;
    // Only the first `count` are valid. The order is the order in which handlers are bound and in
    // which per-control queries visit entries.
    std::array<Entry, c_maxPageEntries> entries{};
    std::int32_t count = 0;

    std::span<const Entry> validEntries() const { return {entries.data(), static_cast<std::size_t>(count)}; }
};

struct ToolboxDef {
    Color color = Color::Off;
    std::optional<SoftButton> navigationButton;
    std::array<PageDef, 2> pages{};
    std::int32_t pageCount = 0;

    std::span<const PageDef> validPages() const {
        return {pages.data(), static_cast<std::size_t>(pageCount)};
    }
};

inline constexpr int c_numToolboxes = 8;

using ControlTable = std::array<ToolboxDef, c_numToolboxes>;

// A front-panel pot and the knob that stands in for it on boards without pots.
struct FrontPanelControl {
    Core::SettingParameterId parameter;
    Knob knob;
    std::string_view label;
};

extern const std::array<FrontPanelControl, 2> c_frontPanelControls;

// The table of the running instrument, built on the first call of any of these three and constant
// afterwards. Whether the front-panel controls are added is asked of `hasFrontPanelPotis` once.
std::span<const ToolboxDef> allToolboxes();
// The last page definition holding the page, null when no toolbox holds it.
const PageDef* pageDef(Page page);
// Exact match of the whole title: case and length count, nothing is trimmed.
std::optional<Page> pageByTitle(std::string_view title);

// The builder behind the table, for a board with or without front-panel pots.
ControlTable buildControlTable(bool hasFrontPanelPotis);
// Appends the stand-in knobs for the pots to every Global page. Throws std::logic_error when a
// Global page has no room left for them.
void addFrontPanelControls(std::span<ToolboxDef> toolboxes);

// The control an entry is bound to.
std::variant<Knob, SoftButton> controlOf(const Entry& entry);
Color colorOf(const Entry& entry);
}  // namespace Ui
