// The grip of the beat being played: dragged onto the gallery it is stored, onto the trash it is
// cleared. While it is dragged its image is a card drawn from the live model, so a step set during
// the drag shows at once.
#include "Dependencies.h"
#include "core/Api.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/pages/BeatCard.h"
#include "ui/touch-ui/tiles/WaveformThumb.h"
#include "ui/touch-ui/widgets/Icons.h"
#include "ui/touch-ui/widgets/StyleColors.h"

#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>

#include <array>

namespace Ui {

namespace {

// U+F04A, the icon font's glyph of the current beat.
constexpr const char* kCurrentBeatGlyph = "\xEF\x81\x8A";
// Builds the handle for the beat being played and the card that follows the finger while it is
// dragged. CurrentBeatHandle registers the drag and hands its style to CurrentBeatCard, whose
// canvas calls drawLiveCard for each drawing. Nothing is cached here: every drawing reads the
// tiles from the core again and paints backgrounds and unset steps itself. Layout and indicators
// come from the helpers that the stored cards use, so both kinds of card line up.
constexpr Compose::Color kTransparent{0, 0, 0, 0.0f};
constexpr Compose::Color kUnsetStep{128, 128, 128, 1.0f};
constexpr Compose::Color kOverlay{255, 255, 255, 1.0f};
// A send must be above this to count as on: -72 is off, -71.5 is on.
constexpr float kSendOff = -72.0f;

// Each std::get names the type its parameter must hold and throws if the variant holds another, so
// a change of a parameter's type in the core has to be followed here.
void drawLiveCard(Compose::DrawContext& context, const Compose::Style& tileStyle,
                  Dependencies* dependencies) {
    using T = Core::TileParameterId;
    // The order must match the active array below. Mute is an indicator of its own here, where a
    // stored card gets a veil over the tile.
    static constexpr std::array<const char*, 5> kIndicators{"reverse", "delay", "reverb", "mute",
                                                            "prelisten"};
    Core::Api::Interface* core = dependencies->getCoreApi();
    const ColorTable& colorTable = dependencies->getUiController()->getColorTable();
    const CardGeometry geometry = CardGeometry::of(tileStyle);
    const int u = geometry.unit;
    const int inner = geometry.inner();
    const auto& background = tileStyle.get<Compose::BackgroundColor>();
    const Compose::Color tileBackground = background ? background->color : kTransparent;
    const Compose::DrawContext::StrokeStyle unset{1, primaryOr(tileStyle.inherit("unset-step"), kUnsetStep)};
    const Compose::Style indicatorBase = tileStyle.inherit("indicators").inherit("indicator");
    // Resolved before the tile loop, once per drawing and not once per tile. The second index is
    // the state, 0 for inactive and 1 for active.
    std::array<std::array<Compose::Style, 2>, kIndicators.size()> looks;
    for (size_t k = 0; k < kIndicators.size(); ++k) {
        const Compose::Style named = indicatorBase.inherit(kIndicators[k]);
        looks[k] = {named.inherit("inactive"), named.inherit("active")};
    }
    const Compose::Color overlay = primaryOr(tileStyle.inherit("overlay"), kOverlay);
    const Compose::Style waveformStyle = tileStyle.inherit("waveform");

    forEachCardTile(context, tileStyle, [&](Core::Address address) {
        const Compose::Color color =
            displayColor(colorTable, std::get<Core::Color>(core->getParameter(address, T::Color)));
        // There is no template underneath, so the whole tile is filled first; the steps and the
        // sound go on top.
        context.fillRect(tileBackground, Compose::Rect{0, 0, geometry.tileWidth, geometry.tileHeight});
        const Compose::DrawContext::StrokeStyle set{1, color};
        // Every step is stroked, set or not, which makes 36 times 64 or 2304 reads from the core
        // per drawing. Extra work in this loop is therefore costly.
        for (int step = 0; step < 64; ++step) {
            const bool isSet = std::get<bool>(
                core->getParameter(address, (unsigned char)step, Core::StepParameterId::IsSet));
            const Compose::Point cell = geometry.stepCell(step);
            context.strokeRect(isSet ? set : unset, Compose::Rect{cell.x, cell.y, u, u});
        }
        const Compose::DrawContext::ScopedOffset innerArea(context, Compose::Point{u, u});
        const std::array<bool, kIndicators.size()> active{
            std::get<bool>(core->getParameter(address, T::Reverse)),
            std::get<float>(core->getParameter(address, T::DelaySend)) > kSendOff,
            std::get<float>(core->getParameter(address, T::ReverbSend)) > kSendOff,
            std::get<bool>(core->getParameter(address, T::Mute)),
            std::get<bool>(core->getParameter(address, T::Prelisten))};
        // The first indicator's width spaces all five: with a width of 4 the last one starts at x
        // = 16.
        const auto [w, firstHeight] = drawIndicator(context, 0, inner, looks[0][active[0]]);
        for (size_t k = 1; k < active.size(); ++k) {
            drawIndicator(context, int(k) * w, inner, looks[k][active[k]]);
        }
        // The sound gets all the height above the indicators, without the one-pixel margin of the
        // stored cards: inner 45 and indicators 3 high leave 42.
        const int h = inner - firstHeight;
        // Taken by value, because a reference into the variant that getParameter returns could
        // outlive it.
        const auto source = std::get<Core::SampleSource>(core->getParameter(address, T::Sample));
        if (std::holds_alternative<std::filesystem::path>(source)) {
            // Position and level are fixed for the size and not read from the running playback, so
            // the image does not change as the sound plays.
            drawWaveformThumb(dependencies, address, waveformStyle, context, inner, h,
                              WaveformPlayback{.position = inner, .level = 1.0f});
        } else if (std::holds_alternative<Core::GuitarLiveInput>(source)) {
            drawLiveSourceIcon(context, LiveSourceIcon::Guitar, inner, h, overlay);
        } else if (std::holds_alternative<Core::MicrophoneLiveInput>(source)) {
            drawLiveSourceIcon(context, LiveSourceIcon::Microphone, inner, h, overlay);
        } else if (std::holds_alternative<Core::LineInLiveInput>(source)) {
            drawLiveSourceIcon(context, LiveSourceIcon::LineIn, inner, h, overlay);
        }
    });
}

}  // namespace

// The style is a copy, so the handle keeps its own look. It gets the class of a gallery card first
// and then the one for drag images, as a dragged stored beat does.
void CurrentBeatCard(Compose::Widget& host, Dependencies* dependencies, Compose::Style handleStyle) {
    Compose::Detail::applyStyleClasses(handleStyle, "beat");
    Compose::Detail::applyStyleClasses(handleStyle, "drag-proxy");
    Compose::Column card(host, Compose::FlexFlow::VERTICAL);
    card.setStyle(handleStyle);
    card << [dependencies](Compose::Column& self) {
        // This label and the one for the creation time carry no text. They give the card the same
        // three parts as a stored one.
        Compose::Label(self, "name");
        Compose::CustomDrawingElement canvas(self, "canvas");
        canvas << [dependencies](Compose::CustomDrawingElement& element) {
            element.setDrawCall(
                [object = element.get(), dependencies](Compose::DrawContext& context, int, int) {
                    // Looked up at each drawing and not captured, so the canvas's present style
                    // applies; without one the fallbacks are used.
                    const auto* style = Compose::Widget(object).getData<Compose::Style>("Style");
                    drawLiveCard(context, (style ? *style : Compose::Style{}).inherit("tile"), dependencies);
                });
        };
        Compose::Label(self, "created-at");
    };
}

void CurrentBeatHandle(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column handle(parent, Compose::FlexFlow::VERTICAL, "current-beat-handle");
    handle << [dependencies](Compose::Column& self) {
        Compose::Label icon(self, "icon", Compose::Text{kCurrentBeatGlyph});
        // Otherwise the icon would take the press that has to reach the handle to start the drag.
        lv_obj_remove_flag(icon.get(), LV_OBJ_FLAG_CLICKABLE);
        const auto* stored = self.getData<Compose::Style>("Style");
        const Compose::Style style = stored ? *stored : Compose::Style{};
        // The type "beat" says everything the drop targets need: the gallery stores and the trash
        // clears whatever is playing. The payload is therefore a JSON null, unlike the index a
        // stored beat carries.
        self.dragDrop("beat", Compose::StartAxis{}) <<
            [dependencies, style](Compose::DragDrop::DragDropForContent* content) {
                content->build << [dependencies, style](Compose::Widget& host) {
                    CurrentBeatCard(host, dependencies, style);
                };
                *content->source << []() -> std::optional<nlohmann::json> { return nlohmann::json(nullptr); };
            };
    };
}

}  // namespace Ui
