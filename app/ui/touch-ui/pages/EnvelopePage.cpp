// The envelope page: the edited tile's waveform with its envelope handles above the knob grid.
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/pages/SoundPageParts.h"
#include "ui/touch-ui/widgets/WaveformDisplay.h"

namespace Ui {

namespace {

void Knobs(Compose::Widget& parent, Dependencies* dependencies) {
    static constexpr KnobRow kRows[] = {KnobRows::first, KnobRows::second, KnobRows::third, KnobRows::fourth,
                                        KnobRows::button(button(82))};
    KnobGrid(parent, dependencies, "t-layout", kRows);
}

}  // namespace

void EnvelopePage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, "envelope-page");
    page << [dependencies](Compose::Column& self) {
        WaveformDisplays(self, dependencies);
        Knobs(self, dependencies);
    };
}

}  // namespace Ui
