#include "ui/controller/FrontPanel.h"

namespace Ui {
// Neither the legacy serial board nor the prototype's sound card is detected here, so the
// instrument counts as having its pots.
bool hasFrontPanelPotis() {
    return true;
}
}  // namespace Ui
