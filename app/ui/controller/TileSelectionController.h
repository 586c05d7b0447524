#pragma once

class Dependencies;

namespace Ui {
// Selects groups of tiles (all with a sample, all of a colour). Main thread only.
class TileSelectionController {
public:
    explicit TileSelectionController(Dependencies& dependencies) : m_dependencies(dependencies) {}

private:
    [[maybe_unused]] Dependencies& m_dependencies;
};
}  // namespace Ui
