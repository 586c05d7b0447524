#pragma once

#include "reactive/Var.h"

class Dependencies;

namespace Ui {
// The fan speed that follows the CPU temperature. Main thread only.
class FanController {
public:
    explicit FanController(Dependencies& dependencies) : m_dependencies(dependencies) {}

    // The percent (0 to 100) at which the control board's fan should run; reactive.
    const Reactive::Var<unsigned char>& getFanPercent() const { return m_fanPercent; }
    // Until the temperature follower drives it, whoever owns the controller may set the speed.
    void setFanPercent(unsigned char percent) { m_fanPercent.set(percent); }

private:
    [[maybe_unused]] Dependencies& m_dependencies;
    Reactive::Var<unsigned char> m_fanPercent{0};
};
}  // namespace Ui
