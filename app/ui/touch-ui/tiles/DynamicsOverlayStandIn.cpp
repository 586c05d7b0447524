// Until the step square arrives the overlay is an empty area of its own class, so opening and
// closing it already swaps the grid out and back.
#include "ui/touch-ui/tiles/DynamicsOverlay.h"

#include <compose/widgets/Widget.h>

namespace Ui {

void DynamicsOverlay(Compose::Widget& parent, Dependencies*) {
    Compose::Fixed(parent, "dynamics-overlay");
}

}  // namespace Ui
