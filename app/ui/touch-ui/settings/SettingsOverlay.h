#pragma once

#include <compose/widgets/Widget.h>
#include <reactive/Var.h>

class Dependencies;

namespace Ui {

// The settings above the whole screen while `open` holds; closing sets it to false. Lasts until
// the parent is cleared or deleted.
void SettingsOverlay(Compose::Widget& parent, Dependencies* dependencies, Reactive::Var<bool>* open);

}  // namespace Ui
