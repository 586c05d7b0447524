#pragma once

#include "reactive/Var.h"

#include <gstreamermm/appsrc.h>
#include <gstreamermm/pipeline.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace Tools {

// Developer screencasts of the screen with the audio engine's output, written into one folder.
// The audio side lives here: the audio thread asks `isRecordingAudio` once per period and hands
// its stereo output to `pushAudio`, which takes no lock while no screencast runs. Everything else
// is called on the main thread.
class ScreenRecorder {
public:
    // Initialises GStreamer and creates the folder with its parents (a folder that cannot be
    // created is the constructor's file-system error).
    explicit ScreenRecorder(std::filesystem::path folder);
    ~ScreenRecorder();

    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // A reactive read of the on/off state. Main thread.
    bool isRecording() const;
    // The same state for any thread; one atomic load.
    bool isRecordingAudio() const noexcept { return m_active.load(std::memory_order_acquire); }
    // The flag first, then the indicator, to the same value. Main thread.
    void setState(bool recording);

    // Audio thread: interleaved stereo floats, `frames` of them. Does nothing while switched off or
    // before the screencast's pipeline exists. Time stamps follow the running frame count.
    void pushAudio(const float* samples, unsigned long frames);

    // Switches off and, when a pipeline exists, finishes its file.
    void stop();

private:
    std::filesystem::path m_folder;
    // Guarded by m_mutex: either all three are set (a pipeline with its two sources) or none.
    Glib::RefPtr<Gst::Pipeline> m_pipeline;
    Glib::RefPtr<Gst::AppSrc> m_videoSource;
    Glib::RefPtr<Gst::AppSrc> m_audioSource;
    std::chrono::steady_clock::time_point m_startTime{};
    std::uint64_t m_audioFrameCount = 0;
    Reactive::Var<bool> m_recording{false};
    std::atomic<bool> m_active{false};
    std::mutex m_mutex;
};

}  // namespace Tools
