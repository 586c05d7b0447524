// The filter page: the edited tile's response graph, which the fingers edit, above the knob grid.
#include "Dependencies.h"
#include "core/Api.h"
#include "ui/touch-ui/pages/FilterResponse.h"
#include "ui/touch-ui/pages/FilterTouch.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/pages/SoundPageParts.h"

#include <compose/widgets/CustomDrawingElement.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace Ui {

namespace {

using T = Core::TileParameterId;

// The variable must hold a string: the JSON get throws on any other type, and the exception is
// left to the caller.
Compose::Color hexVariable(const Compose::Style& style, const char* name) {
    return Compose::Color::fromHexString(style.getVariable(name).get<std::string>());
}

// Copies the values as stored, without converting or clamping. Cutoffs and the peak frequency are
// normalised and become hertz later in filterFrequency: 0 is 20 Hz, 0.5 about 664 Hz and 1 is
// 22050 Hz. The peak gain is already in decibels.
FilterParameters readFilterParameters(const Core::Api::Interface& core, Core::Address tile) {
    auto read = [&](T id) { return std::get<float>(core.getParameter(tile, id)); };
    FilterParameters p;
    p.lowpassCutoff = read(T::FilterLowpassCutoff);
    p.lowpassResonance = read(T::FilterLowpassResonance);
    p.peakFrequency = read(T::FilterPeakFrequency);
    p.peakBandwidth = read(T::FilterPeakBandwidth);
    p.peakGain = read(T::FilterPeakGain);
    p.highpassCutoff = read(T::FilterHighpassCutoff);
    p.highpassResonance = read(T::FilterHighpassResonance);
    return p;
}

void Response(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, "response");
    column << [dependencies](Compose::Column& self) {
        const Compose::Style& style = self.ensureDataForKeyExistsOwning<Compose::Style>("Style");
        // The border colour is optional, unlike the four variables below: without it the curve
        // takes the fixed light blue.
        const auto& border = style.get<Compose::BorderColor>();
        // A missing or malformed variable throws here: the area stays empty, the knobs still work.
        const FilterGraphColors colors{.grid = hexVariable(style, "graphgrid"),
                                       .highpass = hexVariable(style, "hp-color"),
                                       .lowpass = hexVariable(style, "lp-color"),
                                       .peak = hexVariable(style, "bp-color"),
                                       .curve = border ? border->color : Compose::Color{0, 204, 255, 1.0f}};

        // Drawing and touch meet in this size: the draw call writes it, the touch handler reads
        // it. It is shared because both handlers outlive this builder, and it stays 0 by 0 until
        // the first draw.
        auto canvasSize = std::make_shared<CanvasSize>(0, 0);
        // Shared by the update and end handlers, so that the end of a touch can act on what the
        // updates recorded.
        auto touchState = std::make_shared<TouchState>();
        Compose::CustomDrawingElement canvas(self, "response-canvas");
        canvas << [dependencies, canvasSize, colors](Compose::CustomDrawingElement& canvasSelf) {
            canvasSelf.setDrawCall(
                [dependencies, canvasSize, colors](Compose::DrawContext& context, int width, int height) {
                    *canvasSize = {width, height};
                    // Core and selection are read inside the draw, so the graph shows the tile
                    // selected at that moment.
                    const Core::Api::Interface& core = *dependencies->getCoreApi();
                    drawFilterGraph(context, width, height, colors,
                                    readFilterParameters(core, core.getSelectedTiles().front()));
                });
        };
        // Touches are taken on the column while the size is the canvas's, so the canvas has to
        // fill the column for positions to match the graph.
        self.touch << [dependencies, canvasSize, touchState](Compose::Touch* touch) {
            touch->update << [dependencies, canvasSize, touchState](unsigned id, Compose::Position position,
                                                                    unsigned long fingers) {
                // The size is read at each update, not captured as a value, so a resized canvas is
                // taken into account after its next draw.
                filterTouchUpdate(*dependencies->getCoreApi(), *canvasSize, *touchState, id, position,
                                  fingers);
            };
            // The end needs only the finger's id and the touch state; no parameter is written
            // through the core here.
            touch->end << [touchState](unsigned id, Compose::Position, unsigned long) {
                filterTouchEnd(*touchState, id);
            };
        };
    };
}

void Knobs(Compose::Widget& parent, Dependencies* dependencies) {
    // Button 80 leads as the on/off row, ahead of the four knob rows.
    static constexpr KnobRow kRows[] = {KnobRows::onoff(button(80)), KnobRows::first, KnobRows::second,
                                        KnobRows::third, KnobRows::fourth};
    KnobGrid(parent, dependencies, "butterfly", kRows);
}

}  // namespace

void FilterPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, "filter-page");
    page << [dependencies](Compose::Column& self) {
        // Built independently of the knobs: the two share no state here and meet only in the
        // core's parameters.
        Response(self, dependencies);
        Knobs(self, dependencies);
    };
}

}  // namespace Ui
