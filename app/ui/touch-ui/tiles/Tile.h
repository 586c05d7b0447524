#pragma once

#include "core/Address.h"

#include <compose/widgets/Widget.h>

#include <memory>

class Dependencies;

namespace Ui {

// One tile of the grid: its selection, the ring of 64 step cells round its border (clockwise from
// the top-left corner), its content, its mute overlay and the drop preview of a tile drag. A tile
// built for a drag image (an empty touch counter) only shows: it takes no touches or drops and
// has no preview layer.
void Tile(Compose::Widget& parent, Dependencies* dependencies, std::shared_ptr<int> touchCounter,
          Core::Address address, bool isDragImage);

// Whether the step's cell shows as set: inside the pattern length and set. Outside the pattern
// the step itself is not read, so toggling it redraws nothing.
bool isStepSet(Dependencies* dependencies, Core::Address address, unsigned char step);

}  // namespace Ui
