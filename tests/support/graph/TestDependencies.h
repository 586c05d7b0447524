#pragma once

#include "Dependencies.h"
#include "audio/AudioInOut.h"
#include "midi/Sync.h"
#include "support/TempDir.h"
#include "support/graph/ScriptedDisplay.h"
#include "tools/DocumentFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {
// The audio back end of the test graph: no device, only an output latency the test sets.
class TestAudioInOut : public Audio::AudioInOut {
public:
    std::chrono::nanoseconds getLatency() const override {
        return std::chrono::nanoseconds(m_latency.load(std::memory_order_relaxed));
    }

    void startPerformanceReporter() override {}

    void setLatency(std::chrono::nanoseconds latency) {
        m_latency.store(latency.count(), std::memory_order_relaxed);
    }

private:
    std::atomic<std::int64_t> m_latency{0};
};

// The object graph for tests. It builds the real services on first use, like the program's
// graph, and keeps every folder inside a temporary directory of its own. Services that a test
// graph cannot build (hardware) throw std::logic_error naming the getter, so a test that reaches
// one fails loudly instead of crashing on a null pointer. The audio back end is a TestAudioInOut
// whose latency the test sets; the audio engine is the real one, driven by the test itself (no
// audio thread runs); the MIDI sync is real and follows the core's clock settings (ports come from the MIDI
// platform in force: alsa-lib, or a test's fake). The engine's display that getDspDisplayApi returns is a
// ScriptedDisplay unless the test asks for the engine's own.
//
// `getCore` returns the core with the whole model (settings included) at its initial values and
// tile 0 selected. The kernel compiler and the recorder are the real ones.
//
// The destructor deletes the services in the program's order (beat library, screen recorder,
// recorder, sample library, compiler, UI controller, engine, core), so a test shuts down with jobs
// running as the program does; a getter called at teardown for a service already deleted aborts.
class TestDependencies : public Dependencies {
public:
    explicit TestDependencies(int tileCount = 36);
    ~TestDependencies() override;

    std::string getMidiUiDeviceId() const override;
    std::string getScreenDevice() const override;
    std::string getScreenResolution() const override;
    std::vector<std::string> getAudioInPorts() const override;
    Core::Tavrel* getCore() override;
    Core::Api::Interface* getCoreApi() override;
    Dsp::Tavrel* getDsp() override;
    Dsp::Api::Display::Interface* getDspDisplayApi() override;
    Dsp::Api::Control::Interface* getDspControlApi() override;
    Dsp::Api::Realtime::Interface* getDspRealtimeApi() override;
    Core::CoreToDspCompiler* getCoreToDspCompiler() override;
    Ui::Controller* getUiController() override;
    Midi::Sync* getSync() override;
    std::filesystem::path getRootDir() const override;
    std::filesystem::path getDebugDir() const override;
    std::filesystem::path getManualFile() const override;
    std::filesystem::path getColorsFile() const override;
    std::filesystem::path getBeatLibraryPath() const override;
    std::filesystem::path getSettingsDirPath() const override;
    // A path in the graph's folder where no saver writes: a test puts a state file of its own there.
    std::filesystem::path getStateFilePath() const override;
    Samples::Interface* getSampleLibrary() override;
    Recorder::Recorder* getRecorder() override;
    Ui::BluetoothController* getBluetoothController() override;
    Audio::AudioInOut* getAudioInOut() override;
    Core::BeatLibrary* getBeatLibrary() override;
    Tools::ScreenRecorder* getScreenRecorder() override;
    void runAlsaControlGlue() override;

    // Deletes the beat library (its saver stores the list once more); the next getBeatLibrary
    // builds a new one that reads the file again.
    void dropBeatLibrary();
    // The caps of the beat-library file for the libraries built from now on: small ones let a test
    // reach them with a few beats.
    void setBeatLibraryCaps(Tools::DocumentCaps caps) { m_beatLibraryCaps = caps; }

    // What "midi-ui" names: the MIDI board's card id (empty until set).
    void setMidiUiDeviceId(std::string id) { m_midiUiDeviceId = std::move(id); }

    // The graph's own temporary directory; every folder of the graph lies inside it.
    const std::filesystem::path& dir() const { return m_dir.path(); }

    // The file the UI controller's fan reads as the CPU temperature (millidegrees Celsius); absent
    // until a test writes it, so the fan stays at 0 and logs nothing.
    std::filesystem::path cpuTemperatureFile() const { return dir() / "cpu-temperature"; }

    // The graph's audio back end (no device; latency 0 until set).
    TestAudioInOut& audio() { return m_audio; }

    // Makes getDspControlApi return `api` instead of the engine's own (null restores it), so a test
    // can watch what the core hands over.
    void useDspControlApi(Dsp::Api::Control::Interface* api) { m_controlApi = api; }

    // The display that getDspDisplayApi returns: positions and levels as the test sets them.
    ScriptedDisplay& display() { return m_display; }
    // Makes getDspDisplayApi return the real engine's display instead of the scripted one.
    void useRealDisplay(bool real) { m_realDisplay = real; }

    // A sample file of `frames` silent frames that the sample library holds complete at once.
    std::filesystem::path makeSample(unsigned long frames);

private:
    // Which services the destructor has deleted: a getter reached after that stops the test.
    struct Gone {
        bool beatLibrary = false;
        bool screenRecorder = false;
        bool recorder = false;
        bool sampleLibrary = false;
        bool compiler = false;
        bool uiController = false;
        bool dsp = false;
        bool core = false;
    };
    void checkNotDeleted(const char* getter, bool gone) const;

    TempDir m_dir;
    std::string m_midiUiDeviceId;
    TestAudioInOut m_audio;
    ScriptedDisplay m_display;
    bool m_realDisplay = false;
    std::unique_ptr<Samples::Interface> m_sampleLibrary;
    std::unique_ptr<Core::Tavrel> m_core;
    std::unique_ptr<Ui::Controller> m_uiController;
    std::unique_ptr<Core::BeatLibrary> m_beatLibrary;
    Tools::DocumentCaps m_beatLibraryCaps = Tools::kBeatLibraryCaps;
    std::unique_ptr<Recorder::Recorder> m_recorder;
    std::unique_ptr<Core::CoreToDspCompiler> m_compiler;
    std::unique_ptr<Midi::Sync> m_sync;
    std::unique_ptr<Tools::ScreenRecorder> m_screenRecorder;
    bool m_screenRecorderFailed = false;
    std::unique_ptr<Dsp::Tavrel> m_dsp;
    Dsp::Api::Control::Interface* m_controlApi = nullptr;
    Gone m_gone;
};
}  // namespace TestSupport
