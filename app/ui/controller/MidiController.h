#pragma once

class Dependencies;

namespace Ui {
// The MIDI settings facade: ports, clock sync and external controllers. Main thread only.
class MidiController {
public:
    explicit MidiController(Dependencies& dependencies) : m_dependencies(dependencies) {}

private:
    [[maybe_unused]] Dependencies& m_dependencies;
};
}  // namespace Ui
