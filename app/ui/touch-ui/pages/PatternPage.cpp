// What the knobs and four soft buttons do on the pattern page, placed as on the board. The controls
// are worked on the board; the page only shows their entries.
#include "ui/touch-ui/pages/KnobBlock.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/widgets/LabeledControls.h"
#include "ui/touch-ui/widgets/SectionTitle.h"

namespace Ui {

namespace {

void Knobs(Compose::Widget& parent, Dependencies* dependencies) {
    KnobBlock(parent, dependencies, "butterfly", LabeledKnob);
}

void StepsSection(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column section(parent, "button-section", "steps-section");
    section << [dependencies](Compose::Column& self) {
        SectionTitle(self, "STEPS");
        SoftButtonRow(self, dependencies, nullptr, {85, 86, 87});
    };
}

void Footer(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row footer(parent, "footer");
    footer << [dependencies](Compose::Row& self) {
        Compose::Column side(self, "side-buttons");
        side << [dependencies](Compose::Column& column) {
            LabeledButton(column, dependencies, button(80), false);
            StepsSection(column, dependencies);
        };
    };
}

}  // namespace

void PatternPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, "pattern-page");
    page << [dependencies](Compose::Column& self) {
        Knobs(self, dependencies);
        Footer(self, dependencies);
    };
}

}  // namespace Ui
