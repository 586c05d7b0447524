// The cells the pages show a control in: value, dial and name of a knob; optionally the value, then
// the box and name of a soft button. A cell rebuilds itself when the label or shown value changes.
#pragma once

#include "ui/controller/ControlTable.h"

#include <compose/widgets/Widget.h>

class Dependencies;

namespace Ui {
void LabeledKnob(Compose::Widget& parent, Dependencies* dependencies, Knob knob);
void LabeledButton(Compose::Widget& parent, Dependencies* dependencies, SoftButton button, bool showValue);
}  // namespace Ui
