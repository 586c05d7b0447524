#pragma once

#include "ui/controller/ControlTable.h"

class Dependencies;

namespace Ui {
// Tap tempo, the fine tempo knob and the temporary speed-up and slow-down. Main thread only.
class TempoController {
public:
    explicit TempoController(Dependencies& dependencies) : m_dependencies(dependencies) {}

    void tap();
    void startSpeedUp();
    void stopSpeedUp();
    void startSlowDown();
    void stopSlowDown();
    void resetFine() {}
    void incFine(int, bool) {}

    KnobInfo fineInfo() const { return {}; }
    ButtonInfo speedUpInfo() const { return {}; }
    ButtonInfo slowDownInfo() const { return {}; }

private:
    Dependencies& m_dependencies;
};
}  // namespace Ui
