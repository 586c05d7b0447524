/*
 * Builds the bar with the buttons, the main output meter and a status column of two lines, one for
 * the audio recording with the tempo, one for the screen recording with the elapsed time. Both
 * lines share the same recording indicator, a dot with a source name and a word beside it. The
 * elapsed time comes from a replaceable source or else from the steady clock, is formatted at each
 * timer tick and reaches its label through a reactive variable kept with the row.
 */
#include "ui/touch-ui/screen/Tilebar.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "tools/ScreenRecorder.h"
#include "ui/controller/Controller.h"
#include "ui/controller/MeterLevels.h"
#include "ui/controller/RecorderController.h"
#include "ui/touch-ui/screen/TilebarButtons.h"
#include "ui/touch-ui/widgets/LevelMeter.h"
#include "ui/touch-ui/widgets/StyleColors.h"

#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>
#include <fmt/format.h>
#include <reactive/Var.h>

#include <string>
#include <utility>

namespace Ui {

namespace {

// Taken during static initialisation, so the screen line counts from the program's start.
const std::chrono::steady_clock::time_point s_startTime = std::chrono::steady_clock::now();

// Built at the first call, so it can be used whatever the order of static initialisation. The
// result is a reference, through which setElapsedTimeSource replaces the source.
Detail::ElapsedTimeSource& elapsedTimeSource() {
    static Detail::ElapsedTimeSource source;
    return source;
}

std::string elapsedTimeText() {
    const Detail::ElapsedTimeSource& source = elapsedTimeSource();
    // An empty source means the real clock, counted from the start time above.
    return Detail::elapsedTimeText(source ? source() : std::chrono::steady_clock::now() - s_startTime);
}

Compose::Color primaryColorOr(const Compose::Style& style, const char* className, Compose::Color fallback) {
    // The inherited style is a temporary: hold it while reading from it.
    const Compose::Style inherited = style.inherit(className);
    return primaryOr(inherited, fallback);
}

// `mark`, when there is one, stands in for "REC" in the warning colour: one word of what the card
// did to the last recording, seen from every page.
void RecIndicator(Compose::Widget& parent, const char* source, bool recording, std::string mark = {}) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "rec");
    // The source name is kept as a bare pointer, so it must outlive the row; the callers pass
    // string literals. The mark is moved in and owned by the computation.
    row << [source, recording, mark = std::move(mark)](Compose::Row& self) {
        Compose::Label(self, "source", Compose::Text{source});
        const Detail::RecordingDotColors colors =
            Detail::recordingDotColors(self.ensureDataForKeyExistsOwning<Compose::Style>("Style"));
        Compose::CustomDrawingElement dot(self, "dot");
        // Only the chosen colour is captured, so the draw call depends on neither the style nor
        // the recorder when it runs later.
        dot.setDrawCall([color = recording ? colors.active : colors.inactive](Compose::DrawContext& context,
                                                                              int w, int h) {
            Detail::drawRecordingDot(context, w, h, color);
        });
        const Compose::Label name(self, "name", Compose::Text{mark.empty() ? "REC" : mark});
        if (!mark.empty()) {
            name.applyStyleClass("cut");
        }
    };
}

void AudioLine(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row line(parent, Compose::FlexFlow::HORIZONTAL, "line");
    line << [dependencies](Compose::Row& self) {
        const RecorderController& recorder = dependencies->getUiController()->getRecorderController();
        // Recording state and mark are read in the line's computation and passed on as plain
        // values; the indicator itself never asks the recorder.
        RecIndicator(self, "Audio", recorder.isRecording(), recorder.globalRecordingMessage().mark);
        Compose::Label value(self, "value");
        // The tempo is read in the label's own computation, so the rest of the line need not be
        // rebuilt for it. It must be held as a float; 120 shows as "120.0 BPM".
        value << std::function<std::string()>([dependencies] {
            const Core::ParameterValue tempo =
                dependencies->getCoreApi()->getParameter(Core::GlobalParameterId::Tempo);
            return fmt::format("{:.1f} BPM", std::get<float>(tempo));
        });
    };
}

void ScreenLine(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row line(parent, Compose::FlexFlow::HORIZONTAL, "line");
    line << [dependencies](Compose::Row& self) {
        // Without its folder there is no screen recorder: the line shows that nothing records.
        const Tools::ScreenRecorder* recorder = dependencies->getScreenRecorder();
        RecIndicator(self, "Screen", recorder && recorder->isRecording());
        // The variable lives in the row's keyed data because the timer callback and the label both
        // hold a reference to it after this computation returns; a local one would dangle. The
        // lambda supplies the first value, so the label has a time to show before the first tick.
        auto& time = self.ensureDataForKeyExistsOwning<Reactive::Var<std::string>>(
            "WITH_STATE_time_std::string", [] { return new Reactive::Var<std::string>(elapsedTimeText()); });
        // Formatted every tick, stored only when it changes: the label redraws once a second.
        self.timerTick << [&time] { time.set(elapsedTimeText()); };
        Compose::Label value(self, "value");
        value << std::function<std::string()>([&time] { return time.get(); });
    };
}

void Status(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column status(parent, Compose::FlexFlow::VERTICAL, "status");
    status << [dependencies](Compose::Column& self) {
        AudioLine(self, dependencies);
        ScreenLine(self, dependencies);
    };
}

void MainOutMeter(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column meter(parent, Compose::FlexFlow::VERTICAL, "meter");
    meter << [dependencies](Compose::Column& self) {
        Compose::Label(self, "caption", Compose::Text{"MAIN OUT"});
        LevelMeter(self, dependencies->getUiController()->getMeterLevels().main(),
                   LevelMeterOrientation::Horizontal, LevelMeterZones::Zoned, LevelMeterChannels::PerChannel);
    };
}

}  // namespace

namespace Detail {

// Takes effect the next time the elapsed time is formatted. Passing an empty source brings the
// steady clock back.
void setElapsedTimeSource(ElapsedTimeSource source) {
    elapsedTimeSource() = std::move(source);
}

RecordingDotColors recordingDotColors(const Compose::Style& style) {
    // The last argument of each call is the fallback colour: orange-red for a running recording,
    // dark grey for an idle one.
    return {primaryColorOr(style, "active", Compose::Color{255, 70, 0, 1.0f}),
            primaryColorOr(style, "inactive", Compose::Color{51, 51, 51, 1.0f})};
}

std::string elapsedTimeText(std::chrono::nanoseconds elapsed) {
    const std::int64_t d = elapsed.count();
    // Whole nanoseconds are divided down and fractions dropped: 3725 seconds give 1 hour, 62 % 60
    // = 2 minutes and 5 seconds, "01:02:05". Hours are not wrapped at a day, and two digits are
    // only the minimum, so 100 hours read "100:00:00".
    return fmt::format("{:02}:{:02}:{:02}", d / 3'600'000'000'000, (d / 60'000'000'000) % 60,
                       (d / 1'000'000'000) % 60);
}

void drawRecordingDot(Compose::DrawContext& context, int width, int height, Compose::Color color) {
    // The shorter side sets the size, less one pixel of margin all round. A 20 by 12 area gives r
    // = 5 around the centre (10, 6); the stroke of width 5 at radius 2.5 then reaches from 0 to 5.
    const float r = float(std::min(width, height)) * 0.5f - 1.0f;
    // Below 2 px there is no disc to draw, and the stroke must never get a negative radius.
    if (r <= 0.0f) {
        return;
    }
    // A stroke as wide as the radius, centred on half of it, fills the disc.
    context.fillArc(Compose::DrawContext::ArcDrawOptions{.center = {width / 2, height / 2},
                                                         .color = color,
                                                         .radius = r * 0.5f,
                                                         .width = int32_t(r),
                                                         .startAngle = 0.0f,
                                                         .sweep = 360.0f,
                                                         .dash = std::nullopt});
}

}  // namespace Detail

void Tilebar(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row bar(parent, Compose::FlexFlow::HORIZONTAL, "tilebar");
    bar << [dependencies](Compose::Row& self) {
        // The Buttons in Navigation.cpp are another function, private to that file by its unnamed
        // namespace.
        Buttons(self, dependencies);
        MainOutMeter(self, dependencies);
        Status(self, dependencies);
    };
}

}  // namespace Ui
