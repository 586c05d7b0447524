#pragma once

#include "core/Api.h"
#include "reactive/Var.h"

class Dependencies;

namespace Ui {
// The three slots of full snapshots or of mute snapshots. Main thread only.
class SnapshotController {
public:
    using SnapshotType = Core::Api::Interface::SnapshotType;

    // What the next slot press does.
    enum class Mode {
        Recall,
        SaveTo,
        Clear,
    };

    SnapshotController(Dependencies& dependencies, SnapshotType type)
        : m_dependencies(dependencies), m_type(type) {}

    SnapshotType getType() const { return m_type; }

    void armSaveTo() { m_mode.set(Mode::SaveTo); }
    void armClear() { m_mode.set(Mode::Clear); }
    void disarm() { m_mode.set(Mode::Recall); }
    bool isSaveToArmed() const { return m_mode.get() == Mode::SaveTo; }

    void unmuteAll() {}
    void handleSlot(int) {}
    bool isSlotFilled(int) const { return false; }
    bool isEnabled() const { return false; }
    void setEnabled(bool) {}
    void save(int) {}
    void load(int) {}

private:
    [[maybe_unused]] Dependencies& m_dependencies;
    SnapshotType m_type;
    Reactive::Var<Mode> m_mode{Mode::Recall};
};
}  // namespace Ui
