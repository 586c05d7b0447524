// The performance page: the returns and main settings of delay and reverb on the knobs, and the
// mute and full snapshots on the soft buttons. Worked on the board; the page only shows them.
#include "ui/touch-ui/pages/KnobBlock.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/widgets/LabeledControls.h"
#include "ui/touch-ui/widgets/SectionTitle.h"

namespace Ui {

namespace {

void Knobs(Compose::Widget& parent, Dependencies* dependencies) {
    KnobBlock(parent, dependencies, "t-layout", LabeledKnob);
}

void Controls(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, "davuvuva-controls");
    column << [dependencies](Compose::Column& self) {
        Compose::Row store(self, "row", "mute-store");
        store << [dependencies](Compose::Row& row) {
            Compose::Column(row, "spacer");
            LabeledButton(row, dependencies, button(80), false);
            LabeledButton(row, dependencies, button(81), false);
        };
        SectionTitle(self, "Mute");
        SoftButtonRow(self, dependencies, "slots", {82, 83, 84});
        SectionTitle(self, "Snapshot");
        SoftButtonRow(self, dependencies, "snapshot", {85, 86, 87});
    };
}

}  // namespace

void DavuvuvaPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, "davuvuva-page");
    page << [dependencies](Compose::Column& self) {
        Knobs(self, dependencies);
        Controls(self, dependencies);
    };
}

}  // namespace Ui
