#pragma once

#include "dsp/api/RecordingJob.h"

#include <filesystem>
#include <memory>

namespace Dsp {
struct AudioKernel;
}

namespace Dsp::Api::Control {
// Commands to an engine: kernel hand-over, recording of the main mix and offline bounce. The live
// engine is called on the main thread only; a bounce job calls the first two operations on its own
// private engine from its own thread.
class Interface {
public:
    virtual ~Interface() = default;

    // Takes ownership of a compiled kernel. Of a kernel still pending from an earlier call and the
    // kernel the audio thread retired, keeps one as the spare and frees the other, on the calling
    // thread. The spare keeps only its plain values and arrays: the samples, prelisten pipeline and
    // record buffer it shared are released then, as a freed kernel's would be.
    virtual void takeAudioKernel(AudioKernel* kernel) = 0;
    // A kernel the engine is done with, for the next kernel to be assigned over; it shares nothing
    // with other kernels any more. Null when the engine has none.
    virtual std::unique_ptr<AudioKernel> takeSpareKernel() { return nullptr; }

    // Records the main mix into a FLAC file at `path`, starting `preRollFrames` frames in the past,
    // until the returned job is destroyed; the job tells what became of the take.
    virtual std::unique_ptr<RecordingJob> startRecording(const std::filesystem::path& path,
                                                         unsigned long preRollFrames) = 0;

    // Renders `kernel` (ownership passes) offline on this engine into a FLAC file at `path`; the job
    // ends by itself once the longest tile loop is written. Never call it on the live engine.
    virtual std::unique_ptr<RecordingJob> bounce(AudioKernel* kernel, const std::filesystem::path& path) = 0;
};
}  // namespace Dsp::Api::Control
