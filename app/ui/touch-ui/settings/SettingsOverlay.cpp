// Until the settings screens arrive, the overlay holds its title and the close button.
#include "ui/touch-ui/settings/SettingsOverlay.h"

#include <compose/widgets/Button.h>
#include <compose/widgets/Label.h>
#include <compose/widgets/Overlay.h>

namespace Ui {

void SettingsOverlay(Compose::Widget& parent, Dependencies*, Reactive::Var<bool>* open) {
    Compose::Overlay overlay(parent, "settings-overlay");
    overlay << [open](Compose::Overlay& self) {
        Compose::Label(self, "title", Compose::Text{"SETTINGS"});
        Compose::Button close(self, "close");
        close << [open](Compose::Button& button) {
            Compose::Label(button, "label", Compose::Text{"Close"});
            button.click << [open](Compose::Position) {
                open->set(false);
                return true;
            };
        };
    };
}

}  // namespace Ui
