/*
 * Builds the services of the test graph on demand and takes them down in a fixed order. Most
 * getters for a service first check that it was not deleted at teardown, then create it if its
 * pointer is null, and return a raw pointer that the graph goes on owning. Many services receive
 * the graph itself and so can reach others through the same getters. The display and control
 * getters choose between the engine's own interface and one the test supplies. The paths handed
 * out lie below m_dir.
 */
#include "support/graph/TestDependencies.h"

#include "core/BeatLibrary.h"
#include "core/Tavrel.h"
#include "dsp/CoreToDspCompiler.h"
#include "dsp/Recorder.h"
#include "dsp/Tavrel.h"
#include "samples/SampleLibrary.h"
#include "tools/ScreenRecorder.h"
#include "ui/controller/Controller.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace TestSupport {
namespace {
// Marked noreturn so that a getter can end with this call and needs no return value.
[[noreturn]] void notInTestGraph(const char* getter) {
    throw std::logic_error(std::string("TestDependencies::") + getter +
                           ": no such service in the test graph");
}
}  // namespace

// m_dir is a member and so exists before this body runs, which the copy needs. copy_file throws if
// the shipped file is missing, and the graph is then not built.
TestDependencies::TestDependencies(int tileCount) : Dependencies(tileCount) {
    // The controller's colour table needs its shipped file; the override goes to the debug folder.
    std::filesystem::copy_file(TAVREL_SHIPPED_COLORS, getColorsFile());
}

TestDependencies::~TestDependencies() {
    preDestruct();
    // The program's order: what a service still running at shutdown (a recording, a bounce) needs
    // must not depend on the services deleted before it.
    m_beatLibrary.reset();
    // A null pointer alone could also mean "not built yet". The flag tells the two apart; without
    // it a late getter would build the service again in the middle of the teardown.
    m_gone.beatLibrary = true;
    m_screenRecorder.reset();
    m_gone.screenRecorder = true;
    m_recorder.reset();
    m_gone.recorder = true;
    m_sampleLibrary.reset();
    m_gone.sampleLibrary = true;
    m_compiler.reset();
    m_gone.compiler = true;
    m_uiController.reset();
    m_gone.uiController = true;
    // The sync reads the core's settings and may run a clock-out thread.
    m_sync.reset();
    m_dsp.reset();
    m_gone.dsp = true;
    m_core.reset();
    m_gone.core = true;
}

// Getters call this before they look at their pointer, so a deleted service is caught before it
// could be rebuilt.
void TestDependencies::checkNotDeleted(const char* getter, bool gone) const {
    if (!gone)
        return;
    // Building the service anew would hide the fault; the test must stop here.
    std::fprintf(stderr, "TestDependencies::%s called at teardown after its service was deleted\n", getter);
    // The flags become true only while the destructor runs, and an exception leaving a destructor
    // would end the program without the message above.
    std::abort();
}

std::string TestDependencies::getMidiUiDeviceId() const {
    return m_midiUiDeviceId;
}

std::string TestDependencies::getScreenDevice() const {
    return (m_dir.path() / "framebuffer").string();
}

std::string TestDependencies::getScreenResolution() const {
    return "1280x800";
}

std::vector<std::string> TestDependencies::getAudioInPorts() const {
    return {};
}

Core::Tavrel* TestDependencies::getCore() {
    checkNotDeleted("getCore", m_gone.core);
    if (!m_core) {
        // Stored before the two init calls, so a getCore call made while they run returns this
        // core instead of building a second one.
        m_core = std::make_unique<Core::Tavrel>(*this);
        // Lives to the end of this block and so spans both init calls; it is gone before the core
        // is returned.
        Reactive::Deferrer scope;
        m_core->initSettings();
        m_core->init(Core::Address());
    }
    return m_core.get();
}

// Goes through getCore, so it builds and initialises the core on first use too.
Core::Api::Interface* TestDependencies::getCoreApi() {
    return getCore();
}

Dsp::Tavrel* TestDependencies::getDsp() {
    checkNotDeleted("getDsp", m_gone.dsp);
    if (!m_dsp)
        m_dsp = std::make_unique<Dsp::Tavrel>(*this);
    return m_dsp.get();
}

Dsp::Api::Display::Interface* TestDependencies::getDspDisplayApi() {
    // Only this branch builds the engine; the scripted display needs none.
    if (m_realDisplay)
        return getDsp()->getDisplayApi();
    return &m_display;
}

Dsp::Api::Control::Interface* TestDependencies::getDspControlApi() {
    // The test owns this object and must keep it alive while it is set. The engine is not built
    // for it here.
    if (m_controlApi)
        return m_controlApi;
    return getDsp()->getControlApi();
}

Dsp::Api::Realtime::Interface* TestDependencies::getDspRealtimeApi() {
    return getDsp()->getRealtimeApi();
}

Core::CoreToDspCompiler* TestDependencies::getCoreToDspCompiler() {
    checkNotDeleted("getCoreToDspCompiler", m_gone.compiler);
    if (!m_compiler)
        m_compiler = std::make_unique<Core::CoreToDspCompiler>(*this);
    return m_compiler.get();
}

Ui::Controller* TestDependencies::getUiController() {
    checkNotDeleted("getUiController", m_gone.uiController);
    if (!m_uiController) {
        // As with the core, the pointer is set before init so that init can reach the controller
        // through the graph.
        m_uiController = std::make_unique<Ui::Controller>(*this, cpuTemperatureFile());
        m_uiController->init();
    }
    return m_uiController.get();
}

Midi::Sync* TestDependencies::getSync() {
    if (!m_sync)
        m_sync = std::make_unique<Midi::Sync>(*this);
    return m_sync.get();
}

// This and the path getters below only join names. They create nothing, so whoever writes there
// must make the folder.
std::filesystem::path TestDependencies::getRootDir() const {
    return m_dir.path() / "root";
}

std::filesystem::path TestDependencies::getDebugDir() const {
    return m_dir.path() / "debug";
}

std::filesystem::path TestDependencies::getManualFile() const {
    return m_dir.path() / "manual.md";
}

std::filesystem::path TestDependencies::getColorsFile() const {
    return m_dir.path() / "colors.json";
}

std::filesystem::path TestDependencies::getBeatLibraryPath() const {
    return m_dir.path() / "beat-library.json";
}

std::filesystem::path TestDependencies::getSettingsDirPath() const {
    return m_dir.path() / "settings";
}

std::filesystem::path TestDependencies::getStateFilePath() const {
    return m_dir.path() / "state.json";
}

Samples::Interface* TestDependencies::getSampleLibrary() {
    checkNotDeleted("getSampleLibrary", m_gone.sampleLibrary);
    if (!m_sampleLibrary)
        m_sampleLibrary = std::make_unique<Samples::SampleLibrary>();
    return m_sampleLibrary.get();
}

Recorder::Recorder* TestDependencies::getRecorder() {
    checkNotDeleted("getRecorder", m_gone.recorder);
    if (!m_recorder)
        m_recorder = std::make_unique<Recorder::Recorder>();
    return m_recorder.get();
}

Ui::BluetoothController* TestDependencies::getBluetoothController() {
    notInTestGraph("getBluetoothController");
}

Audio::AudioInOut* TestDependencies::getAudioInOut() {
    return &m_audio;
}

// The caps are read when the library is built. Changing them later has no effect until
// dropBeatLibrary and another call of this getter.
Core::BeatLibrary* TestDependencies::getBeatLibrary() {
    checkNotDeleted("getBeatLibrary", m_gone.beatLibrary);
    if (!m_beatLibrary)
        m_beatLibrary = std::make_unique<Core::BeatLibrary>(*this, m_beatLibraryCaps);
    return m_beatLibrary.get();
}

// Leaves m_gone.beatLibrary false, unlike the destructor, so the next getter may build again.
// Pointers returned earlier are invalid after this.
void TestDependencies::dropBeatLibrary() {
    m_beatLibrary.reset();
}

// May return null, so callers must check. The failure is remembered for the life of the graph, and
// exceptions other than filesystem_error pass through.
Tools::ScreenRecorder* TestDependencies::getScreenRecorder() {
    checkNotDeleted("getScreenRecorder", m_gone.screenRecorder);
    // As in the program's graph: tried once, and none when its folder cannot be made.
    if (!m_screenRecorder && !m_screenRecorderFailed) {
        try {
            m_screenRecorder =
                std::make_unique<Tools::ScreenRecorder>(getRootDir() / "Recordings" / "Screen");
        } catch (const std::filesystem::filesystem_error&) {
            m_screenRecorderFailed = true;
        }
    }
    return m_screenRecorder.get();
}

void TestDependencies::runAlsaControlGlue() {}

// The vector's frames are value-initialised, which makes them silent. The file is stored through
// the graph's own library, which is built here if needed.
std::filesystem::path TestDependencies::makeSample(unsigned long frames) {
    return getSampleLibrary()->store(std::vector<Samples::StereoFrame>(frames), m_dir.path() / "samples");
}
}  // namespace TestSupport
