// What the sound pages share: the knob grid that mirrors the board's encoders and one context
// button, the labelled level meter beside their displays, and the colours a display takes from its
// style. The pages choose the rows; the style
// sheets place them (the grid has no layout of its own).
#pragma once

#include "ui/controller/ControlTable.h"
#include "ui/touch-ui/widgets/LevelMeter.h"

#include <compose/style/Style.h>
#include <compose/widgets/Widget.h>
#include <reactive/Var.h>
#include <samples/StereoFrame.h>

#include <optional>
#include <span>

class Dependencies;

namespace Ui {

// One row of a grid: its class after "row", and either up to two knobs or one soft button shown
// with its value.
struct KnobRow {
    const char* name;
    std::span<const Knob> knobs;
    std::optional<SoftButton> button;
};

// The rows every page draws from: knob 3 stands alone, the pairs are (0, 6), (1, 5) and (2, 4).
namespace KnobRows {
inline constexpr Knob c_first[] = {knob(0), knob(6)};
inline constexpr Knob c_second[] = {knob(1), knob(5)};
inline constexpr Knob c_third[] = {knob(3)};
inline constexpr Knob c_fourth[] = {knob(2), knob(4)};
inline constexpr KnobRow first{.name = "first", .knobs = c_first, .button = std::nullopt};
inline constexpr KnobRow second{.name = "second", .knobs = c_second, .button = std::nullopt};
inline constexpr KnobRow third{.name = "third", .knobs = c_third, .button = std::nullopt};
inline constexpr KnobRow fourth{.name = "fourth", .knobs = c_fourth, .button = std::nullopt};
constexpr KnobRow onoff(SoftButton button) {
    return KnobRow{.name = "onoff", .knobs = {}, .button = button};
}
constexpr KnobRow button(SoftButton button) {
    return KnobRow{.name = "button", .knobs = {}, .button = button};
}
}  // namespace KnobRows

// A Fixed "knobs" with the layout class and no layout, one "row" per entry in order. No level
// reads anything reactive, so a knob turn only re-runs the labelled widgets that show it.
void KnobGrid(Compose::Widget& parent, Dependencies* dependencies, const char* layoutClass,
              std::span<const KnobRow> rows);

// A "meter" column: the "meter-label" title above a plain two-bar level meter. The title and the
// level must outlive the column.
void TitledMeter(Compose::Widget& parent, const char* title, const Reactive::Var<Samples::StereoFrame>& level,
                 LevelMeterOrientation orientation);

// A display's background, primary and border colours from its resolved style, each falling back to
// the given one where the sheets leave it unset.
struct DisplayColors {
    Compose::Color background;
    Compose::Color primary;
    Compose::Color border;
};
DisplayColors displayColorsOf(const Compose::Style& style, const DisplayColors& fallback);

}  // namespace Ui
