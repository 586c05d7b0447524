#pragma once

class Dependencies;

namespace Ui {
// The fan speed that follows the CPU temperature. Main thread only.
class FanController {
public:
    explicit FanController(Dependencies& dependencies) : m_dependencies(dependencies) {}

    int getFanPercent() const { return 0; }

private:
    [[maybe_unused]] Dependencies& m_dependencies;
};
}  // namespace Ui
