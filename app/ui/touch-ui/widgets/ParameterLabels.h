// Texts around the controls: a label that stacks one line label per line, and the name and value
// of a control's entry on the current page. The names are read once, while building (a caller
// that follows them builds them inside a computation of its own); a value line follows its value
// itself, so the caller does not rebuild on every change.
#pragma once

#include "core/Types.h"
#include "ui/controller/ControlTable.h"

#include <compose/widgets/Widget.h>

#include <string>
#include <vector>

class Dependencies;

namespace Ui {
void MultiLineLabel(Compose::Widget& parent, const std::string& text);

void ParameterName(Compose::Widget& parent, Dependencies* dependencies, Knob knob);
void ParameterName(Compose::Widget& parent, Dependencies* dependencies, SoftButton button);
void ParameterValue(Compose::Widget& parent, Dependencies* dependencies, Knob knob);
void ParameterValue(Compose::Widget& parent, Dependencies* dependencies, SoftButton button);
void ParameterValue(Compose::Widget& parent, Dependencies* dependencies, Core::SettingParameterId setting);

namespace Detail {
// Every newline ends a line; characters after the last one form a line only if there are any.
std::vector<std::string> splitLines(const std::string& text);
}  // namespace Detail
}  // namespace Ui
