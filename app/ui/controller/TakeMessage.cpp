/*
 * Turns the result of a recording or bounce into the words shown on screen. The job picks a row of
 * fixed texts, and the failure kind then picks the headline and mark from that row. Frame counts
 * from the outcome become readable times on the way into the detail line. A take without failure
 * or lost frames gives a message whose headline is empty, which is what empty() tests.
 */
#include "ui/controller/TakeMessage.h"

#include "dsp/api/RecordingJob.h"
#include "tools/Log.h"

#include <array>
#include <cstddef>

namespace Ui {

namespace {

using Failure = Dsp::TakeOutcome::Failure;

struct JobTexts {
    TakeJob job;
    const char* cardFull;
    const char* cardFailed;
    const char* notStarted;
    const char* gaps;
};

// Indexed by the value of TakeJob, so the rows must stand in the order of the enum. The job field
// exists to let the assertion below check that.
constexpr std::array<JobTexts, 2> kTexts{{
    {.job = TakeJob::Recording,
     .cardFull = "Recording stopped: the card is full",
     .cardFailed = "Recording stopped: the card failed",
     .notStarted = "Recording not started",
     .gaps = "Recording has gaps"},
    {.job = TakeJob::Bounce,
     .cardFull = "Bounce stopped: the card is full",
     .cardFailed = "Bounce stopped: the card failed",
     .notStarted = "Bounce not started",
     .gaps = "Bounce has gaps"},
}};
static_assert(kTexts[std::size_t(TakeJob::Recording)].job == TakeJob::Recording &&
              kTexts[std::size_t(TakeJob::Bounce)].job == TakeJob::Bounce);

// Seconds to a tenth for what a loop lasts, whole minutes and seconds for a set.
std::string duration(std::uint64_t frames) {
    // At 48000 frames a second, 590400 frames give "12.3 s", 3600000 give "1 min 15 s" and
    // 180000000 give "1 h 2 min". Above a minute the fraction is cut off, not rounded.
    const double seconds = double(frames) / 48000;
    if (seconds < 60) {
        return Tools::format("%.1f s", seconds);
    }
    const auto whole = static_cast<unsigned long long>(seconds);
    if (whole < 3600) {
        return Tools::format("%llu min %llu s", whole / 60, whole % 60);
    }
    return Tools::format("%llu h %llu min", whole / 3600, whole / 60 % 60);
}

}  // namespace

TakeMessage takeMessage(TakeJob job, const Dsp::TakeOutcome& outcome) {
    const JobTexts& texts = kTexts[std::size_t(job)];
    switch (outcome.failure) {
        case Failure::None:
            if (outcome.lostFrames == 0) {
                return {};
            }
            return {.headline = texts.gaps,
                    .detail = duration(outcome.lostFrames) + " lost while the card stalled",
                    .mark = "GAPS"};
        case Failure::NotStarted:
            return {.headline = texts.notStarted, .detail = "the card cannot be written", .mark = "FAIL"};
        case Failure::CardFull:
        case Failure::WriteFailed:
            break;
    }
    std::string kept;
    // Tested first, so a take that kept no frames never reads "the first 0.0 s are kept".
    if (outcome.keptFrames == 0) {
        kept = "nothing was kept";
    } else if (job == TakeJob::Bounce && outcome.keptFrames < outcome.takeFrames) {
        // A bounce has a length of its own, which says how much is missing.
        kept =
            "the first " + duration(outcome.keptFrames) + " of " + duration(outcome.takeFrames) + " are kept";
    } else {
        kept = "the first " + duration(outcome.keptFrames) + " are kept";
    }
    // What was kept is what counts once the take ended; a gap before that is the lesser news.
    const bool full = outcome.failure == Failure::CardFull;
    return {
        .headline = full ? texts.cardFull : texts.cardFailed, .detail = kept, .mark = full ? "FULL" : "FAIL"};
}

}  // namespace Ui
