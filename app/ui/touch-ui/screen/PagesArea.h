#pragma once

#include "ui/controller/ControlTable.h"

#include <compose/widgets/Widget.h>

class Dependencies;

namespace Ui {

// True for the pages that have a view: each of the twelve.
bool hasPage(Page page);
// The tab bar, then the view of the selected page; rebuilt when the page changes.
void PagesArea(Compose::Widget& parent, Dependencies* dependencies);

}  // namespace Ui
