/*
 * Builds two small widget groups and resolves one set of display colours for pages to share. The
 * widget functions create a container and hand it a builder lambda that adds the children, so what
 * a lambda captures has to stay valid for as long as that builder can run.
 */
#include "ui/touch-ui/pages/SoundPageParts.h"

#include "ui/touch-ui/widgets/LabeledControls.h"

#include <compose/widgets/Label.h>

namespace Ui {

void KnobGrid(Compose::Widget& parent, Dependencies* dependencies, const char* layoutClass,
              std::span<const KnobRow> rows) {
    Compose::Fixed grid(parent, "knobs", layoutClass);
    // The span is captured by value but only views the caller's rows, so the array behind it must
    // outlive the grid.
    grid << [dependencies, rows](Compose::Fixed& self) {
        for (const KnobRow& row : rows) {
            Compose::Row widget(self, "row", row.name);
            widget << [dependencies, row](Compose::Row& rowSelf) {
                for (const Knob knob : row.knobs) {
                    LabeledKnob(rowSelf, dependencies, knob);
                }
                // Rows made of knobs leave this optional empty, and button rows have an empty knob
                // span, so either loop or branch may add nothing.
                if (row.button) {
                    LabeledButton(rowSelf, dependencies, *row.button, true);
                }
            };
        }
    };
}

void TitledMeter(Compose::Widget& parent, const char* title, const Reactive::Var<Samples::StereoFrame>& level,
                 LevelMeterOrientation orientation) {
    Compose::Column column(parent, "meter");
    column << [title, &level, orientation](Compose::Column& self) {
        Compose::Label(self, "meter-label", Compose::Text{title});
        LevelMeter(self, level, orientation, LevelMeterZones::Plain, LevelMeterChannels::PerChannel);
    };
}

DisplayColors displayColorsOf(const Compose::Style& style, const DisplayColors& fallback) {
    DisplayColors colors = fallback;
    if (const auto& background = style.get<Compose::BackgroundColor>()) {
        colors.background = background->color;
    }
    if (const auto& primary = style.get<Compose::PrimaryColor>()) {
        colors.primary = primary->color;
    }
    if (const auto& border = style.get<Compose::BorderColor>()) {
        colors.border = border->color;
    }
    return colors;
}

}  // namespace Ui
