/*
 * Keeps the fill and the border of a button box in step with the controller through two
 * computations on the inner column. Each asks for the controller anew and turns its answer into a
 * style class. They are separate because the border needs nothing but the colour, while the fill
 * also depends on the values and on the button being held.
 */
#include "ui/touch-ui/widgets/ParameterButton.h"

#include "Dependencies.h"
#include "ui/controller/Controller.h"

#include <algorithm>

namespace Ui {

void ParameterButton(Compose::Widget& parent, Dependencies* dependencies, SoftButton button) {
    Compose::Column outer(parent, "button");
    outer << [dependencies, button](Compose::Column& box) {
        Compose::Column content(box, "button-content");
        content << [dependencies, button](Compose::Column& column) {
            // Plain handles: copying a container handle would build a child.
            const Compose::Widget self(column.get());
            self.attachComputation([self, dependencies, button] {
                Controller* controller = dependencies->getUiController();
                const std::vector<bool> values = controller->getControlPositionValues(button);
                // One true value is enough: {false, true} fills the box, while an empty list
                // leaves the decision to the held state. That state is asked for only when no
                // value is on.
                const bool active = std::any_of(values.begin(), values.end(), [](bool on) { return on; }) ||
                                    controller->isSoftButtonPressed(button);
                self.applyStyleClass(active
                                         ? "background-color-" + colorName(controller->getColor(button).first)
                                         : std::string("background-color-transparent"));
            });
            self.attachComputation([self, dependencies, button] {
                self.applyStyleClass("border-color-" +
                                     colorName(dependencies->getUiController()->getColor(button).first));
            });
        };
    };
}

}  // namespace Ui
