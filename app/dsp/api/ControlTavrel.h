#pragma once

#include "dsp/api/ControlInterface.h"
#include "samples/StereoFrame.h"

#include <atomic>
#include <filesystem>
#include <functional>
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
    // cancelled, then finishes and syncs the file. A refused write ends the take (`FlacFileWriter`):
    // a file the job made that holds no whole frame of audio is removed, one that holds some is cut
    // back to its whole frames with their length in its header, and the failure thrown says which,
    // and how much of the take the file keeps.
    void record(const std::filesystem::path& path, unsigned long preRollFrames,
                const std::atomic<bool>& cancelled);

    // Where `pumpRingInto` hands the frames it takes out of the ring, a chunk at a time; it may
    // throw to end the take.
    using Take = std::function<void(const Samples::StereoFrame* frames, unsigned long count)>;

    // Copies the ring into `take`, starting `preRollFrames` before the newest frame, until the
    // cancel flag is seen.
    void pumpRingInto(const Take& take, unsigned long preRollFrames, const std::atomic<bool>& cancelled);

    // Empties what a kernel shares with the live engine or reaches outside the file: prelisten,
    // the live record target, monitoring, MIDI clock out and in, and a pending tap re-phase.
    static void clearLiveSharedParts(AudioKernel& kernel);

private:
    void renderBounce(std::unique_ptr<AudioKernel> kernel, const std::filesystem::path& path,
                      const std::atomic<bool>& cancelled);

    Processor& m_processor;
};
}  // namespace Dsp::Api::Control
