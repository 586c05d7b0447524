// The box of a soft button: its border in the entry's colour, filled while the entry is on or the
// button is held. The looks are the style sheets' colour classes.
#pragma once

#include "ui/controller/Color.h"
#include "ui/controller/ControlTable.h"

#include <compose/widgets/Widget.h>

#include <string>

class Dependencies;

namespace Ui {
void ParameterButton(Compose::Widget& parent, Dependencies* dependencies, SoftButton button);
}  // namespace Ui
