// The strip under the tile grid: the shortcut buttons, the main-out meter and the status lines
// (live recording with the tempo, screencast with the time since start).
#pragma once

#include <compose/draw/DrawContext.h>
#include <compose/style/Style.h>
#include <compose/widgets/Widget.h>

#include <chrono>
#include <functional>
#include <string>

class Dependencies;

namespace Ui {

void Tilebar(Compose::Widget& parent, Dependencies* dependencies);

namespace Detail {
// The time since the program started, as the screen line counts it; an empty source restores the
// steady clock.
using ElapsedTimeSource = std::function<std::chrono::nanoseconds()>;
void setElapsedTimeSource(ElapsedTimeSource source);

// The dot's colours: the primary colours of "active" and "inactive" in the style, each with its
// own fallback.
struct RecordingDotColors {
    Compose::Color active;
    Compose::Color inactive;
};
RecordingDotColors recordingDotColors(const Compose::Style& style);

// "HH:MM:SS" of a duration; the hours are not wrapped.
std::string elapsedTimeText(std::chrono::nanoseconds elapsed);
// The recording dot: a disc of radius min(w, h) / 2 - 1 in the middle of the element.
void drawRecordingDot(Compose::DrawContext& context, int width, int height, Compose::Color color);
}  // namespace Detail

}  // namespace Ui
