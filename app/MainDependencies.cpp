/*
 * Builds the program's services on demand and takes them down in a fixed order. A getter makes its
 * service on the first call, keeps it in a member and hands out a plain pointer, so the graph
 * stays the owner. Many services receive the graph itself and can ask it for others, so one first
 * call may create a chain of them. Devices and folders are looked up in the command-line options,
 * in several cases with a fallback. An optional observer is told of creations and deletions
 * through `report`.
 */
#include "MainDependencies.h"

#include "audio/Alsa.h"
#include "audio/AlsaControlGlue.h"
#include "core/BeatLibrary.h"
#include "core/Tavrel.h"
#include "dsp/CoreToDspCompiler.h"
#include "dsp/Recorder.h"
#include "dsp/Tavrel.h"
#include "midi/Controller.h"
#include "midi/Sync.h"
#include "samples/SampleLibrary.h"
#include "system/BluetoothController.h"
#include "tools/CommandLine.h"
#include "tools/Log.h"
#include "tools/ScreenRecorder.h"
#include "ui/controller/Controller.h"
#include "ui/hw-ui/MidiUI.h"
#include "ui/touch-ui/Resources.h"

#include <stdexcept>

MainDependencies::MainDependencies(int tileCount, const boost::program_options::variables_map& options,
                                   ServiceObserver observer)
    : Dependencies(tileCount), m_options(options), m_observer(std::move(observer)) {}

// The getters still work while this body runs, and `reset` empties a member before the service's
// destructor starts. A destructor that asked the graph for its own service, or for one already
// deleted, would have a new one built in the middle of the teardown. Destructors may therefore use
// only services that are deleted after them.
MainDependencies::~MainDependencies() {
    // While the services go, their writes to reactive values only queue re-runs; the computations
    // of services already deleted are gone by the time the scope closes.
    preDestruct();
    // The MIDI board reads the UI controller; the controllers hand their input to the engine.
    destroy(m_midiUi, "midi-ui");
    // The controllers share one vector, so they go together and give a single event, or none when
    // there were no controllers.
    if (!m_midiControllers.empty()) {
        m_midiControllers.clear();
        report("delete midi-controllers");
    }
    // The beat library's saver still reads the core; the audio thread must stop before anything it
    // plays from goes; the engine and the core go last.
    destroy(m_beatLibrary, "beat-library");
    destroy(m_audioInOut, "audio");
    destroy(m_screenRecorder, "screen-recorder");
    destroy(m_alsaControlGlue, "alsa-control-glue");
    destroy(m_bluetoothController, "bluetooth-controller");
    destroy(m_recorder, "recorder");
    destroy(m_sampleLibrary, "sample-library");
    destroy(m_compiler, "compiler");
    destroy(m_uiController, "ui-controller");
    destroy(m_sync, "sync");
    destroy(m_dsp, "dsp");
    destroy(m_core, "core");
}

void MainDependencies::report(std::string_view event) const {
    if (m_observer)
        m_observer(event);
}

// Deleting needs the complete service types, which the headers only declare ahead and this file
// includes. A service that was never created is passed over and gives no event.
template <typename Service>
void MainDependencies::destroy(std::unique_ptr<Service>& service, std::string_view name) {
    if (!service)
        return;
    service.reset();
    // The text is a temporary, so an observer that wants to keep it has to copy it.
    report(std::string("delete ").append(name));
}

// Looks at the members instead of calling the getters, which would create a missing service just
// to save it. A saver that returns no outcome adds no entry, so the result can be empty even when
// both services exist.
std::vector<Tools::SaveOutcome> MainDependencies::finishSaving() {
    // In the order of the teardown.
    std::vector<Tools::SaveOutcome> outcomes;
    if (m_beatLibrary)
        if (auto outcome = m_beatLibrary->finishSaving())
            outcomes.push_back(std::move(*outcome));
    if (m_core)
        if (auto outcome = m_core->finishSavingSettings())
            outcomes.push_back(std::move(*outcome));
    return outcomes;
}

std::vector<Tools::SaveOutcome> MainDependencies::finishStoringTakes() {
    return m_sampleLibrary ? m_sampleLibrary->finishStoring() : std::vector<Tools::SaveOutcome>{};
}

std::string MainDependencies::getMidiUiDeviceId() const {
    return Tools::get_or<std::string>(m_options, "midi-ui", "");
}

std::string MainDependencies::getScreenDevice() const {
    return screenDeviceOf(m_options);
}

// `ProgramLocks` calls this before a graph exists. Sharing the fallback with the getter keeps the
// file that is locked and the file that is used later the same.
std::string MainDependencies::screenDeviceOf(const boost::program_options::variables_map& options) {
    return Tools::get_or<std::string>(options, "framebuffer", "/dev/fb0");
}

std::string MainDependencies::getScreenResolution() const {
    return Tools::get_or<std::string>(m_options, "screen-resolution", "");
}

std::vector<std::string> MainDependencies::getAudioInPorts() const {
    return {"hw:Tavrel,0", "hw:USB,0"};
}

Core::Tavrel* MainDependencies::getCore() {
    if (!m_core) {
        // The constructor runs before `m_core` is set, so a request for the core from inside it
        // would find null and start another. Work that reaches the core through the graph belongs
        // in `initialize`.
        m_core = std::make_unique<Core::Tavrel>(*this);
        report("create core");
        // Stored first: what `initialize` asks of the graph gets this core, never a second one.
        m_core->initialize();
    }
    return m_core.get();
}

Core::Api::Interface* MainDependencies::getCoreApi() {
    return getCore();
}

Dsp::Tavrel* MainDependencies::getDsp() {
    if (!m_dsp) {
        // There is no second stage here: nothing this constructor calls or creates may ask the
        // graph for the engine, or it would find null and build again without end. The same holds
        // for the other services made in one step.
        m_dsp = std::make_unique<Dsp::Tavrel>(*this);
        report("create dsp");
    }
    return m_dsp.get();
}

// The display, control and realtime interfaces all come from the one engine, so asking for any of
// them first creates it.
Dsp::Api::Display::Interface* MainDependencies::getDspDisplayApi() {
    return getDsp()->getDisplayApi();
}

Dsp::Api::Control::Interface* MainDependencies::getDspControlApi() {
    return getDsp()->getControlApi();
}

Dsp::Api::Realtime::Interface* MainDependencies::getDspRealtimeApi() {
    return getDsp()->getRealtimeApi();
}

Core::CoreToDspCompiler* MainDependencies::getCoreToDspCompiler() {
    if (!m_compiler) {
        m_compiler = std::make_unique<Core::CoreToDspCompiler>(*this);
        report("create compiler");
    }
    return m_compiler.get();
}

Ui::Controller* MainDependencies::getUiController() {
    if (!m_uiController) {
        m_uiController = std::make_unique<Ui::Controller>(*this);
        report("create ui-controller");
        // Stored first, as for the core: `init` may ask the graph for the controller.
        m_uiController->init();
    }
    return m_uiController.get();
}

Midi::Sync* MainDependencies::getSync() {
    if (!m_sync) {
        m_sync = std::make_unique<Midi::Sync>(*this);
        report("create sync");
    }
    return m_sync.get();
}

// The guard looks at the controllers, not at a flag, so a call that found no usable name may be
// repeated and searches again. The values "" and "hw:1" make one controller and one event.
void MainDependencies::createMidiControllers() {
    if (!m_midiControllers.empty())
        return;
    for (const auto& name : Tools::get_or<std::vector<std::string>>(m_options, "midi-controller", {})) {
        // An empty value names no device.
        if (name.empty())
            continue;
        m_midiControllers.push_back(std::make_unique<Midi::Controller>(name, *this));
    }
    if (!m_midiControllers.empty())
        report("create midi-controllers");
}

// No getter hands this object out; the member only keeps it alive until the destructor, which
// deletes it first.
void MainDependencies::createMidiUi() {
    if (m_midiUi)
        return;
    m_midiUi = std::make_unique<Ui::Midi::MidiUI>(*this);
    report("create midi-ui");
}

std::filesystem::path MainDependencies::getRootDir() const {
    return Tools::get_or<std::string>(m_options, "root-dir", Tools::defaultRootDir());
}

std::filesystem::path MainDependencies::getDebugDir() const {
    return Tools::get_or<std::string>(m_options, "debug-dir", Tools::defaultDebugDir());
}

std::filesystem::path MainDependencies::getManualFile() const {
    return Ui::findResource("manual/app/readme.md");
}

std::filesystem::path MainDependencies::getColorsFile() const {
    return Ui::findResource("colors.json");
}

std::filesystem::path MainDependencies::getBeatLibraryPath() const {
    return beatLibraryPathOf(m_options);
}

std::filesystem::path MainDependencies::beatLibraryPathOf(
    const boost::program_options::variables_map& options) {
    return Tools::get_or<std::string>(options, "beat-library", Tools::defaultBeatLibraryPath());
}

std::filesystem::path MainDependencies::getSettingsDirPath() const {
    return settingsDirPathOf(m_options);
}

std::filesystem::path MainDependencies::settingsDirPathOf(
    const boost::program_options::variables_map& options) {
    return Tools::get_or<std::string>(options, "settings-dir", Tools::defaultSettingsDir());
}

std::filesystem::path MainDependencies::getStateFilePath() const {
    return Tools::get_or<std::string>(m_options, "init", std::string());
}

// The library receives no reference to the graph, unlike the core or the engine, so its
// constructor is not handed a way to request other services.
Samples::Interface* MainDependencies::getSampleLibrary() {
    if (!m_sampleLibrary) {
        m_sampleLibrary = std::make_unique<Samples::SampleLibrary>();
        report("create sample-library");
    }
    return m_sampleLibrary.get();
}

Recorder::Recorder* MainDependencies::getRecorder() {
    if (!m_recorder) {
        m_recorder = std::make_unique<Recorder::Recorder>();
        report("create recorder");
    }
    return m_recorder.get();
}

Ui::BluetoothController* MainDependencies::getBluetoothController() {
    if (!m_bluetoothController) {
        m_bluetoothController = std::make_unique<Ui::BluetoothController>(*this);
        report("create bluetooth-controller");
    }
    return m_bluetoothController.get();
}

// The options are read only when the back end is made; the defaults ask for 3 periods of 192
// frames, 576 in all. Without an "alsa" device this throws, and does so again on each later call,
// because the member stays null.
Audio::AudioInOut* MainDependencies::getAudioInOut() {
    if (!m_audioInOut) {
        auto devices = Tools::get_or<std::vector<std::string>>(m_options, "alsa", {});
        auto numPeriods = Tools::get_or<int>(m_options, "num-periods", 3);
        auto framesPerPeriod = Tools::get_or<int>(m_options, "frames-per-period", 192);
        // The back end itself runs silently without devices (its tests use that); the program
        // without a device would play nothing and say nothing.
        if (devices.empty())
            throw std::runtime_error("Could not open and run any of the given alsa out devices.");
        m_audioInOut = std::make_unique<Audio::Alsa>(*this, devices, numPeriods, framesPerPeriod);
        report("create audio");
    }
    return m_audioInOut.get();
}

Core::BeatLibrary* MainDependencies::getBeatLibrary() {
    if (!m_beatLibrary) {
        m_beatLibrary = std::make_unique<Core::BeatLibrary>(*this);
        report("create beat-library");
    }
    return m_beatLibrary.get();
}

Tools::ScreenRecorder* MainDependencies::getScreenRecorder() {
    // Tried once: without its folder there is no recorder, and every caller goes on without one.
    if (!m_screenRecorder && !m_screenRecorderFailed) {
        try {
            m_screenRecorder =
                std::make_unique<Tools::ScreenRecorder>(getRootDir() / "Recordings" / "Screen");
            report("create screen-recorder");
        } catch (const std::exception& e) {
            // Remembered so that later calls return null at once instead of trying the folder and
            // logging again. The exception ends here, so callers have a null to check and nothing
            // to catch.
            m_screenRecorderFailed = true;
            Tools::Log::error("Could not create the screen recorder:", e.what());
        }
    }
    return m_screenRecorder.get();
}

void MainDependencies::runAlsaControlGlue() {
    if (m_alsaControlGlue)
        return;
    auto card = Tools::get_or<std::string>(m_options, "alsa-controls", "default");
    // `create` may return null. There is then no event, and since the guard checks only the
    // pointer, a later call tries again, unlike for the screen recorder.
    m_alsaControlGlue = Core::AlsaControlGlue::create(*this, card);
    if (m_alsaControlGlue)
        report("create alsa-control-glue");
}
