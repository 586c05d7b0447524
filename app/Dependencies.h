#pragma once

#include "reactive/Reactive.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Core {
class Tavrel;
class CoreToDspCompiler;
class BeatLibrary;
namespace Api {
class Interface;
}
}  // namespace Core

namespace Dsp {
class Tavrel;
namespace Api {
namespace Display {
class Interface;
}
namespace Control {
class Interface;
}
namespace Realtime {
class Interface;
}
}  // namespace Api
}  // namespace Dsp

namespace Ui {
class Controller;
class BluetoothController;
}  // namespace Ui

namespace Midi {
class Sync;
}

namespace Samples {
class Interface;
}

namespace Recorder {
class Recorder;
}

namespace Audio {
class AudioInOut;
}

namespace Tools {
class ScreenRecorder;
}

// The object graph every long-lived object receives in its constructor; through it each reaches
// every service, device name and folder. Services are returned as non-owning pointers, created on
// the first call and the same on every later call; strings and paths are new values each call.
// Main thread only (the audio back end takes the realtime interface once, in its constructor).
class Dependencies {
public:
    explicit Dependencies(int tileCount) : numTiles(tileCount) {}

    // Closing the teardown scope here lets the re-runs collected while the services were deleted
    // happen only once all of them are gone.
    virtual ~Dependencies() = default;

    Dependencies(const Dependencies&) = delete;
    Dependencies& operator=(const Dependencies&) = delete;

    virtual std::string getMidiUiDeviceId() const = 0;
    virtual std::string getScreenDevice() const = 0;
    virtual std::string getScreenResolution() const = 0;
    virtual std::vector<std::string> getAudioInPorts() const = 0;
    virtual Core::Tavrel* getCore() = 0;
    virtual Core::Api::Interface* getCoreApi() = 0;
    virtual Dsp::Tavrel* getDsp() = 0;
    virtual Dsp::Api::Display::Interface* getDspDisplayApi() = 0;
    virtual Dsp::Api::Control::Interface* getDspControlApi() = 0;
    virtual Dsp::Api::Realtime::Interface* getDspRealtimeApi() = 0;
    virtual Core::CoreToDspCompiler* getCoreToDspCompiler() = 0;
    virtual Ui::Controller* getUiController() = 0;
    virtual Midi::Sync* getSync() = 0;
    virtual std::filesystem::path getRootDir() const = 0;
    virtual std::filesystem::path getDebugDir() const = 0;
    virtual std::filesystem::path getManualFile() const = 0;
    virtual std::filesystem::path getColorsFile() const = 0;
    virtual std::filesystem::path getBeatLibraryPath() const = 0;
    virtual std::filesystem::path getSettingsDirPath() const = 0;
    // The state file the session is loaded from and stored to; empty when none was given.
    virtual std::filesystem::path getStateFilePath() const = 0;
    virtual Samples::Interface* getSampleLibrary() = 0;
    virtual Recorder::Recorder* getRecorder() = 0;
    virtual Ui::BluetoothController* getBluetoothController() = 0;
    virtual Audio::AudioInOut* getAudioInOut() = 0;
    virtual Core::BeatLibrary* getBeatLibrary() = 0;
    // Null when the recorder could not be built (its folder cannot be made): callers check.
    virtual Tools::ScreenRecorder* getScreenRecorder() = 0;
    virtual void runAlsaControlGlue() = 0;

    // Holds reactive propagation from here until the base destructor ends. Implementations call it
    // first thing in their destructor; a second call does nothing.
    void preDestruct() {
        if (!m_teardownScope)
            m_teardownScope = std::make_unique<Reactive::Deferrer>();
    }

    bool hasTeardownScope() const { return m_teardownScope != nullptr; }

    void setRunning(bool running) { m_running = running; }

    bool isRunning() const { return m_running; }

private:
    std::unique_ptr<Reactive::Deferrer> m_teardownScope;

public:
    // The number of tiles of the instrument; everything sizes its per-tile state from it.
    const int numTiles;

private:
    bool m_running = false;
};
