#pragma once

#include <string>

namespace Dsp {
struct TakeOutcome;
}

namespace Ui {

// The engine's jobs whose takes the card can cut, as the screen names them.
enum class TakeJob { Recording, Bounce };

// The short text the screen shows for a take that the card cut or held up, in the tone of "Import
// stopped: the card is full": what happened, then what became of the take.
struct TakeMessage {
    // "Recording stopped: the card is full"; empty for a take that went well.
    std::string headline;
    // "the first 12.3 s are kept"; empty when there is no more to say.
    std::string detail;
    // One word for a status line with no room for more: "FULL", "FAIL" or "GAPS".
    std::string mark;

    bool empty() const { return headline.empty(); }
    bool operator==(const TakeMessage&) const = default;
};

TakeMessage takeMessage(TakeJob job, const Dsp::TakeOutcome& outcome);

}  // namespace Ui
