#include "core/Tavrel.h"

#include "core/Parameters.h"

namespace Core {
bool Tavrel::isSnapshotSlotFilled(SnapshotType type, int slot) const {
    switch (type) {
        case SnapshotType::Full:
            return m_dataModel.isSnapshotSlotFilled(slot);
        case SnapshotType::Mute:
            return m_dataModel.isMuteSnapshotSlotFilled(slot);
    }
    return false;
}

void Tavrel::saveSnapshot(SnapshotType type, int slot) {
    switch (type) {
        case SnapshotType::Full:
            m_dataModel.saveSnapshot(slot);
            break;
        case SnapshotType::Mute:
            m_dataModel.saveMuteSnapshot(slot);
            break;
    }
}

void Tavrel::loadSnapshot(SnapshotType type, int slot) {
    // Up to every tile parameter of every tile changes at once: whoever reads them re-runs once,
    // after the whole load, and never sees half of one snapshot and half of the state before it.
    Reactive::Deferrer scope;
    switch (type) {
        case SnapshotType::Full:
            m_dataModel.loadSnapshot(slot);
            break;
        case SnapshotType::Mute:
            m_dataModel.loadMuteSnapshot(slot);
            break;
        default:
            return;
    }
    // A restored selection order may select no tile at all.
    ensureAnyTileSelected();
}

void Tavrel::clearSnapshot(SnapshotType type, int slot) {
    switch (type) {
        case SnapshotType::Full:
            m_dataModel.clearSnapshot(slot);
            break;
        case SnapshotType::Mute:
            m_dataModel.clearMuteSnapshot(slot);
            break;
    }
}

ParameterValue Tavrel::getSnapshotParameter(int slot, Address address, TileParameterId id) const {
    const auto& snapshot = m_dataModel.getSnapshot(slot);
    // A snapshot read from a file may hold fewer tiles than the model has.
    const auto& record = snapshot.tiles.at(address.index());
    ParameterValue result{false};
    withParameterId(id, [&](auto c) { result = std::get<static_cast<size_t>(c.value)>(record); });
    return result;
}
}  // namespace Core
