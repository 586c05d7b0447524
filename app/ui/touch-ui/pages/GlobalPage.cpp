// The device-wide controls: headphone and main outputs with their meters, the settings button, the
// tempo with its coarse and fine knobs and the tempo-sync buttons, and the box that records the
// main output. Values are changed on the board; the page itself takes only the two box clicks.
#include "Dependencies.h"
#include "ui/controller/Bounce.h"
#include "ui/controller/ControlTable.h"
#include "ui/controller/Controller.h"
#include "ui/controller/HardwareDetection.h"
#include "ui/controller/MeterLevels.h"
#include "ui/controller/RecorderController.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/widgets/Icons.h"
#include "ui/touch-ui/widgets/LabeledControls.h"
#include "ui/touch-ui/widgets/LevelMeter.h"
#include "ui/touch-ui/widgets/ParameterKnob.h"
#include "ui/touch-ui/widgets/ParameterLabels.h"
#include "ui/touch-ui/widgets/SectionTitle.h"

#include <compose/widgets/Button.h>
#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>
#include <reactive/Var.h>

#include <algorithm>
#include <string>

namespace Ui {

namespace {

// Opaque red, used when the dot's style sets no primary colour.
constexpr Compose::Color c_dotFallback{255, 0, 0, 1.0f};
// Both the ring's line width and the smallest dot size that still gets a ring.
constexpr int c_ringStroke = 4;

// Headphones places this on both sides of its controls; the two copies read the same level source,
// so they show the same signal.
void HeadphoneMeter(Compose::Widget& parent, Dependencies* dependencies) {
    LevelMeter(parent, dependencies->getUiController()->getMeterLevels().headphones(),
               LevelMeterOrientation::Vertical, LevelMeterZones::Zoned, LevelMeterChannels::PerChannel);
}

// Has no value line, unlike NamedKnob, because Bpm shows the one tempo value between its two
// knobs. The builder captures the name as a bare pointer, not its text, so the string must live as
// long as the builder can run; the callers pass literals.
void TempoKnob(Compose::Widget& parent, Dependencies* dependencies, Knob knob, const char* name,
               KnobRange range) {
    Compose::Column column(parent, "labeled-knob");
    column << [dependencies, knob, name, range](Compose::Column& self) {
        ParameterKnob(self, dependencies, knob, range);
        Compose::Label(self, "label", Compose::Text{name});
    };
}

// For a knob whose caption is fixed by the page. The name is held as a pointer here too, so pass a
// literal.
void NamedKnob(Compose::Widget& parent, Dependencies* dependencies, Knob knob, const char* name) {
    Compose::Column column(parent, "labeled-knob");
    column << [dependencies, knob, name](Compose::Column& self) {
        ParameterValue(self, dependencies, knob);
        ParameterKnob(self, dependencies, knob, KnobRange::Track);
        Compose::Label(self, "label", Compose::Text{name});
    };
}

// The entry is captured by value, so the builder does not depend on the caller's loop reference.
void FrontPanelKnob(Compose::Widget& parent, Dependencies* dependencies, FrontPanelControl control) {
    Compose::Column column(parent, "labeled-knob");
    column << [dependencies, control](Compose::Column& self) {
        // The value line goes by parameter in both cases, so it reads the same whether a pot or an
        // encoder changes it.
        ParameterValue(self, dependencies, control.parameter);
        // With pots the value follows the hand on the panel; without, an encoder stands in.
        if (hasFrontPanelPotis()) {
            UnmappedParameterKnob(self, dependencies, control.parameter);
        } else {
            ParameterKnob(self, dependencies, control.knob, KnobRange::Track);
        }
        Compose::Label(self, "label", Compose::Text{std::string(control.label)});
    };
}

void Headphones(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, "headphones");
    column << [dependencies](Compose::Column& self) {
        SectionTitle(self, "Headphones");
        Compose::Label(self, "subtitle", Compose::Text{"Front Control"});
        Compose::Row controls(self, "controls");
        controls << [dependencies](Compose::Row& row) {
            HeadphoneMeter(row, dependencies);
            // One column for each table entry, in table order: a new entry appears here without a
            // change to this page.
            for (const FrontPanelControl& control : c_frontPanelControls) {
                FrontPanelKnob(row, dependencies, control);
            }
            HeadphoneMeter(row, dependencies);
        };
    };
}

// Draws a filled disc while recording and a ring otherwise. The state is read inside the draw call
// rather than captured when the dot is built, so each drawing shows the state of that moment.
void RecordingDot(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::CustomDrawingElement dot(parent, "dot");
    // A plain handle: copying the element's own handle type would build a child element.
    const Compose::Widget handle(dot.get());
    // Alpha 0 keeps the element's background out of the picture, so what surrounds the disc or
    // ring shows through.
    handle.attachComputation([handle] { handle.setModifier(Compose::BackgroundColor{{0, 0, 0, 0.0f}}); });
    const lv_obj_t* object = dot.get();
    dot.setDrawCall([dependencies, object](Compose::DrawContext& context, int w, int h) {
        // Looked up on each draw, so a changed style is picked up by the next one. Both a missing
        // style and a style without a primary colour lead to the fallback.
        const auto* style = Compose::Widget(const_cast<lv_obj_t*>(object)).getData<Compose::Style>("Style");
        const Compose::Color color = style && style->get<Compose::PrimaryColor>()
                                         ? style->get<Compose::PrimaryColor>()->color
                                         : c_dotFallback;
        // The shape fills the largest centred square. At 60 x 40, m is 40 and the disc's rectangle
        // starts at (10, 0); a corner radius of half its side, 20, makes it round.
        const int m = std::min(w, h);
        if (dependencies->getUiController()->getRecorderController().isRecording()) {
            context.fillRoundedRect(color, {w / 2 - m / 2, h / 2 - m / 2, m, m},
                                    Compose::RoundedCorner{m / 2});
            return;
        }
        // A dot narrower than the stroke pair has no ring left to draw.
        if (m < c_ringStroke) {
            return;
        }
        // A full sweep closes the ring. The radius is reduced by half the stroke: m = 40 gives 18,
        // and m = 4, the smallest size that gets here, gives 0.
        context.fillArc(Compose::DrawContext::ArcDrawOptions{.center = {w / 2, h / 2},
                                                             .color = color,
                                                             .radius = float(m - c_ringStroke) / 2.0f,
                                                             .width = c_ringStroke,
                                                             .startAngle = 0.0f,
                                                             .sweep = 360.0f,
                                                             .dash = std::nullopt});
    });
}

// The box keeps no recording flag of its own: the click, the elapsed time and the dot all go to
// the recorder controller, so they cannot disagree about the state.
void RecordingBox(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Button box(parent, "recording-box");
    box << [dependencies](Compose::Button& self) {
        Compose::Column content(self, "content");
        content << [dependencies](Compose::Column& column) {
            // Kept with the column under this key instead of in a local variable, because the tick
            // and the label capture it by reference and run after this builder has returned. It
            // reads 00:00:00 until the first tick stores a time.
            auto& elapsed = column.ensureDataForKeyExistsOwning<Reactive::Var<std::string>>(
                "WITH_STATE_elapsed_std::string", [] { return new Reactive::Var<std::string>("00:00:00"); });
            // Formatted every tick, stored only when it changes: the label redraws once a second.
            column.timerTick << [dependencies, &elapsed] {
                elapsed.set(dependencies->getUiController()->getRecorderController().recordingElapsedText());
            };
            Compose::Label timer(column, "timer");
            // The label gets a function, not a finished text: reading the variable in here ties
            // the label to it, so a new value stored by the tick reaches the screen without
            // rebuilding the column.
            timer << std::function<std::string()>([&elapsed] { return elapsed.get(); });
            RecordingDot(column, dependencies);
            Compose::Label(column, "caption", Compose::Text{"Recording"});
        };
    };
    // After the content: building clears the box, handlers included.
    box.click << [dependencies](Compose::Position) {
        // One click handler both starts and stops; the controller decides which from its own
        // state.
        dependencies->getUiController()->getRecorderController().toggleGlobalRecording();
        return true;
    };
}

// What the card did to the last recording of the main output, or else to the last bounce, under
// the recording box, where the musician looks after a touch on it; hidden while there is nothing to
// say. Both lines are plain text: a touch goes through to the page.
void RecordingMessage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column container(parent, "recording-message");
    container << [dependencies](Compose::Column& self) {
        Controller& controller = *dependencies->getUiController();
        // The recording's message has priority: the bounce is asked only when this one is empty,
        // so an older bounce message can come back into view once the recording has nothing to
        // say.
        TakeMessage message = controller.getRecorderController().globalRecordingMessage();
        if (message.empty()) {
            message = controller.getBounce().message();
        }
        if (message.empty()) {
            // LVGL leaves hidden objects out of the layout, so an empty message takes no room in
            // the column. Returning here also skips building two empty labels.
            lv_obj_add_flag(self.get(), LV_OBJ_FLAG_HIDDEN);
            return;
        }
        // The flag sits on the container, not on the labels, so it would outlast an earlier empty
        // pass and keep a new message invisible if it were not removed.
        lv_obj_remove_flag(self.get(), LV_OBJ_FLAG_HIDDEN);
        const Compose::Label headline(self, "headline", Compose::Text{message.headline});
        const Compose::Label detail(self, "detail", Compose::Text{message.detail});
        for (const Compose::Label* label : {&headline, &detail}) {
            // LVGL passes over objects without this flag when it looks for what was touched.
            lv_obj_remove_flag(label->get(), LV_OBJ_FLAG_CLICKABLE);
        }
    };
}

void MainOut(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, "main-out");
    column << [dependencies](Compose::Column& self) {
        SectionTitle(self, "Main Out");
        Compose::Row controls(self, "controls");
        controls << [dependencies](Compose::Row& row) {
            RecordingBox(row, dependencies);
            NamedKnob(row, dependencies, knob(6), "Volume");
            LevelMeter(row, dependencies->getUiController()->getMeterLevels().main(),
                       LevelMeterOrientation::Vertical, LevelMeterZones::Zoned,
                       LevelMeterChannels::PerChannel);
        };
        // Added to the column after the controls row, not to the row itself, so the text comes
        // below the controls instead of beside them.
        RecordingMessage(self, dependencies);
    };
}

void Settings(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, "settings");
    column << [dependencies](Compose::Column& self) {
        SectionTitle(self, "Settings");
        Compose::Button box(self, "settings-box");
        box << [](Compose::Button& button) { SettingsIcon(button); };
        box.click << [dependencies](Compose::Position) {
            // The click only raises the flag in the controller; this page neither builds the
            // settings view nor lowers the flag again.
            dependencies->getUiController()->getSettingsOpen().set(true);
            return true;
        };
    };
}

// Two encoders surround one number. The coarse knob is drawn with the Track range and the fine one
// as a full circle.
void Bpm(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row row(parent, "bpm-controls");
    row << [dependencies](Compose::Row& self) {
        TempoKnob(self, dependencies, knob(2), "coarse", KnobRange::Track);
        Compose::Label value(self, "bpm-value");
        // Passed as a function so that the shown tempo can follow the parameter while the row and
        // its knobs stay as built.
        value << std::function<std::string()>([dependencies] {
            return dependencies->getUiController()->getDisplayValue(Core::GlobalParameterId::Tempo);
        });
        TempoKnob(self, dependencies, knob(4), "fine", KnobRange::FullCircle);
    };
}

void SyncTempo(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row row(parent, "sync-tempo");
    row << [dependencies](Compose::Row& self) {
        // Left to right in board number order. The final false leaves out the value line, as in
        // the soft-button rows of the control pages.
        for (unsigned b : {85u, 86u, 87u}) {
            LabeledButton(self, dependencies, button(b), false);
        }
    };
}

void Tempo(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, "tempo");
    column << [dependencies](Compose::Column& self) {
        SectionTitle(self, "BPM");
        Bpm(self, dependencies);
        SectionTitle(self, "Sync Tempo");
        SyncTempo(self, dependencies);
    };
}

}  // namespace

// Builds two rows, the outputs above and the settings with the tempo below. The builders and
// callbacks underneath capture the dependencies as a plain pointer, so that object has to outlive
// the page.
void GlobalPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, "global-page");
    page << [dependencies](Compose::Column& self) {
        Compose::Row top(self, "top-row");
        top << [dependencies](Compose::Row& row) {
            Headphones(row, dependencies);
            MainOut(row, dependencies);
        };
        Compose::Row bottom(self, "bottom-row");
        bottom << [dependencies](Compose::Row& row) {
            Settings(row, dependencies);
            Tempo(row, dependencies);
        };
    };
}

}  // namespace Ui
