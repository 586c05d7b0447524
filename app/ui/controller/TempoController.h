#pragma once

#include "ui/controller/ControlTable.h"

class Dependencies;

namespace Ui {
// Tap tempo, the fine tempo knob and the temporary speed-up and slow-down. It holds no state: the
// nudge lasts as long as the core's nudge factor stays set, from a start call to either stop call.
// Main thread only.
class TempoController {
public:
    explicit TempoController(Dependencies& dependencies) : m_dependencies(dependencies) {}

    void tap();
    void startSpeedUp();
    void stopSpeedUp();
    void startSlowDown();
    void stopSlowDown();
    // Drops the fractional part of the tempo.
    void resetFine();
    // Hundredths of a beat per minute, tenths when coarse; the tempo is snapped to the hundredths
    // grid first and kept within 20 to 400.
    void incFine(int steps, bool coarse);

    KnobInfo fineInfo() const;
    ButtonInfo speedUpInfo() const;
    ButtonInfo slowDownInfo() const;

private:
    Dependencies& m_dependencies;
};
}  // namespace Ui
