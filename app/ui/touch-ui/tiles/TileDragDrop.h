#pragma once

#include "core/Address.h"

#include <compose/style/Style.h>
#include <compose/widgets/Widget.h>

#include <memory>

class Dependencies;

namespace Ui {

// Drag and drop of one tile: a source and a target of "tile" drags (moving the dragged tiles
// here, or copying them while another finger holds a tile) and a target of "recording" drops
// (the recorded file becomes the tile's sample). `style` dresses the drag image.
void TileDragDrop(Compose::Widget& widget, Dependencies* dependencies, Compose::Style style,
                  const std::shared_ptr<int>& touchCounter, std::shared_ptr<bool> dragged,
                  Core::Address address);

}  // namespace Ui
