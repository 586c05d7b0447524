#pragma once

#include <compose/widgets/Widget.h>

class Dependencies;

namespace Ui {

// The six-by-six tile grid: tile 6 * r + c in row r, column c.
void Tiles(Compose::Widget& parent, Dependencies* dependencies);

}  // namespace Ui
