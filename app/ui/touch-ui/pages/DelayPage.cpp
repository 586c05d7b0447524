// The delay page: the send and return meters around the picture of the echoes, above the knob grid.
#include "Dependencies.h"
#include "ui/controller/Controller.h"
#include "ui/controller/MeterLevels.h"
#include "ui/touch-ui/pages/DelayEchoes.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/pages/SoundPageParts.h"

#include <compose/widgets/CustomDrawingElement.h>

namespace Ui {

namespace {

void Meter(Compose::Widget& parent, const char* title, const Reactive::Var<Samples::StereoFrame>& level) {
    TitledMeter(parent, title, level, LevelMeterOrientation::Vertical);
}

// The colours are settled while the column is built, the echoes are fetched on each draw; a change
// of the delay therefore needs a redraw but no rebuild.
void Display(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, "delay-display");
    column << [dependencies](Compose::Column& self) {
        const Compose::Style& style = self.ensureDataForKeyExistsOwning<Compose::Style>("Style");
        const DelayDisplayColors defaults;
        const DisplayColors found =
            displayColorsOf(style, {defaults.background, defaults.firstLine, defaults.secondLine});
        // The names change meaning here: the style's primary colour becomes the first line's and
        // its border colour the second line's. The defaults above are passed in that same order,
        // so the two lists must be kept in step.
        const DelayDisplayColors colors{
            .background = found.background, .firstLine = found.primary, .secondLine = found.border};
        Compose::CustomDrawingElement canvas(self, "delay-taps");
        canvas << [dependencies, colors](Compose::CustomDrawingElement& canvasSelf) {
            // Colours are captured by value because the locals of the builder are gone by the time
            // the canvas draws.
            canvasSelf.setDrawCall([dependencies, colors](Compose::DrawContext& context, int width,
                                                          int height) {
                // The fill has to come first, and in the same background colour that the bars are
                // blended from, or faded echoes would stand out from the area around them.
                context.fillRect(colors.background, Compose::Rect{0, 0, width, height});
                // Reads the delay's parameters, so a change of any of them redraws the echoes.
                const std::vector<DelayTap> taps =
                    dependencies->getUiController()->getDelayImpulseResponse(width - 2 * c_delayGraphMargin);
                // A canvas 300 wide asks for taps over 272 pixels; position 0 is then drawn at x
                // 14.
                drawDelayTaps(context, width, height, colors, taps);
            });
        };
    };
}

void Body(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row row(parent, "body");
    row << [dependencies](Compose::Row& self) {
        const MeterLevels& levels = dependencies->getUiController()->getMeterLevels();
        // The meters receive the reactive level itself, not a value read here, so this builder
        // does not depend on the current level.
        Meter(self, "IN", levels.delayInput());
        Display(self, dependencies);
        Meter(self, "OUT", levels.delayOutput());
    };
}

void Knobs(Compose::Widget& parent, Dependencies* dependencies) {
    // Static storage keeps the rows valid after this function returns, whenever the grid's
    // builders run.
    static constexpr KnobRow kRows[] = {KnobRows::first, KnobRows::second, KnobRows::third, KnobRows::fourth,
                                        KnobRows::button(button(87))};
    KnobGrid(parent, dependencies, "butterfly", kRows);
}

}  // namespace

void DelayPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, "delay-page");
    page << [dependencies](Compose::Column& self) {
        Body(self, dependencies);
        Knobs(self, dependencies);
    };
}

}  // namespace Ui
