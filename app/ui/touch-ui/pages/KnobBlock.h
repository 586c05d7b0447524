// Pieces the control pages share: the knob block that mirrors the board's seven encoders, and a
// row of soft-button cells without value lines. Each builds its containers once; the cells keep
// themselves current.
#pragma once

#include "ui/controller/ControlTable.h"

#include <compose/widgets/Widget.h>

#include <initializer_list>

class Dependencies;

namespace Ui {

using KnobCell = void (*)(Compose::Widget& parent, Dependencies* dependencies, Knob knob);

// A Fixed "knobs" with the arrangement class ("butterfly", "t-layout") holding the rows "first"
// (knobs 0, 6), "second" (1, 5), "third" (3) and "fourth" (2, 4); the sheets place the rows.
void KnobBlock(Compose::Widget& parent, Dependencies* dependencies, const char* arrangement, KnobCell cell);

// A Row "row", with the extra class when one is given, of labelled buttons in the given order.
void SoftButtonRow(Compose::Widget& parent, Dependencies* dependencies, const char* extraClass,
                   std::initializer_list<unsigned> buttons);

}  // namespace Ui
