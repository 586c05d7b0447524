// A small status mark in one of the palette colours: a bordered box whose core is filled while on.
// Its whole look comes from the classes "indicator" and "core" and the colour classes.
#pragma once

#include "ui/controller/Color.h"

#include <compose/widgets/Widget.h>

namespace Ui {

// Built once: a caller that shows a changing colour or state rebuilds it from a computation of its
// own.
void Indicator(Compose::Widget& parent, Color color, bool on);

}  // namespace Ui
