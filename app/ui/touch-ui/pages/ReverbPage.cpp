// The reverb page: the send and return meters around a picture of the room size and colour,
// above the knob grid.
#include "Dependencies.h"
#include "core/Api.h"
#include "ui/controller/Controller.h"
#include "ui/controller/MeterLevels.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/pages/ReverbCircle.h"
#include "ui/touch-ui/pages/SoundPageParts.h"

#include <compose/widgets/CustomDrawingElement.h>

namespace Ui {

namespace {

using G = Core::GlobalParameterId;

// Fixes the orientation, so that the input and output meters look alike.
void Meter(Compose::Widget& parent, const char* title, const Reactive::Var<Samples::StereoFrame>& level) {
    TitledMeter(parent, title, level, LevelMeterOrientation::Vertical);
}

void Display(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, "reverb-display");
    column << [dependencies](Compose::Column& self) {
        const Compose::Style& style = self.ensureDataForKeyExistsOwning<Compose::Style>("Style");
        // The struct's own initial values serve as the defaults handed to the style lookup.
        const ReverbCircleColors defaults;
        const DisplayColors found =
            displayColorsOf(style, {defaults.background, defaults.disc, defaults.ring});
        // The lookup knows only general roles, so they are mapped here: the sheet's primary colour
        // paints the disc and its border colour both rings.
        const ReverbCircleColors colors{
            .background = found.background, .disc = found.primary, .ring = found.border};
        Compose::CustomDrawingElement canvas(self, "reverb-circle");
        canvas << [dependencies, colors](Compose::CustomDrawingElement& canvasSelf) {
            // The colours are captured by value, as the locals are gone when the drawing runs.
            // They are settled when the column is built, while room size and colour are read from
            // the core on each drawing.
            canvasSelf.setDrawCall(
                [dependencies, colors](Compose::DrawContext& context, int width, int height) {
                    // A value of another type ends the drawing here, on the background.
                    context.fillRect(colors.background, Compose::Rect{0, 0, width, height});
                    const Core::Api::Interface& core = *dependencies->getCoreApi();
                    // Read after the background is filled, which drawReverbCircle expects of its
                    // caller.
                    const float roomSize = std::get<float>(core.getParameter(G::ReverbRoomSize));
                    const float color = std::get<float>(core.getParameter(G::ReverbColor));
                    drawReverbCircle(context, width, height, colors, roomSize, color);
                });
        };
    };
}

// The order of the calls is the order on screen, with the picture between the two meters.
void Body(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row row(parent, "body");
    row << [dependencies](Compose::Row& self) {
        const MeterLevels& levels = dependencies->getUiController()->getMeterLevels();
        Meter(self, "IN", levels.reverbInput());
        Display(self, dependencies);
        Meter(self, "OUT", levels.reverbOutput());
    };
}

void Knobs(Compose::Widget& parent, Dependencies* dependencies) {
    // No row for knobs 2 and 4: the reverb leaves them unbound.
    static constexpr KnobRow kRows[] = {KnobRows::first, KnobRows::second, KnobRows::third,
                                        KnobRows::button(button(87))};
    // The rows are static, so they still exist after this function returns, when the grid's
    // content may be built.
    KnobGrid(parent, dependencies, "butterfly", kRows);
}

}  // namespace

// The knob grid follows the body and so stands below it.
void ReverbPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, "reverb-page");
    page << [dependencies](Compose::Column& self) {
        Body(self, dependencies);
        Knobs(self, dependencies);
    };
}

}  // namespace Ui
