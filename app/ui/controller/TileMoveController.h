#pragma once

class Dependencies;

namespace Ui {
// Moves, copies and clears tiles by drag and drop. Main thread only.
class TileMoveController {
public:
    explicit TileMoveController(Dependencies& dependencies) : m_dependencies(dependencies) {}

private:
    [[maybe_unused]] Dependencies& m_dependencies;
};
}  // namespace Ui
