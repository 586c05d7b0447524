#pragma once

#include "core/Types.h"
#include "dsp/RecordBuffer.h"
#include "samples/StereoFrame.h"

#include <array>
#include <cstdint>
#include <memory>
#include <variant>

namespace Dsp::Recorder {

// The signals a recording can take, as they were in one frame.
struct Sources {
    Samples::StereoFrame line{};
    Samples::StereoFrame main{};
    Samples::StereoFrame prelisten{};
    Samples::StereoFrame selection{};
    float guitar = 0.0f;
    float microphone = 0.0f;
};

// The sequencer context of one frame.
struct Grid {
    Core::RecordingSource recordingSource = Core::RecordingSource::Main;
    std::int64_t phase = 0;  // loop phase at the start of the frame
    std::int64_t loopLength = 0;
    std::int64_t bufferFrames = 0;
    bool running = false;
};

// Keeps a history of the selected recording source and copies frames into the record buffer the
// kernel's target names: at once (optionally reaching back to the start of the current step), or
// from the next loop start. Live inputs are heard with the audio back end's latency, so their grid
// positions are shifted by twice the buffer length. Audio thread only; never allocates.
class LiveInputRecorder {
public:
    static constexpr std::uint64_t kHistoryFrames = 49800;

    struct Info;
    struct Idle;
    struct WaitingForTheOne;
    struct Writing;
    using State = std::variant<Idle, WaitingForTheOne, Writing>;

    struct Idle {
        void process(const Info&) const noexcept {}
        State maintainState(const Info& info) && noexcept;
    };

    struct WaitingForTheOne {
        std::shared_ptr<::Recorder::RecordBuffer> buffer;

        void process(const Info&) const noexcept {}
        State maintainState(const Info& info) && noexcept;
    };

    struct Writing {
        std::shared_ptr<::Recorder::RecordBuffer> buffer;
        std::int64_t delay = 0;  // frames the written frame lags behind the newest history frame

        void process(const Info& info) const noexcept;
        State maintainState(const Info& info) && noexcept;
    };

    struct Info {
        const Grid& grid;
        const ::Recorder::RecordingState& recordingTarget;
        const LiveInputRecorder& recorder;
    };

    // One frame: remember the sources, extend the history, follow the target, write.
    void push(const Sources& sources, const ::Recorder::RecordingState& target, const Grid& grid) noexcept {
        m_last = sources;
        m_lastRecorded = select(sources, grid.recordingSource);
        m_history[m_historyIndex] = m_lastRecorded;
        ++m_pushed;
        if (++m_historyIndex == kHistoryFrames) {
            m_historyIndex = 0;
        }
        // Idle with nothing to record stays idle: most frames end here.
        if (std::holds_alternative<Idle>(m_state) && std::holds_alternative<::Recorder::Nothing>(target)) {
            return;
        }
        follow(target, grid);
    }

    // The pair of a source from the last push (silence for unknown sources).
    Samples::StereoFrame getLast(Core::RecordingSource source) const noexcept;
    // The newest history frame.
    Samples::StereoFrame getLastRecorded() const noexcept { return m_lastRecorded; }

    // The history frame `delay` frames before the newest; silence before the history began.
    Samples::StereoFrame historyBack(std::int64_t delay) const noexcept;

    static State stateFor(const ::Recorder::RecordingState& target, const Grid& grid) noexcept;
    static Writing startWritingNow(const ::Recorder::RecordNow& target, const Grid& grid) noexcept;
    static Writing startWritingOnGrid(const ::Recorder::RecordNow& target, const Grid& grid,
                                      std::int64_t stepLength) noexcept;

    static bool isLiveInput(Core::RecordingSource source) noexcept;
    static Samples::StereoFrame select(const Sources& sources, Core::RecordingSource source) noexcept {
        switch (source) {
            case Core::RecordingSource::Main:
                return sources.main;
            case Core::RecordingSource::Line:
                return sources.line;
            case Core::RecordingSource::Pre:
                return sources.prelisten;
            case Core::RecordingSource::Mic:
                return {sources.microphone, sources.microphone};
            case Core::RecordingSource::Selection:
                return sources.selection;
            case Core::RecordingSource::Guitar:
                return {sources.guitar, sources.guitar};
        }
        return {};
    }

    const State& getState() const noexcept { return m_state; }
    std::uint64_t getPushed() const noexcept { return m_pushed; }

private:
    // The state's part of `push`.
    void follow(const ::Recorder::RecordingState& target, const Grid& grid) noexcept;

    Sources m_last{};
    std::array<Samples::StereoFrame, kHistoryFrames> m_history{};
    std::uint64_t m_pushed = 0;
    std::uint64_t m_historyIndex = 0;       // m_pushed mod kHistoryFrames, kept to avoid a division per frame
    Samples::StereoFrame m_lastRecorded{};  // the newest history frame; silence before the first
    State m_state = Idle{};
};

}  // namespace Dsp::Recorder
