// Lights a touchable widget up while a finger of the touch screen is on it: its own background
// takes the colour of the class "pressed" in its style scope (a dark grey without one), and is
// transparent otherwise. Adds no widget and no class.
#pragma once

#include <compose/widgets/Widget.h>

namespace Ui {

// The pressed flag lives under "WITH_STATE_pressed_bool" and the touch handling under "TouchData"
// of the widget's object, so both go with a clear for a recomposition. An object that already has
// touch handling keeps it, and then never shows the feedback.
void PressFeedback(Compose::Widget& widget);

}  // namespace Ui
