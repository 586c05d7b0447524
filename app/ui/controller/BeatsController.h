#pragma once

class Dependencies;

namespace Ui {
// Saves, loads and clears beats of the beat library. Main thread only.
class BeatsController {
public:
    explicit BeatsController(Dependencies& dependencies) : m_dependencies(dependencies) {}

private:
    [[maybe_unused]] Dependencies& m_dependencies;
};
}  // namespace Ui
