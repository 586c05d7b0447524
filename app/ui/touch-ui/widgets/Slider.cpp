#include "ui/touch-ui/widgets/Slider.h"

#include "ui/touch-ui/widgets/StyleColors.h"

#include <compose/widgets/CustomDrawingElement.h>

#include <cmath>
#include <optional>

namespace Ui {

namespace {

constexpr int kHalo = 46;
constexpr int kHaloRadius = 23;
constexpr int kKnob = 22;
constexpr int kKnobRadius = 11;
constexpr int kLine = 4;

// The value as the slider uses it: NaN reads as 0.
float clamped(float value) {
    return !(value > 0.0f) ? 0.0f : value > 1.0f ? 1.0f : value;
}

// The drag in progress: the x of the last report used, relative to the track, and the value
// reached there.
struct Drag {
    int32_t x = 0;
    float value = 0.0f;
};

// A pixel width from the sheets, or nothing for an unset, fitted or percentage width and for one
// that leaves no room for the knob to travel.
std::optional<int32_t> styledWidth(const Compose::Style& style) {
    const auto& width = style.get<Compose::Width>();
    if (!width) {
        return std::nullopt;
    }
    const int32_t w = width->value;
    if (LV_COORD_IS_SPEC(w) || w <= kHalo) {
        return std::nullopt;
    }
    return w;
}

Compose::Color primaryOfClassOr(const Compose::Style& style, const char* name, Compose::Color fallback) {
    const Compose::Style inherited = style.inherit(name);
    return primaryOr(inherited, fallback);
}

}  // namespace

void Slider(Compose::Widget& parent, SliderValue value) {
    Compose::Row track(parent, "track");
    track << [value](Compose::Row& self) {
        const std::optional<int32_t> styled =
            styledWidth(self.ensureDataForKeyExistsOwning<Compose::Style>("Style"));
        auto* drag = &self.ensureDataForKeyExistsOwning<std::optional<Drag>>("drag");
        Compose::CustomDrawingElement bar(self, "bar");
        lv_obj_t* barObject = bar.get();
        bar << [value](Compose::CustomDrawingElement& element) {
            element.setDrawCall([object = element.get(), value](Compose::DrawContext& context, int w, int h) {
                const auto* style = Compose::Widget(object).getData<Compose::Style>("Style");
                const Compose::Style empty;
                const Compose::Style& own = style ? *style : empty;
                const Compose::Color line =
                    primaryOfClassOr(own, "line", Compose::Color{255, 255, 255, 1.0f});
                const Compose::Color halo =
                    primaryOfClassOr(own, "halo", Compose::Color{154, 154, 154, 0.6f});
                const float v = clamped(value.get());
                const int cy = h / 2;
                context.fillRect(line, Compose::Rect{kHaloRadius, cy - kLine / 2, w - kHalo, kLine});
                const int p = int(v * float(w - kHalo));
                context.fillRoundedRect(halo, Compose::Rect{p, cy - kHaloRadius, kHalo, kHalo},
                                        Compose::RoundedCorner{kHaloRadius});
                context.fillRoundedRect(
                    line, Compose::Rect{p + kHaloRadius - kKnobRadius, cy - kKnobRadius, kKnob, kKnob},
                    Compose::RoundedCorner{kKnobRadius});
            });
        };
        // The width the knob travels over, plus the halo: the sheets' pixel width, else the bar's
        // laid-out width; nothing while neither leaves room to move.
        auto span = [styled, barObject]() -> std::optional<float> {
            const int32_t w = styled ? *styled : lv_obj_get_width(barObject);
            if (w <= kHalo) {
                return std::nullopt;
            }
            return float(w - kHalo);
        };
        self.touch << [drag, value, span](Compose::Touch* touch) {
            touch->begin << [drag, value](unsigned, Compose::Position position, unsigned long fingers) {
                if (fingers != 1) {
                    drag->reset();  // a second finger never continues an old drag
                    return;
                }
                *drag = Drag{position.x, clamped(value.get())};
            };
            touch->update <<
                [drag, value, span](unsigned, Compose::Position position, unsigned long fingers) {
                    if (fingers != 1 || !*drag) {
                        return;
                    }
                    const std::optional<float> travel = span();
                    if (!travel) {
                        return;
                    }
                    const int32_t dx = position.x - (*drag)->x;
                    (*drag)->x = position.x;
                    const float next = clamped((*drag)->value + float(dx) / *travel);
                    if (!std::isfinite(next)) {
                        return;
                    }
                    (*drag)->value = next;
                    value.set(next);
                };
            // A finished touch leaves nothing a later one could continue from.
            touch->end << [drag](unsigned, Compose::Position, unsigned long) { drag->reset(); };
        };
    };
}

}  // namespace Ui
