#pragma once

#include "core/Address.h"

#include <compose/widgets/Widget.h>

#include <memory>

class Dependencies;

namespace Ui {

// Touches and pointer clicks on one tile: off the Davuvuva page a finger going down selects the
// tile (or edits the multi-selection while another tile is held); on it, the lift toggles the
// mute unless the tile was dragged. `touchCounter` counts the fingers held on the grid's tiles;
// `dragged` is set by the tile's drag image and read at the lift.
void TileTouch(Compose::Widget& widget, Dependencies* dependencies, const std::shared_ptr<int>& touchCounter,
               std::shared_ptr<bool> dragged, Core::Address address);

}  // namespace Ui
