// The recorder page: the recorded waveform (dragged onto a tile once stored), the choice of the
// recording source with its name, input gain and level, and the labels of the recording buttons.
#include "Dependencies.h"
#include "core/Api.h"
#include "core/Types.h"
#include "ui/controller/ControlTable.h"
#include "ui/controller/Controller.h"
#include "ui/controller/MeterLevels.h"
#include "ui/controller/RecorderController.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/pages/RecordingDrawing.h"
#include "ui/touch-ui/widgets/Icons.h"
#include "ui/touch-ui/widgets/LabeledControls.h"
#include "ui/touch-ui/widgets/LevelMeter.h"
#include "ui/touch-ui/widgets/SectionTitle.h"
#include "ui/touch-ui/widgets/StyleColors.h"

#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace Ui {

namespace {

using Source = Core::RecordingSource;

// Each pair becomes one row of two buttons in SourceSelection, left then right, so this table
// alone sets which sources can be picked there and in what order.
constexpr std::array<std::pair<Source, Source>, 3> kSourceTable{{
    {Source::Main, Source::Line},
    {Source::Pre, Source::Mic},
    {Source::Selection, Source::Guitar},
}};

// The lambdas on this page capture only the dependencies pointer and come here each time they run,
// so that pointer must stay valid for as long as the widgets exist.
RecorderController& recorder(Dependencies* dependencies) {
    return dependencies->getUiController()->getRecorderController();
}

// Returns a copy. An object without a stored style yields an empty one, and the callers then rely
// on the default colours they pass along.
Compose::Style styleOf(lv_obj_t* object) {
    const auto* style = Compose::Widget(object).getData<Compose::Style>("Style");
    return style ? *style : Compose::Style{};
}

// Halves away from zero, as the drawing rules ask.
int roundAway(float value) {
    // 2.5 becomes 3 and -2.5 becomes -3. The argument must be finite and fit an int, since neither
    // conversion checks it.
    return int(std::lround(value));
}

// ---- The sources row ----

void SourceButton(Compose::Widget& parent, Dependencies* dependencies, Source source) {
    // The whole row is the touch target, and the indicator inside it shows whether this source is
    // the selected one.
    Compose::Row button(parent, Compose::FlexFlow::HORIZONTAL, "source-button");
    button << [dependencies, source](Compose::Row& self) {
        Compose::Row indicator(self, Compose::FlexFlow::HORIZONTAL, "indicator");
        // A second handle on the same LVGL object, captured by value below so that the computation
        // does not refer to the local indicator, which is gone when this function returns.
        const Compose::Widget plain(indicator.get());
        // The selection is read in here and not in the row's content function, so a new selection
        // restyles the indicator and leaves the label and the click handler alone.
        plain.attachComputation([plain, dependencies, source] {
            plain.applyStyleClass(recorder(dependencies).selectedSource() == source
                                      ? "background-color-magenta"
                                      : "background-color-gray");
        });
        Compose::Label label(self, "label", Compose::Text{Core::toString(source)});
        // LVGL would otherwise give a touch on the text to the label, and the row's click handler
        // would not see it.
        lv_obj_remove_flag(label.get(), LV_OBJ_FLAG_CLICKABLE);
        self.click << [dependencies, source](Compose::Position) {
            recorder(dependencies).selectSource(source);
            return true;
        };
    };
}

void SourceSelection(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "source-selection");
    column << [dependencies](Compose::Column& self) {
        SectionTitle(self, "Selection");
        Compose::Column table(self, Compose::FlexFlow::VERTICAL, "source-table");
        table << [dependencies](Compose::Column& rows) {
            for (const auto& [left, right] : kSourceTable) {
                Compose::Row row(rows, Compose::FlexFlow::HORIZONTAL, "source-row");
                // Both sources are captured by value, since the loop's bindings do not outlive
                // their iteration.
                row << [dependencies, left, right](Compose::Row& pair) {
                    SourceButton(pair, dependencies, left);
                    SourceButton(pair, dependencies, right);
                };
            }
        };
    };
}

// The step is signed and goes to the recorder unchanged. The text pointer is kept in the content
// function, so it must outlive the button; the callers pass string literals.
void GainButton(Compose::Widget& parent, Dependencies* dependencies, const char* text, int step) {
    Compose::Row button(parent, Compose::FlexFlow::HORIZONTAL, "gain-button");
    button << [dependencies, text, step](Compose::Row& self) {
        Compose::Label label(self, "label", Compose::Text{text});
        lv_obj_remove_flag(label.get(), LV_OBJ_FLAG_CLICKABLE);
        self.click << [dependencies, step](Compose::Position) {
            recorder(dependencies).incInputGain(step);
            return true;
        };
    };
}

void InputGain(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "input-gain");
    column << [dependencies](Compose::Column& self) {
        Compose::Label value(self, "value");
        // The gain text is read in the label's own content function, which keeps the two buttons
        // out of its updates.
        value << [dependencies](Compose::Label& label) {
            label.setModifier(Compose::Text{recorder(dependencies).inputGainText()});
        };
        GainButton(self, dependencies, "+", 1);
        GainButton(self, dependencies, "-", -1);
        Compose::Label(self, "caption", Compose::Text{"Gain"});
    };
}

void SourceIcon(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::CustomDrawingElement element(parent, "source-icon");
    // The raw object is captured in place of the element, which is a local wrapper. Style and
    // source are both read at drawing time, so the icon needs no rebuild to follow them.
    element.setDrawCall([object = element.get(), dependencies](Compose::DrawContext& context, int w, int h) {
        const Compose::Style style = styleOf(object);
        context.fillRect(backgroundOr(style, {0, 0, 0, 1.0f}), Compose::Rect{0, 0, w, h});
        const Source source = recorder(dependencies).selectedSource();
        // Microphone and guitar have icons of their own, and every other source falls back to the
        // line-in icon. ActiveSource shows this element only for sources with an input gain.
        const LiveSourceIcon icon = source == Source::Mic      ? LiveSourceIcon::Microphone
                                    : source == Source::Guitar ? LiveSourceIcon::Guitar
                                                               : LiveSourceIcon::LineIn;
        drawLiveSourceIcon(context, icon, w, h, primaryOr(style, {128, 128, 128, 1.0f}));
    });
}

}  // namespace

namespace Detail {

// The tile selection as six rows of six squares, filled where a tile is selected.
void drawSelectionThumbnail(Compose::DrawContext& context, int w, int h, Compose::Color foreground,
                            Compose::Color background, const std::function<bool(unsigned)>& selected) {
    // The background covers the whole canvas first, because the grid can leave a strip free at the
    // right or the bottom.
    context.fillRect(background, Compose::Rect{0, 0, w, h});
    // The grid step, with 2 px of each step left as the gap between squares. On a canvas of 120 by
    // 90 it is 15, so tile 8 (column 2, row 1) becomes a 13 px square at 30, 15, and the right 30
    // px stay background.
    const int c = std::min(w, h) / 6;
    for (unsigned i = 0; i < 36; ++i) {
        const Compose::Rect square{c * int(i % 6), c * int(i / 6), c - 2, c - 2};
        if (selected(i)) {
            context.fillRect(foreground, square);
        } else if (square.width > 0 && square.height > 0) {
            // Reached only when the square has a size, which takes a step of at least 3 and so a
            // canvas of at least 18 px on its smaller side.
            context.strokeRect(Compose::DrawContext::StrokeStyle{1, foreground}, square);
        }
    }
}

// The recording's peaks stretched over the width, the centre line and, while it plays, the
// play position. Entries are sampled, not aggregated, so the cost follows the width alone.
void drawRecordedWaveform(Compose::DrawContext& context, int w, int h, const Compose::Style& style,
                          const std::vector<float>& entries, std::optional<float> playPosition) {
    context.fillRect(backgroundOr(style, {0, 0, 0, 1.0f}), Compose::Rect{0, 0, w, h});
    const int half = h / 2;
    const size_t n = entries.size();
    // An empty recording skips the peaks, as there is no entry to index, but still gets its centre
    // line.
    if (n > 0) {
        const Compose::DrawContext::StrokeStyle stroke{1, primaryOr(style, {128, 128, 128, 1.0f})};
        for (int x = 0; x < w; ++x) {
            // Multiplying before dividing keeps the fraction, and x below w keeps the index below
            // n. With 1000 entries on 200 columns, column 50 reads entry 250; with 100 entries on
            // 400 columns, column 399 reads entry 99.
            const float entry = entries[size_t(x) * n / size_t(w)];
            // The peak is mirrored around the centre: with half at 40, an entry of 0.5 gives 20
            // and a line from 20 to 60.
            const int d = roundAway(float(half) * entry);
            context.drawLine(stroke, Compose::Point{x, half - d}, Compose::Point{x, half + d});
        }
    }
    // Drawn after the peaks so that they do not cover it. Its colour comes from the style
    // inherited under this name, with white as the default.
    const Compose::Style centre = style.inherit("center-line");
    context.drawLine(Compose::DrawContext::StrokeStyle{1, primaryOr(centre, {255, 255, 255, 1.0f})},
                     Compose::Point{0, half}, Compose::Point{w, half});
    if (playPosition) {
        const Compose::Style play = style.inherit("play-position");
        // Scaled by w - 1 so that position 1 falls on the last column, not beyond it: with a width
        // of 201, 0.5 gives column 100 and 1 gives column 200.
        const int x = roundAway(float(w - 1) * *playPosition);
        context.drawLine(Compose::DrawContext::StrokeStyle{1, primaryOr(play, {0, 255, 0, 1.0f})},
                         Compose::Point{x, 0}, Compose::Point{x, h});
    }
}

}  // namespace Detail

namespace {

void SelectionThumbnail(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::CustomDrawingElement element(parent, "selection-thumbnail");
    // Asks the core for all 36 tiles on each drawing, so no copy of the selection is kept here
    // that could go stale.
    element.setDrawCall([object = element.get(), dependencies](Compose::DrawContext& context, int w, int h) {
        const Compose::Style style = styleOf(object);
        Core::Api::Interface* core = dependencies->getCoreApi();
        Detail::drawSelectionThumbnail(
            context, w, h, primaryOr(style, {255, 255, 255, 1.0f}), backgroundOr(style, {0, 0, 0, 1.0f}),
            [core](unsigned tile) {
                // The parameter must hold an unsigned long, as std::get throws for any other type.
                // Any value but 0 counts as selected.
                return std::get<unsigned long>(
                           core->getParameter(Core::Address(tile), Core::TileParameterId::Selected)) != 0;
            });
    });
}

void SourceName(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Label name(parent, "name");
    name << [dependencies](Compose::Label& label) {
        label.setModifier(Compose::Text{recorder(dependencies).selectedSourceName()});
    };
}

void ActiveSource(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "active");
    column << [dependencies](Compose::Column& self) {
        SectionTitle(self, "Active");
        Compose::Row box(self, Compose::FlexFlow::HORIZONTAL, "active-box");
        box << [dependencies](Compose::Row& row) {
            // Read in the row's content function because the source decides which widgets the row
            // has, not just what they show.
            const Source source = recorder(dependencies).selectedSource();
            // A source with an input gain gets its name, its icon and the gain controls. The
            // others get the name alone, with the thumbnail added for Selection.
            if (RecorderController::hasInputGain(source)) {
                Compose::Column named(row, Compose::FlexFlow::VERTICAL, "named-source");
                named << [dependencies](Compose::Column& inner) {
                    SourceName(inner, dependencies);
                    SourceIcon(inner, dependencies);
                };
                InputGain(row, dependencies);
            } else {
                Compose::Column plain(row, Compose::FlexFlow::VERTICAL, "plain-source");
                plain << [dependencies](Compose::Column& inner) {
                    SourceName(inner, dependencies);
                    if (recorder(dependencies).selectedSource() == Source::Selection) {
                        SelectionThumbnail(inner, dependencies);
                    }
                };
            }
            // Built after both branches, so the meter is the row's last child whichever layout was
            // chosen. A stereo source shows its channels separately, any other a single reading.
            LevelMeter(row, dependencies->getUiController()->getMeterLevels().recordingSource(),
                       LevelMeterOrientation::Vertical, LevelMeterZones::Zoned,
                       RecorderController::isStereoSource(source) ? LevelMeterChannels::PerChannel
                                                                  : LevelMeterChannels::Louder);
        };
    };
}

// ---- The recorded waveform ----

void WaveformCanvas(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::CustomDrawingElement canvas(parent, "recorded-waveform");
    canvas << [dependencies](Compose::CustomDrawingElement& self) {
        self.setDrawCall([object = self.get(), dependencies](Compose::DrawContext& context, int w, int h) {
            RecorderController& controller = recorder(dependencies);
            // A reference into the controller, valid for this drawing only; nothing of the
            // waveform is stored in the widget.
            const RecorderController::Waveform& waveform = controller.recordingWaveform();
            waveform.filled.get();  // the entries change with it
            std::optional<float> position;
            // The position is asked for only during playback. Otherwise it stays empty, and
            // drawRecordedWaveform leaves the line out.
            if (controller.isPlaying()) {
                position = controller.playPosition();
            }
            Detail::drawRecordedWaveform(context, w, h, styleOf(object), waveform.entries, position);
        });
    };
}

// The style arrives by value, so the class added here affects the proxy and not the frame it was
// copied from. The proxy draws through the same WaveformCanvas and thus shows the same take.
void WaveformDragProxy(Compose::Widget& host, Dependencies* dependencies, Compose::Style style) {
    Compose::Detail::applyStyleClasses(style, "recording-drag-proxy");
    Compose::Column column(host, Compose::FlexFlow::VERTICAL);
    column.setStyle(style);
    column << [dependencies](Compose::Column& self) { WaveformCanvas(self, dependencies); };
}

// Why the last take is not on the card, above its waveform, where the musician looks for it; hidden
// while there is nothing to say, and the waveform then has the frame to itself.
void TakeMessage(Compose::Widget& parent, Dependencies* dependencies, lv_obj_t* canvas) {
    Compose::Row container(parent, Compose::FlexFlow::HORIZONTAL, "take-message-container");
    // The canvas must exist before this function is called, since its object is a parameter, so
    // the message is created second and then moved in front of it.
    lv_obj_move_to_index(container.get(), 0);
    container << [dependencies, canvas](Compose::Row& self) {
        const std::string text = recorder(dependencies).takeNotice();
        // The waveform gives up the message's height ("beside-message" in the sheets).
        const Compose::Widget waveform(canvas);
        // Both cases apply a full set of properties, so the stored style gives the waveform its
        // height back once the message is gone. The stored style itself is not changed.
        if (const auto* style = waveform.getData<Compose::Style>("Style")) {
            Compose::Detail::applyStyleProperties(
                waveform, (text.empty() ? *style : style->add("beside-message")).properties);
        }
        if (text.empty()) {
            lv_obj_add_flag(self.get(), LV_OBJ_FLAG_HIDDEN);
            return;
        }
        // The flag belongs to the object and would persist from an earlier run with an empty text,
        // so it has to be taken off explicitly.
        lv_obj_remove_flag(self.get(), LV_OBJ_FLAG_HIDDEN);
        // Not clickable: a drag that starts on it still carries the take.
        Compose::Label label(self, "take-message", Compose::Text{text});
        lv_obj_remove_flag(label.get(), LV_OBJ_FLAG_CLICKABLE);
    };
}

void RecordedWaveform(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column frame(parent, Compose::FlexFlow::VERTICAL, "waveform-frame");
    frame << [dependencies](Compose::Column& self) {
        // Copied now for the drag proxy, which is built later under another host.
        const Compose::Style style = styleOf(self.get());
        WaveformCanvas(self, dependencies);
        // Index -1 is the last child, here the canvas just created. A widget added between these
        // two calls would be passed on in its place.
        TakeMessage(self, dependencies, lv_obj_get_child(self.get(), -1));
        // Without a stored sample there is nothing to drop on a tile, so no drag source is set up.
        // Waveform and message are already in place by then.
        if (recorder(dependencies).recordedSample().empty()) {
            return;
        }
        self.dragDrop("recording", Compose::StartAxis{})
            << [dependencies, style](Compose::DragDrop::DragDropForContent* content) {
                   // The image builder first: the source takes it along when it is made.
                   content->build << [dependencies, style](Compose::Widget& host) {
                       WaveformDragProxy(host, dependencies, style);
                   };
                   // Asked when the drag reaches a target and on the drop, so it is the path of now.
                   *content->source << [dependencies]() -> std::optional<nlohmann::json> {
                       // The drag carries the path as a JSON string and not the audio itself.
                       return nlohmann::json(recorder(dependencies).recordedSample().native());
                   };
               };
    };
}

// ---- The button area ----

void ButtonSlot(Compose::Widget& parent, Dependencies* dependencies, std::optional<SoftButton> button) {
    // A slot without a button still gets an empty column of the same style class, which holds the
    // place so that the other buttons of the row keep theirs.
    if (button) {
        LabeledButton(parent, dependencies, *button, false);
        return;
    }
    Compose::Column empty(parent, Compose::FlexFlow::VERTICAL, "labeled-button");
    empty << [](Compose::Column&) {};
}

void ButtonRow(Compose::Widget& parent, Dependencies* dependencies, std::optional<SoftButton> first,
               SoftButton second, SoftButton third) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "buttons");
    row << [=](Compose::Row& self) {
        ButtonSlot(self, dependencies, first);
        ButtonSlot(self, dependencies, second);
        ButtonSlot(self, dependencies, third);
    };
}

void ButtonSection(Compose::Widget& parent, Dependencies* dependencies, const char* title,
                   std::optional<SoftButton> first, SoftButton second, SoftButton third) {
    Compose::Column section(parent, Compose::FlexFlow::VERTICAL, "button-section");
    // The capture copies the title pointer, not its text, so the title must outlive the section;
    // RecordingPage passes literals.
    section << [=](Compose::Column& self) {
        SectionTitle(self, title);
        ButtonRow(self, dependencies, first, second, third);
    };
}

}  // namespace

// Stacks the title, the waveform, the sources with the active one beside them, and the button
// rows.
void RecordingPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, Compose::FlexFlow::VERTICAL, "recording-page");
    page << [dependencies](Compose::Column& self) {
        SectionTitle(self, "Sample Recording View");
        RecordedWaveform(self, dependencies);
        Compose::Row sources(self, Compose::FlexFlow::HORIZONTAL, "sources");
        sources << [dependencies](Compose::Row& row) {
            SourceSelection(row, dependencies);
            ActiveSource(row, dependencies);
        };
        Compose::Column actions(self, Compose::FlexFlow::VERTICAL, "actions");
        actions << [dependencies](Compose::Column& column) {
            Compose::Row load(column, Compose::FlexFlow::HORIZONTAL, "load-buttons");
            load << [dependencies](Compose::Row& row) {
                // The empty first slot puts 80 and 81 in the second and third places, matching 83
                // and 84 in the Loop row and 86 and 87 in the Sample row.
                ButtonRow(row, dependencies, std::nullopt, button(80), button(81));
            };
            ButtonSection(column, dependencies, "Loop", std::nullopt, button(83), button(84));
            ButtonSection(column, dependencies, "Sample", button(85), button(86), button(87));
        };
    };
}

}  // namespace Ui
