// The procedures of the core API (init, selection, toggles), the step rules and the caller errors.
#include "CoreFixture.h"

namespace CoreTest {
using Core::GlobalParameterId;

using CoreApi = CoreFixture;

// Selected holds an order number, not a flag: 0 means not selected, and a higher number means
// selected more recently.
unsigned long orderOf(Core::Api::Interface& api, uint32_t tile) {
    return std::get<unsigned long>(api.getParameter(Address(tile), TileParameterId::Selected));
}

// Changes a value at each level (selection, tile, step, selected steps, global, setting) and then
// initialises everything. Only the setting is expected to keep its changed value.
TEST_F(CoreApi, WholeInitLeavesExactlyTileZeroSelectedAndKeepsSettings) {
    core.setParameter(Address(5), TileParameterId::Selected, ParameterValue{1UL});
    core.setParameter(Address(8), TileParameterId::Selected, ParameterValue{1UL});
    core.setParameter(Address(8), TileParameterId::Gain, ParameterValue{7.f});
    core.setParameter(Address(8), 4, StepParameterId::IsSet, ParameterValue{true});
    // 0x10 is bit 4, the step set just before, so this selection is one that a whole init has to
    // clear.
    core.setSelectedSteps(Address(8), std::bitset<64>(0x10));
    core.setParameter(GlobalParameterId::Tempo, ParameterValue{150.f});
    core.setParameter(Core::SettingParameterId::FanSpeed, ParameterValue{0.9f});
    // Puts the transport in the state opposite to the expected one, so that Running below can only
    // come from the init.
    core.loadParameter(GlobalParameterId::Transport, ParameterValue{Core::TransportState::Stopped});

    {
        Reactive::Deferrer scope;
        // An address without a tile means the whole instrument here, whereas the tile parameter
        // calls reject it with an exception.
        core.init(Address());
    }
    // Covers all 36 tiles, so a leftover order number on tiles 5 or 8, selected above, would show.
    for (uint32_t t = 0; t < 36; ++t)
        EXPECT_EQ(orderOf(core, t), t == 0 ? 1u : 0u) << t;
    EXPECT_EQ(getFloat(8, TileParameterId::Gain), 0.f);
    EXPECT_EQ(core.getParameter(Address(8), 4, StepParameterId::IsSet), ParameterValue{false});
    EXPECT_EQ(core.getSelectedSteps(Address(8)), std::bitset<64>());
    EXPECT_EQ(core.getParameter(GlobalParameterId::Tempo), ParameterValue{110.f});
    EXPECT_EQ(core.getParameter(GlobalParameterId::Transport), ParameterValue{Core::TransportState::Running});
    EXPECT_EQ(core.getParameter(Core::SettingParameterId::FanSpeed), ParameterValue{0.9f});
}

TEST_F(CoreApi, TileInitKeepsTheSelectionAndRestoresInitialValues) {
    // Any non-zero value asks for a selection, and the core assigns the order number. Tile 0
    // already has 1, so tile 5 gets 2 and tile 8 gets 3, although both calls pass 1.
    core.setParameter(Address(5), TileParameterId::Selected, ParameterValue{1UL});
    core.setParameter(Address(8), TileParameterId::Selected, ParameterValue{1UL});
    core.setParameter(Address(5), TileParameterId::Sample,
                      ParameterValue{Core::SampleSource{Core::LineInLiveInput{}}});
    // The values set here differ from the initial ones expected after the init, so an init that
    // skipped a parameter would be caught.
    core.setParameter(Address(5), TileParameterId::FilterOnOff, ParameterValue{false});
    core.setParameter(Address(5), TileParameterId::Color, ParameterValue{Core::Color::Red});
    // Step 63 is the last of the 64, so this also covers the upper end of the steps that are
    // reset.
    core.setParameter(Address(5), 63, StepParameterId::NoteLength, ParameterValue{Core::NoteLength::N1});
    core.setSelectedSteps(Address(5), std::bitset<64>(3));

    core.init(Address(5));
    // Initialising tile 5 must change neither its own order number nor that of tile 8.
    EXPECT_EQ(orderOf(core, 5), 2u);
    EXPECT_EQ(orderOf(core, 8), 3u);
    EXPECT_EQ(core.getParameter(Address(5), TileParameterId::Sample), ParameterValue{Core::SampleSource{}});
    EXPECT_EQ(core.getParameter(Address(5), TileParameterId::FilterOnOff), ParameterValue{true});
    EXPECT_EQ(core.getParameter(Address(5), TileParameterId::Color), ParameterValue{Core::Color::Blue});
    EXPECT_EQ(core.getParameter(Address(5), 63, StepParameterId::NoteLength),
              ParameterValue{Core::NoteLength::N1_16});
    EXPECT_EQ(core.getSelectedSteps(Address(5)), std::bitset<64>());

    // A reset is not an init: on-off flags go to false, the colour stays.
    core.setParameter(Address(5), TileParameterId::Color, ParameterValue{Core::Color::Red});
    // The same flag that an init sets to true goes to false here.
    core.resetParameter(Address(5), TileParameterId::FilterOnOff, false);
    core.resetParameter(Address(5), TileParameterId::Color, false);
    EXPECT_EQ(core.getParameter(Address(5), TileParameterId::FilterOnOff), ParameterValue{false});
    EXPECT_EQ(core.getParameter(Address(5), TileParameterId::Color), ParameterValue{Core::Color::Red});
}

// Loads write a value as given, yet still notify. A caller's scope gathers several of them into
// one re-run, and a load without a scope propagates on its own.
TEST_F(CoreApi, LoadsPropagateWithinTheirOwnScope) {
    int runs = 0;
    float seenGain = -1, seenVolume = -1;
    Reactive::Computations watch;
    // Adding the computation runs it once right away, so the count is 1 before anything is loaded.
    watch.add([&] {
        seenGain = getFloat(2, TileParameterId::Gain);
        seenVolume = getFloat(2, TileParameterId::Volume);
        ++runs;
    });
    {
        Reactive::Deferrer scope;
        core.loadParameter(Address(2), TileParameterId::Gain, ParameterValue{3.f});
        core.loadParameter(Address(2), TileParameterId::Volume, ParameterValue{4.f});
        EXPECT_EQ(runs, 1) << "inside a caller's scope nothing re-runs yet";
    }
    // Two loads, but one re-run: both values arrived together when the scope closed.
    EXPECT_EQ(runs, 2);
    core.loadParameter(Address(2), TileParameterId::Gain, ParameterValue{5.f});
    EXPECT_EQ(runs, 3) << "without a scope the load propagates as it returns";
    EXPECT_EQ(seenGain, 5.f);
    // The volume from the earlier scope is still there, so the second gain load did not disturb
    // it.
    EXPECT_EQ(seenVolume, 4.f);
}

TEST_F(CoreApi, SelectedTilesOrderedByRecentSelection) {
    // Loading 0 takes away tile 0's starting selection, leaving no tile selected.
    core.loadParameter(Address(0), TileParameterId::Selected, ParameterValue{0UL});
    EXPECT_FALSE(core.isAnyTileSelected());
    // With nothing selected the list is not empty but falls back to tile 0, so callers always get
    // a tile to work on. isAnyTileSelected() is the way to tell the two cases apart.
    EXPECT_EQ(core.getSelectedTiles(), std::vector<Address>{Address(0)});

    core.loadParameter(Address(3), TileParameterId::Selected, ParameterValue{2UL});
    core.loadParameter(Address(7), TileParameterId::Selected, ParameterValue{5UL});
    core.loadParameter(Address(1), TileParameterId::Selected, ParameterValue{2UL});
    // Tile 7 leads with order 5. Tiles 1 and 3 share order 2, and the tie goes to the lower index
    // although tile 3 was loaded first.
    EXPECT_EQ(core.getSelectedTiles(), (std::vector<Address>{Address(7), Address(1), Address(3)}));

    core.ensureAnyTileSelected();
    EXPECT_EQ(orderOf(core, 0), 0u) << "something is selected already";
    // All three have to go back to 0 before the next call, which selects tile 0 only when no tile
    // is selected.
    core.loadParameter(Address(3), TileParameterId::Selected, ParameterValue{0UL});
    core.loadParameter(Address(7), TileParameterId::Selected, ParameterValue{0UL});
    core.loadParameter(Address(1), TileParameterId::Selected, ParameterValue{0UL});
    core.ensureAnyTileSelected();
    EXPECT_EQ(orderOf(core, 0), 1u);
}

// Every selected tile flips its own value; the tiles are not brought to a common one. Tile 2 goes
// from true to false while tile 4 goes from false to true.
TEST_F(CoreApi, TogglesFlipEachSelectedTileOnItsOwn) {
    core.setParameter(Address(2), TileParameterId::Selected, ParameterValue{1UL});
    core.setParameter(Address(4), TileParameterId::Selected, ParameterValue{1UL});
    // Tile 0 starts out selected, so it is taken out to serve as the tile that must not change.
    core.setParameter(Address(0), TileParameterId::Selected, ParameterValue{0UL});
    core.setParameter(Address(2), TileParameterId::Mute, ParameterValue{true});
    core.toggleSelectedTilesParameter(TileParameterId::Mute);
    EXPECT_EQ(core.getParameter(Address(2), TileParameterId::Mute), ParameterValue{false});
    EXPECT_EQ(core.getParameter(Address(4), TileParameterId::Mute), ParameterValue{true});
    EXPECT_EQ(core.getParameter(Address(0), TileParameterId::Mute), ParameterValue{false});

    // A global parameter flips once, not once per selected tile. Two tiles are selected here, and
    // two flips would have led back to true.
    core.toggleSelectedTilesParameter(GlobalParameterId::DelayOnOff);
    EXPECT_EQ(core.getParameter(GlobalParameterId::DelayOnOff), ParameterValue{false});
    // Gain holds a float, so reading it as a flag to toggle throws.
    EXPECT_THROW(core.toggleSelectedTilesParameter(TileParameterId::Gain), std::bad_variant_access);
}

// Selected steps are meant to be a subset of the steps that are set. Setting or resetting a step
// parameter prunes the selection to that subset; setSelectedSteps and loads do not.
TEST_F(CoreApi, SelectedStepsFollowTheStepsThatAreSet) {
    const Address tile(9);
    core.setParameter(tile, 3, StepParameterId::IsSet, ParameterValue{true});
    core.setParameter(tile, 5, StepParameterId::IsSet, ParameterValue{true});
    core.setSelectedSteps(tile, std::bitset<64>((1u << 3) | (1u << 5)));
    // Counts how often the selection's readers re-run after their first run.
    Watch selection([&] { (void)core.getSelectedSteps(tile); });

    core.setParameter(tile, 5, StepParameterId::IsSet, ParameterValue{false});
    // Clearing step 5 also drops it from the selection, and the readers hear of it once.
    EXPECT_EQ(core.getSelectedSteps(tile), std::bitset<64>(1u << 3));
    EXPECT_EQ(selection.reruns(), 1);
    core.setSelectedSteps(tile, std::bitset<64>(1u << 3));
    EXPECT_EQ(selection.reruns(), 1) << "the same bits notify nobody";

    // Resetting the velocity of an unrelated step prunes too, but step 3 is both set and selected,
    // so nothing is lost.
    core.resetParameter(tile, 10, StepParameterId::Velocity, false);
    EXPECT_EQ(core.getSelectedSteps(tile), std::bitset<64>(1u << 3));
    // Step 6 is not set, yet it is accepted as selected. It stays until the next call that prunes,
    // which makes it the probe for the checks below.
    core.setSelectedSteps(tile, std::bitset<64>((1u << 3) | (1u << 6)));
    // The value 9 matches no step parameter, so nothing is reset, but the pruning still removes
    // step 6.
    core.resetParameter(tile, 10, static_cast<StepParameterId>(9), false);
    EXPECT_EQ(core.getSelectedSteps(tile), std::bitset<64>(1u << 3)) << "an unknown id still prunes";

    core.setSelectedSteps(tile, std::bitset<64>((1u << 3) | (1u << 6)));
    // Step 3 is no longer set after this, yet both bits stay selected. After loading, the
    // selection can therefore name steps that are not set.
    core.loadParameter(tile, 3, StepParameterId::IsSet, ParameterValue{false});
    EXPECT_EQ(core.getSelectedSteps(tile), std::bitset<64>((1u << 3) | (1u << 6))) << "a load does not prune";

    core.setParameter(tile, 0, StepParameterId::IsSet, ParameterValue{true});
    core.setParameter(tile, 63, StepParameterId::IsSet, ParameterValue{true});
    // Step 5 was cleared by a set and step 3 by a load, so just the two ends remain. Shifting the
    // bitset instead of a plain integer reaches bit 63 without an integer overflow.
    EXPECT_EQ(core.getStepsThatAreSet(tile), std::bitset<64>(1) | (std::bitset<64>(1) << 63));
}

TEST_F(CoreApi, StepIncrementsAndClampedReads) {
    const Address tile(1);
    // D1 is the upper end of the note lengths: a step up stays there and does not wrap round to
    // the shortest one.
    core.loadParameter(tile, 2, StepParameterId::NoteLength, ParameterValue{Core::NoteLength::D1});
    core.incParameter(tile, 2, StepParameterId::NoteLength, 1, true, true);
    EXPECT_EQ(core.getParameter(tile, 2, StepParameterId::NoteLength), ParameterValue{Core::NoteLength::D1});
    // The lower end behaves alike: a step down from Zero stays at Zero.
    core.loadParameter(tile, 2, StepParameterId::NoteLength, ParameterValue{Core::NoteLength::Zero});
    core.incParameter(tile, 2, StepParameterId::NoteLength, -1, false, false);
    EXPECT_EQ(core.getParameter(tile, 2, StepParameterId::NoteLength),
              ParameterValue{Core::NoteLength::Zero});

    // Values outside the range are accepted by a load but read back limited: 0 hits give 1, and a
    // pitch of 3 gives 2.
    core.loadParameter(tile, 2, StepParameterId::NumHits, ParameterValue{0});
    EXPECT_EQ(core.getParameter(tile, 2, StepParameterId::NumHits), ParameterValue{1});
    core.loadParameter(tile, 2, StepParameterId::Pitch, ParameterValue{3.f});
    EXPECT_EQ(core.getParameter(tile, 2, StepParameterId::Pitch), ParameterValue{2.f});
    // Incrementing has no effect on an on-off step parameter; it does not act as a toggle.
    core.incParameter(tile, 2, StepParameterId::IsSet, 1, false, false);
    EXPECT_EQ(core.getParameter(tile, 2, StepParameterId::IsSet), ParameterValue{false});
}

TEST_F(CoreApi, CallerErrorsChangeNothing) {
    // An address that names no tile. Using it where a tile is needed throws bad_optional_access.
    const Address none;
    EXPECT_THROW(core.getParameter(none, TileParameterId::Gain), std::bad_optional_access);
    EXPECT_THROW(core.setParameter(none, TileParameterId::Gain, ParameterValue{1.f}),
                 std::bad_optional_access);
    EXPECT_THROW(core.loadParameter(none, 3, StepParameterId::Pitch, ParameterValue{1.f}),
                 std::bad_optional_access);
    // Even an unknown parameter id does not get past the missing tile, since a reset still has to
    // prune that tile's selected steps.
    EXPECT_THROW(core.resetParameter(none, 3, static_cast<StepParameterId>(9), false),
                 std::bad_optional_access);
    EXPECT_THROW(core.incParameter(none, TileParameterId::Gain, 1, false, false), std::bad_optional_access);
    EXPECT_THROW(core.getSelectedSteps(none), std::bad_optional_access);

    // Calls that do nothing check nothing.
    EXPECT_NO_THROW(core.incParameter(none, TileParameterId::Selected, 1, false, false));
    EXPECT_NO_THROW(core.incParameter(none, TileParameterId::Sample, 1, false, false));
    // An unknown id reads as false and ignores writes. The address is not looked at, so even one
    // without a tile does not throw.
    EXPECT_EQ(core.getParameter(none, static_cast<TileParameterId>(44)), ParameterValue{false});
    EXPECT_NO_THROW(core.setParameter(none, static_cast<TileParameterId>(44), ParameterValue{1.f}));
    EXPECT_EQ(core.getParameter(Address(0), 0, static_cast<StepParameterId>(9)), ParameterValue{false});
    EXPECT_EQ(core.getParameter(static_cast<GlobalParameterId>(21)), ParameterValue{false});
    EXPECT_EQ(core.getParameter(static_cast<Core::SettingParameterId>(10)), ParameterValue{false});

    // The watch proves more than unchanged values: a rejected write must not notify readers
    // either.
    Watch gain([&] { (void)core.getParameter(Address(4), TileParameterId::Gain); });
    // The integer 1 is not converted to a float. The value has to hold exactly the type of the
    // parameter.
    EXPECT_THROW(core.setParameter(Address(4), TileParameterId::Gain, ParameterValue{1}),
                 std::bad_variant_access);
    EXPECT_THROW(core.loadParameter(Address(4), TileParameterId::Gain, ParameterValue{true}),
                 std::bad_variant_access);
    // Tiles run from 0 to 35, so 36 is the first index outside.
    EXPECT_THROW(core.setParameter(Address(36), TileParameterId::Gain, ParameterValue{1.f}),
                 std::out_of_range);
    EXPECT_THROW(core.getParameter(Address(36), TileParameterId::Gain), std::out_of_range);
    // Steps run from 0 to 63, so 64 is the first one outside.
    EXPECT_THROW(core.setParameter(Address(4), 64, StepParameterId::Pitch, ParameterValue{1.f}),
                 std::out_of_range);
    EXPECT_THROW(core.incParameter(Address(4), 200, StepParameterId::Pitch, 1, false, false),
                 std::out_of_range);
    EXPECT_THROW(core.setSelectedSteps(Address(99), std::bitset<64>(1)), std::out_of_range);
    EXPECT_THROW(core.setParameter(GlobalParameterId::Tempo, ParameterValue{true}), std::bad_variant_access);
    EXPECT_EQ(gain.reruns(), 0);
    EXPECT_EQ(getFloat(4, TileParameterId::Gain), 0.f);
    EXPECT_EQ(core.getParameter(GlobalParameterId::Tempo), ParameterValue{110.f});
}

// Checks the bare model before any init. The initial values of an init are not applied here; tile
// 0, for one, is not yet selected.
TEST(CoreDataModel, StartsValueInitialisedAndSizedForTheTileCount) {
    Core::DataModel model(36);
    ASSERT_EQ(model.tiles.size(), 36u);
    // The last tile is examined, so the whole vector must have been built and not just its
    // beginning.
    const auto& tile = model.tiles[35];
    EXPECT_EQ(Core::valueOf<TileParameterId::Selected>(tile).value.get(), 0u);
    EXPECT_EQ(Core::valueOf<TileParameterId::Sample>(tile).value.get(), Core::SampleSource{});
    EXPECT_EQ(Core::valueOf<TileParameterId::Downsample>(tile).value.get(), 0);
    EXPECT_EQ(tile.selectedSteps.get(), std::bitset<64>());
    EXPECT_EQ(tile.stepParameters.size(), 64u);
    const auto& prelisten = Core::valueOf<GlobalParameterId::PrelistenRequest>(model.globals).value.get();
    EXPECT_EQ(prelisten.first, Core::TimePoint());
    // std::get also checks that the request holds a path and not another kind of source; otherwise
    // it would throw.
    EXPECT_EQ(std::get<std::filesystem::path>(prelisten.second), std::filesystem::path());
    for (const auto& slot : model.snapshots)
        EXPECT_FALSE(slot.get().has_value());
    for (const auto& slot : model.muteSnapshots)
        EXPECT_FALSE(slot.get().has_value());
}

TEST(CoreGraph, AFreshGraphIsNotRunningAndOpensOneTeardownScope) {
    TestSupport::TestDependencies deps(4);
    EXPECT_FALSE(deps.isRunning());
    EXPECT_FALSE(deps.hasTeardownScope());
    EXPECT_EQ(deps.numTiles, 4);
    deps.preDestruct();
    // The second call is deliberate: preDestruct() must be repeatable, with the teardown scope
    // still in place afterwards.
    deps.preDestruct();
    EXPECT_TRUE(deps.hasTeardownScope());
    deps.setRunning(true);
    EXPECT_TRUE(deps.isRunning());
    // Both getters have to lead to the same object, so that a change made through the interface is
    // seen by users of the core itself.
    EXPECT_EQ(deps.getCoreApi(), deps.getCore());
    // The tile count comes from the constructor argument, 4 here, and is not fixed at 36.
    EXPECT_EQ(deps.getCore()->getDataModel().tiles.size(), 4u);
}
}  // namespace CoreTest
