#pragma once

#include <compose/widgets/Widget.h>

class Dependencies;

namespace Ui {

// The step square that fills the tile area while the step overlay is open: the 64 steps' per-step
// parameters, seen and edited by touch.
void DynamicsOverlay(Compose::Widget& parent, Dependencies* dependencies);

}  // namespace Ui
