#pragma once

#include "reactive/Var.h"
#include "tools/BackgroundJob.h"
#include "tools/SinkProgress.h"

#include <gstreamermm/appsrc.h>
#include <gstreamermm/pipeline.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Tools {

struct PipelineFailure;

// Developer screenshots (PNG) and screencasts (Matroska with H.264 video of the screen and Opus audio
// of the audio engine's output), written into one folder through GStreamer pipelines fed by
// application sources. Images are 32-bit BGRA (bytes blue, green, red, alpha), rows `stride` bytes
// apart; audio is interleaved stereo float at 48 kHz.
//
// Switching a screencast on only arms the recorder: the first video frame afterwards builds the
// pipeline with that frame's size, and audio before it is dropped. The audio thread asks
// `isRecordingAudio` once per period and hands its output to `pushAudio`, which takes no lock and
// allocates nothing while no screencast runs. Everything else is called on the main thread.
//
// What a screencast's sources hold is bounded: an image or a block of sound that finds its source
// full (an encoder slower than the screen, a card slower than the encoder) is dropped and counted,
// so that neither the main thread nor the audio thread ever waits and memory stays put. Each image
// first looks at the pipeline's bus: an error there (the card ran full) ends the screencast at
// once, with the file cut back to its last whole frame and one line that says what it keeps.
//
// A screencast is ended on a thread of its own: its last frames wait for the encoder and its file's
// end for the card, which an SD card behind a large write holds back for seconds, and the screen,
// the knobs and the board must go on meanwhile. Its line is said there; what the screen says of it
// comes back on the main loop. The destructor waits until every file is finished.
class ScreenRecorder {
public:
    // Initialises GStreamer and creates the folder with its parents (a folder that cannot be
    // created is the constructor's file-system error).
    explicit ScreenRecorder(std::filesystem::path folder);
    // Finishes a running screencast, and waits for every one that is still ending.
    ~ScreenRecorder();

    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // A reactive read of the on/off state. Main thread.
    bool isRecording() const;
    // The same state for any thread; one atomic load.
    bool isRecordingAudio() const noexcept { return m_active.load(); }
    // The flag first, then the indicator, to the same value. Main thread.
    void setState(bool recording);
    // Off when on (as stop), armed when off. Arming clears the notice of the last one.
    void toggle();
    // As toggle, but only when `recording` differs from the present state.
    void setRecording(bool recording);

    // Writes one PNG and returns its path, also when saving failed. Blocks until the file is written,
    // at most five seconds. "Screenshot saved:" is logged only once the pipeline finished without
    // error; anything else logs "Could not save screenshot:" with the reason, and removes what the
    // failed save left of the file (a full card leaves an empty one).
    std::filesystem::path saveScreenshot(const unsigned char* pixels, int width, int height, int stride);

    // A reactive read of what the screen says of the last screencast when it was cut short or
    // could not start: what failed and what its file kept ("Card full - kept the first 4.2 s"), from
    // the moment its file is finished. Empty for one that ended as asked, and from the moment the
    // next one is switched on.
    std::string failureNotice() const;

    // The encoder part of the screencast's launch description in place of the one the installation
    // offers (for tests, which need one that cannot keep up); empty for the installation's.
    void setVideoEncoder(std::string description);

    // Builds and starts the screencast pipeline for images of this size. Failures are logged and
    // switch the recorder off.
    void start(int width, int height);
    // While switched on: starts the screencast when none runs yet and pushes the image into it, time
    // stamped by its arrival. Returns whether the image went into a screencast: one whose size differs
    // from the running screencast's is dropped, and so is one that finds the video source full.
    // An error the pipeline posted ends the screencast first.
    bool pushVideoFrame(const unsigned char* pixels, int width, int height, int stride);
    // Audio thread: `frames` interleaved stereo frames. Does nothing while switched off or before the
    // screencast's pipeline exists. Time stamps follow the running frame count, dropped blocks
    // included, so that the sound after a gap stays in time with the screen.
    void pushAudio(const float* samples, unsigned long frames) noexcept;
    // Switches off at once and, when a pipeline exists, hands it over to be finished.
    void stop();
    // Whether a screencast that was switched off is still ending: its file being finished, its line
    // not yet said or what the screen says of it not yet shown. Main thread.
    bool isEnding() const { return m_pendingEndings > 0; }

    // "<folder>/<prefix>-<local time to the second>.<extension>"; a name already taken (two files in
    // one second) gets the counter " 001", " 002" ... before the extension.
    std::filesystem::path makeTimestampedPath(const char* prefix, const char* extension) const;

    // The presentation time and duration, in nanoseconds, of an audio block that starts `firstFrame`
    // frames into the screencast and holds `frames` frames.
    struct AudioTimes {
        std::uint64_t pts = 0;
        std::uint64_t duration = 0;
    };
    static AudioTimes audioTimes(std::uint64_t firstFrame, unsigned long frames) noexcept;

    // Copies `height` rows of `width` BGRA pixels from rows `stride` bytes apart into rows back to back.
    static void copyRows(unsigned char* destination, const unsigned char* pixels, int width, int height,
                         int stride) noexcept;

private:
    struct Screencast {
        Glib::RefPtr<Gst::Pipeline> pipeline;
        Glib::RefPtr<Gst::AppSrc> video;
        Glib::RefPtr<Gst::AppSrc> audio;
        std::filesystem::path path;
        // What of the file reached its sink.
        std::unique_ptr<SinkProgress> progress;
        // A file of that name stood there before: it is not the recorder's to cut or remove.
        bool existed = false;
        // Images offered and dropped, stereo frames dropped.
        std::uint64_t videoFrames = 0;
        std::uint64_t droppedVideoFrames = 0;
        std::uint64_t droppedAudioFrames = 0;
    };
    void arm();
    // Takes the running screencast's handles and counts out, under the mutex.
    Screencast takeScreencast();
    Screencast takeScreencastLocked();
    // Hands the screencast over to a thread that finishes it, and returns.
    void end(Screencast screencast, PipelineFailure failure);
    // Ends both streams, lets the muxer finish the file and drops the pipeline. After `failure`, or
    // one the bus holds, the muxer cannot finish: the file is cut back to its last whole frame, or
    // removed when it holds none, and the failure is logged with what the file keeps. Returns what
    // the screen says of it, none when it ended as asked. Any thread: it touches no recorder.
    static std::optional<std::string> finish(Screencast screencast, PipelineFailure failure);
    void ended(std::uint64_t arming, const std::optional<std::string>& notice);

    std::filesystem::path m_folder;
    // Guarded by m_mutex: either all three are set (a pipeline with its two sources) or none.
    Glib::RefPtr<Gst::Pipeline> m_pipeline;
    Glib::RefPtr<Gst::AppSrc> m_videoSource;
    Glib::RefPtr<Gst::AppSrc> m_audioSource;
    std::filesystem::path m_path;
    std::unique_ptr<SinkProgress> m_progress;
    bool m_existed = false;
    std::chrono::steady_clock::time_point m_startTime{};
    std::uint64_t m_audioFrameCount = 0;
    // Main thread only.
    std::uint64_t m_videoFrames = 0;
    std::uint64_t m_droppedVideoFrames = 0;
    // Counted by the audio thread after it left the mutex.
    std::atomic<std::uint64_t> m_droppedAudioFrames{0};
    std::string m_videoEncoder;
    // The image size of the running screencast.
    int m_width = 0;
    int m_height = 0;
    Reactive::Var<bool> m_recording{false};
    Reactive::Var<std::string> m_failureNotice;
    std::atomic<bool> m_active{false};
    std::mutex m_mutex;
    // Main thread only. The switch-ons so far: an ending shows its notice only while the screencast
    // it ended is still the last one switched on.
    std::uint64_t m_armings = 0;
    std::size_t m_pendingEndings = 0;
    // The screencasts being finished, and some that are, until they are next looked at.
    std::vector<std::unique_ptr<BackgroundJob>> m_endings;
    // Shared with the endings, whose word reaches the main loop only while this recorder lives.
    std::shared_ptr<ScreenRecorder*> m_alive;
};

}  // namespace Tools
