/*
 * Sets the text between two rows of the class "line"; the order of the three calls is the order of
 * the children.
 */
#include "ui/touch-ui/widgets/SectionTitle.h"

#include <compose/widgets/Label.h>

namespace Ui {

void SectionTitle(Compose::Widget& parent, std::string text) {
    Compose::Row heading(parent, "section-title");
    heading << [text = std::move(text)](Compose::Row& self) {
        Compose::Row(self, "line");
        Compose::Label(self, "label", Compose::Text{text});
        Compose::Row(self, "line");
    };
}

}  // namespace Ui
