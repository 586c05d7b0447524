/*
 * Draws knob dials from what the controller reports at the moment of painting. Both kinds of dial
 * wrap a draw function in the same transparent element and end in one geometry routine, which
 * knows nothing of the controller. They differ in where the colour comes from. The hardware knob's
 * dial also owns a recent-use variable, which a computation on the dial fills and the draw
 * function reads.
 */
#include "ui/touch-ui/widgets/ParameterKnob.h"

#include "Dependencies.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/Controller.h"

#include <compose/widgets/CustomDrawingElement.h>
#include <reactive/Var.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace Ui {

namespace {

void drawKnobArc(Compose::DrawContext& context, Compose::Point center, Compose::Color color, int width,
                 float startAngle, float sweep, float radius) {
    Compose::DrawContext::ArcDrawOptions options;
    options.center = center;
    options.color = color;
    options.radius = radius;
    options.width = width;
    options.startAngle = startAngle;
    options.sweep = sweep;
    context.fillArc(options);
}

// The element with a transparent background and one draw function.
template <typename Draw>
lv_obj_t* buildDial(Compose::Widget& parent, Draw draw) {
    Compose::CustomDrawingElement element(parent, "knob");
    element << [draw](Compose::CustomDrawingElement& dial) {
        // A plain handle: copying the element's own handle kind would build a child.
        const Compose::CustomDrawingElement self(dial.get());
        self.attachComputation([self, draw] {
            lv_obj_set_style_bg_color(self.get(), lv_color_black(), 0);
            lv_obj_set_style_bg_opa(self.get(), LV_OPA_TRANSP, 0);
            // The draw function receives a handle to its own element, through which it can look up
            // the style at draw time.
            const Compose::Widget owner(self.get());
            self.setDrawCall(
                [owner, draw](Compose::DrawContext& context, int w, int h) { draw(owner, context, w, h); });
        });
    };
    // The raw object goes back to the caller, which can attach further computations to the
    // finished dial.
    return element.get();
}

}  // namespace

namespace Detail {

void drawKnob(Compose::DrawContext& context, int width, int height, Compose::Color color,
              const std::vector<float>& values, KnobRange range, float recentUse) {
    const Compose::Point center{width / 2, height / 2};
    // The radius is 80 percent of half the shorter side: a 100 x 80 area gives 0.8 * 40 = 32.
    const float radius = 0.8f * (float(std::min(width, height)) / 2.0f);
    // Angles are in degrees from the right and grow clockwise, since y grows downward. 270 points
    // straight up; 120 is at the lower left, and 300 degrees further, at 420 or 60, the track ends
    // at the lower right. Without values the dial is a closed ring with no needle, whatever range
    // was asked for.
    const bool fullCircle = values.empty() || range == KnobRange::FullCircle;
    const float start = fullCircle ? 270.0f : 120.0f;
    const float sweep = fullCircle ? 360.0f : 300.0f;
    drawKnobArc(context, center, color, 3, start, sweep, radius);
    if (recentUse > 0.0f) {
        // Recent use from 0.5 upward keeps the rings at their full inset of 4, 8, 12 and 16
        // pixels. Below that they move outward to meet the track: 0.25 gives k = 0.5 and insets of
        // 2, 4, 6 and 8.
        const float k = std::min(2.0f * recentUse, 1.0f);
        for (float offset : {4.0f, 8.0f, 12.0f, 16.0f}) {
            drawKnobArc(context, center, color, 1, start, sweep, radius - k * offset);
        }
    }
    const float cx = float(center.x), cy = float(center.y);
    // One needle per tile, but tiles at one value share one: 36 selected tiles turned together
    // would otherwise draw the same line 36 times at every frame of the turn.
    std::vector<Compose::Point> tips;
    tips.reserve(values.size());
    for (float value : values) {
        // A value of 0 lies at the start of the sweep and 1 at its end. On the track 0.5 gives 0.5
        // * 300 + 120 = 270, straight up; on the full circle 0 and 1 both point up.
        const float angle = value * sweep + start;
        const float radians = float(double(angle) * 2.0 * std::numbers::pi / 360.0);
        const Compose::Point tip{int(std::trunc(cx + radius * std::cos(radians))),
                                 int(std::trunc(cy + radius * std::sin(radians)))};
        // Tips are compared after being cut to whole pixels, so values that differ slightly but
        // end on the same pixel share a needle too.
        if (std::find(tips.begin(), tips.end(), tip) != tips.end()) {
            continue;
        }
        tips.push_back(tip);
        context.drawLine(
            Compose::DrawContext::StrokeStyle{3, color}, center, tip,
            Compose::DrawContext::StrokeOptions{std::nullopt, Compose::DrawContext::RoundedEnds{true, true}});
    }
}

}  // namespace Detail

void ParameterKnob(Compose::Widget& parent, Dependencies* dependencies, Knob knob, KnobRange range) {
    // Every control's recent use changes together: the dial keeps its own one apart and repaints
    // only when that changes, not when another knob is turned.
    auto recentUse = std::make_shared<Reactive::Var<float>>(0.0f);
    // The draw function and the computation below each hold the shared pointer, so the variable
    // lives as long as either of them.
    const lv_obj_t* dial =
        buildDial(parent, [dependencies, knob, range, recentUse](
                              const Compose::Widget&, Compose::DrawContext& context, int w, int h) {
            Controller* controller = dependencies->getUiController();
            const Compose::Color color =
                displayColor(controller->getColorTable(), controller->getColor(knob).first);
            const std::vector<float> values = controller->getControlPositionValues(knob);
            Detail::drawKnob(context, w, h, color, values, range, recentUse->get());
        });
    // This computation reads the recent use of the controls and passes on this knob's value alone;
    // the draw function sees just that copy. The object was not const when buildDial returned it,
    // and the cast restores that so a handle can be made.
    Compose::Widget(const_cast<lv_obj_t*>(dial)).attachComputation([dependencies, knob, recentUse] {
        recentUse->set(dependencies->getUiController()->getLruControls().value(LruControls::Control{knob}));
    });
}

// The values are looked up by setting id instead of by knob. The colour is read from the style at
// each draw and is white if the style has no primary colour; a recent use of 0 makes drawKnob skip
// the rings.
void UnmappedParameterKnob(Compose::Widget& parent, Dependencies* dependencies,
                           Core::SettingParameterId setting) {
    buildDial(parent, [dependencies, setting](const Compose::Widget& self, Compose::DrawContext& context,
                                              int w, int h) {
        Compose::Color color{255, 255, 255, 1.0f};
        if (const auto* style = self.getData<Compose::Style>("Style")) {
            if (const auto& primary = style->get<Compose::PrimaryColor>()) {
                color = primary->color;
            }
        }
        const std::vector<float> values = dependencies->getUiController()->getControlPositionValues(setting);
        Detail::drawKnob(context, w, h, color, values, KnobRange::Track, 0.0f);
    });
}

}  // namespace Ui
