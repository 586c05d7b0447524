#pragma once

#include "ui/controller/ControlTable.h"

#include <compose/widgets/Widget.h>

#include <string>

class Dependencies;

namespace Ui {

// The place of a soft button on the board, for the style sheets: "Left_NorthWest" for 64 and so on;
// "none" for 79 and anything outside 64 to 87.
std::string softButtonPositionClass(SoftButton button);

// The on-screen mirror of the board's eight navigation buttons; only shows.
void Navigation(Compose::Widget& parent, Dependencies* dependencies);

}  // namespace Ui
