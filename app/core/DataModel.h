#pragma once

#include "core/Parameters.h"
#include "core/Types.h"
#include "reactive/Reactive.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace Core {
// The stored form of one parameter: its observable value and, only during a free increment run,
// the value it had before the run.
template <auto Id>
struct DataModelValue {
    using Type = ParameterType<Id>;
    static constexpr auto id = Id;

    Reactive::Var<Type> value;
    std::optional<Type> freeRunStart;
};

namespace Detail {
template <typename Id, typename Seq>
struct ValueTupleOf;

template <typename Id, size_t... I>
struct ValueTupleOf<Id, std::index_sequence<I...>> {
    using Reactive = std::tuple<DataModelValue<static_cast<Id>(I)>...>;
    using Plain = std::tuple<ParameterType<static_cast<Id>(I)>...>;
};
}  // namespace Detail

// One DataModelValue per id of an enumeration, in id order; element i is id i.
template <typename Id>
using DataModelValues =
    typename Detail::ValueTupleOf<Id, std::make_index_sequence<NumParameters<Id>>>::Reactive;

// One plain value per id of an enumeration, in id order (snapshots, stored copies).
template <typename Id>
using PlainValues = typename Detail::ValueTupleOf<Id, std::make_index_sequence<NumParameters<Id>>>::Plain;

template <auto Id>
DataModelValue<Id>& valueOf(DataModelValues<decltype(Id)>& values) {
    return std::get<static_cast<size_t>(Id)>(values);
}

template <auto Id>
const DataModelValue<Id>& valueOf(const DataModelValues<decltype(Id)>& values) {
    return std::get<static_cast<size_t>(Id)>(values);
}

// The whole musical state and the device settings. Sized once for the tile count and never
// resized: computations keep the addresses of the values they read, so nothing here may move
// while the model lives. Main thread only.
struct DataModel {
    using Settings = DataModelValues<SettingParameterId>;
    using Globals = DataModelValues<GlobalParameterId>;
    using StepValues = DataModelValues<StepParameterId>;

    struct Tile {
        DataModelValues<TileParameterId> parameters;
        std::array<StepValues, NumSteps> stepParameters;
        Reactive::Var<std::bitset<64>> selectedSteps;
    };

    // A plain copy of every tile's tile parameters and, optionally, of the globals.
    struct Snapshot {
        using TileValues = PlainValues<TileParameterId>;
        using GlobalValues = PlainValues<GlobalParameterId>;

        Snapshot() = default;
        explicit Snapshot(unsigned long numTiles) : tiles(numTiles) {}

        bool operator==(const Snapshot&) const = default;

        std::vector<TileValues> tiles;
        std::optional<GlobalValues> globals;
    };

    explicit DataModel(unsigned long numTiles) : tiles(numTiles) {}

    DataModel(const DataModel&) = delete;
    DataModel& operator=(const DataModel&) = delete;

    // Snapshot slots 0 to 2; any other slot raises std::out_of_range and changes nothing. A
    // snapshot or mute pattern read from a file may hold more or fewer tiles than the model: only
    // the tiles both have are restored, the others keep their values.
    Snapshot buildSnapshot() const;
    // Notifies the slot's readers every time, also when the snapshot equals the one held.
    void saveSnapshot(int slot);
    // Writes every held value into the model; each value notifies only when it changes. An empty
    // slot changes nothing.
    void loadSnapshot(int slot);
    // Notifies the slot's readers, also when it was empty.
    void clearSnapshot(int slot);
    bool isSnapshotSlotFilled(int slot) const;
    // std::bad_optional_access for an empty slot.
    const Snapshot& getSnapshot(int slot) const;

    std::vector<bool> buildMuteSnapshot() const;
    // Notifies only when the slot was empty or the pattern differs.
    void saveMuteSnapshot(int slot);
    void loadMuteSnapshot(int slot);
    void clearMuteSnapshot(int slot);
    bool isMuteSnapshotSlotFilled(int slot) const;

    Settings settings;
    Globals globals;
    std::vector<Tile> tiles;
    std::array<Reactive::Var<std::optional<Snapshot>>, 3> snapshots;
    std::array<Reactive::Var<std::optional<std::vector<bool>>>, 3> muteSnapshots;
};

template <auto Id>
DataModelValue<Id>& valueOf(DataModel::Tile& tile) {
    return std::get<static_cast<size_t>(Id)>(tile.parameters);
}

template <auto Id>
const DataModelValue<Id>& valueOf(const DataModel::Tile& tile) {
    return std::get<static_cast<size_t>(Id)>(tile.parameters);
}
}  // namespace Core
