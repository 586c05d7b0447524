/*
 * Stacks a control's texts and its drawing in one column, in the order of the calls. The cells
 * pass on just the dependencies pointer and the control's id, and each part reads the controller
 * through them.
 */
#include "ui/touch-ui/widgets/LabeledControls.h"

#include "ui/touch-ui/widgets/ParameterButton.h"
#include "ui/touch-ui/widgets/ParameterKnob.h"
#include "ui/touch-ui/widgets/ParameterLabels.h"

namespace Ui {

void LabeledKnob(Compose::Widget& parent, Dependencies* dependencies, Knob knob) {
    Compose::Column cell(parent, "labeled-knob");
    cell << [dependencies, knob](Compose::Column& self) {
        ParameterValue(self, dependencies, knob);
        ParameterKnob(self, dependencies, knob, KnobRange::Track);
        ParameterName(self, dependencies, knob);
    };
}

void LabeledButton(Compose::Widget& parent, Dependencies* dependencies, SoftButton button, bool showValue) {
    Compose::Column cell(parent, "labeled-button");
    cell << [dependencies, button, showValue](Compose::Column& self) {
        // Without the flag no value label is created at all, so the box becomes the first child of
        // the cell.
        if (showValue) {
            ParameterValue(self, dependencies, button);
        }
        ParameterButton(self, dependencies, button);
        ParameterName(self, dependencies, button);
    };
}

}  // namespace Ui
