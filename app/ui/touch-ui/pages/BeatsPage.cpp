// The beat library: stored beats newest first in columns that scroll sideways, the card of the
// current beat beside them and the trash below. Everything is drag and drop: the current beat onto
// the gallery stores it, a stored beat onto the trash deletes it, the current beat onto the trash
// clears it.
#include "Dependencies.h"
#include "core/BeatLibrary.h"
#include "tools/Log.h"
#include "ui/controller/BeatsController.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/pages/BeatCard.h"
#include "ui/touch-ui/pages/Pages.h"
#include "ui/touch-ui/widgets/Icons.h"

#include <compose/widgets/DragDropContext.h>
#include <compose/widgets/Label.h>
#include <compose/widgets/List.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace Ui {

namespace {

// More rows than a column could ever show; a larger value is a mistake in the sheets.
constexpr unsigned long kMaxRows = 100;

BeatsController& beats(Dependencies* dependencies) {
    return dependencies->getUiController()->getBeatsController();
}

// The rows per column from the sheets: any number, cut toward zero as a number converts to a whole
// one (a sheet may write 3.0), from 0 to kMaxRows, so that a negative or huge value never lays out
// near-endless columns. A missing variable is the lookup's own error; a value that is there but
// unusable says so, with the value.
unsigned long rowsPerColumn(const Compose::Style& style) {
    const nlohmann::json value = style.getVariable("num-rows");
    if (!value.is_number()) {
        throw std::invalid_argument("style variable num-rows is not a whole number: " + value.dump());
    }
    // Checked as a double: a negative or huge one has no unsigned value to convert to, and a NaN
    // fails both comparisons.
    const double rows = std::trunc(value.get<double>());
    if (!(rows >= 0 && rows <= static_cast<double>(kMaxRows))) {
        throw std::out_of_range("style variable num-rows out of range (0 to " + std::to_string(kMaxRows) +
                                "): " + value.dump());
    }
    return static_cast<unsigned long>(rows);
}

// The payload as the index of a stored beat: a non-negative integer below the library size.
std::optional<unsigned long> storedBeatIndex(const nlohmann::json& payload, unsigned long size) {
    if (payload.is_number_unsigned()) {
        const auto value = payload.get<unsigned long long>();
        return value < size ? std::optional<unsigned long>(value) : std::nullopt;
    }
    if (payload.is_number_integer()) {
        const auto value = payload.get<long long>();
        return value >= 0 && static_cast<unsigned long long>(value) < size
                   ? std::optional<unsigned long>(value)
                   : std::nullopt;
    }
    return std::nullopt;
}

std::string draggedType() {
    return Compose::DragDropContext::get().getDraggedType().value_or("");
}

void BeatColumn(Compose::Widget& parent, unsigned long column, unsigned long rows,
                Dependencies* dependencies) {
    Compose::Column cards(parent, Compose::FlexFlow::VERTICAL, "beat-column");
    cards << [column, rows, dependencies](Compose::Column& self) {
        const unsigned long n = dependencies->getBeatLibrary()->size();
        for (unsigned long row = 0; row < rows; ++row) {
            const unsigned long position = column * rows + row;
            if (position < n) {
                BeatGalleryItem(self, n - 1 - position, dependencies);
            }
        }
    };
}

void Gallery(Compose::Widget& parent, Dependencies* dependencies, unsigned long rows) {
    Compose::Column frame(parent, Compose::FlexFlow::VERTICAL, "gallery-frame");
    frame << [dependencies, rows](Compose::Column& self) {
        Compose::Fixed gallery(self, "gallery");
        gallery << [dependencies, rows](Compose::Fixed& layers) {
            Compose::ListByIndex list(layers, Compose::Axis::HORIZONTAL, "gallery");
            list << [dependencies, rows](Compose::ListByIndex& columns) {
                columns.size << [dependencies, rows]() -> uint64_t {
                    const unsigned long n = dependencies->getBeatLibrary()->size();
                    return rows == 0 ? 0 : (n + rows - 1) / rows;
                };
                columns.itemBuilder <<
                    [dependencies, rows](Compose::Widget& slot, const unsigned long& column) {
                        BeatColumn(slot, column, rows, dependencies);
                    };
                columns.emptyBuilder << [](Compose::Widget& slot) {
                    Compose::Label(slot, "empty-list-placeholder",
                                   Compose::Text{"Empty Beat Library - drag the current beat here!"});
                };
            };
            Compose::Column overlay(layers, Compose::FlexFlow::VERTICAL, "gallery", "drop-overlay");
            const Compose::Widget plain(overlay.get());
            plain.attachComputation(
                [object = overlay.get()] { lv_obj_remove_flag(object, LV_OBJ_FLAG_SCROLLABLE); });
            plain.attachComputation(
                [plain] { plain.applyStyleClass(draggedType() == "beat" ? "active" : "inactive"); });
        };
        self.dragDrop("beat", Compose::StartAxis{})
            << [dependencies](Compose::DragDrop::DragDropForContent* content) {
                   *content->target <<
                       [dependencies](const nlohmann::json&) { beats(dependencies).saveCurrentBeat(); };
               };
    };
}

void TrashPanel(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row panel(parent, Compose::FlexFlow::HORIZONTAL, "trash-panel");
    panel << [dependencies](Compose::Row& self) {
        const Compose::Widget plain(self.get());
        plain.attachComputation([plain] {
            plain.applyStyleClass(BeatsController::trashActionFor(draggedType()) ? "armed" : "idle");
        });
        TrashIcon(self);
        Compose::Label caption(self, "caption", Compose::Text{""});
        caption << [](Compose::Label& label) {
            label.setModifier(Compose::Text{BeatsController::trashActionFor(draggedType()).value_or("")});
        };
        // A beat dropped on the gallery that the library could not take is not shown there: this
        // says why, until the next store or deletion. It speaks for the whole bar, so it stands
        // out of the row's flow in the bar's middle, whatever the icon and caption take; while a
        // drag arms the trash the caption speaks alone, and the refusal reads again after it.
        Compose::Label refusal(self, "store-refusal", Compose::Text{""});
        lv_obj_add_flag(refusal.get(), LV_OBJ_FLAG_IGNORE_LAYOUT);
        lv_obj_center(refusal.get());
        refusal << [dependencies](Compose::Label& label) {
            const bool armed = BeatsController::trashActionFor(draggedType()).has_value();
            label.setModifier(Compose::Text{armed ? "" : beats(dependencies).storeRefusal().get()});
        };
        self.dragDrop("lib/beat", Compose::StartAxis{})
            << [dependencies](Compose::DragDrop::DragDropForContent* content) {
                   *content->target << [dependencies](const nlohmann::json& payload) {
                       // Only the gallery's cards drag this type; anything but the index of a stored
                       // beat is ignored.
                       const std::optional<unsigned long> index =
                           storedBeatIndex(payload, dependencies->getBeatLibrary()->size());
                       if (!index) {
                           Tools::Log::warning("Trash ignores a beat that is not in the library:",
                                               payload.dump());
                           return;
                       }
                       beats(dependencies).removeBeat(*index);
                   };
               };
        self.dragDrop("beat", Compose::StartAxis{})
            << [dependencies](Compose::DragDrop::DragDropForContent* content) {
                   *content->target <<
                       [dependencies](const nlohmann::json&) { beats(dependencies).clearCurrentBeat(); };
               };
    };
}

}  // namespace

void BeatsPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, Compose::FlexFlow::VERTICAL, "beats-page");
    page << [dependencies](Compose::Column& self) {
        Compose::Row body(self, Compose::FlexFlow::HORIZONTAL, "body");
        body << [dependencies](Compose::Row& row) {
            const auto* style = row.getData<Compose::Style>("Style");
            const unsigned long rows = rowsPerColumn(style ? *style : Compose::Style{});
            Gallery(row, dependencies, rows);
            CurrentBeatHandle(row, dependencies);
        };
        TrashPanel(self, dependencies);
    };
}

}  // namespace Ui
