#pragma once

#include "dsp/api/ControlInterface.h"
#include "dsp/api/RecordingJob.h"
#include "samples/StereoFrame.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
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
// a kernel on this (private) engine as fast as the recording drains the ring. Both jobs tell what
// became of their take (`RecordingJob::outcome`). A bounce never loses a frame to a stalled card:
// nothing laps its ring, so a full queue only holds its rendering back.
class Tavrel : public Interface {
public:
    // Frames a recording job copies out of the ring and pushes at a time.
    static constexpr unsigned long kChunkFrames = 4096;
    // The audio a recording holds back while the card stalls, 30 s (11.5 MB): an SD card stalls
    // for seconds behind a large write (a sample pack copied in, a journal commit behind a saver's
    // sync), and the set being recorded must not lose them.
    static constexpr std::size_t kQueueFrames = 30 * 48000;

    explicit Tavrel(Processor& processor);

    void takeAudioKernel(AudioKernel* kernel) override;
    std::unique_ptr<AudioKernel> takeSpareKernel() override;
    std::unique_ptr<RecordingJob> startRecording(const std::filesystem::path& path,
                                                 unsigned long preRollFrames) override;
    std::unique_ptr<RecordingJob> bounce(AudioKernel* kernel, const std::filesystem::path& path) override;

    // What a take is called in its failure's line ("Recording failed: ... of the 0.5 s
    // recording"), and its own length in frames, 0 for one that lasts until it is stopped.
    struct TakeKind {
        const char* name;
        const char* noun;
        std::uint64_t frames;
    };

    // The recording job's body, on its own thread: pumps the ring into a new FLAC file until
    // cancelled, then finishes and syncs the file, and reports what became of the take. The ring is
    // emptied into a queue (`RecordingQueue`) that a writer thread of the job's own drains into
    // the file, so a card that stalls only delays the file; frames are lost only once the queue is
    // full and the audio thread laps the ring, and a stop writes what the queue holds. A refused
    // write ends the take (`FlacFileWriter`): a file the job made that holds no whole frame of audio
    // is removed, one that holds some is cut back to its whole frames with their length in its
    // header, and one line, "<name> failed:", says which and how much of the take the file keeps.
    void record(const std::filesystem::path& path, unsigned long preRollFrames,
                const std::atomic<bool>& cancelled, const TakeKind& kind, RecordingJob::Report& report);

    // Where `pumpRingInto` hands the frames it takes out of the ring, a chunk at a time; returns
    // how many of them it took (fewer while it has no room: the rest stay in the ring). It may
    // throw to end the take.
    using Take = std::function<std::size_t(const Samples::StereoFrame* frames, unsigned long count)>;

    // Copies the ring into `take`, starting `preRollFrames` before the newest frame, until the cancel
    // flag or `ended` (the take's own end) is seen. Frames the audio thread overwrote before they
    // were taken are skipped and said once per stretch; returns how many of them were lost while
    // the take had no room for them (its card stalled).
    std::uint64_t pumpRingInto(const Take& take, unsigned long preRollFrames,
                               const std::atomic<bool>& cancelled,
                               const std::atomic<bool>& ended = kNeverEnded);

    // The queue of the recordings started from now on, in frames (`kQueueFrames` unless set).
    void setQueueFrames(std::size_t frames) { m_queueFrames.store(frames, std::memory_order_relaxed); }

    // Empties what a kernel shares with the live engine or reaches outside the file: prelisten,
    // the live record target, monitoring, MIDI clock out and in, and a pending tap re-phase.
    static void clearLiveSharedParts(AudioKernel& kernel);

private:
    static const std::atomic<bool> kNeverEnded;

    std::unique_ptr<RecordingJob> startTake(const std::filesystem::path& path, unsigned long preRollFrames,
                                            const TakeKind& kind,
                                            std::shared_ptr<RecordingJob::Report> report);
    void renderBounce(std::unique_ptr<AudioKernel> kernel, const std::filesystem::path& path,
                      const std::atomic<bool>& cancelled,
                      const std::shared_ptr<RecordingJob::Report>& report);

    Processor& m_processor;
    std::atomic<std::size_t> m_queueFrames{kQueueFrames};
};
}  // namespace Dsp::Api::Control
