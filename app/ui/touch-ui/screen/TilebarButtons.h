#pragma once

#include <compose/widgets/Widget.h>

#include <nlohmann/json_fwd.hpp>

class Dependencies;

namespace Ui {

// The shortcut buttons of the top bar (mirror, select all, colour group), which turn into the
// "Delete Tile" drop target while tiles are dragged.
void Buttons(Compose::Widget& parent, Dependencies* dependencies);

namespace Detail {
// Resets every tile the payload names; anything that names no tile is skipped.
void deleteDroppedTiles(Dependencies* dependencies, const nlohmann::json& payload);
}  // namespace Detail

}  // namespace Ui
