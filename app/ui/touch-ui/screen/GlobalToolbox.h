#pragma once

#include <compose/widgets/Widget.h>

class Dependencies;

namespace Ui {

// The panel shown in place of a page that has no view: the seven knobs, the tempo buttons and the
// button that opens the settings.
void GlobalToolbox(Compose::Widget& parent, Dependencies* dependencies);

}  // namespace Ui
