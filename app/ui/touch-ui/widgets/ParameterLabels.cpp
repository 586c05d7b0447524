#include "ui/touch-ui/widgets/ParameterLabels.h"

#include "Dependencies.h"
#include "ui/controller/Controller.h"

#include <compose/widgets/Label.h>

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
    Compose::Label(parent, "value", Compose::Text{dependencies->getUiController()->getDisplayValue(knob)});
}

void ParameterValue(Compose::Widget& parent, Dependencies* dependencies, SoftButton button) {
    Compose::Label(parent, "value", Compose::Text{dependencies->getUiController()->getDisplayValue(button)});
}

void ParameterValue(Compose::Widget& parent, Dependencies* dependencies, Core::SettingParameterId setting) {
    Compose::Label(parent, "value", Compose::Text{dependencies->getUiController()->getDisplayValue(setting)});
}

}  // namespace Ui
