#pragma once

#include "core/Api.h"
#include "core/DataModel.h"
#include "core/Envelope.h"
#include "core/SettingsFile.h"
#include "reactive/Reactive.h"
#include "tools/Expiration.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Core {
class LoopPositionToStep;

// The object behind the core API: owns the data model and implements every state operation.
// Main thread only.
class Tavrel : public Api::Interface, public Reactive::Computations {
public:
    // Builds the model and starts nothing; `initialize` is the second stage.
    explicit Tavrel(Dependencies& dependencies);
    ~Tavrel() override;

    // The whole state to its initial values, the settings read (and from now on saved), a random
    // start tempo from 60 to 179, tile 0 selected, and the kernel watch: from here on every change
    // the kernel compiler translates reaches the engine as one new kernel on the next main-loop
    // pass, however many writes that pass made.
    void initialize();

    // Hands a copy of the compiler's kernel to the engine, then lets the sample library drop the
    // decoded samples no longer in use.
    void updateAudioKernel();

    // The sample files the state refers to: every tile's and every filled snapshot's, and always
    // the empty path.
    std::set<std::filesystem::path> getAllSamples(DataModel& model) const;

    // Every setting to its initial value, then the settings file read.
    void loadSettings();

    // The settings saver's last store, made now instead of when the core goes, and what it left on
    // disk; none before `initialize`. The settings are not stored after it.
    std::optional<Tools::SaveOutcome> finishSavingSettings();

    void load(Address address, const nlohmann::json& json) override;
    nlohmann::json save(Address address) const override;
    void load(const std::filesystem::path& path) override;
    void save(const std::filesystem::path& path) override;

    std::unique_ptr<Dsp::RecordingJob> startRecording(const std::filesystem::path& path) override;
    std::tuple<std::unique_ptr<Dsp::RecordingJob>, std::unique_ptr<Dsp::Tavrel>> bounce(
        const std::filesystem::path& path) override;

    bool isSnapshotSlotFilled(SnapshotType type, int slot) const override;
    void saveSnapshot(SnapshotType type, int slot) override;
    void loadSnapshot(SnapshotType type, int slot) override;
    void clearSnapshot(SnapshotType type, int slot) override;
    ParameterValue getSnapshotParameter(int slot, Address address, TileParameterId id) const override;

    std::bitset<64> getSelectedSteps(Address address) const override;
    void setSelectedSteps(Address address, const std::bitset<64>& steps) override;
    std::bitset<64> getStepsThatAreSet(Address address) const override;
    std::shared_ptr<std::vector<Samples::StereoFrame>> getSamples(Address address) const override;

    void addTap() override;

    unsigned char loopPositionToStep(Address address, Dsp::SequencerPosition position) const override;
    unsigned char loopPositionToNearestStep(Address address, Dsp::SequencerPosition position) const override;

    void setParameter(SettingParameterId id, const ParameterValue& value) override;
    void setParameter(GlobalParameterId id, const ParameterValue& value) override;
    void setParameter(Address address, TileParameterId id, const ParameterValue& value) override;
    void setParameter(Address address, unsigned char step, StepParameterId id,
                      const ParameterValue& value) override;

    void resetParameter(SettingParameterId id) override;
    void resetParameter(GlobalParameterId id) override;
    void resetParameter(Address address, TileParameterId id, bool restoreFreeRunStart) override;
    void resetParameter(Address address, unsigned char step, StepParameterId id,
                        bool restoreFreeRunStart) override;

    void loadParameter(GlobalParameterId id, const ParameterValue& value) override;
    void loadParameter(Address address, TileParameterId id, const ParameterValue& value) override;
    void loadParameter(Address address, unsigned char step, StepParameterId id,
                       const ParameterValue& value) override;

    ParameterValue getParameter(SettingParameterId id) const override;
    ParameterValue getParameter(GlobalParameterId id) const override;
    ParameterValue getParameter(Address address, TileParameterId id) const override;
    ParameterValue getParameter(Address address, unsigned char step, StepParameterId id) const override;

    void incParameter(SettingParameterId id, int delta, bool coarse) override;
    void incParameter(GlobalParameterId id, int delta, bool coarse) override;
    void incParameter(Address address, TileParameterId id, int delta, bool coarse, bool free) override;
    void incParameter(Address address, unsigned char step, StepParameterId id, int delta, bool coarse,
                      bool free) override;

    // Direct access for the core's own helpers (snapshots, state and settings documents).
    DataModel& getDataModel() { return m_dataModel; }
    const DataModel& getDataModel() const { return m_dataModel; }

    // The time source of tap tempo; the system clock unless a test puts its own in place.
    void setTapClock(std::function<TimePoint()> clock);

    // The per-tile step grids behind the two loop-position lookups, built on first use.
    LoopPositionToStep& stepMapper() const;

private:
    // The tile record of an address: std::bad_optional_access without a tile, std::out_of_range
    // beyond the tile count.
    DataModel::Tile& tileOf(Address address);
    const DataModel::Tile& tileOf(Address address) const;
    static void checkStep(unsigned char step);

    template <TileParameterId Id>
    void setTileParameter(Address address, DataModel::Tile& tile, const ParameterType<Id>& value);
    template <TileParameterId Id>
    void incTileParameter(Address address, DataModel::Tile& tile, int delta, bool coarse, bool free);

    void selectTile(DataModel::Tile& tile, unsigned long value);
    void setSample(DataModel::Tile& tile, const SampleSource& source);
    void setReverse(Address address, DataModel::Tile& tile, bool reverse);
    void setEnvelopePoint(Address address, DataModel::Tile& tile, TileParameterId id,
                          std::optional<long> value);
    void incEnvelopePoint(Address address, DataModel::Tile& tile, TileParameterId id, long delta);
    SanitizedEnvelope sanitizedEnvelopeOf(const DataModel::Tile& tile);
    void pruneSelectedSteps(DataModel::Tile& tile);

    DataModel m_dataModel;

    // The taps of the current tap-tempo run, in the order they came.
    std::vector<TimePoint> m_tapTimes;
    std::function<TimePoint()> m_tapClock = [] { return std::chrono::system_clock::now(); };
    // After the data model: its computations read the model and must be destroyed first.
    mutable std::unique_ptr<LoopPositionToStep> m_stepMapper;
    // Reads the settings; dies before the model and writes a pending document synchronously.
    std::unique_ptr<SettingsSaver> m_settingsSaveJob;
    // Destroyed first of all, so that no rebuild runs during teardown.
    Tools::Expiration m_kernelUpdateTimer;
};
}  // namespace Core
