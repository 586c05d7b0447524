// Step state and the colours of the step LEDs, soft buttons and knob rings.
//
// The step LEDs are fed through a cascade of latches so that a 5 ms tick touches only what changed:
// the current-step variables notify only when a tile moves to another step, the current-steps
// array only when an element changes, and each step's colour latch only when its colour changes.
// An LED reader watching all 64 steps re-sends only the LEDs whose colour changed.
#include "Dependencies.h"
#include "core/Api.h"
#include "ui/controller/Controller.h"
#include "ui/controller/ParameterReads.h"
#include "ui/controller/StepController.h"

namespace Ui {
namespace {
constexpr float c_bright = 1.f;
constexpr float c_dimmed = 0.25f;

bool holdsPage(const ToolboxDef& box, Page page) {
    for (const PageDef& p : box.validPages())
        if (p.page == page)
            return true;
    return false;
}
}  // namespace

const std::array<bool, 64>& Controller::getCurrentSteps() const {
    return m_currentStepsLatch.doLatch([this] {
        std::array<bool, 64> current{};
        for (const Core::Address& tile : getSelectedTiles()) {
            const unsigned char step = getCurrentStep(tile);
            if (step < Core::NumSteps)
                current[step] = true;
        }
        return current;
    });
}

unsigned char Controller::getCurrentStep(Core::Address tile) const {
    return m_currentSteps.at(tile.index()).get();
}

bool Controller::isCurrentStep(Core::Address tile, unsigned char step) const {
    return getCurrentStep(tile) == step;
}

bool Controller::isCurrentStep(unsigned char step) const {
    return m_stepCurrentLatches[step].doLatch([this, step] { return getCurrentSteps()[step]; });
}

bool Controller::isStepSet(Core::Address tile, unsigned char step) const {
    return readIsSet(*m_dependencies.getCoreApi(), tile, step);
}

bool Controller::isStepSet(unsigned char step) const {
    return m_stepSetLatches[step].doLatch([this, step] {
        for (const Core::Address& tile : getSelectedTiles())
            if (isStepSet(tile, step))
                return true;
        return false;
    });
}

bool Controller::isStepLit(Core::Address tile, unsigned char step) const {
    // A step behind the pattern length never lights, whatever its "is-set".
    if (static_cast<int>(step) >= readPatternLength(*m_dependencies.getCoreApi(), tile))
        return false;
    return isStepSet(tile, step);
}

bool Controller::isStepLit(unsigned char step) const {
    for (const Core::Address& tile : getSelectedTiles())
        if (isStepLit(tile, step))
            return true;
    return false;
}

Color Controller::stepColor(unsigned char step) const {
    if (isCurrentStep(step))
        return Color::White;
    const auto& core = *m_dependencies.getCoreApi();
    if (m_stepController->isInStepSelectionMode() && core.getSelectedSteps(getFirstSelectedTile()).test(step))
        return Color::Red;
    for (const Core::Address& tile : getSelectedTiles())
        if (isStepLit(tile, step))
            return uiColorOf(std::get<Core::Color>(core.getParameter(tile, Core::TileParameterId::Color)));
    return Color::Off;
}

Controller::ColorAndBrightness Controller::getColor(unsigned char step) const {
    // A step LED keeps full brightness also when it is off.
    return m_stepColorLatches[step].doLatch([this, step] {
        return ColorAndBrightness{stepColor(step), c_bright};
    });
}

Controller::ColorAndBrightness Controller::colorAt(std::variant<Knob, SoftButton> control) const {
    ColorAndBrightness result{Color::Off, 0.f};
    forCurrentEntryAt(control, [&](const Entry& entry) {
        result = isDisabled(entry) ? ColorAndBrightness{Color::Off, 0.f}
                                   : ColorAndBrightness{colorOf(entry), c_bright};
    });
    if (const auto* b = std::get_if<SoftButton>(&control)) {
        // A navigation button always shows its toolbox's colour, whatever the page binds to it.
        for (const ToolboxDef& box : allToolboxes())
            if (box.navigationButton == *b)
                result = {box.color, holdsPage(box, getSelectedPage()) ? c_bright : c_dimmed};
    }
    return result;
}

Controller::ColorAndBrightness Controller::getColor(SoftButton b) const {
    return colorAt(b);
}

Controller::ColorAndBrightness Controller::getColor(Knob k) const {
    return colorAt(k);
}

bool Controller::isSoftButtonPressed(SoftButton b) const {
    return m_pressed.at(static_cast<std::size_t>(b)).get();
}

bool Controller::isSelectedGroup(SoftButton b) const {
    bool selected = false;
    for (const ToolboxDef& box : allToolboxes())
        if (box.navigationButton == b)
            selected = holdsPage(box, getSelectedPage());
    return selected;
}
}  // namespace Ui
