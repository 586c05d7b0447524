#pragma once

class Dependencies;

namespace Ui {
// Renders the current beat into a file on an engine of its own. Main thread only.
class Bounce {
public:
    explicit Bounce(Dependencies& dependencies) : m_dependencies(dependencies) {}

private:
    [[maybe_unused]] Dependencies& m_dependencies;
};
}  // namespace Ui
