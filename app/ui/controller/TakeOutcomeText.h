#pragma once

#include "dsp/api/RecordingJob.h"

#include <string>

namespace Ui {

// The engine's jobs whose takes the card can cut, as the screen names them.
enum class TakeJob { Recording, Bounce };

// The one short text the screen shows for a take that the card cut or held up, in the tone of
// "Import stopped: the card is full": "Recording stopped: the card is full; the first 12.3 s are
// kept". Empty for a take that went well.
std::string takeOutcomeText(TakeJob job, const Dsp::TakeOutcome& outcome);

}  // namespace Ui
