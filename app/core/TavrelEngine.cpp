/*
 * Connects the state model to the sound engine. A reactive computation observes what the compiler
 * reads, and its runs arm a timer whose callback builds a kernel, passes it to the engine and
 * cleans the sample library against the paths still in the model. Recording uses the running
 * engine, while a bounce gets a kernel and an engine of its own.
 */
#include "core/Tavrel.h"

#include "Dependencies.h"
#include "core/detail/ParameterOps.h"
#include "dsp/AudioKernel.h"
#include "dsp/CoreToDspCompiler.h"
#include "dsp/Tavrel.h"
#include "dsp/api/ControlInterface.h"
#include "dsp/api/RecordingJob.h"
#include "samples/Interface.h"
#include "tools/Files.h"

#include <glib.h>

namespace Core {
namespace {
// The pre-roll of a recording of the main mix: 10 ms before the moment it starts.
constexpr unsigned long c_recordingPreRollFrames = 480;
}  // namespace

void Tavrel::loadSettings() {
    loadSettingsFile(*this, m_dependencies.getSettingsDirPath());
}

void Tavrel::initialize() {
    init(Address());
    {
        Reactive::Deferrer scope;
        loadSettings();
        // The upper bound of g_random_int_range is exclusive, so 180 gives at most 179.
        setParameter(GlobalParameterId::Tempo,
                     ParameterValue{static_cast<float>(g_random_int_range(60, 180))});
        // By the selection rule this gives tile 0 the next selection order after the one init gave it.
        setParameter(Address(0), TileParameterId::Selected, ParameterValue{1ul});
    }

    // The saver comes after the load: by now the model holds the file's values, and an unreadable
    // file has had its chance to be moved aside.
    const auto settingsDir = m_dependencies.getSettingsDirPath();
    Tools::createDirectoriesDurably(settingsDir);
    m_settingsSaveJob = makeSettingsSaver(*this, settingsDir);

    // The callback is in place before the computation that arms the timer is added.
    m_kernelUpdateTimer.setCallback([this] { updateAudioKernel(); });
    add([this] {
        m_dependencies.getCoreToDspCompiler()->observeKernelChanges();
        // Re-arming replaces a pending timeout, so any number of changes in one main-loop pass
        // leave exactly one rebuild pending.
        m_kernelUpdateTimer.refresh(std::chrono::nanoseconds{0}, 0);
    });
}

std::optional<Tools::SaveOutcome> Tavrel::finishSavingSettings() {
    if (!m_settingsSaveJob)
        return std::nullopt;
    m_settingsSaveJob->finish();
    return m_settingsSaveJob->outcome();
}

void Tavrel::updateAudioKernel() {
    auto* engine = m_dependencies.getDspControlApi();
    // The engine's spare kernel is passed to the build; the result is owned here until release()
    // hands it over.
    std::unique_ptr<Dsp::AudioKernel> kernel(
        m_dependencies.getCoreToDspCompiler()->buildDspKernel(engine->takeSpareKernel()));
    engine->takeAudioKernel(kernel.release());
    m_dependencies.getSampleLibrary()->clean(getAllSamples(m_dataModel));
}

std::set<std::filesystem::path> Tavrel::getAllSamples(DataModel& model) const {
    std::set<std::filesystem::path> paths{std::filesystem::path()};
    const auto addPath = [&paths](const SampleSource& source) {
        if (const auto* path = std::get_if<std::filesystem::path>(&source))
            paths.insert(*path);
    };
    // The smaller count wins: with 16 tiles in the model and numTiles at 8, only the first 8 are
    // read.
    const auto numTiles =
        std::min<std::size_t>(model.tiles.size(), static_cast<std::size_t>(m_dependencies.numTiles));
    for (std::size_t tile = 0; tile < numTiles; ++tile)
        addPath(valueOf<TileParameterId::Sample>(model.tiles[tile].parameters).value.get());
    // An empty slot holds nothing to dereference and is skipped. In a filled one every tile
    // counts, whatever numTiles is.
    for (const auto& slot : model.snapshots) {
        const auto& snapshot = slot.get();
        if (!snapshot)
            continue;
        // The enum value serves as the tuple index, so the tuple's order must follow
        // TileParameterId.
        for (const auto& tile : snapshot->tiles)
            addPath(std::get<static_cast<std::size_t>(TileParameterId::Sample)>(tile));
    }
    return paths;
}

std::unique_ptr<Dsp::RecordingJob> Tavrel::startRecording(const std::filesystem::path& path) {
    return m_dependencies.getDspControlApi()->startRecording(path, c_recordingPreRollFrames);
}

std::tuple<std::unique_ptr<Dsp::RecordingJob>, std::unique_ptr<Dsp::Tavrel>> Tavrel::bounce(
    const std::filesystem::path& path) {
    // Built without the running engine's spare kernel, which stays where it is.
    std::unique_ptr<Dsp::AudioKernel> kernel(m_dependencies.getCoreToDspCompiler()->buildDspKernel());
    auto engine = std::make_unique<Dsp::Tavrel>(m_dependencies);
    auto job = engine->getControlApi()->bounce(kernel.release(), path);
    // The engine goes back with the job it made; as a local it would be destroyed on return.
    return {std::move(job), std::move(engine)};
}
}  // namespace Core
