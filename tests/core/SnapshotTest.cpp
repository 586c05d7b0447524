// Snapshot and mute-snapshot slots: what they hold, what they restore and whom they notify.
#include "CoreFixture.h"

namespace CoreTest {
using Core::GlobalParameterId;
using SnapshotType = Core::Api::Interface::SnapshotType;

// Adds direct access to the data model beside the Core calls. The tests need both: a record can be
// put straight into a slot, and a model-level load can be compared with the same load made through
// Core.
class Snapshots : public CoreFixture {
protected:
    // Bound by reference, so writes through it change the live state that Core reads. It depends
    // on the base fixture having built core first, which base-before-member construction ensures.
    Core::DataModel& model = core.getDataModel();

    template <GlobalParameterId Id>
    auto& global() {
        return Core::valueOf<Id>(model.globals);
    }
};

// Each Watch reruns its callback when something the callback read has changed, so reruns() counts
// the notifications a slot sent. Full slots notify on each write, while mute slots first compare
// the new pattern with the old.
TEST_F(Snapshots, SavingNotifiesEveryTimeAnUnchangedMutePatternNobody) {
    Watch full([&] { (void)core.isSnapshotSlotFilled(SnapshotType::Full, 1); });
    Watch mute([&] { (void)core.isSnapshotSlotFilled(SnapshotType::Mute, 1); });

    // Nothing changes between these two saves, yet both count, which gives 2. A reader of a full
    // slot has to expect reruns that bring no new content.
    core.saveSnapshot(SnapshotType::Full, 1);
    core.saveSnapshot(SnapshotType::Full, 1);
    EXPECT_EQ(full.reruns(), 2);
    EXPECT_TRUE(core.isSnapshotSlotFilled(SnapshotType::Full, 1));
    EXPECT_FALSE(core.isSnapshotSlotFilled(SnapshotType::Full, 0));

    // The slot was empty, so the first pattern is a change even though no tile has been muted in
    // this test.
    core.saveSnapshot(SnapshotType::Mute, 1);
    EXPECT_EQ(mute.reruns(), 1);
    core.saveSnapshot(SnapshotType::Mute, 1);
    EXPECT_EQ(mute.reruns(), 1);
    // Muting one tile makes the pattern differ from the stored one, so the next save notifies
    // again.
    core.setParameter(Address(3), TileParameterId::Mute, ParameterValue{true});
    core.saveSnapshot(SnapshotType::Mute, 1);
    EXPECT_EQ(mute.reruns(), 2);

    // The second clear hits a slot that is already empty and still notifies: two saves plus two
    // clears make 4.
    core.clearSnapshot(SnapshotType::Full, 1);
    core.clearSnapshot(SnapshotType::Full, 1);
    EXPECT_EQ(full.reruns(), 4);
    EXPECT_FALSE(core.isSnapshotSlotFilled(SnapshotType::Full, 1));
    core.clearSnapshot(SnapshotType::Mute, 1);
    EXPECT_EQ(mute.reruns(), 3);
    EXPECT_FALSE(core.isSnapshotSlotFilled(SnapshotType::Mute, 1));
}

// Saves a state, overwrites it with different values, loads it and then checks both sides: what
// comes back and what keeps the later value.
TEST_F(Snapshots, LoadRestoresTileParametersAndEffectGlobalsOnly) {
    const auto sample = deps.makeSample(100);
    core.setParameter(Address(5), TileParameterId::Sample, ParameterValue{Core::SampleSource{sample}});
    // Loaded rather than set, because setting a selection assigns its own order number and the 7
    // would be lost.
    core.loadParameter(Address(5), TileParameterId::Selected, ParameterValue{7UL});
    core.setParameter(Address(5), TileParameterId::Color, ParameterValue{Core::Color::Red});
    core.setParameter(Address(5), TileParameterId::Prelisten, ParameterValue{true});
    core.setParameter(Address(6), TileParameterId::Mute, ParameterValue{true});
    core.setParameter(GlobalParameterId::ReverbRoomSize, ParameterValue{0.25f});
    core.setParameter(GlobalParameterId::DelayOnOff, ParameterValue{false});
    core.saveSnapshot(SnapshotType::Full, 0);

    // Each value here differs from the saved one, so the checks after the load cannot pass on
    // leftovers.
    core.setParameter(Address(5), TileParameterId::Sample, ParameterValue{Core::SampleSource{}});
    core.setParameter(Address(5), TileParameterId::Color, ParameterValue{Core::Color::Green});
    core.setParameter(Address(5), TileParameterId::Prelisten, ParameterValue{false});
    core.setParameter(Address(6), TileParameterId::Mute, ParameterValue{false});
    core.setParameter(GlobalParameterId::ReverbRoomSize, ParameterValue{0.75f});
    core.setParameter(GlobalParameterId::DelayOnOff, ParameterValue{true});
    // Not held by a snapshot.
    core.setParameter(GlobalParameterId::Tempo, ParameterValue{133.f});
    core.setParameter(GlobalParameterId::Volume, ParameterValue{-6.f});
    core.setParameter(GlobalParameterId::RecordingSource, ParameterValue{Core::RecordingSource::Mic});
    core.setParameter(GlobalParameterId::Transport, ParameterValue{Core::TransportState::Stopped});
    // Steps and the step selection belong to tile 5, whose parameters are restored, but the load
    // leaves both as they are now.
    core.setParameter(Address(5), 2, StepParameterId::IsSet, ParameterValue{true});
    core.setSelectedSteps(Address(5), std::bitset<64>(0b100));

    core.loadSnapshot(SnapshotType::Full, 0);
    EXPECT_EQ(core.getParameter(Address(5), TileParameterId::Sample),
              ParameterValue{Core::SampleSource{sample}});
    // The order number comes through as 7; the load does not renumber the selection from 1.
    EXPECT_EQ(stored<TileParameterId::Selected>(5).value.get(), 7UL);
    EXPECT_EQ(core.getParameter(Address(5), TileParameterId::Color), ParameterValue{Core::Color::Red});
    EXPECT_EQ(core.getParameter(Address(5), TileParameterId::Prelisten), ParameterValue{true});
    EXPECT_EQ(core.getParameter(Address(6), TileParameterId::Mute), ParameterValue{true});
    EXPECT_EQ(core.getParameter(GlobalParameterId::ReverbRoomSize), ParameterValue{0.25f});
    EXPECT_EQ(core.getParameter(GlobalParameterId::DelayOnOff), ParameterValue{false});

    EXPECT_EQ(core.getParameter(GlobalParameterId::Tempo), ParameterValue{133.f});
    EXPECT_EQ(core.getParameter(GlobalParameterId::Volume), ParameterValue{-6.f});
    EXPECT_EQ(core.getParameter(GlobalParameterId::RecordingSource),
              ParameterValue{Core::RecordingSource::Mic});
    EXPECT_EQ(core.getParameter(GlobalParameterId::Transport), ParameterValue{Core::TransportState::Stopped});
    EXPECT_EQ(core.getParameter(Address(5), 2, StepParameterId::IsSet), ParameterValue{true});
    EXPECT_EQ(core.getSelectedSteps(Address(5)), std::bitset<64>(0b100));

    // The held globals are 6 to 19 only; the others stay value-initialised in the record.
    const auto& record = *model.getSnapshot(0).globals;
    // The tuple is indexed by the id's number. Tempo reads 0 here although the model holds 133, so
    // a record must not be used as a source for globals outside the held range.
    EXPECT_EQ(std::get<static_cast<size_t>(GlobalParameterId::Tempo)>(record), 0.f);
    EXPECT_EQ(std::get<static_cast<size_t>(GlobalParameterId::DelayHiCut)>(record), 1.f);
}

// Guards against a load that rewrites everything blindly: when the saved and live values agree, no
// reader of a parameter may rerun.
TEST_F(Snapshots, LoadingEqualValuesNotifiesNoValue) {
    core.saveSnapshot(SnapshotType::Full, 2);
    // Reads 36 times 44 parameters in one callback, so a single needless notification from any of
    // them would show up in the count.
    Watch tiles([&] {
        for (uint32_t t = 0; t < 36; ++t)
            for (int id = 0; id < 44; ++id)
                (void)core.getParameter(Address(t), static_cast<TileParameterId>(id));
    });
    Watch globals([&] {
        for (int id = 0; id < 21; ++id)
            (void)core.getParameter(static_cast<GlobalParameterId>(id));
    });
    core.loadSnapshot(SnapshotType::Full, 2);
    EXPECT_EQ(tiles.reruns(), 0);
    EXPECT_EQ(globals.reruns(), 0);
}

TEST_F(Snapshots, ALoadWithoutSelectionSelectsTileZeroThroughTheApi) {
    // Loading 0 bypasses the rule that keeps the last selected tile selected. This is how the test
    // gets a state with no selection to save.
    core.loadParameter(Address(0), TileParameterId::Selected, ParameterValue{0UL});
    model.saveSnapshot(0);
    core.loadParameter(Address(4), TileParameterId::Selected, ParameterValue{3UL});
    // The model restores exactly what was saved, so tile 4 loses its selection and nothing
    // replaces it.
    model.loadSnapshot(0);
    EXPECT_FALSE(core.isAnyTileSelected());

    // Selects tile 4 again so that the load through Core also has a selection to remove before it
    // falls back to tile 0.
    core.loadParameter(Address(4), TileParameterId::Selected, ParameterValue{3UL});
    core.loadSnapshot(SnapshotType::Full, 0);
    EXPECT_EQ(stored<TileParameterId::Selected>(4).value.get(), 0UL);
    // Only a non-zero number is required; which order number the fallback assigns is left open.
    EXPECT_NE(stored<TileParameterId::Selected>(0).value.get(), 0UL);
}

TEST_F(Snapshots, EmptySlotsChangeNothing) {
    core.loadParameter(Address(0), TileParameterId::Selected, ParameterValue{0UL});
    core.setParameter(Address(2), TileParameterId::Mute, ParameterValue{true});
    // The mute slot is empty, so tile 2 stays muted. The fallback selection still runs, which is
    // why a tile is selected afterwards although the first line removed the only selection.
    core.loadSnapshot(SnapshotType::Mute, 0);
    EXPECT_EQ(core.getParameter(Address(2), TileParameterId::Mute), ParameterValue{true});
    EXPECT_TRUE(core.isAnyTileSelected());

    // Reading an empty slot throws instead of returning defaults, so callers need to ask
    // isSnapshotSlotFilled first.
    EXPECT_THROW(model.getSnapshot(0), std::bad_optional_access);
    EXPECT_THROW(core.getSnapshotParameter(0, Address(0), TileParameterId::Gain), std::bad_optional_access);
}

TEST_F(Snapshots, SlotsOutsideTheThreeAreRejected) {
    // The valid slots are 0 to 2; these are the nearest values outside on either side.
    for (int slot : {-1, 3}) {
        Watch watch([&] { (void)core.isSnapshotSlotFilled(SnapshotType::Full, 0); });
        EXPECT_THROW(core.saveSnapshot(SnapshotType::Full, slot), std::out_of_range);
        EXPECT_THROW(core.saveSnapshot(SnapshotType::Mute, slot), std::out_of_range);
        EXPECT_THROW(core.loadSnapshot(SnapshotType::Full, slot), std::out_of_range);
        EXPECT_THROW(core.clearSnapshot(SnapshotType::Mute, slot), std::out_of_range);
        EXPECT_THROW((void)core.isSnapshotSlotFilled(SnapshotType::Full, slot), std::out_of_range);
        // A slot number out of range gives out_of_range, whereas an empty slot within range gives
        // bad_optional_access. Callers can tell the two cases apart.
        EXPECT_THROW(core.getSnapshotParameter(slot, Address(0), TileParameterId::Gain), std::out_of_range);
        EXPECT_EQ(watch.reruns(), 0);
    }
}

TEST_F(Snapshots, StoredValuesAreReturnedUnclamped) {
    // 99 is above what a live read of Gain returns, which stops at 24. The snapshot keeps and
    // returns the raw number.
    core.loadParameter(Address(1), TileParameterId::Gain, ParameterValue{99.f});
    core.saveSnapshot(SnapshotType::Full, 0);
    EXPECT_EQ(core.getSnapshotParameter(0, Address(1), TileParameterId::Gain), ParameterValue{99.f});
    EXPECT_EQ(core.getSnapshotParameter(0, Address(1), TileParameterId::HitPoint),
              ParameterValue{std::optional<long>()});
    // The slot is filled here, so the exception comes from the address, which names no tile.
    EXPECT_THROW(core.getSnapshotParameter(0, Address(), TileParameterId::Gain), std::bad_optional_access);
}

TEST_F(Snapshots, RecordsOfAnotherTileCountTouchOnlyTheSharedTiles) {
    // A record for two tiles, written straight into the slot because saving through Core would
    // produce one sized for the running tile count.
    Core::DataModel::Snapshot small(2);
    std::get<static_cast<size_t>(TileParameterId::Mute)>(small.tiles[1]) = true;
    std::get<static_cast<size_t>(TileParameterId::Gain)>(small.tiles[1]) = 6.f;
    model.snapshots[0].set(small);
    core.setParameter(Address(20), TileParameterId::Gain, ParameterValue{3.f});
    core.loadSnapshot(SnapshotType::Full, 0);
    EXPECT_EQ(core.getParameter(Address(1), TileParameterId::Mute), ParameterValue{true});
    EXPECT_EQ(core.getParameter(Address(20), TileParameterId::Gain), ParameterValue{3.f});
    // Tile 20 exists in Core but not in the two-tile record. Loading skips such a tile, while
    // asking for its value throws.
    EXPECT_THROW(core.getSnapshotParameter(0, Address(20), TileParameterId::Gain), std::out_of_range);

    model.muteSnapshots[0].set(std::vector<bool>{false, true});
    model.muteSnapshots[1].set(std::vector<bool>(100, true));
    // The long pattern goes first and mutes all 36 tiles; its other 64 entries have no tile and
    // are ignored. The short pattern then unmutes tile 0 and cannot reach tile 35, which stays
    // muted.
    core.loadSnapshot(SnapshotType::Mute, 1);
    EXPECT_EQ(core.getParameter(Address(35), TileParameterId::Mute), ParameterValue{true});
    core.loadSnapshot(SnapshotType::Mute, 0);
    EXPECT_EQ(core.getParameter(Address(0), TileParameterId::Mute), ParameterValue{false});
    EXPECT_EQ(core.getParameter(Address(35), TileParameterId::Mute), ParameterValue{true});
}
}  // namespace CoreTest
