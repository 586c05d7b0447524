#pragma once

#include "core/Address.h"
#include "core/Types.h"
#include "reactive/Reactive.h"
#include "samples/StereoFrame.h"
#include "ui/controller/ControlTable.h"
#include "ui/controller/TakeMessage.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Dependencies;

namespace Dsp {
class RecordingJob;
}

namespace Ui {
class SourceBrowserController;

// The sampler recorder and the global recorder. A live recording of the selected source lasts one
// phrase (one 64-step loop at the current tempo) at most; each finished one becomes a new FLAC file
// and, with autoload on, the sample of the empty tile nearest to the selected one. The global
// recording writes the main output to a file for as long as it runs. Main thread only; the record
// buffer is shared with the audio thread through the engine's recorder.
//
// A stop of the global recording only asks its job to end: the job still writes out what its queue
// holds, for as long as the card stalls, and is kept until its done flag turns true. The screen,
// the knobs and the board never wait for the card.
//
// Nothing is fetched once and kept: the core, the recorder and the display come from the object
// graph on every call, so the destructor reaches none of them (at shutdown the recorder and the
// sample library are already gone when the controller is destroyed).
class RecorderController {
public:
    enum class RecordingAction : std::uint32_t {
        None,
        OnTheOne,
        Now,
        Toggle,
        Hold,
    };

    static constexpr std::size_t c_historySize = 1024;
    static constexpr std::size_t c_overviewEntries = 1024;

    // What the recording page says of a take the card has not got whole.
    static constexpr const char* c_takeWaitsText = "Take not stored: %s; it waits in memory";
    static constexpr const char* c_takeCutText = "Take stored up to %.1f s: %s; all of it waits in memory";
    static constexpr const char* c_cardFullReason = "the card is full";
    static constexpr const char* c_cardRefusedReason = "the card refused it";

    // The last 1024 readings of a level; reading n lands in slot n mod 1024.
    struct LevelHistory {
        std::array<float, c_historySize> values{};
        Reactive::Var<unsigned long> count{0ul};

        void push(float value);
    };

    // Peaks of the recording: one per 40 ms while it is written, 1024 over the whole of it after.
    struct Waveform {
        std::vector<float> entries;
        Reactive::Var<unsigned long> filled{0ul};
    };

    RecorderController(Dependencies& dependencies, SourceBrowserController& browser);
    ~RecorderController();

    RecorderController(const RecorderController&) = delete;
    RecorderController& operator=(const RecorderController&) = delete;

    // Monitors the selected input while the Recorder page is shown, and gives up autoload once no
    // tile is empty.
    void init();
    // The 40 ms step: level histories, the recording source's level, prelisten and recording.
    void updateLevels();

    // The recording state machine.
    void startAction(RecordingAction action);
    void toggleAction(RecordingAction action);
    void cancelAction();
    void releaseSampleHold();
    void maintainRecording();
    void followDsp();
    void finishRecording();
    void blinkWhileArmed();
    unsigned long framesPerPhrase() const;
    unsigned long numWaveformEntries() const;
    const Waveform& recordingWaveform() const { return m_waveform; }
    RecordingAction currentAction() const { return m_action.get(); }
    bool isArmed() const { return m_armed.get(); }
    // Writes the frames as a new file in the action's folder; empty (and logged) on failure.
    std::optional<std::filesystem::path> storeRecording(std::vector<Samples::StereoFrame>&& frames,
                                                        RecordingAction action);
    // The largest absolute sample of either channel in each of `entries` windows over the frames.
    static std::vector<float> overview(const std::vector<Samples::StereoFrame>& frames,
                                       std::size_t entries = c_overviewEntries);

    // Autoload.
    void toggleAutoload();
    bool isAutoloadOn() const { return m_autoload.get(); }
    void autoloadRecording(unsigned char step);
    std::optional<Core::Address> findNearbyEmptyTile(Core::Address address) const;
    bool hasEmptyTile() const;
    void giveUpAutoloadWithoutAFreePad();

    // The last stored recording.
    bool hasRecording() const;
    std::filesystem::path recordedSample() const;
    unsigned long recordedFrameCount() const { return m_recordedFrames.get(); }
    void play();
    bool isPlaying() const;
    void maintainPlayback();
    float playPosition() const { return m_playPosition.get(); }
    // Loads the recording into every selected tile.
    void store();
    bool canLoadIntoSelectedTiles() const;
    // While the last take waits in memory for the card, what the recording page says of it; empty
    // once it is on the card or another take replaced it (reactive).
    std::string takeNotice() const;

    // Sources, gains and levels.
    Core::RecordingSource selectedSource() const;
    std::string selectedSourceName() const;
    void selectSource(Core::RecordingSource source);
    static bool hasInputGain(Core::RecordingSource source);
    static bool isStereoSource(Core::RecordingSource source);
    float inputGain() const;
    std::string inputGainText() const;
    // Moves the gain of the selected source's input 3 dB per step within -6 to +27 dB.
    void incInputGain(int steps);
    const LevelHistory& lineInLevel() const { return m_lineInLevel; }
    const LevelHistory& guitarLevel() const { return m_guitarLevel; }
    const LevelHistory& microphoneLevel() const { return m_microphoneLevel; }
    Samples::StereoFrame recordingSourceLevel() const { return m_recordingSourceLevel; }

    // The global recording of the main output into "Sessions". Returns at once, also while the card
    // stalls: a stopped recording finishes its file on its own thread.
    void toggleGlobalRecording();
    // False from the stop on, while the stopped job may still be writing.
    bool isRecording() const;
    // Whether a stopped global recording still writes out its file (reactive).
    bool hasEndingRecording() const;
    // "HH:MM:SS" since the global recording started, hours not wrapped; "00:00:00" when none runs.
    std::string recordingElapsedText() const;
    // What the screen says of the last global recording when the card cut it or held it up, or
    // could not start it, until the next one starts; empty while one runs and after one that went
    // well. A stopped one says it once its job has ended, unless a newer one was started since.
    // Reactive.
    TakeMessage globalRecordingMessage() const;

    // What the recorder page's buttons show.
    ButtonInfo actionInfo(RecordingAction action) const;
    ButtonInfo playInfo() const;
    ButtonInfo autoloadInfo() const;
    ButtonInfo loadInfo() const;

private:
    bool isEmpty(Core::Address address) const;
    bool isRecorderPageShown() const;
    Core::SettingParameterId inputGainSetting() const;
    void clearWaveform();
    void dropEndedGlobalRecordings();

    Dependencies& m_dependencies;
    SourceBrowserController& m_browser;
    Reactive::Var<std::unique_ptr<Dsp::RecordingJob>> m_globalRecordingJob;
    std::optional<std::chrono::steady_clock::time_point> m_globalRecordingStart;
    // The message of a global recording that is over and gone: stopped, or not started.
    Reactive::Var<TakeMessage> m_globalRecordingEnd;
    // Stopped global recordings whose jobs still write their files, oldest first; each goes once it
    // is done, and the destructor waits for those left, so that every file is whole at exit.
    Reactive::Var<std::vector<std::unique_ptr<Dsp::RecordingJob>>> m_endingGlobalRecordings;
    // The ending recording whose outcome becomes the message when it is done: the one stopped last,
    // unless a recording was started after it. Points into the list above.
    const Dsp::RecordingJob* m_endToTell = nullptr;
    LevelHistory m_lineInLevel;
    LevelHistory m_guitarLevel;
    LevelHistory m_microphoneLevel;
    Samples::StereoFrame m_recordingSourceLevel{};
    Waveform m_waveform;
    Reactive::Var<RecordingAction> m_action{RecordingAction::None};
    Reactive::Var<bool> m_autoload{false};
    Reactive::Var<bool> m_armed{false};
    Reactive::Var<bool> m_blinkPhase{true};
    std::int32_t m_blinkCounter = 0;
    Reactive::Var<std::filesystem::path> m_recordedSample;
    Reactive::Var<unsigned long> m_recordedFrames{0ul};
    bool m_prelistenWasPlaying = false;
    Reactive::Var<float> m_playPosition{0.f};
    Reactive::Computations m_computations;
};
}  // namespace Ui
