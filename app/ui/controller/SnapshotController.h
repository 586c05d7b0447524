#pragma once

#include "core/Address.h"
#include "core/Api.h"
#include "reactive/Var.h"

#include <cstdint>
#include <vector>

class Dependencies;

namespace Ui {
// The three slots of full snapshots or of mute snapshots. The slots live in the core; this keeps
// only what the next slot press does and the enabled flag, both observable for the button lights.
// Main thread only.
class SnapshotController {
public:
    using SnapshotType = Core::Api::Interface::SnapshotType;

    // What the next slot press does.
    enum class Mode : std::int32_t {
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
    bool isClearArmed() const { return m_mode.get() == Mode::Clear; }

    void setEnabled(bool enabled) { m_enabled.set(enabled); }
    bool isEnabled() const { return m_enabled.get(); }

    void save(int slot);
    // Loads only a filled slot; an empty one is left alone.
    void load(int slot);
    // Saves, clears or loads the slot as the mode says; the mode stays, so several slots can be
    // saved while "Save" is held.
    void handleSlot(int slot);
    bool isSlotFilled(int slot) const;

    // The peaks of the sample the tile plays in the full snapshot slot, spanning the whole sample,
    // reversed when the tile played reversed; empty for a live input or no sample.
    std::vector<std::uint8_t> getWaveform(int slot, Core::Address tile, int entries) const;

    // Unmutes every tile; the mute snapshots stay as they are.
    void unmuteAll();

private:
    Dependencies& m_dependencies;
    SnapshotType m_type;
    Reactive::Var<Mode> m_mode{Mode::Recall};
    Reactive::Var<bool> m_enabled{false};
};
}  // namespace Ui
