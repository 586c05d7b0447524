// The screen colour of a palette colour. Until the colour table can be tuned on the device it
// answers the shipped screen colours of "colors.json".
#pragma once

#include "ui/controller/Color.h"
#include "ui/controller/ColorTable.h"

#include <compose/widgets/Modifiers.h>

namespace Ui {
Compose::Color displayColor(const ColorTable& table, Color color);
}  // namespace Ui
