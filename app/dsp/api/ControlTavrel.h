#pragma once

#include "dsp/api/ControlInterface.h"
#include "samples/StereoFrame.h"

#include <gstreamermm/appsrc.h>
#include <gstreamermm/pipeline.h>

#include <atomic>
#include <filesystem>
#include <memory>

namespace Dsp {
class Processor;
struct AudioKernel;
}  // namespace Dsp

namespace Dsp::Api::Control {
// Kernel hand-over, and the two jobs that write an engine's main mix into a FLAC file: a live
// recording drawn from the processor's one-second output ring, and an offline bounce that renders
// a kernel on this (private) engine as fast as the recording drains the ring.
class Tavrel : public Interface {
public:
    // Frames a recording job copies out of the ring and pushes at a time.
    static constexpr unsigned long kChunkFrames = 4096;

    explicit Tavrel(Processor& processor);

    void takeAudioKernel(AudioKernel* kernel) override;
    std::unique_ptr<AudioKernel> takeSpareKernel() override;
    std::unique_ptr<Tools::BackgroundJob> startRecording(const std::filesystem::path& path,
                                                         unsigned long preRollFrames) override;
    std::unique_ptr<Tools::BackgroundJob> bounce(AudioKernel* kernel,
                                                 const std::filesystem::path& path) override;

    // The recording job's body, on its own thread: pumps the ring into a new FLAC file until
    // cancelled, then finishes and syncs the file.
    void record(const std::filesystem::path& path, unsigned long preRollFrames,
                const std::atomic<bool>& cancelled);

    // What `record` does once the pipeline is built, on a pipeline that writes `path`. Once the
    // pipeline has started, the file is synced however the recording ends; a failure (a refused
    // chunk, an error, an end of stream that never came) is then thrown with its reason. A pipeline
    // that cannot start throws without a sync, as no take was written. A take that fails before a
    // whole frame of its audio reached the file it made (a full card) removes the file, and its
    // failure says so.
    void recordThrough(const Glib::RefPtr<Gst::Pipeline>& pipeline, const std::filesystem::path& path,
                       unsigned long preRollFrames, const std::atomic<bool>& cancelled);

    // appsrc ! caps ! audioconvert ! audioresample ! flacenc ! filesink, with the file set as the
    // sink's property, so no character or length of the path can change what is built.
    Glib::RefPtr<Gst::Pipeline> createRecordingPipeline(const std::filesystem::path& path);

    // Copies the ring into the pipeline, starting `preRollFrames` before the newest frame, until the
    // cancel flag is seen; then ends the stream and waits up to 5 s for the pipeline to finish.
    void pumpRingInto(const Glib::RefPtr<Gst::Pipeline>& pipeline, unsigned long preRollFrames,
                      const std::atomic<bool>& cancelled);

    void pushFrames(const Glib::RefPtr<Gst::AppSrc>& source, const Samples::StereoFrame* frames,
                    unsigned long count);

    // Empties what a kernel shares with the live engine or reaches outside the file: prelisten,
    // the live record target, monitoring, MIDI clock out and in, and a pending tap re-phase.
    static void clearLiveSharedParts(AudioKernel& kernel);

private:
    void renderBounce(std::unique_ptr<AudioKernel> kernel, const std::filesystem::path& path,
                      const std::atomic<bool>& cancelled);

    Processor& m_processor;
};
}  // namespace Dsp::Api::Control
