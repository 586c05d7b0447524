/*
 * Turns the colour and the on flag into style class names while building; only the core's class
 * depends on the flag, so the border keeps its colour while off.
 */
#include "ui/touch-ui/widgets/Indicator.h"

#include <string>

namespace Ui {

void Indicator(Compose::Widget& parent, Color color, bool on) {
    const std::string word = colorName(color);
    Compose::Row outer(parent, "indicator", "border-color-" + word);
    outer << [word, on](Compose::Row& self) {
        const std::string fill = on ? "background-color-" + word : std::string("background-color-transparent");
        Compose::Row core(self, "core", fill);
        core << [](Compose::Row&) {};
    };
}

}  // namespace Ui
