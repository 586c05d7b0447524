/*
 * Builds a panel with knobs in two rows on one side and two groups of buttons on the other.
 * GlobalToolbox nests the containers and calls a helper for each part; the order of those calls is
 * the order of the children. The knobs and tempo buttons go through the shared labelled widgets,
 * while the settings button only sets a reactive flag that Toolboxes in MainLayout.cpp reads.
 */
#include "ui/touch-ui/screen/GlobalToolbox.h"

#include "Dependencies.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/widgets/LabeledControls.h"

#include <compose/widgets/Button.h>
#include <compose/widgets/Label.h>

#include <array>
#include <span>

namespace Ui {

namespace {

// The knobs in two rows as they sit on the board.
constexpr std::array<unsigned, 4> c_topKnobs = {0, 1, 5, 6};
constexpr std::array<unsigned, 3> c_bottomKnobs = {2, 3, 4};
constexpr std::array<unsigned, 3> c_tempoButtons = {82, 83, 84};

// The builder keeps the span, not the numbers. Both callers pass constant arrays with static
// storage, so the view stays valid; a local array would not outlast the call.
void KnobRow(Compose::Widget& parent, Dependencies* dependencies, std::span<const unsigned> knobs) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "row");
    row << [dependencies, knobs](Compose::Row& self) {
        for (unsigned k : knobs) {
            LabeledKnob(self, dependencies, knob(k));
        }
    };
}

void TempoButtons(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column group(parent, Compose::FlexFlow::VERTICAL, "tempo-buttons");
    group << [dependencies](Compose::Column& self) {
        Compose::Label(self, "group-label", Compose::Text{"Tempo"});
        Compose::Row row(self, Compose::FlexFlow::HORIZONTAL, "row");
        row << [dependencies](Compose::Row& buttons) {
            // The array is a namespace constant, so the lambda uses it without capturing it.
            for (unsigned b : c_tempoButtons) {
                LabeledButton(buttons, dependencies, button(b), true);
            }
        };
    };
}

void SettingsButtons(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column group(parent, Compose::FlexFlow::VERTICAL, "settings-buttons");
    group << [dependencies](Compose::Column& self) {
        Compose::Label(self, "group-label", Compose::Text{"Settings"});
        Compose::Row row(self, Compose::FlexFlow::HORIZONTAL, "row");
        row << [dependencies](Compose::Row& buttons) {
            // A plain button with its own label, because it acts on the interface and has no soft
            // button number to pass to LabeledButton.
            Compose::Button open(buttons, "settings-button");
            open << [dependencies](Compose::Button& self) {
                Compose::Label(self, "label", Compose::Text{"Open"});
                self.click << [dependencies](Compose::Position) {
                    // Toolboxes reads this flag in its builder, so setting it re-runs that
                    // builder, which adds the overlay and also builds this panel again. The button
                    // can only open the settings; it never clears the flag.
                    dependencies->getUiController()->getSettingsOpen().set(true);
                    return true;
                };
            };
        };
    };
}

}  // namespace

void GlobalToolbox(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column toolbox(parent, Compose::FlexFlow::VERTICAL, "toolbox", "global");
    toolbox << [dependencies](Compose::Column& self) {
        Compose::Column top(self, Compose::FlexFlow::VERTICAL, "top");
        top << [dependencies](Compose::Column& column) {
            Compose::Label(column, "title", Compose::Text{"GLOBAL"});
            Compose::Row controls(column, Compose::FlexFlow::HORIZONTAL, "controls");
            controls << [dependencies](Compose::Row& row) {
                Compose::Column knobs(row, Compose::FlexFlow::VERTICAL, "knobs");
                knobs << [dependencies](Compose::Column& rows) {
                    // Adds knobs 0, 1, 5 and 6 first, then 2, 3 and 4 in the row below.
                    KnobRow(rows, dependencies, c_topKnobs);
                    KnobRow(rows, dependencies, c_bottomKnobs);
                };
                Compose::Column buttons(row, Compose::FlexFlow::VERTICAL, "buttons");
                buttons << [dependencies](Compose::Column& groups) {
                    TempoButtons(groups, dependencies);
                    SettingsButtons(groups, dependencies);
                };
            };
        };
    };
}

}  // namespace Ui
