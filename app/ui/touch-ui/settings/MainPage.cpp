/*
 * Composes the main settings page in two columns: MIDI clock, transport and three sliders on the
 * left, device information, service access and the screen recorder on the right. Each section
 * reads its state from a controller, the recorder or the core while it is composed, and its
 * buttons write back to the same place. Shutdown, update and enabling service access act only
 * after a confirmation, and the first two start an external script that runs beside the program.
 * The file also defines the setting sliders and the transport shapes that are declared for use
 * elsewhere.
 */
#include "Dependencies.h"
#include "core/Api.h"
#include "system/Network.h"
#include "system/ServiceAccessController.h"
#include "tools/Log.h"
#include "tools/ScreenRecorder.h"
#include "ui/controller/ColorAdjustmentController.h"
#include "ui/controller/Controller.h"
#include "ui/controller/MidiController.h"
#include "ui/touch-ui/settings/SettingsPages.h"
#include "ui/touch-ui/widgets/Dropdown.h"
#include "ui/touch-ui/widgets/PressFeedback.h"

#include <compose/style/FreeTypeFont.h>
#include <compose/widgets/Button.h>
#include <compose/widgets/Confirm.h>
#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>
#include <glibmm/main.h>
#include <glibmm/spawn.h>

#include <sys/wait.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifndef TAVREL_VERSION_LABEL
// A build that defines the label itself takes precedence; this value only fills in when none is
// given.
#define TAVREL_VERSION_LABEL "development"
#endif

namespace Ui {

const char* const c_versionLabel = TAVREL_VERSION_LABEL;

// Links a slider position of 0 to 1 with a core setting. The two brightness settings are squeezed
// into 0.05 to 1, so the lowest slider position still leaves 5 percent and the screen with this
// slider stays lit. The position 0.5 stores 0.5 * 0.95 + 0.05 = 0.525, and reading gives (0.525 -
// 0.05) / 0.95 = 0.5 again. Both directions must use the same numbers, or the slider would jump
// after a touch. Other settings pass unchanged.
template <Core::SettingParameterId N>
SliderValue settingSlider(Dependencies* dependencies) {
    constexpr bool brightness =
        N == Core::SettingParameterId::LedBrightness || N == Core::SettingParameterId::DisplayBrightness;
    return SliderValue{[dependencies] {
                           // The setting has to hold a float; std::get throws if the parameter
                           // value holds another type.
                           const float v = std::get<float>(dependencies->getCoreApi()->getParameter(N));
                           if constexpr (brightness) {
                               return (v - 0.05f) / 0.95f;
                           } else {
                               return v;
                           }
                       },
                       [dependencies](float x) {
                           float v = x;
                           if constexpr (brightness) {
                               v = x * 0.95f + 0.05f;
                           }
                           dependencies->getCoreApi()->setParameter(N, Core::ParameterValue(v));
                       }};
}

// The template body is visible in this source file only, so the settings used from other files are
// instantiated here. Using a further one elsewhere without a line like these would fail at link
// time.
template SliderValue settingSlider<Core::SettingParameterId::LedBrightness>(Dependencies*);
template SliderValue settingSlider<Core::SettingParameterId::DisplayBrightness>(Dependencies*);
template SliderValue settingSlider<Core::SettingParameterId::FanSpeed>(Dependencies*);

// The size is 55 percent of the height, and the shape is centred in both directions. For 100 by
// 80, s is 44, x0 is 28 and y0 is 18: the triangle has the corners (28, 18), (28, 62) and (72,
// 40), and the square starts at (28, 18) with sides of 44. The width affects only the position,
// not the size. Multiplying before dividing keeps the integer arithmetic from losing the fraction
// too early.
TransportSymbol transportSymbol(int width, int height) {
    const int s = height * 55 / 100;
    const int x0 = (width - s) / 2;
    const int y0 = (height - s) / 2;
    return TransportSymbol{{{x0, y0}, {x0, y0 + s}, {x0 + s, y0 + height * 55 / 200}}, {x0, y0, s, s}};
}

namespace {

constexpr const char* kShutdownGlyph = "\xEF\x80\x91";  // U+F011
constexpr const char* kUpdateGlyph = "\xEF\x80\x9E";    // U+F01E

MidiController& midi(Dependencies* dependencies) {
    return dependencies->getUiController()->getMidiController();
}

ServiceAccessController& serviceAccess(Dependencies* dependencies) {
    return dependencies->getUiController()->getServiceAccessController();
}

// A step script of the operating system, started without a shell and reaped on the main loop, so
// that neither the screen nor the watchdog waits for it. Only a failure is reported.
void runDeviceStep(std::vector<std::string> argv) {
    // Used for the log alone; the program is started from the argument list. The three indices
    // require at least three arguments, which both callers supply.
    const std::string commandLine = argv[0] + " " + argv[1] + " " + argv[2];
    GPid pid = 0;
    try {
        // SEARCH_PATH lets "sudo" be given without its directory. DO_NOT_REAP_CHILD is needed for
        // the child watch below, as GLib would otherwise collect the child itself and the watch
        // could not obtain its status.
        Glib::spawn_async(std::string(), argv, Glib::SPAWN_SEARCH_PATH | Glib::SPAWN_DO_NOT_REAP_CHILD,
                          Glib::SlotSpawnChildSetup(), &pid);
    } catch (const Glib::Error& error) {
        Tools::Log::error("Device step could not start:", commandLine, error.what());
        // Without a child there is no process id to watch, so the function ends here.
        return;
    }
    Glib::signal_child_watch().connect(
        [commandLine](GPid child, int waitStatus) {
            Glib::spawn_close_pid(child);
            if (waitStatus != 0) {
                // The status comes in the encoded form of waitpid. On Linux a script that exits
                // with 3 arrives as 768 and is logged as exit status 3, while one killed by signal
                // 9 has no exit status and is logged with the raw wait status 9.
                Tools::Log::error("Device step failed:", commandLine,
                                  WIFEXITED(waitStatus) ? "exit status" : "wait status",
                                  WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : waitStatus);
            }
        },
        pid);
}

// A column of the page: the section class and its own, with one body composition.
template <typename Body>
void Section(Compose::Widget& parent, const char* ownClass, Body body) {
    Compose::Column section(parent, Compose::FlexFlow::VERTICAL, "section", ownClass);
    section << std::move(body);
}

void Caption(Compose::Widget& parent, const char* text) {
    Compose::Label caption(parent, "caption", Compose::Text{text});
    caption << [](Compose::Label&) {};
}

// LVGL passes over objects without this flag when it looks for the target of a touch, so a press
// on the text or glyph reaches the button underneath.
void notClickable(Compose::Widget& widget) {
    widget.doAutorun<Compose::Widget>(
        [](Compose::Widget& self) { lv_obj_remove_flag(self.get(), LV_OBJ_FLAG_CLICKABLE); });
}

// disabled is captured by value, so a button keeps the state it was composed with. A disabled
// button still gets a handler that returns true like an enabled one, but its action is never
// called; ScreenRecording depends on this when there is no recorder.
void installClick(Compose::Widget& widget, bool disabled, std::function<void()> action) {
    widget.click << [disabled, action = std::move(action)](Compose::Position) {
        if (!disabled) {
            action();
        }
        return true;
    };
}

void ChoiceButton(Compose::Widget& parent, const char* text, bool selected, bool disabled,
                  std::function<void()> action) {
    // Disabled outranks selected, so a disabled choice does not show whether it is the current
    // one.
    Compose::Button button(parent, "cell", disabled ? "disabled" : selected ? "selected" : "unselected");
    button << [text, disabled, action = std::move(action)](Compose::Button& self) {
        // Choices with the same grow factor share the free width of their row equally.
        lv_obj_set_flex_grow(self.get(), 1);
        if (!disabled) {
            PressFeedback(self);
        }
        Compose::Label label(self, "label", Compose::Text{text});
        notClickable(label);
        installClick(self, disabled, action);
    };
}

// The click and the press feedback belong to the box alone. The label is a sibling below it in the
// column, so touching the text does not trigger the action.
void IconButton(Compose::Widget& parent, const char* icon, const char* text, bool disabled,
                std::function<void()> action) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "icon-button",
                           disabled ? "disabled" : "enabled");
    column << [icon, text, disabled, action = std::move(action)](Compose::Column& self) {
        Compose::Button box(self, "box");
        box << [icon, disabled, action](Compose::Button& button) {
            if (!disabled) {
                PressFeedback(button);
            }
            Compose::Label glyph(button, "icon", Compose::Text{icon});
            notClickable(glyph);
            installClick(button, disabled, action);
        };
        Compose::Label label(self, "label", Compose::Text{text});
        label << [](Compose::Label&) {};
    };
}

// Built like IconButton, but with a drawn symbol in place of a glyph from the font. play selects
// the triangle, otherwise the square is drawn.
void TransportButton(Compose::Widget& parent, bool play, const char* text, bool disabled,
                     std::function<void()> action) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "icon-button",
                           disabled ? "disabled" : "enabled");
    column << [play, text, disabled, action = std::move(action)](Compose::Column& self) {
        Compose::Button box(self, "box");
        box << [play, disabled, action](Compose::Button& button) {
            if (!disabled) {
                PressFeedback(button);
            }
            Compose::CustomDrawingElement shape(button, "shape");
            shape << [play](Compose::CustomDrawingElement& element) {
                lv_obj_remove_flag(element.get(), LV_OBJ_FLAG_CLICKABLE);
                const Compose::Style stroke =
                    element.ensureDataForKeyExistsOwning<Compose::Style>("Style").inherit("stroke");
                const auto& primary = stroke.get<Compose::PrimaryColor>();
                // A style without a primary colour for the stroke falls back to opaque white, so
                // the symbol does not depend on the style being complete.
                const Compose::Color color = primary ? primary->color : Compose::Color{255, 255, 255, 1.0f};
                // The colour is looked up once at composition and captured, while the size arrives
                // with each draw call, so the symbol follows a change in the size of the element.
                element.setDrawCall([play, color](Compose::DrawContext& context, int width, int height) {
                    const Compose::DrawContext::StrokeStyle style{4, color};
                    const TransportSymbol symbol = transportSymbol(width, height);
                    if (play) {
                        std::vector<Compose::DrawContext::PathSegment> points(symbol.triangle.begin(),
                                                                              symbol.triangle.end());
                        // The fill is fully transparent, which leaves an outline with the same
                        // stroke as the square.
                        context.fillPolygon(style, Compose::Color{0, 0, 0, 0.0f}, std::move(points), {});
                    } else {
                        context.strokeRect(style, symbol.square);
                    }
                });
            };
            installClick(button, disabled, action);
        };
        Compose::Label label(self, "label", Compose::Text{text});
        label << [](Compose::Label&) {};
    };
}

void SyncButton(Compose::Widget& parent, Dependencies* dependencies, Core::ClockSync mode, const char* text,
                bool disabled) {
    const bool selected = midi(dependencies).getClockSync() == mode;
    ChoiceButton(parent, text, selected, disabled,
                 [dependencies, mode] { midi(dependencies).setClockSync(mode); });
}

// Without any device the section consists of the caption and a hint. Otherwise it shows a
// dropdown, whose first entry deselects the device, and three sync choices that stay disabled
// until a device is selected. For example, with two devices and neither selected, the dropdown
// reads "NO DEVICE", lists three entries, and the sync buttons do not respond.
void MidiClock(Compose::Widget& parent, Dependencies* dependencies) {
    Section(parent, "midi-clock", [dependencies](Compose::Column& self) {
        const std::vector<MidiController::Entry> devices = midi(dependencies).getMidiDevices();
        Caption(self, "MIDI CLOCK");
        if (devices.empty()) {
            Compose::Label(self, "hint", Compose::Text{"No MIDI devices found"});
            return;
        }
        std::string value = "NO DEVICE";
        std::vector<DropdownItem> items{
            {"NO DEVICE", [dependencies] { midi(dependencies).deselectDevice(); }}};
        bool noDeviceSelected = true;
        for (const MidiController::Entry& entry : devices) {
            // A card's name comes from its driver: shown only as valid UTF-8.
            const std::string name = Compose::validUtf8(entry.name).raw();
            if (entry.selected) {
                value = name;
                noDeviceSelected = false;
            }
            // The entry is copied into the action because the device list is a local of this body.
            // The controller gets the original entry; the name made valid for display goes only
            // into the dropdown.
            items.push_back({name, [dependencies, entry] { midi(dependencies).selectDevice(entry); }});
        }
        Dropdown(self, self.ensureDataForKeyExistsOwning<Compose::Style>("Style").inherit("dropdown"), value,
                 std::move(items));
        Compose::Row choice(self, Compose::FlexFlow::HORIZONTAL, "choice");
        choice << [dependencies, noDeviceSelected](Compose::Row& row) {
            SyncButton(row, dependencies, Core::ClockSync::Off, "NO SYNC", noDeviceSelected);
            SyncButton(row, dependencies, Core::ClockSync::Follow, "SYNC INPUT", noDeviceSelected);
            SyncButton(row, dependencies, Core::ClockSync::Send, "SYNC OUTPUT", noDeviceSelected);
        };
    });
}

// The buttons are locked only when a device is selected and the clock follows it, since the tempo
// and start then come from outside. With the mode on Follow but no device selected they stay
// usable, as there is nothing to follow.
void Transport(Compose::Widget& parent, Dependencies* dependencies) {
    Section(parent, "transport", [dependencies](Compose::Column& self) {
        bool anySelected = false;
        for (const MidiController::Entry& entry : midi(dependencies).getMidiDevices()) {
            anySelected = anySelected || entry.selected;
        }
        const bool disabled = anySelected && midi(dependencies).getClockSync() == Core::ClockSync::Follow;
        Caption(self, "TRANSPORT");
        Compose::Row body(self, Compose::FlexFlow::HORIZONTAL, "body");
        body << [dependencies, disabled](Compose::Row& row) {
            TransportButton(row, false, "STOP", disabled, [dependencies] { midi(dependencies).stop(); });
            TransportButton(row, true, "PLAY", disabled, [dependencies] { midi(dependencies).start(); });
        };
    });
}

template <Core::SettingParameterId N>
void SliderSection(Compose::Widget& parent, Dependencies* dependencies, const char* title) {
    Section(parent, "slider", [dependencies, title](Compose::Column& self) {
        Caption(self, title);
        Slider(self, settingSlider<N>(dependencies));
    });
}

// A body row of an info column (caption and value) beside an icon button.
template <typename Value>
void InfoRow(Compose::Column& section, const char* caption, Value value, const char* icon, const char* label,
             std::function<void()> action) {
    // The value is a function and is called while the info column is composed, so it is read
    // afresh at each composition rather than once when the section is described. The button beside
    // it is never disabled.
    Compose::Row body(section, Compose::FlexFlow::HORIZONTAL, "body");
    body << [caption, value, icon, label, action](Compose::Row& row) {
        Compose::Column info(row, Compose::FlexFlow::VERTICAL, "info");
        info << [caption, value](Compose::Column& column) {
            Caption(column, caption);
            Compose::Label(column, "value", Compose::Text{value()});
        };
        IconButton(row, icon, label, false, action);
    };
}

// Nothing happens until the question is answered with yes. The stored colours are saved before the
// halt step is started, because that step runs in its own process and does not wait for this one.
void confirmShutdown(Dependencies* dependencies) {
    Compose::confirm("Shut down?", "Do you really want to switch off the Tavrel device?", [dependencies] {
        // A colour stored on the COLORS page is written before the power goes.
        dependencies->getUiController()->getColorAdjustmentController().saveStored();
        runDeviceStep({"sudo", "/usr/bin/tavrel-updater-step.sh", "halt"});
    });
}

// The update is also left to a separate process: this only asks for the service to be started and
// returns at once, with no progress shown here. A failed start appears in the log.
void confirmAndRunDeviceUpdate() {
    Compose::confirm("Update?", "Do you really want to update the Tavrel device?", [] {
        runDeviceStep({"sudo", "/usr/bin/tavrel-update-bootstrap-step.sh", "start_service"});
    });
}

// Only switching on asks for consent; the OFF button in ServiceAccess takes effect without a
// question. If the dialog is declined, the state stays as it was.
void enableServiceAccess(Dependencies* dependencies) {
    Compose::confirm(
        "Enable service access?",
        "This lets Dunmarrow connect to this Tavrel. It ends when you switch it off, when you restart "
        "the device, and after four hours at the latest.",
        [dependencies] { serviceAccess(dependencies).setOn(true); });
}

void Hardware(Compose::Widget& parent, Dependencies* dependencies) {
    Section(parent, "hardware", [dependencies](Compose::Column& self) {
        InfoRow(
            self, "HARDWARE",
            [] {
                // An empty address means that no suitable network interface was found, and the
                // line then reads "IP: not available" rather than ending after the colon.
                const std::string address = Network::getFirstNonLoopbackIPv4();
                return "IP: " + (address.empty() ? std::string("not available") : address);
            },
            kShutdownGlyph, "SHUTDOWN", [dependencies] { confirmShutdown(dependencies); });
    });
}

void Software(Compose::Widget& parent, Dependencies*) {
    Section(parent, "software", [](Compose::Column& self) {
        InfoRow(
            self, "SOFTWARE", [] { return std::string("Version: ") + c_versionLabel; }, kUpdateGlyph,
            "UPDATE", [] { confirmAndRunDeviceUpdate(); });
    });
}

void ServiceAccess(Compose::Widget& parent, Dependencies* dependencies) {
    Section(parent, "service-access", [dependencies](Compose::Column& self) {
        Compose::Row body(self, Compose::FlexFlow::HORIZONTAL, "body");
        body << [dependencies](Compose::Row& row) {
            Compose::Column info(row, Compose::FlexFlow::VERTICAL, "info");
            info << [dependencies](Compose::Column& column) {
                Caption(column, "SERVICE ACCESS");
                Compose::Label(column, "value", Compose::Text{serviceAccess(dependencies).getStatusText()});
            };
        };
        Compose::Row choice(self, Compose::FlexFlow::HORIZONTAL, "choice");
        choice << [dependencies](Compose::Row& row) {
            // Exactly one of the two choices is shown as selected, since both derive from this one
            // value. Pressing ON while access is already on opens the confirmation again.
            const bool on = serviceAccess(dependencies).isOn();
            ChoiceButton(row, "OFF", !on, false,
                         [dependencies] { serviceAccess(dependencies).setOn(false); });
            ChoiceButton(row, "ON", on, false, [dependencies] { enableServiceAccess(dependencies); });
        };
    });
}

void ScreenRecording(Compose::Widget& parent, Dependencies* dependencies) {
    Section(parent, "screen-recorder", [dependencies](Compose::Column& self) {
        // Without its folder there is no screen recorder, and nothing to switch.
        Tools::ScreenRecorder* recorder = dependencies->getScreenRecorder();
        Caption(self, "SCREEN RECORDER");
        Compose::Row choice(self, Compose::FlexFlow::HORIZONTAL, "choice");
        choice << [recorder](Compose::Row& row) {
            // The pointer is tested before use, so a missing recorder counts as not recording.
            // Both choices are then disabled, which also keeps the two actions below from being
            // called with a null pointer.
            const bool recording = recorder && recorder->isRecording();
            ChoiceButton(row, "OFF", !recording, !recorder, [recorder] { recorder->setRecording(false); });
            ChoiceButton(row, "ON", recording, !recorder, [recorder] { recorder->setRecording(true); });
        };
        // A screencast that was cut short says so where it was switched on, until the next one:
        // nobody on stage reads the log.
        const std::string notice = recorder ? recorder->failureNotice() : std::string();
        // An empty notice means there is nothing to report, and the label is left out so that it
        // takes no space in the section.
        if (!notice.empty()) {
            Compose::Label(self, "notice", Compose::Text{notice});
        }
    });
}

}  // namespace

// The sections appear from top to bottom in the order of the calls. They do not depend on one
// another's widgets, only on the shared controllers: a device chosen in MidiClock, for example,
// also decides whether the buttons in Transport are locked.
void MainPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row columns(parent, Compose::FlexFlow::HORIZONTAL, "columns");
    columns << [dependencies](Compose::Row& row) {
        Compose::Column left(row, Compose::FlexFlow::VERTICAL, "column", "left");
        left << [dependencies](Compose::Column& column) {
            MidiClock(column, dependencies);
            Transport(column, dependencies);
            SliderSection<Core::SettingParameterId::LedBrightness>(column, dependencies, "LED BRIGHTNESS");
            SliderSection<Core::SettingParameterId::DisplayBrightness>(column, dependencies,
                                                                       "DISPLAY BRIGHTNESS");
            SliderSection<Core::SettingParameterId::FanSpeed>(column, dependencies, "FAN SPEED");
        };
        Compose::Column right(row, Compose::FlexFlow::VERTICAL, "column", "right");
        right << [dependencies](Compose::Column& column) {
            Hardware(column, dependencies);
            Software(column, dependencies);
            ServiceAccess(column, dependencies);
            ScreenRecording(column, dependencies);
        };
    };
}

}  // namespace Ui
