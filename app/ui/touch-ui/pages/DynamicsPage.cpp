// The per-step parameters of the selected steps: the knobs choose which parameter the step square
// shows, the buttons move, pick and mirror the step selection, and the square button opens and
// closes the step overlay over the tile area while showing the square in miniature.
#include "Dependencies.h"
#include "ui/controller/Controller.h"
#include "ui/controller/StepController.h"
#include "ui/touch-ui/pages/KnobBlock.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/tiles/StepSquare.h"
#include "ui/touch-ui/widgets/LabeledControls.h"
#include "ui/touch-ui/widgets/SectionTitle.h"

#include <compose/widgets/CustomDrawingElement.h>

namespace Ui {

namespace {

// Wraps the ordinary labelled knob in a column of its own, which carries the click; the knob
// itself needs no knowledge of the step parameter display.
void SelectableKnob(Compose::Widget& parent, Dependencies* dependencies, Knob knob) {
    Compose::Column column(parent, "selectable-knob");
    column << [dependencies, knob](Compose::Column& self) { LabeledKnob(self, dependencies, knob); };
    // After the content: building clears the column, handlers included.
    column.click << [dependencies, knob](Compose::Position) {
        // The click passes on which knob was meant, and the controller decides what the square
        // shows.
        dependencies->getUiController()->selectDisplayedStepParam(knob);
        return true;
    };
}

void Knobs(Compose::Widget& parent, Dependencies* dependencies) {
    // SelectableKnob is handed over as the builder for the block's knobs, in the place where a
    // page without selection passes LabeledKnob.
    KnobBlock(parent, dependencies, "butterfly", SelectableKnob);
}

void SquareButton(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column button(parent, "square-button");
    // A second handle to the same widget, copied into the computation because the local button is
    // gone when it runs again.
    const Compose::Widget self(button.get());
    // The stored style keeps the built classes; each run adds only the current border.
    self.attachComputation([self, dependencies] {
        self.applyStyleClass(dependencies->getUiController()->getStepController().isOverlayOpen()
                                 ? "border-color-white"
                                 : "border-color-lightgray");
    });
    button << [dependencies](Compose::Column& column) {
        const Compose::CustomDrawingElement mini(column, "square-mini");
        // The miniature is filled by the shared square code, so it needs no drawing of its own
        // here.
        showSquare(mini, dependencies);
    };
    // Set after the content for the same reason as the knob's click: building the column would
    // clear it.
    button.click << [dependencies](Compose::Position) {
        dependencies->getUiController()->getStepController().toggleOverlay();
        return true;
    };
}

void MoveSection(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column section(parent, "button-section", "move-section");
    section << [dependencies](Compose::Column& self) {
        Compose::Row title(self, "title-row");
        title << [](Compose::Row& row) {
            // The same spacer leads the title row and the button row, so both are shifted alike
            // and the title stays with its buttons. Change them together.
            Compose::Column(row, "move-spacer");
            SectionTitle(row, "Move");
        };
        Compose::Row row(self, "row");
        row << [dependencies](Compose::Row& buttons) {
            Compose::Column(buttons, "move-spacer");
            // Placed one by one, unlike in the other sections, because the spacer has to share the
            // row with the two buttons.
            LabeledButton(buttons, dependencies, button(80), false);
            LabeledButton(buttons, dependencies, button(81), false);
        };
    };
}

void SelectionSection(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column section(parent, "button-section", "selection-section");
    section << [dependencies](Compose::Column& self) {
        SectionTitle(self, "Selection");
        // No name is passed for the row; the styling hangs on the classes of the section around
        // it.
        SoftButtonRow(self, dependencies, nullptr, {82, 83, 84});
    };
}

void MirrorSection(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column section(parent, "button-section", "mirror-section");
    section << [dependencies](Compose::Column& self) {
        SectionTitle(self, "Mirror");
        SoftButtonRow(self, dependencies, nullptr, {85, 86, 87});
    };
}

// The sections follow the button numbers: 80 and 81 move, 82 to 84 select, 85 to 87 mirror. A
// button belongs in one section only.
void Controls(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, "controls");
    column << [dependencies](Compose::Column& self) {
        MoveSection(self, dependencies);
        SelectionSection(self, dependencies);
        MirrorSection(self, dependencies);
    };
}

void Footer(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row footer(parent, "footer");
    footer << [dependencies](Compose::Row& self) {
        SquareButton(self, dependencies);
        Controls(self, dependencies);
    };
}

}  // namespace

void DynamicsPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, "dynamics-page");
    // The footer is built after the knob block and so comes below it in the column.
    page << [dependencies](Compose::Column& self) {
        Knobs(self, dependencies);
        Footer(self, dependencies);
    };
}

}  // namespace Ui
