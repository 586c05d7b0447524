/*
 * Hangs a keyed table of owned C++ objects on an LVGL object through its user data pointer, so
 * state lives as long as the object rather than the BaseWidget wrapper. The table appears on first
 * use together with a delete handler, which empties and frees it when LVGL deletes the object.
 * Input registrations are destroyed before the other entries of a round. Computations are entries
 * too, so they end with their widget.
 */
#include "compose/widgets/BaseWidget.h"

#include <fmt/format.h>
#include <reactive/Reactive.h>

#include <iostream>
#include <system_error>

// Returns null until dataMap() has run. The cast relies on the user data pointer holding nothing
// but a DataMap.
BaseWidget::DataMap* BaseWidget::findDataMap() const {
    return static_cast<DataMap*>(lv_obj_get_user_data(get()));
}

// The delete handler is registered only when a map is created, so each map is freed by one
// handler.
BaseWidget::DataMap& BaseWidget::dataMap() const {
    if (DataMap* map = findDataMap()) {
        return *map;
    }
    lv_obj_t* object = get();
    auto* map = new DataMap();
    lv_obj_set_user_data(object, map);
    lv_obj_add_event_cb(object, onDelete, LV_EVENT_DELETE, nullptr);
    return *map;
}

void BaseWidget::onDelete(lv_event_t* event) {
    try {
        Reactive::Deferrer scope;
        lv_obj_t* object = lv_event_get_target_obj(event);
        auto* map = static_cast<DataMap*>(lv_obj_get_user_data(object));
        if (!map) {
            return;
        }
        {
            Reactive::Deferrer inner;
            // Entries are taken out before they are destroyed, so a deleter that reaches the map
            // (adding or looking up entries) never meets a half-erased table.
            while (!map->empty()) {
                // Entries that a deleter adds during a round land in the cleared map and are taken
                // by the next round; the loop ends once a round adds none.
                std::vector<std::pair<std::string, std::unique_ptr<UserDataEntry>>> taken;
                for (auto& [key, entry] : *map) {
                    taken.emplace_back(key, std::move(entry));
                }
                map->clear();
                Compose::Detail::destroyEntries(taken);
            }
        }
        delete map;
        lv_obj_set_user_data(object, nullptr);
    } catch (const std::exception& e) {
        std::cerr << fmt::format("Widget data deletion failed: {}\n", e.what());
    } catch (...) {
        std::cerr << "Widget data deletion failed.\n";
    }
}

void BaseWidget::addComputation(std::function<void()> body) const {
    ensureDataForKeyExistsOwning<Reactive::Computations>("Computations").add(std::move(body));
}

namespace Compose::Detail {

// Needs a non-null exception. It rethrows the error to sort it by type, and one system_error is
// dropped silently: value 11 in the generic category. The same value in another category is still
// logged.
void reportComputationFailure(std::exception_ptr error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        if (e.code() != std::error_code(11, std::generic_category())) {
            std::cerr << fmt::format("Computation::execute() failed: {}\n", e.what());
        }
    } catch (const std::exception& e) {
        std::cerr << fmt::format("Computation::execute() failed: {}\n", e.what());
    } catch (...) {
        std::cerr << "Computation::execute() failed.\n";
    }
}

}  // namespace Compose::Detail

namespace Compose::Detail {

bool isInputRegistrationKey(std::string_view key) {
    static constexpr std::string_view kKeys[] = {"Pressed",   "Click",     "LongClick",
                                                 "TouchData", "TimerData", "DragHandlerData"};
    for (std::string_view known : kKeys) {
        if (key == known) {
            return true;
        }
    }
    return key.starts_with("DragDropSource_") || key.starts_with("DragDropTarget_");
}

// Two passes: the first frees input registrations in vector order and leaves null pointers behind,
// and clear() then destroys the remaining entries.
void destroyEntries(
    std::vector<std::pair<std::string, std::unique_ptr<BaseWidget::UserDataEntry>>>& entries) {
    for (auto& [key, entry] : entries) {
        if (isInputRegistrationKey(key)) {
            entry.reset();
        }
    }
    entries.clear();
}

}  // namespace Compose::Detail
