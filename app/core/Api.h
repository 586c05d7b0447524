#pragma once

#include "core/Types.h"
#include "samples/StereoFrame.h"

#include <nlohmann/json_fwd.hpp>

#include <bitset>
#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

class Dependencies;

namespace Dsp {
class Tavrel;
class RecordingJob;
struct SequencerPosition;
}  // namespace Dsp

namespace Core::Api {
// The face through which the rest of the program reads and changes the musical state. Main
// thread only. Every read registers a reactive dependency on the value read; every write stores
// only when the value differs and only then notifies.
//
// Caller errors change nothing: an address without a tile where a tile is needed raises
// std::bad_optional_access, a value of the wrong alternative std::bad_variant_access, a tile
// index beyond the tile count or a step index of 64 or more std::out_of_range.
class Interface {
public:
    enum class SnapshotType {
        Full,
        Mute,
    };

    explicit Interface(Dependencies& dependencies);
    virtual ~Interface();

    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    // A tile, or without a tile the whole state, back to its initial values. Opens no deferral
    // scope of its own: wrap it in a Reactive::Deferrer to propagate once.
    virtual void init(Address address);

    virtual void load(Address address, const nlohmann::json& json) = 0;
    virtual nlohmann::json save(Address address) const = 0;
    virtual void load(const std::filesystem::path& path) = 0;
    virtual void save(const std::filesystem::path& path) = 0;

    virtual std::unique_ptr<Dsp::RecordingJob> startRecording(const std::filesystem::path& path) = 0;
    virtual std::tuple<std::unique_ptr<Dsp::RecordingJob>, std::unique_ptr<Dsp::Tavrel>> bounce(
        const std::filesystem::path& path) = 0;

    virtual bool isSnapshotSlotFilled(SnapshotType type, int slot) const = 0;
    virtual void saveSnapshot(SnapshotType type, int slot) = 0;
    virtual void loadSnapshot(SnapshotType type, int slot) = 0;
    virtual void clearSnapshot(SnapshotType type, int slot) = 0;
    virtual ParameterValue getSnapshotParameter(int slot, Address address, TileParameterId id) const = 0;

    virtual std::bitset<64> getSelectedSteps(Address address) const = 0;
    virtual void setSelectedSteps(Address address, const std::bitset<64>& steps) = 0;
    virtual std::bitset<64> getStepsThatAreSet(Address address) const = 0;

    // The decoded frames of the tile's sample file (empty while decoding), null for no source or a
    // live input.
    virtual std::shared_ptr<std::vector<Samples::StereoFrame>> getSamples(Address address) const = 0;

    virtual void addTap() = 0;

    virtual unsigned char loopPositionToStep(Address address, Dsp::SequencerPosition position) const = 0;
    virtual unsigned char loopPositionToNearestStep(Address address,
                                                    Dsp::SequencerPosition position) const = 0;

    virtual void setParameter(SettingParameterId id, const ParameterValue& value) = 0;
    virtual void setParameter(GlobalParameterId id, const ParameterValue& value) = 0;
    virtual void setParameter(Address address, TileParameterId id, const ParameterValue& value) = 0;
    virtual void setParameter(Address address, unsigned char step, StepParameterId id,
                              const ParameterValue& value) = 0;

    virtual void resetParameter(SettingParameterId id) = 0;
    virtual void resetParameter(GlobalParameterId id) = 0;
    virtual void resetParameter(Address address, TileParameterId id, bool restoreFreeRunStart) = 0;
    virtual void resetParameter(Address address, unsigned char step, StepParameterId id,
                                bool restoreFreeRunStart) = 0;

    // Stores without range clamping and without the side rules of a set, inside a deferral scope
    // of its own.
    virtual void loadParameter(GlobalParameterId id, const ParameterValue& value) = 0;
    virtual void loadParameter(Address address, TileParameterId id, const ParameterValue& value) = 0;
    virtual void loadParameter(Address address, unsigned char step, StepParameterId id,
                               const ParameterValue& value) = 0;

    // Reads clamp into the parameter's read range.
    virtual ParameterValue getParameter(SettingParameterId id) const = 0;
    virtual ParameterValue getParameter(GlobalParameterId id) const = 0;
    virtual ParameterValue getParameter(Address address, TileParameterId id) const = 0;
    virtual ParameterValue getParameter(Address address, unsigned char step, StepParameterId id) const = 0;

    virtual void incParameter(SettingParameterId id, int delta, bool coarse) = 0;
    virtual void incParameter(GlobalParameterId id, int delta, bool coarse) = 0;
    // `free` lets the value leave its range so that several tiles edited together keep their
    // differences; resetParameter with restoreFreeRunStart undoes such a run.
    virtual void incParameter(Address address, TileParameterId id, int delta, bool coarse, bool free) = 0;
    virtual void incParameter(Address address, unsigned char step, StepParameterId id, int delta, bool coarse,
                              bool free) = 0;

    Dependencies& getDeps() const;

    // Every setting back to its initial value (the first step of reading the settings file).
    void initSettings();

    bool isAnyTileSelected() const;
    void ensureAnyTileSelected();

    // The selected tiles, most recently selected first; tile 0 alone when none is selected.
    std::vector<Address> getSelectedTiles() const;

    void toggleSelectedTilesParameter(GlobalParameterId id);
    void toggleSelectedTilesParameter(TileParameterId id);

protected:
    Dependencies& m_dependencies;
};
}  // namespace Core::Api
