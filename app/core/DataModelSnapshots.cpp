/*
 * Copies musical state between the live model and the numbered snapshot slots. Saving reads each
 * value into plain tuples and stores them in a slot; loading goes the other way through the
 * reactive setters, so dependents learn of changed values. Mute patterns take the same route
 * through slots of their own, with one flag per tile. Slot access passes one range check before
 * anything is read or written.
 */
#include "core/DataModel.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Core {
namespace {
// The globals a snapshot holds and restores: the reverb and the delay.
template <GlobalParameterId Id>
constexpr bool isSnapshotGlobal() {
    // Compares positions in the enumeration, both ends included, so a global declared between
    // these two joins the snapshot and one moved outside them leaves it.
    return static_cast<int>(Id) >= static_cast<int>(GlobalParameterId::ReverbRoomSize) &&
           static_cast<int>(Id) <= static_cast<int>(GlobalParameterId::DelayOnOff);
}

// Yields a const or a mutable slot depending on the array passed in, so the const readers and the
// writers share one check.
template <typename Slots>
auto& slotOf(Slots& slots, int slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= slots.size())
        throw std::out_of_range("snapshot slot " + std::to_string(slot) + " does not exist");
    return slots[static_cast<size_t>(slot)];
}
}  // namespace

DataModel::Snapshot DataModel::buildSnapshot() const {
    Snapshot snapshot(tiles.size());
    for (size_t t = 0; t < tiles.size(); ++t)
        forEachParameterId<TileParameterId>([&](auto id) {
            std::get<static_cast<size_t>(id.value)>(snapshot.tiles[t]) =
                valueOf<id.value>(tiles[t]).value.get();
        });

    // Globals outside the snapshot range stay value-initialised in this record. loadSnapshot skips
    // them by the same test, so these placeholders do not reach the model.
    Snapshot::GlobalValues record{};
    forEachParameterId<GlobalParameterId>([&](auto id) {
        if constexpr (isSnapshotGlobal<id.value>())
            std::get<static_cast<size_t>(id.value)>(record) = valueOf<id.value>(globals).value.get();
    });
    snapshot.globals = std::move(record);
    return snapshot;
}

void DataModel::saveSnapshot(int slot) {
    // Resolved first, so a bad slot raises before the model is copied.
    auto& target = slotOf(snapshots, slot);
    auto snapshot = buildSnapshot();
    target.modify([&](std::optional<Snapshot>& held) { held = std::move(snapshot); });
}

void DataModel::loadSnapshot(int slot) {
    const auto& held = slotOf(snapshots, slot).get();
    if (!held)
        return;
    // A copy: the writes below may run computations, and none of them may pull the snapshot out
    // from under this loop.
    const Snapshot snapshot = *held;

    // With 16 tiles in the model and 8 in the snapshot, tiles 0 to 7 are restored; with 20 in the
    // snapshot, its last 4 are ignored.
    const size_t count = std::min(tiles.size(), snapshot.tiles.size());
    for (size_t t = 0; t < count; ++t)
        forEachParameterId<TileParameterId>([&](auto id) {
            valueOf<id.value>(tiles[t]).value.set(std::get<static_cast<size_t>(id.value)>(snapshot.tiles[t]));
        });

    if (snapshot.globals)
        forEachParameterId<GlobalParameterId>([&](auto id) {
            if constexpr (isSnapshotGlobal<id.value>())
                valueOf<id.value>(globals).value.set(
                    std::get<static_cast<size_t>(id.value)>(*snapshot.globals));
        });
}

void DataModel::clearSnapshot(int slot) {
    slotOf(snapshots, slot).modify([](std::optional<Snapshot>& held) { held.reset(); });
}

bool DataModel::isSnapshotSlotFilled(int slot) const {
    return slotOf(snapshots, slot).get().has_value();
}

const DataModel::Snapshot& DataModel::getSnapshot(int slot) const {
    // The reference points into the slot, so do not hold it across a save or clear of that slot.
    return slotOf(snapshots, slot).get().value();
}

std::vector<bool> DataModel::buildMuteSnapshot() const {
    std::vector<bool> pattern(tiles.size());
    for (size_t t = 0; t < tiles.size(); ++t)
        pattern[t] = valueOf<TileParameterId::Mute>(tiles[t]).value.get();
    return pattern;
}

void DataModel::saveMuteSnapshot(int slot) {
    auto& target = slotOf(muteSnapshots, slot);
    // A plain set: it notifies only when the slot was empty or the pattern differs.
    target.set(std::optional<std::vector<bool>>(buildMuteSnapshot()));
}

void DataModel::loadMuteSnapshot(int slot) {
    const auto& held = slotOf(muteSnapshots, slot).get();
    if (!held)
        return;
    // Copied for the same reason as in loadSnapshot: a computation run by a mute write could
    // replace the slot's pattern.
    const std::vector<bool> pattern = *held;
    const size_t count = std::min(tiles.size(), pattern.size());
    for (size_t t = 0; t < count; ++t)
        valueOf<TileParameterId::Mute>(tiles[t]).value.set(pattern[t]);
}

void DataModel::clearMuteSnapshot(int slot) {
    slotOf(muteSnapshots, slot).modify([](std::optional<std::vector<bool>>& held) { held.reset(); });
}

bool DataModel::isMuteSnapshotSlotFilled(int slot) const {
    return slotOf(muteSnapshots, slot).get().has_value();
}
}  // namespace Core
