// The distortion page: the edited tile's distortion levels in and out, the knob grid, and the
// shaper and step transfer curves of that tile.
#include "Dependencies.h"
#include "core/Api.h"
#include "tools/Decibel.h"
#include "ui/controller/Controller.h"
#include "ui/controller/MeterLevels.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/pages/SoundPageParts.h"
#include "ui/touch-ui/pages/TransferCurves.h"

#include <compose/widgets/CustomDrawingElement.h>

namespace Ui {

namespace {

using T = Core::TileParameterId;

// Stands in for the curve colour and for the axis colour wherever the style gives no border
// colour.
constexpr Compose::Color c_curveGrey{153, 153, 153, 1.0f};

void Meter(Compose::Widget& parent, const char* title, const Reactive::Var<Samples::StereoFrame>& level) {
    TitledMeter(parent, title, level, LevelMeterOrientation::Horizontal);
}

// Needs at least one selected tile, since the first is taken without a check; with several
// selected, the meters show that first one.
void Header(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row row(parent, "header");
    row << [dependencies](Compose::Row& self) {
        const MeterLevels& levels = dependencies->getUiController()->getMeterLevels();
        // Reading the selection here rebuilds the meters, and only them, for a newly edited tile.
        const Core::Address tile = dependencies->getCoreApi()->getSelectedTiles().front();
        Meter(self, "Input Level", levels.distortionInput(tile));
        Meter(self, "Output Level", levels.distortionOutput(tile));
    };
}

void Knobs(Compose::Widget& parent, Dependencies* dependencies) {
    // The on/off row leads, so button 80 comes before the four knob rows; the order of this array
    // is the order handed to the grid.
    static constexpr KnobRow kRows[] = {KnobRows::onoff(button(80)), KnobRows::first, KnobRows::second,
                                        KnobRows::third, KnobRows::fourth};
    KnobGrid(parent, dependencies, "butterfly", kRows);
}

// A null style is allowed and treated like a style without a border colour: both give the grey.
// Callers can therefore pass the result of getData straight in.
Compose::Color borderOf(const Compose::Style* style) {
    if (style) {
        if (const auto& border = style->get<Compose::BorderColor>()) {
            return border->color;
        }
    }
    return c_curveGrey;
}

using CurveDraw = void (*)(Compose::DrawContext&, int, int, Compose::Color, const Core::Api::Interface&,
                           Core::Address);

// Drive is held in decibels while the shaper wants a factor, so 0 dB becomes 1; fold and asymmetry
// pass through unchanged. Each std::get must name the type the parameter really holds, as it
// throws on any other.
void drawShaper(Compose::DrawContext& context, int width, int height, Compose::Color color,
                const Core::Api::Interface& core, Core::Address tile) {
    const float drive = std::get<float>(core.getParameter(tile, T::Drive));
    const ShaperTransferParams params{.drive = Tools::dBToFactor(drive),
                                      .fold = std::get<float>(core.getParameter(tile, T::ShaperFold)),
                                      .asymmetry = std::get<float>(core.getParameter(tile, T::ShaperAsym))};
    // The function refers to the local params, so it must not be kept beyond this call.
    drawTransferCurve(context, width, height, color,
                      [&params](float x) { return shaperTransfer(x, params); });
}

void drawStep(Compose::DrawContext& context, int width, int height, Compose::Color color,
              const Core::Api::Interface& core, Core::Address tile) {
    const float bitReduction = std::get<float>(core.getParameter(tile, T::BitReduction));
    // This one parameter is held as an int; asking for a float here would throw.
    const int downsample = std::get<int>(core.getParameter(tile, T::Downsample));
    const float offset = std::get<float>(core.getParameter(tile, T::BitReductionOffset));
    const StepTransferParams params = stepTransferParams(bitReduction, offset, downsample);
    // One state is shared by all evaluations of this curve and made anew for each draw, so nothing
    // is carried over from the previous picture. Moving it out of this function would let one
    // redraw influence the next.
    StepTransferState state;
    drawTransferCurve(context, width, height, color,
                      [&params, &state](float x) { return stepTransfer(x, params, state); });
}

// A "curve" column of the kind, holding its canvas; the curve colour is fixed at build, the axis
// colour read from the canvas on every draw.
void Curve(Compose::Widget& parent, Dependencies* dependencies, const char* kind, CurveDraw draw) {
    // The kind becomes a second style class beside "curve", which lets the two curves be styled
    // apart while sharing this code.
    Compose::Column column(parent, "curve", kind);
    column << [dependencies, draw](Compose::Column& self) {
        // The colour comes from the column's style, not the canvas's, so it has to be read here,
        // where the column is at hand.
        const Compose::Color curveColor = borderOf(self.getData<Compose::Style>("Style"));
        Compose::CustomDrawingElement canvas(self, "curve-canvas");
        canvas << [dependencies, draw, curveColor](Compose::CustomDrawingElement& canvasSelf) {
            // The draw call outlives the canvasSelf reference, so it keeps the underlying object
            // and wraps it in a Widget again on each draw.
            canvasSelf.setDrawCall([dependencies, draw, curveColor, object = canvasSelf.get()](
                                       Compose::DrawContext& context, int width, int height) {
                // Axes go first so that the curve lies over them.
                drawCurveAxes(context, width, height,
                              borderOf(Compose::Widget(object).getData<Compose::Style>("Style")));
                const Core::Api::Interface& core = *dependencies->getCoreApi();
                // Tile and parameters are looked up during the draw, not captured at build, so a
                // redraw shows the tile that is selected at that moment.
                draw(context, width, height, curveColor, core, core.getSelectedTiles().front());
            });
        };
    };
}

void ShaperCurve(Compose::Widget& parent, Dependencies* dependencies) {
    // The kind and the draw function belong together: the first selects the look, the second the
    // formula.
    Curve(parent, dependencies, "shaper", drawShaper);
}

void StepCurve(Compose::Widget& parent, Dependencies* dependencies) {
    Curve(parent, dependencies, "step", drawStep);
}

void Curves(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row row(parent, "curves");
    row << [dependencies](Compose::Row& self) {
        ShaperCurve(self, dependencies);
        StepCurve(self, dependencies);
    };
}

}  // namespace

// No tile is handed down from here. The header and both curves look up the first selected tile
// themselves, so the page's own builder does not depend on the selection.
void DistortionPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, "distortion-page");
    page << [dependencies](Compose::Column& self) {
        Header(self, dependencies);
        Knobs(self, dependencies);
        Curves(self, dependencies);
    };
}

}  // namespace Ui
