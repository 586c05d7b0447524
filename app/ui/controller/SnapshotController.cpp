/*
 * Passes slot presses on to the core and draws the waveform of a tile as a stored snapshot has it.
 * The core is fetched from the dependencies on every call. The type given at construction goes
 * with each save, load, clear and filled query, so one instance serves one kind of slot.
 */
#include "ui/controller/SnapshotController.h"

#include "Dependencies.h"
#include "samples/Interface.h"
#include "samples/SampleDisplayData.h"
#include "samples/SampleFile.h"

#include <filesystem>

namespace Ui {
void SnapshotController::save(int slot) {
    m_dependencies.getCoreApi()->saveSnapshot(m_type, slot);
}

void SnapshotController::load(int slot) {
    auto& core = *m_dependencies.getCoreApi();
    if (core.isSnapshotSlotFilled(m_type, slot))
        core.loadSnapshot(m_type, slot);
}

// Recall goes through load(), so pressing an empty slot does nothing; save and clear reach the
// core without that check.
void SnapshotController::handleSlot(int slot) {
    if (isSaveToArmed())
        m_dependencies.getCoreApi()->saveSnapshot(m_type, slot);
    else if (isClearArmed())
        m_dependencies.getCoreApi()->clearSnapshot(m_type, slot);
    else
        load(slot);
}

bool SnapshotController::isSlotFilled(int slot) const {
    return m_dependencies.getCoreApi()->isSnapshotSlotFilled(m_type, slot);
}

std::vector<std::uint8_t> SnapshotController::getWaveform(int slot, Core::Address tile, int entries) const {
    const auto& core = *m_dependencies.getCoreApi();
    const auto source =
        std::get<Core::SampleSource>(core.getSnapshotParameter(slot, tile, Core::TileParameterId::Sample));
    // A live input holds no path, and a negative count would become a huge unsigned number in the
    // cast below.
    const auto* path = std::get_if<std::filesystem::path>(&source);
    if (!path || entries <= 0)
        return {};
    const bool reverse =
        std::get<bool>(core.getSnapshotParameter(slot, tile, Core::TileParameterId::Reverse));
    const auto displayData = m_dependencies.getSampleLibrary()->get(*path).getDisplayData();
    return displayData->render(static_cast<unsigned long>(entries), 0, 0.0, reverse);
}

void SnapshotController::unmuteAll() {
    auto& core = *m_dependencies.getCoreApi();
    for (int i = 0; i < m_dependencies.numTiles; ++i)
        core.setParameter(Core::Address(static_cast<std::uint32_t>(i)), Core::TileParameterId::Mute, false);
}
}  // namespace Ui
