// The channel page: the source browser with the import from a USB stick beside the first selected
// tile's output meter, its colour and the labels of the page's soft buttons; the knobs below.
#include "Dependencies.h"
#include "core/Api.h"
#include "tools/Log.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/ControlTable.h"
#include "ui/controller/Controller.h"
#include "ui/controller/MeterLevels.h"
#include "ui/controller/SourceBrowserController.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/widgets/LabeledControls.h"
#include "ui/touch-ui/widgets/LevelMeter.h"
#include "ui/touch-ui/widgets/SectionTitle.h"

#include <compose/widgets/Button.h>
#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>
#include <compose/widgets/List.h>
#include <compose/widgets/Overlay.h>
#include <reactive/Reactive.h>

#include <array>
#include <string>
#include <system_error>

namespace Ui {

namespace {

// Names the overlay's open flag among the data of the widget that Buttons is given as its parent.
constexpr const char* kColorOverlayOpenKey = "WITH_STATE_colorOverlayOpen_bool";
// U+25B6, U+F019 and U+F00D: the folder mark and the icon font's import and cancel glyphs.
constexpr const char* kFolderMark = "\xE2\x96\xB6";
constexpr const char* kImportGlyph = "\xEF\x80\x99";
constexpr const char* kCancelGlyph = "\xEF\x80\x8D";

// White and Red are left out: white is the colour of an unset tile, red that of the mute veil.
constexpr std::array<Core::Color, 6> kOfferedColors{Core::Color::Magenta,   Core::Color::Blue,
                                                    Core::Color::LightBlue, Core::Color::Green,
                                                    Core::Color::Yellow,    Core::Color::Orange};

SourceBrowserController& browser(Dependencies* dependencies) {
    return dependencies->getUiController()->getSourceBrowserController();
}

// LVGL skips an object without this flag when it looks for the target of a touch, so the touch
// goes to the clickable widget around it. The flag sits on the LVGL object, so a temporary wrapper
// may be passed.
void passThrough(const Compose::Widget& widget) {
    lv_obj_remove_flag(widget.get(), LV_OBJ_FLAG_CLICKABLE);
}

void FileTypeIcon(Compose::Widget& parent, bool folder) {
    Compose::Label icon(parent, "icon");
    passThrough(icon);
    icon << [folder](Compose::Label& self) { self.setModifier(Compose::Text{folder ? kFolderMark : ""}); };
}

// The name is taken by value and moved into the content function, so the label does not depend on
// the entry vector it came from.
void FileName(Compose::Widget& parent, std::string name) {
    Compose::Label label(parent, "name");
    passThrough(label);
    label << [name = std::move(name)](Compose::Label& self) { self.setModifier(Compose::Text{name}); };
}

// Keeps the entry's index, not the entry, and looks it up again when touched.
void ImportButton(Compose::Widget& parent, Dependencies* dependencies, unsigned long index) {
    Compose::Button button(parent, "file-button", "import-button");
    button << [dependencies, index](Compose::Button& self) {
        passThrough(Compose::Label(self, "label", Compose::Text{kImportGlyph}));
        self.click << [dependencies, index](Compose::Position) {
            SourceBrowserController& controller = browser(dependencies);
            const auto& entries = controller.getEntries();
            // The list may have become shorter since the button was built, in which case the touch
            // does nothing.
            if (index >= entries.size()) {
                return true;
            }
            // A copy: opening the new folder replaces the entry vector.
            const SourceBrowserController::Entry entry = entries[index];
            std::error_code error;
            // Three outcomes are told apart: an error is logged, an empty destination without an
            // error leaves the browser where it is, and a destination is opened at once.
            const std::filesystem::path destination = controller.import(entry, error);
            if (error) {
                Tools::Log::error("Cannot import", entry.name, ":", error.message());
            } else if (!destination.empty()) {
                controller.openFolder(destination);
            }
            return true;
        };
    };
}

void CancelButton(Compose::Widget& parent, Dependencies* dependencies, unsigned long index) {
    Compose::Button button(parent, "file-button", "file-cancel-button");
    button << [dependencies, index](Compose::Button& self) {
        passThrough(Compose::Label(self, "label", Compose::Text{kCancelGlyph}));
        self.click << [dependencies, index](Compose::Position) {
            SourceBrowserController& controller = browser(dependencies);
            const auto& entries = controller.getEntries();
            if (index < entries.size()) {
                // Copied like in ImportButton, so that the call does not work on a reference into
                // the controller's own vector.
                const SourceBrowserController::Entry entry = entries[index];
                controller.cancelJob(entry);
            }
            return true;
        };
    };
}

// One row of the list. It knows only its index and reads the entry from the controller whenever
// its content is built.
void FileEntry(Compose::Widget& parent, Dependencies* dependencies, unsigned long index) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "file-entry");
    // The selection mark belongs to the row, not to its content: attached once here, it survives
    // the content's rebuilds (a clear keeps the row's computations), so a row holds one mark however
    // often the entry list changes, and a selection move restyles it once.
    row.attachComputation([object = row.get(), dependencies, index] {
        // Selecting row 5 after row 2 makes this false for 2 and true for 5, while the remaining
        // rows get the same answer as before.
        const bool selected = browser(dependencies).getSelectedIndex() == index;
        const Compose::Widget widget(object);
        if (const auto* style = widget.getData<Compose::Style>("Style")) {
            // The class is added to a new style and the stored one stays as it was, so marks do
            // not pile up as the selection moves back and forth.
            const Compose::Style look = style->add(selected ? "selected" : "unselected");
            Compose::Detail::applyStyleProperties(widget, look.properties);
        }
    });
    row << [dependencies, index](Compose::Row& self) {
        const auto& entries = browser(dependencies).getEntries();
        // A row can outlive its entry when the list shrinks. It then stays empty and gets no click
        // handler.
        if (index >= entries.size()) {
            return;
        }
        // This reference is used only while the content is being built; the handlers below capture
        // the index instead.
        const SourceBrowserController::Entry& entry = entries[index];
        const auto property = entry.property;
        FileTypeIcon(self, SourceBrowserController::isFolder(entry.item));
        FileName(self, entry.name);
        // An entry being imported can be cancelled and an importable one can be imported. Any
        // other state gets no button, so a row has at most one.
        if (property == SourceBrowserController::PathProperty::Importing) {
            CancelButton(self, dependencies, index);
        } else if (property == SourceBrowserController::PathProperty::Importable) {
            ImportButton(self, dependencies, index);
        }
        // Touches on the icon and the name arrive here because both labels let them through, while
        // the import and cancel buttons have click handlers of their own.
        self.click << [dependencies, index](Compose::Position) {
            browser(dependencies).select(index);
            return true;
        };
    };
}

void Location(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row container(parent, Compose::FlexFlow::HORIZONTAL, "location-container");
    container << [dependencies](Compose::Row& self) {
        Compose::Label location(self, "location");
        // A deep folder is longer than the browser is wide; its end names the folder shown.
        location.setOverflow(Compose::TextOverflow::ELLIPSIS_START);
        // The text is set in the label's own content function, so a change of folder does not
        // rebuild the container.
        location << [dependencies](Compose::Label& label) {
            label.setModifier(Compose::Text{browser(dependencies).getLocationLabel()});
        };
    };
}

// Why the last import stopped short, under the location, where the musician looks after a touch on
// an import button; hidden while there is nothing to say.
void ImportMessage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row container(parent, Compose::FlexFlow::HORIZONTAL, "import-message-container");
    container << [dependencies](Compose::Row& self) {
        const std::string& text = browser(dependencies).getImportMessage();
        // The container itself stays and is only hidden, so that its content function can show it
        // again when a message arrives.
        if (text.empty()) {
            lv_obj_add_flag(self.get(), LV_OBJ_FLAG_HIDDEN);
            return;
        }
        // Needed because the flag set by an earlier run with no message remains on the object.
        lv_obj_remove_flag(self.get(), LV_OBJ_FLAG_HIDDEN);
        passThrough(Compose::Label(self, "import-message", Compose::Text{text}));
    };
}

// A list addressed by index: the controller supplies the size and the selected position, and the
// rows fetch their own entries.
void Files(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::ListByIndex files(parent, Compose::Axis::VERTICAL, "files");
    // While the import message stands above it, the list gives up the message's room ("beside-
    // message" in the sheets), so that its last row stays inside the browser.
    files.attachComputation([object = files.get(), dependencies] {
        const bool message = !browser(dependencies).getImportMessage().empty();
        const Compose::Widget widget(object);
        if (const auto* style = widget.getData<Compose::Style>("Style")) {
            // Both cases apply a complete style, so the list returns to its full height when the
            // message disappears.
            const Compose::Style look = message ? style->add("beside-message") : *style;
            Compose::Detail::applyStyleProperties(widget, look.properties);
        }
    });
    files << [dependencies](Compose::ListByIndex& list) {
        list.size << [dependencies] { return uint64_t(browser(dependencies).getEntries().size()); };
        // Follows the selected index, so that the chosen row is scrolled into view even when the
        // selection did not come from a touch on it.
        list.scrollTo << [dependencies] { return browser(dependencies).getSelectedIndex(); };
        list.itemBuilder << [dependencies](Compose::Widget& slot, const unsigned long& index) {
            FileEntry(slot, dependencies, index);
        };
    };
}

// The children are stacked in the order of these calls. ImportMessage and Files both read the
// controller's import message, which is why one shows up as the other gives way.
void SourceBrowser(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "browser");
    column << [dependencies](Compose::Column& self) {
        Location(self, dependencies);
        ImportMessage(self, dependencies);
        Files(self, dependencies);
    };
}

void OutLevelMeter(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "out-meter");
    column << [dependencies](Compose::Column& self) {
        Compose::Label(self, "meter-label", Compose::Text{"OUT"});
        Controller& controller = *dependencies->getUiController();
        // The tile is looked up while the column is built and the meter is then bound to that
        // tile's level, so another first tile needs a new meter and not just a new value.
        LevelMeter(self, controller.getMeterLevels().tile(controller.getFirstSelectedTile()),
                   LevelMeterOrientation::Horizontal, LevelMeterZones::Plain, LevelMeterChannels::PerChannel);
    };
}

void ColorSwatch(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row container(parent, Compose::FlexFlow::HORIZONTAL, "swatch-container");
    container << [dependencies](Compose::Row& self) {
        Compose::CustomDrawingElement swatch(self, "swatch");
        passThrough(swatch);
        swatch.setDrawCall([dependencies](Compose::DrawContext& context, int w, int h) {
            Controller& controller = *dependencies->getUiController();
            // Read on each drawing. With several tiles selected the swatch shows the first one's
            // colour, although a choice in the overlay is applied to all of them.
            const Core::ParameterValue value = dependencies->getCoreApi()->getParameter(
                controller.getFirstSelectedTile(), Core::TileParameterId::Color);
            context.fillRect(displayColor(controller.getColorTable(), std::get<Core::Color>(value)),
                             Compose::Rect{0, 0, w, h});
        });
    };
}

// Only sets the open flag. The overlay is created by Buttons, which reads the same variable. The
// pointer is not owned here and must outlive the button.
void ChannelColorButton(Compose::Widget& parent, Dependencies* dependencies, Reactive::Var<bool>* open) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "labeled-button", "color-button");
    column << [open, dependencies](Compose::Column& self) {
        ColorSwatch(self, dependencies);
        passThrough(Compose::Label(self, "name", Compose::Text{"Color"}));
        // A finger slightly beside the small button still opens the colours.
        const Compose::Widget plain(self.get());
        // Extends the touch area by 25 px on every side without changing the size or the layout.
        // The containers around it must let touches through beyond their edges, see Buttons.
        plain.attachComputation([object = self.get()] { lv_obj_set_ext_click_area(object, 25); });
        self.click << [open](Compose::Position) {
            open->set(true);
            return true;
        };
    };
}

void ColorOption(Compose::Widget& parent, Dependencies* dependencies, Core::Color color,
                 Reactive::Var<bool>* open) {
    Compose::CustomDrawingElement option(parent, "option");
    option << [dependencies, color, open](Compose::CustomDrawingElement& self) {
        // The colour is fixed for this option, but its display value is looked up in the colour
        // table at each drawing.
        self.setDrawCall([dependencies, color](Compose::DrawContext& context, int w, int h) {
            context.fillRect(displayColor(dependencies->getUiController()->getColorTable(), color),
                             Compose::Rect{0, 0, w, h});
        });
        self.click << [dependencies, color, open](Compose::Position) {
            // The tiles selected at the moment of the touch take the colour.
            const std::vector<Core::Address> tiles = dependencies->getUiController()->getSelectedTiles();
            // Each selected tile is set by a call of its own. If none is selected nothing is set,
            // and the overlay still closes.
            for (const Core::Address& address : tiles) {
                dependencies->getCoreApi()->setParameter(address, Core::TileParameterId::Color,
                                                         Core::ParameterValue{color});
            }
            open->set(false);
            return true;
        };
    };
}

// Exists only while the open flag is true: Buttons creates it, and both a choice and a dismissal
// clear the flag.
void ChannelColorOverlay(Compose::Widget& parent, Dependencies* dependencies, Reactive::Var<bool>* open) {
    Compose::Overlay overlay(Compose::Overlay::makeContent(parent));
    // With no growth and content size the overlay wraps its row of colours and does not stretch to
    // fill the parent, which also gives the centring below something to centre.
    lv_obj_set_style_flex_grow(overlay.get(), 0, 0);
    lv_obj_set_size(overlay.get(), LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    // The style is derived by hand from the parent's, since this widget is made from an existing
    // object and not with a style class name.
    overlay.setStyle(
        parent.ensureDataForKeyExistsOwning<Compose::Style>("Style").inherit("channel-color-overlay"));
    lv_obj_center(overlay.get());
    overlay << [dependencies, open](Compose::Overlay& content) {
        // Closing goes through the flag and not by deleting the widget here, so the state and what
        // is on screen cannot drift apart.
        content.onDismissed << [open](Compose::Position) {
            open->set(false);
            return true;
        };
        Compose::Row colors(content, Compose::FlexFlow::HORIZONTAL, "colors");
        colors << [dependencies, open](Compose::Row& row) {
            for (const Core::Color color : kOfferedColors) {
                ColorOption(row, dependencies, color, open);
            }
        };
    };
}

void ButtonRowOf(Compose::Widget& parent, Dependencies* dependencies, const char* place,
                 std::initializer_list<unsigned> buttons) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "row", place);
    // Copied into a vector because the array behind an initializer_list lasts only until the call
    // ends, while the content function can run again later.
    row << [dependencies, list = std::vector<unsigned>(buttons)](Compose::Row& self) {
        for (const unsigned b : list) {
            LabeledButton(self, dependencies, button(b), false);
        }
    };
}

void Buttons(Compose::Widget& parent, Dependencies* dependencies) {
    // The flag is stored with the parent and created only if the key is not there yet. It
    // therefore survives rebuilds of the column below, and the raw pointer handed to the button
    // and the overlay is valid as long as the parent keeps its data.
    auto* open = &parent.ensureDataForKeyExistsOwning<Reactive::Var<bool>>(
        kColorOverlayOpenKey, [] { return new Reactive::Var<bool>(false); });
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "buttons");
    // The colour button's wider touch area reaches past the edges of the containers around it.
    lv_obj_add_flag(column.get(), LV_OBJ_FLAG_OVERFLOW_VISIBLE);
    column << [dependencies, open](Compose::Column& self) {
        OutLevelMeter(self, dependencies);
        Compose::Column sections(self, Compose::FlexFlow::VERTICAL, "button-sections");
        lv_obj_add_flag(sections.get(), LV_OBJ_FLAG_OVERFLOW_VISIBLE);
        sections << [dependencies, open](Compose::Column& inner) {
            Compose::Row channelArea(inner, Compose::FlexFlow::HORIZONTAL, "channel-area");
            // LVGL looks for touched children outside a container's bounds only if this flag is
            // set, so each container from the column down to this row needs it; one without it
            // would cut the wider area off.
            lv_obj_add_flag(channelArea.get(), LV_OBJ_FLAG_OVERFLOW_VISIBLE);
            channelArea << [dependencies, open](Compose::Row& area) {
                ChannelColorButton(area, dependencies, open);
                Compose::Column channel(area, Compose::FlexFlow::VERTICAL, "button-section",
                                        "channel-section");
                // The eight soft buttons are spread over three rows: 80 and 81 here, 82 to 84 and
                // 85 to 87 in the sample section.
                channel << [dependencies](Compose::Column& section) {
                    SectionTitle(section, "Channel");
                    ButtonRowOf(section, dependencies, "channel", {80, 81});
                };
            };
            Compose::Column sample(inner, Compose::FlexFlow::VERTICAL, "button-section", "sample-section");
            sample << [dependencies](Compose::Column& section) {
                SectionTitle(section, "Sample");
                ButtonRowOf(section, dependencies, "sample-top", {82, 83, 84});
                ButtonRowOf(section, dependencies, "sample-bottom", {85, 86, 87});
            };
        };
        // Reading the flag here ties this content function to it: a touch on the colour button
        // brings the overlay in, and clearing the flag rebuilds the column without it.
        if (open->get()) {
            ChannelColorOverlay(self, dependencies, open);
        }
    };
}

void KnobRow(Compose::Widget& parent, Dependencies* dependencies, const char* place,
             std::initializer_list<unsigned> knobs) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "row", place);
    // The knob numbers are copied for the same reason as in ButtonRowOf.
    row << [dependencies, list = std::vector<unsigned>(knobs)](Compose::Row& self) {
        for (const unsigned k : list) {
            LabeledKnob(self, dependencies, knob(k));
        }
    };
}

// Knobs 0 to 6 each appear once. The pairs mirror each other around knob 3 (0 and 6, 1 and 5, 2
// and 4), and the place names let the sheets position each row.
void Knobs(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Fixed block(parent, "knobs", "t-layout");
    block << [dependencies](Compose::Fixed& self) {
        KnobRow(self, dependencies, "first", {0, 6});
        KnobRow(self, dependencies, "second", {1, 5});
        KnobRow(self, dependencies, "third", {3});
        KnobRow(self, dependencies, "fourth", {2, 4});
    };
}

}  // namespace

// The browser and the buttons share the top row, and the knobs follow beneath. State that must
// last is held by the controllers or in widget data, so this function only assembles the parts.
void SamplePage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, Compose::FlexFlow::VERTICAL, "sample-page");
    page << [dependencies](Compose::Column& self) {
        Compose::Row top(self, Compose::FlexFlow::HORIZONTAL, "top");
        top << [dependencies](Compose::Row& row) {
            SourceBrowser(row, dependencies);
            Buttons(row, dependencies);
        };
        Knobs(self, dependencies);
    };
}

}  // namespace Ui
