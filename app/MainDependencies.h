#pragma once

#include "Dependencies.h"
#include "tools/SaveOutcome.h"

#include <boost/program_options/variables_map.hpp>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace Core {
class AlsaControlGlue;
}

namespace Midi {
class Controller;
}

namespace Ui::Midi {
class MidiUI;
}

// The program's object graph: answers the device and folder questions from the command line,
// creates each service on its first request and keeps it, and deletes all of them in one fixed
// order (see the destructor), whatever order they were created in. Main thread only.
class MainDependencies : public Dependencies {
public:
    // Told "create <service>" right after a service is stored (before a second stage such as the
    // core's `initialize` runs) and "delete <service>" right after it is deleted, so that tests can
    // follow the lives of the real services.
    using ServiceObserver = std::function<void(std::string_view event)>;

    MainDependencies(int tileCount, const boost::program_options::variables_map& options,
                     ServiceObserver observer = {});
    ~MainDependencies() override;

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
    std::filesystem::path getStateFilePath() const override;
    Samples::Interface* getSampleLibrary() override;
    Recorder::Recorder* getRecorder() override;
    Ui::BluetoothController* getBluetoothController() override;
    Audio::AudioInOut* getAudioInOut() override;
    Core::BeatLibrary* getBeatLibrary() override;
    Tools::ScreenRecorder* getScreenRecorder() override;
    // Creates the mixer glue once; a card that cannot be opened is logged and the program goes on.
    void runAlsaControlGlue() override;

    // One external MIDI controller per "midi-controller" value; the start-up makes them first, so
    // their ports open before anything else is built.
    void createMidiControllers();
    // The MIDI board's front end, after the UI controller; passive without "midi-ui".
    void createMidiUi();

    // The last stores of the beat library and the settings, made now instead of in the teardown,
    // so that the start-up knows what reached the disk before it picks the exit status: what each
    // saver left, for the services that exist (none is made for it). Nothing of theirs is stored
    // after it.
    std::vector<Tools::SaveOutcome> finishSaving();
    // The same for the takes the sample library holds: each is written to its end, one still in
    // memory has its last attempt, and those the card has not got whole are returned.
    std::vector<Tools::SaveOutcome> finishStoringTakes();

    // What the getters of the same names answer, for the start-up before any graph exists.
    static std::string screenDeviceOf(const boost::program_options::variables_map& options);
    static std::filesystem::path beatLibraryPathOf(const boost::program_options::variables_map& options);
    static std::filesystem::path settingsDirPathOf(const boost::program_options::variables_map& options);

private:
    void report(std::string_view event) const;

    template <typename Service>
    void destroy(std::unique_ptr<Service>& service, std::string_view name);

    boost::program_options::variables_map m_options;
    ServiceObserver m_observer;
    std::vector<std::unique_ptr<Midi::Controller>> m_midiControllers;
    std::unique_ptr<Ui::Midi::MidiUI> m_midiUi;
    std::unique_ptr<Core::Tavrel> m_core;
    std::unique_ptr<Dsp::Tavrel> m_dsp;
    std::unique_ptr<Midi::Sync> m_sync;
    std::unique_ptr<Ui::Controller> m_uiController;
    std::unique_ptr<Core::CoreToDspCompiler> m_compiler;
    std::unique_ptr<Samples::Interface> m_sampleLibrary;
    std::unique_ptr<Recorder::Recorder> m_recorder;
    std::unique_ptr<Core::AlsaControlGlue> m_alsaControlGlue;
    std::unique_ptr<Tools::ScreenRecorder> m_screenRecorder;
    std::unique_ptr<Ui::BluetoothController> m_bluetoothController;
    bool m_screenRecorderFailed = false;
    std::unique_ptr<Audio::AudioInOut> m_audioInOut;
    std::unique_ptr<Core::BeatLibrary> m_beatLibrary;
};
