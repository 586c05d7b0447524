/*
 * Builds control cells from lists of board numbers: the knob block walks a fixed table and lets
 * the caller's function make each cell, while the button row takes its numbers from the caller.
 * Both hand lambdas to containers, so what these capture must outlive the call.
 */
#include "ui/touch-ui/pages/KnobBlock.h"

#include "ui/touch-ui/widgets/LabeledControls.h"

#include <array>
#include <vector>

namespace Ui {

namespace {

struct KnobRowDef {
    const char* ordinal;
    std::vector<unsigned> knobs;
};

// Static, so the row builders may hold references to its entries.
const std::array<KnobRowDef, 4>& knobRows() {
    static const std::array<KnobRowDef, 4> rows{{
        {"first", {0, 6}},
        {"second", {1, 5}},
        {"third", {3}},
        {"fourth", {2, 4}},
    }};
    return rows;
}

}  // namespace

void KnobBlock(Compose::Widget& parent, Dependencies* dependencies, const char* arrangement, KnobCell cell) {
    Compose::Fixed block(parent, "knobs", arrangement);
    block << [dependencies, cell](Compose::Fixed& self) {
        for (const KnobRowDef& def : knobRows()) {
            Compose::Row row(self, "row", def.ordinal);
            row << [dependencies, cell, &def](Compose::Row& r) {
                for (unsigned k : def.knobs) {
                    cell(r, dependencies, knob(k));
                }
            };
        }
    };
}

void SoftButtonRow(Compose::Widget& parent, Dependencies* dependencies, const char* extraClass,
                   std::initializer_list<unsigned> buttons) {
    // Copied into a vector because an initializer_list does not own its numbers; they end with the
    // caller's expression.
    auto build = [dependencies, list = std::vector<unsigned>(buttons)](Compose::Row& self) {
        for (unsigned b : list) {
            LabeledButton(self, dependencies, button(b), false);
        }
    };
    // A null class takes the constructor without one.
    if (extraClass) {
        Compose::Row row(parent, "row", extraClass);
        row << build;
    } else {
        Compose::Row row(parent, "row");
        row << build;
    }
}

}  // namespace Ui
