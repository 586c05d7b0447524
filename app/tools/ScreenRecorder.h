#pragma once

#include "reactive/Var.h"
#include "tools/StreamStart.h"

#include <gstreamermm/appsrc.h>
#include <gstreamermm/pipeline.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

namespace Tools {

// Developer screenshots (PNG) and screencasts (Matroska with H.264 video of the screen and Opus audio
// of the audio engine's output), written into one folder through GStreamer pipelines fed by
// application sources. Images are 32-bit BGRA (bytes blue, green, red, alpha), rows `stride` bytes
// apart; audio is interleaved stereo float at 48 kHz.
//
// Switching a screencast on only arms the recorder: the first video frame afterwards builds the
// pipeline with that frame's size, and audio before it is dropped. The audio thread asks
// `isRecordingAudio` once per period and hands its output to `pushAudio`, which takes no lock and
// allocates nothing while no screencast runs. Everything else is called on the main thread.
class ScreenRecorder {
public:
    // Initialises GStreamer and creates the folder with its parents (a folder that cannot be
    // created is the constructor's file-system error).
    explicit ScreenRecorder(std::filesystem::path folder);
    // Finishes a running screencast.
    ~ScreenRecorder();

    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // A reactive read of the on/off state. Main thread.
    bool isRecording() const;
    // The same state for any thread; one atomic load.
    bool isRecordingAudio() const noexcept { return m_active.load(); }
    // The flag first, then the indicator, to the same value. Main thread.
    void setState(bool recording);
    // Off when on (finishing the file), armed when off.
    void toggle();
    // As toggle, but only when `recording` differs from the present state.
    void setRecording(bool recording);

    // Writes one PNG and returns its path, also when saving failed. Blocks until the file is written,
    // at most five seconds. "Screenshot saved:" is logged only once the pipeline finished without
    // error; anything else logs "Could not save screenshot:" with the reason, and removes what the
    // failed save left of the file (a full card leaves an empty one).
    std::filesystem::path saveScreenshot(const unsigned char* pixels, int width, int height, int stride);

    // Builds and starts the screencast pipeline for images of this size. Failures are logged and
    // switch the recorder off.
    void start(int width, int height);
    // While switched on: starts the screencast when none runs yet and pushes the image into it, time
    // stamped by its arrival. Returns whether the image went into a screencast: one whose size differs
    // from the running screencast's is dropped.
    bool pushVideoFrame(const unsigned char* pixels, int width, int height, int stride);
    // Audio thread: `frames` interleaved stereo frames. Does nothing while switched off or before the
    // screencast's pipeline exists. Time stamps follow the running frame count.
    void pushAudio(const float* samples, unsigned long frames) noexcept;
    // Switches off and, when a pipeline exists, finishes its file.
    void stop();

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
        // What of the file reached its sink; null for a file that stood there before.
        std::unique_ptr<StreamStart> start;
    };
    // Takes the running screencast's handles out, under the mutex.
    Screencast takeScreencast();
    // Ends both streams, lets the muxer finish the file and drops the pipeline; a file that no
    // frame reached is removed.
    static void finish(Screencast screencast);

    std::filesystem::path m_folder;
    // Guarded by m_mutex: either all three are set (a pipeline with its two sources) or none.
    Glib::RefPtr<Gst::Pipeline> m_pipeline;
    Glib::RefPtr<Gst::AppSrc> m_videoSource;
    Glib::RefPtr<Gst::AppSrc> m_audioSource;
    std::filesystem::path m_path;
    std::unique_ptr<StreamStart> m_start;
    std::chrono::steady_clock::time_point m_startTime{};
    std::uint64_t m_audioFrameCount = 0;
    // The image size of the running screencast.
    int m_width = 0;
    int m_height = 0;
    Reactive::Var<bool> m_recording{false};
    std::atomic<bool> m_active{false};
    std::mutex m_mutex;
};

}  // namespace Tools
