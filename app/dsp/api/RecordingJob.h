#pragma once

#include "tools/BackgroundJob.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace Dsp {

// What became of the take of a recording or a bounce, for its owner to tell the musician: the
// screen shows it without reading the log.
struct TakeOutcome {
    enum class Failure : std::uint8_t {
        None,
        // No file could be made: its folder is not there or cannot be written.
        NotStarted,
        // The card ran full under the take.
        CardFull,
        // The card refused a write for another reason.
        WriteFailed,
    };

    Failure failure = Failure::None;
    // The frames of audio the file holds (its whole FLAC frames, after a failure).
    std::uint64_t keptFrames = 0;
    // How long the take is: a bounce's own length, or what a recording had taken from the engine
    // when it ended.
    std::uint64_t takeFrames = 0;
    // What a recording lost while the card stalled for longer than its queue holds.
    std::uint64_t lostFrames = 0;

    bool operator==(const TakeOutcome&) const = default;
};

// A recording or bounce job (`Tools::BackgroundJob`) that tells what became of its take. The job's
// thread reports into a holder it shares with this object, so that a report can never reach a
// destroyed job.
class RecordingJob : public Tools::BackgroundJob {
public:
    // Written by the job's threads, read by the owner; a lock of its own, off the audio thread.
    class Report {
    public:
        TakeOutcome get() const {
            std::lock_guard lock(m_mutex);
            return m_outcome;
        }
        template <class Change>
        void change(Change&& change) {
            std::lock_guard lock(m_mutex);
            change(m_outcome);
        }

    private:
        mutable std::mutex m_mutex;
        TakeOutcome m_outcome;
    };

    // `function` reports into `report`, which it holds itself.
    RecordingJob(std::shared_ptr<Report> report, Function function)
        : BackgroundJob(std::move(function)), m_report(std::move(report)) {}

    // Final once the job is done; before, what it has reported so far.
    TakeOutcome outcome() const { return m_report->get(); }

private:
    std::shared_ptr<Report> m_report;
};

}  // namespace Dsp
