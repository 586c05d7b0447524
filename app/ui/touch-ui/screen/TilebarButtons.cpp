/*
 * Composes a row of shortcut buttons and, while a tile is being dragged, a drop target in their
 * place. Buttons asks the drag context for the dragged type when its body runs and builds one of
 * the two variants. The colour group choice works through two shared pieces of state: a flag that
 * says whether the picker is open, and a holder for the LVGL object of the button that the picker
 * is placed above. A drop ends in deleteDroppedTiles, which checks each index before it resets a
 * tile through the core API.
 */
#include "ui/touch-ui/screen/TilebarButtons.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "tools/Log.h"
#include "ui/controller/Controller.h"
#include "ui/controller/StepController.h"
#include "ui/controller/TileSelectionController.h"
#include "ui/touch-ui/widgets/Icons.h"
#include "ui/touch-ui/widgets/ParameterLabels.h"
#include "ui/touch-ui/widgets/PressFeedback.h"

#include <compose/widgets/Button.h>
#include <compose/widgets/DragDropContext.h>
#include <compose/widgets/Label.h>
#include <compose/widgets/Overlay.h>
#include <reactive/Var.h>
#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace Ui {

namespace {

// The tile colours the picker offers, in its order; white and red are left out.
constexpr std::array<Core::Color, 6> c_swatches = {Core::Color(7), Core::Color(4), Core::Color(5),
                                                   Core::Color(6), Core::Color(1), Core::Color(2)};

// The style class of a tile colour: its display name without blanks, in lower case.
std::string swatchClass(Core::Color color) {
    // Only blanks are dropped and only ASCII capitals are shifted; other bytes pass through
    // unchanged. A display name "Sky Blue" would give "background-color-skyblue", and the style
    // needs a class of exactly that name for the swatch to get its colour.
    std::string name;
    for (char c : Core::toString(color)) {
        if (c != ' ') {
            name += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return "background-color-" + name;
}

// The text is captured as a bare pointer and read when the body runs, so callers have to pass a
// literal or other storage that outlives the button. The state class is fixed at composition; a
// later change of state shows when the button is composed again.
void BarButton(Compose::Widget& parent, const char* className, const char* text, const char* stateClass,
               std::function<void()> action) {
    Compose::Button button(parent, "button", className, stateClass);
    button << [text, action = std::move(action)](Compose::Button& self) {
        PressFeedback(self);
        Compose::Column frame(self, Compose::FlexFlow::VERTICAL, "frame");
        frame << [text](Compose::Column& column) { MultiLineLabel(column, text); };
        self.click << [action](Compose::Position) {
            action();
            return true;
        };
    };
}

// The body writes its own LVGL object into host whenever it runs, so the picker is anchored to the
// button as it was last composed. The click only sets the flag; the picker itself is built by
// NormalButtons.
void SelectColorGroupButton(Compose::Widget& parent, Reactive::Var<bool>* open,
                            const std::shared_ptr<lv_obj_t*>& host) {
    Compose::Column button(parent, Compose::FlexFlow::VERTICAL, "button", "select-color");
    button << [open, host](Compose::Column& self) {
        *host = self.get();
        PressFeedback(self);
        Compose::Column frame(self, Compose::FlexFlow::VERTICAL, "frame");
        frame << [](Compose::Column& column) { MultiLineLabel(column, "Select Color\nGroup"); };
        self.click << [open](Compose::Position) {
            open->set(true);
            return true;
        };
    };
}

// Expects that open outlives the overlay, since the callbacks keep its address. The anchor is
// captured by value, because the caller passes a temporary wrapper around the LVGL object.
void ColorPicker(Compose::Widget& parent, Dependencies* dependencies, Reactive::Var<bool>* open,
                 const Compose::Widget& anchor) {
    Compose::Overlay overlay(parent, "color-picker");
    overlay << [dependencies, open, anchor](Compose::Overlay& self) {
        self.transparentBackdrop();
        // A touch beside the picker only closes it.
        self.onDismissed << [open](Compose::Position) {
            open->set(false);
            return true;
        };
        Compose::Row swatches(self, Compose::FlexFlow::HORIZONTAL, "swatches");
        swatches << [dependencies, open](Compose::Row& row) {
            for (Core::Color color : c_swatches) {
                Compose::Button swatch(row, "swatch", swatchClass(color));
                swatch << [dependencies, open, color](Compose::Button& button) {
                    button.click << [dependencies, open, color](Compose::Position) {
                        // Each swatch carries its own copy of the colour, as the loop variable is
                        // gone by the time of the click. The tiles are selected before the flag is
                        // cleared, and clearing it is what takes the picker away.
                        dependencies->getUiController()->getTileSelectionController().selectTilesWithColor(
                            color);
                        open->set(false);
                        return true;
                    };
                };
            }
        };
        self.placeAbove(anchor, 8);
    };
}

void NormalButtons(Compose::Widget& parent, Dependencies* dependencies) {
    // The flag must survive a new composition, so it is stored with the parent under this key and
    // created as closed only if the key has no entry yet. The lambdas below hold its address and
    // rely on that entry staying in place.
    auto& open = parent.ensureDataForKeyExistsOwning<Reactive::Var<bool>>(
        "WITH_STATE_colorGroupOpen_bool", [] { return new Reactive::Var<bool>(false); });
    auto host = std::make_shared<lv_obj_t*>(nullptr);
    Controller& controller = *dependencies->getUiController();
    BarButton(parent, "mirror", "Sequencer\nMirror Mode",
              controller.getStepController().getMirror() ? "active" : "inactive",
              [dependencies] { dependencies->getUiController()->getStepController().toggleMirror(); });
    // Selecting is a single action without a state to show, so the class stays "inactive", unlike
    // that of the mirror button.
    BarButton(parent, "select-all", "Select All\nActive Channels", "inactive", [dependencies] {
        dependencies->getUiController()->getTileSelectionController().selectAllTilesWithSample();
    });
    SelectColorGroupButton(parent, &open, host);
    Compose::Column pickerHost(parent, Compose::FlexFlow::VERTICAL, "color-picker-host");
    pickerHost << [dependencies, open = &open, host](Compose::Column& self) {
        // The button is composed before this host, so its object is normally known here. The null
        // check covers the case that its body has not run yet, as there would be nothing to place
        // the picker above.
        if (open->get() && *host) {
            ColorPicker(self, dependencies, open, Compose::Widget(*host));
        }
    };
}

void DeleteTileTarget(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "delete-tile");
    row << [dependencies](Compose::Row& self) {
        TrashIcon(self);
        Compose::Label(self, "caption", Compose::Text{"Delete Tile"});
        // One handler is registered for each payload type. The list has to agree with
        // tileDragTypes: a type found only there would bring up this target without a handler for
        // its drop.
        for (const char* type : {"tiles", "tile"}) {
            self.dragDrop(type, Compose::DragDrop::DragDropForContent::Source::StartAxis{})
                << [dependencies](Compose::DragDrop::DragDropForContent* content) {
                       *content->target << [dependencies](const nlohmann::json& payload) {
                           // A failure is logged here and does not reach the drag and drop code
                           // that calls the handler. Tiles reset before the failure stay reset.
                           try {
                               Detail::deleteDroppedTiles(dependencies, payload);
                           } catch (const std::exception& e) {
                               Tools::Log::error("Could not delete the dropped tiles:", e.what());
                           }
                       };
                   };
        }
    };
}

const std::set<std::string>& tileDragTypes() {
    static const std::set<std::string> types = {"tile", "tiles"};
    return types;
}

}  // namespace

namespace Detail {

// With 8 tiles, the payload [2, 9, -1, null, 3.0] resets tile 2 alone: 9 is not below 8, -1 is
// negative, and null and 3.0 are not JSON integers. The single payload 5 resets tile 5. An index
// that occurs twice is reset twice, and an empty list does nothing.
void deleteDroppedTiles(Dependencies* dependencies, const nlohmann::json& payload) {
    // The payload comes from a drag: only a tile index below the tile count names a tile. Null is
    // the address of the whole model and would reset everything, so it is skipped with the rest;
    // a tile drag sends a list of indices or one index, never an object.
    const auto reset = [dependencies](const nlohmann::json& element) {
        // Whole numbers arrive signed or unsigned, depending on how the payload was made.
        if (!element.is_number_integer() ||
            (!element.is_number_unsigned() && element.get<std::int64_t>() < 0) ||
            element.get<std::uint64_t>() >= std::uint64_t(dependencies->numTiles)) {
            return;
        }
        dependencies->getCoreApi()->init(Core::Address(element.get<std::uint32_t>()));
    };
    if (payload.is_array()) {
        for (const auto& element : payload) {
            reset(element);
        }
    } else {
        reset(payload);
    }
}

}  // namespace Detail

void Buttons(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "buttons");
    row << [dependencies](Compose::Row& self) {
        // The type is empty when nothing is dragged. A drag of some other type leaves the normal
        // buttons in place.
        const std::optional<std::string> dragged = Compose::DragDropContext::get().getDraggedType();
        if (dragged && tileDragTypes().contains(*dragged)) {
            DeleteTileTarget(self, dependencies);
        } else {
            NormalButtons(self, dependencies);
        }
    };
}

}  // namespace Ui
