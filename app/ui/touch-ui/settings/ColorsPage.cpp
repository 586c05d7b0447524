/*
 * Composes the settings page on which the interface colours are tuned by red, green, blue and
 * brightness, separately for the display and the LEDs. The colour adjustment controller is the
 * shared state: sliders, step buttons, colour names and the picture of the soft buttons write to
 * it, and computations attached to the widgets read it back to refresh labels and backgrounds.
 * Brightness takes another path, straight to the core settings. ColorsPage creates the tuning
 * session before any row, so the controller is in tuning mode when the rows first read it.
 */
#include "Dependencies.h"
#include "core/Api.h"
#include "ui/controller/Color.h"
#include "ui/controller/ColorAdjustmentController.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/settings/SettingsPages.h"
#include "ui/touch-ui/widgets/PressFeedback.h"

#include <compose/widgets/Button.h>
#include <compose/widgets/Label.h>

#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace Ui {

namespace {

using Target = ColorAdjustmentController::Target;
using Channel = ColorAdjustmentController::Channel;

ColorAdjustmentController& tuning(Dependencies* dependencies) {
    return dependencies->getUiController()->getColorAdjustmentController();
}

// Tuning mode for as long as the page's root object lives.
class TuningSession {
public:
    // Construction begins tuning and destruction ends it, which keeps the two calls paired however
    // the page is closed. The controller is held by pointer and has to outlive the page.
    explicit TuningSession(Dependencies* dependencies) : m_controller(&tuning(dependencies)) {
        m_controller->begin();
    }
    ~TuningSession() { m_controller->end(); }
    // A copy would call end a second time, while the first session is still running.
    TuningSession(const TuningSession&) = delete;
    TuningSession& operator=(const TuningSession&) = delete;

private:
    ColorAdjustmentController* m_controller;
};

// What a slider row needs to know of a value, so that colour channels and brightness can share one
// widget. get and set work on the slider position from 0 to 1, inc takes signed steps, and text
// gives the value as shown beside the slider, which need not be the position.
struct Adjustable {
    std::function<float()> get;
    std::function<void(float)> set;
    std::function<void(int)> inc;
    std::function<std::string()> text;
};

std::string capitals(std::string name) {
    for (char& c : name) {
        // toupper is undefined for negative values, which a plain char can hold for bytes above
        // 127, hence the cast to unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// --- The soft-button picture, the corner squares and the actions ---

using Cell = std::optional<SoftButton>;
// N is the number of cells in a row and M the number of rows, so the knob table with <5, 4> has
// four rows of five cells.
template <std::size_t N, std::size_t M>
using GroupTable = std::array<std::array<Cell, N>, M>;

constexpr Cell gap = std::nullopt;
constexpr Cell b(unsigned number) {
    return button(number);
}

// An empty cell is a place in the grid without a button. The three tables cover the numbers 64 to
// 71, 72 to 78 and 80 to 87; 79 appears in none of them.
constexpr GroupTable<3, 3> c_navigationGroup{
    {{b(64), b(65), gap}, {b(66), b(67), b(68)}, {b(69), b(70), b(71)}}};
// The numbers run down the left side from 72 to 74, through 75 in the middle and up the right side
// from 76 to 78.
constexpr GroupTable<5, 4> c_knobGroup{{{b(72), gap, gap, gap, b(78)},
                                        {gap, b(73), gap, b(77), gap},
                                        {gap, gap, b(75), gap, gap},
                                        {gap, b(74), gap, b(76), gap}}};
constexpr GroupTable<3, 3> c_contextGroup{
    {{gap, b(80), b(81)}, {b(82), b(83), b(84)}, {b(85), b(86), b(87)}}};

void TextButton(Compose::Widget& parent, const char* className, std::function<std::string()> text,
                std::function<void()> action) {
    Compose::Button button(parent, className);
    button << [text = std::move(text), action = std::move(action)](Compose::Button& self) {
        PressFeedback(self);
        // The wrapper is a local that is gone when the computation runs again, so the computation
        // captures the LVGL object and wraps it anew. The text is a function for the same reason:
        // it is asked again on each run, which lets the STORE caption follow the selected colour.
        Compose::Label label(self, "label");
        label.attachComputation(
            [object = label.get(), text] { Compose::Label(object).setModifier(Compose::Text{text()}); });
        self.click << [action](Compose::Position) {
            action();
            return true;
        };
    };
}

void Control(Compose::Widget& parent, Dependencies* dependencies, SoftButton softButton) {
    const unsigned number = static_cast<unsigned>(softButton);
    // The range is that of c_knobGroup. A knob added to the table under a number outside 72 to 78
    // would get the "button" class unless this test changes with it.
    Compose::Column control(parent, Compose::FlexFlow::VERTICAL, "control",
                            number >= 72 && number <= 78 ? "knob" : "button");
    control << [dependencies, softButton](Compose::Column& self) {
        self.attachComputation([object = self.get(), dependencies, softButton] {
            const ColorAdjustmentController& controller = tuning(dependencies);
            // Both cases set a background: a deselected control gets a fully transparent one,
            // which removes the LED colour it had while selected.
            const Compose::Color background = controller.isSelected(softButton)
                                                  ? toComposeColor(controller.get(Target::Led))
                                                  : Compose::Color{0, 0, 0, 0.0f};
            Compose::Column(object).setModifier(Compose::BackgroundColor{background});
        });
        self.click << [dependencies, softButton](Compose::Position) {
            tuning(dependencies).toggle(softButton);
            return true;
        };
    };
}

template <std::size_t N, std::size_t M>
void ControlGroup(Compose::Widget& parent, Dependencies* dependencies, const GroupTable<N, M>& table) {
    Compose::Column group(parent, Compose::FlexFlow::VERTICAL, "control-group");
    group << [dependencies, table](Compose::Column& self) {
        for (const auto& cells : table) {
            Compose::Row row(self, Compose::FlexFlow::HORIZONTAL, "control-row");
            row << [dependencies, cells](Compose::Row& rowSelf) {
                for (const Cell& cell : cells) {
                    if (cell) {
                        Control(rowSelf, dependencies, *cell);
                    } else {
                        // An empty cell still gets a column, because the cells after it would
                        // otherwise move to the left and the picture would lose its shape.
                        Compose::Column gapColumn(rowSelf, Compose::FlexFlow::VERTICAL, "gap");
                        gapColumn << [](Compose::Column&) {};
                    }
                }
            };
        }
    };
}

void CornerSquare(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column corner(parent, Compose::FlexFlow::VERTICAL, "corner");
    corner << [dependencies](Compose::Column& self) {
        // The squares show the display colour being tuned, while the selected controls show the
        // LED colour.
        self.attachComputation([object = self.get(), dependencies] {
            Compose::Column(object).setModifier(
                Compose::BackgroundColor{toComposeColor(tuning(dependencies).get(Target::Display))});
        });
    };
}

void Actions(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row actions(parent, Compose::FlexFlow::HORIZONTAL, "actions");
    actions << [dependencies](Compose::Row& self) {
        TextButton(
            self, "action", [] { return std::string("CLEAR"); },
            [dependencies] { tuning(dependencies).clearSelection(); });
        TextButton(
            self, "action",
            [dependencies] {
                return "STORE " + capitals(colorName(tuning(dependencies).getSelectedColor()));
            },
            [dependencies] { tuning(dependencies).store(); });
    };
}

// --- Colour names and sliders ---

void ColorName(Compose::Widget& parent, Dependencies* dependencies, Color color) {
    Compose::Column name(parent, Compose::FlexFlow::VERTICAL, "name");
    name << [dependencies, color](Compose::Column& self) {
        // Two separate computations serve this entry: this one follows the selection, and the one
        // on the swatch follows the colour table. The swatch therefore shows the table's colour
        // and not the slider values directly.
        self.attachComputation([object = self.get(), dependencies, color] {
            const bool selected = tuning(dependencies).getSelectedColor() == color;
            Compose::Column(object).applyStyleClass(selected ? "name-selected" : "name-unselected");
        });
        Compose::Column swatch(self, Compose::FlexFlow::VERTICAL, "swatch");
        swatch.attachComputation([object = swatch.get(), dependencies, color] {
            const ColorTable& table = dependencies->getUiController()->getColorTable();
            Compose::Column(object).setModifier(Compose::BackgroundColor{displayColor(table, color)});
        });
        Compose::Label(self, "label", Compose::Text{capitals(colorName(color))});
        self.click << [dependencies, color](Compose::Position) {
            tuning(dependencies).selectColor(color);
            return true;
        };
    };
}

void ColorNames(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row names(parent, Compose::FlexFlow::HORIZONTAL, "names");
    names << [dependencies](Compose::Row& self) {
        // The cast relies on the colours being numbered from 0 to c_numColors - 1 without gaps.
        for (unsigned c = 0; c < c_numColors; ++c) {
            ColorName(self, dependencies, Color(c));
        }
    };
}

// Maps a channel of 0 to 255 to a slider position of 0 to 1. Rounding brings a position back to
// its channel value: 128 gives about 0.502, which times 255 is 128 again, where cutting off could
// end at 127. The position has to lie within 0 to 1, as the narrowing to unsigned char does not
// clamp.
Adjustable channelSlider(Dependencies* dependencies, Target target, Channel channel) {
    return Adjustable{
        [=] { return static_cast<float>(tuning(dependencies).get(target, channel)) / 255.0f; },
        [=](float x) {
            tuning(dependencies).set(target, channel, static_cast<unsigned char>(std::lround(x * 255.0f)));
        },
        [=](int steps) { tuning(dependencies).inc(target, channel, steps); },
        [=] { return std::to_string(tuning(dependencies).get(target, channel)); }};
}

// The slider position and the text differ on purpose. The parameter runs from 0.05 to 1, so the
// position 0 reads "5%", 0.4 gives 0.4 * 0.95 + 0.05 = 0.43 and reads "43%", and 1 reads "100%".
template <Core::SettingParameterId N>
Adjustable brightness(Dependencies* dependencies) {
    const SliderValue slider = settingSlider<N>(dependencies);
    const auto value = [dependencies] {
        return std::get<float>(dependencies->getCoreApi()->getParameter(N));
    };
    return Adjustable{slider.get, slider.set,
                      [dependencies, value](int steps) {
                          const float v = value();
                          // Steps that lead out of the range are dropped: plus at 1.0 and minus at
                          // 0.05 do nothing. The comparisons are negated so that a value that is
                          // not a number is also left alone, in both directions.
                          if (steps == 0 || (steps > 0 && !(v < 1.0f)) || (steps < 0 && !(v > 0.05f))) {
                              return;
                          }
                          dependencies->getCoreApi()->incParameter(N, steps, false);
                      },
                      [value] { return std::to_string(std::lround(value() * 100.0f)) + "%"; }};
}

void SliderRow(Compose::Widget& parent, const char* caption, Adjustable adjustable) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "slider-row");
    row << [caption, adjustable](Compose::Row& self) {
        Compose::Label(self, "caption", Compose::Text{caption});
        TextButton(
            self, "step", [] { return std::string("-"); }, [inc = adjustable.inc] { inc(-1); });
        Slider(self, SliderValue{adjustable.get, adjustable.set});
        TextButton(
            self, "step", [] { return std::string("+"); }, [inc = adjustable.inc] { inc(1); });
        Compose::Label value(self, "value");
        value.attachComputation([object = value.get(), text = adjustable.text] {
            Compose::Label(object).setModifier(Compose::Text{text()});
        });
    };
}

// The target and the brightness setting are passed separately and have to belong together;
// ColorsPage pairs Display with DisplayBrightness and Led with LedBrightness.
void SliderColumn(Compose::Widget& parent, Dependencies* dependencies, const char* title, Target target,
                  Adjustable bright) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "slider-column");
    column << [dependencies, title, target, bright](Compose::Column& self) {
        Compose::Label(self, "title", Compose::Text{title});
        SliderRow(self, "R", channelSlider(dependencies, target, Channel::Red));
        SliderRow(self, "G", channelSlider(dependencies, target, Channel::Green));
        SliderRow(self, "B", channelSlider(dependencies, target, Channel::Blue));
        SliderRow(self, "BRIGHT", bright);
    };
}

template <typename Body>
void PageRow(Compose::Widget& parent, const char* className, Body body) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, className);
    row << std::move(body);
}

}  // namespace

void ColorsPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, Compose::FlexFlow::VERTICAL, "colors-page");
    page << [dependencies](Compose::Column& self) {
        // The key makes a repeated composition find the existing session, so begin is not called
        // again for the same page object.
        self.ensureDataForKeyExistsOwning<TuningSession>(
            "tuning-session", [dependencies] { return new TuningSession(dependencies); });
        PageRow(self, "edge", [dependencies](Compose::Row& row) {
            CornerSquare(row, dependencies);
            ColorNames(row, dependencies);
            CornerSquare(row, dependencies);
        });
        PageRow(self, "sliders", [dependencies](Compose::Row& row) {
            SliderColumn(row, dependencies, "DISPLAY", Target::Display,
                         brightness<Core::SettingParameterId::DisplayBrightness>(dependencies));
            SliderColumn(row, dependencies, "LED", Target::Led,
                         brightness<Core::SettingParameterId::LedBrightness>(dependencies));
        });
        PageRow(self, "controls", [dependencies](Compose::Row& row) {
            ControlGroup(row, dependencies, c_navigationGroup);
            ControlGroup(row, dependencies, c_knobGroup);
            ControlGroup(row, dependencies, c_contextGroup);
        });
        PageRow(self, "edge", [dependencies](Compose::Row& row) {
            CornerSquare(row, dependencies);
            Actions(row, dependencies);
            CornerSquare(row, dependencies);
        });
    };
}

}  // namespace Ui
