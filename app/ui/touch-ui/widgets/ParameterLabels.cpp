#include "ui/touch-ui/widgets/ParameterLabels.h"

#include "Dependencies.h"
#include "ui/controller/Controller.h"

#include <compose/widgets/Label.h>
#include <reactive/Computation.h>

#include <functional>

namespace Ui {

namespace Detail {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace Detail

namespace {

// The value line follows the value in its own computation: a turn repaints this one label instead
// of rebuilding the cell around it (a new dial canvas, new name labels and a relayout each time).
void boundValue(Compose::Widget& parent, std::function<std::string()> text) {
    // Built with its text, so the first run of the binding finds it in place and paints nothing new.
    const Compose::Label label(parent, "value", Compose::Text{Reactive::untracked(text)});
    label << std::move(text);
}

}  // namespace

void MultiLineLabel(Compose::Widget& parent, const std::string& text) {
    std::vector<std::string> lines = Detail::splitLines(text);
    if (lines.size() < 2) {
        Compose::Label(parent, "label", Compose::Text{lines.empty() ? std::string() : lines.front()});
        return;
    }
    Compose::Column column(parent, "label-multi");
    column << [lines = std::move(lines)](Compose::Column& self) {
        for (const std::string& line : lines) {
            Compose::Label(self, "label-line", Compose::Text{line});
        }
    };
}

void ParameterName(Compose::Widget& parent, Dependencies* dependencies, Knob knob) {
    MultiLineLabel(parent, dependencies->getUiController()->getLabel(knob));
}

void ParameterName(Compose::Widget& parent, Dependencies* dependencies, SoftButton button) {
    MultiLineLabel(parent, dependencies->getUiController()->getLabel(button));
}

void ParameterValue(Compose::Widget& parent, Dependencies* dependencies, Knob knob) {
    boundValue(parent,
               [dependencies, knob] { return dependencies->getUiController()->getDisplayValue(knob); });
}

void ParameterValue(Compose::Widget& parent, Dependencies* dependencies, SoftButton button) {
    boundValue(parent,
               [dependencies, button] { return dependencies->getUiController()->getDisplayValue(button); });
}

void ParameterValue(Compose::Widget& parent, Dependencies* dependencies, Core::SettingParameterId setting) {
    boundValue(parent,
               [dependencies, setting] { return dependencies->getUiController()->getDisplayValue(setting); });
}

}  // namespace Ui
