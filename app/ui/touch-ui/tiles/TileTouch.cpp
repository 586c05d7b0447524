/*
 * Turns presses, lifts and clicks on one tile into onTileTouched calls on the controller, made at
 * the press off the Davuvuva page and at the lift on it. The touch handler runs the begin step and
 * later the end step, while the click handler runs both in a row when no touch has just ended. The
 * two steps share the finger counter and the dragged flag, and both handlers share the tick of the
 * last lift.
 */
#include "ui/touch-ui/tiles/TileTouch.h"

#include "Dependencies.h"
#include "tools/Log.h"
#include "ui/controller/ControlTable.h"
#include "ui/controller/Controller.h"

#include <compose/widgets/DragDropContext.h>

#include <cstdint>

namespace Ui {

namespace {

// The trace lines name each step by a fixed signature and number; the journal readers know them.
constexpr const char* c_touchTrace =
    "Ui::TileTouch(Compose::Widget&, Dependencies*, const std::shared_ptr<int>&, std::shared_ptr<bool>, "
    "Core::Address)::<lambda(Compose::Touch*)>::<lambda()>";
constexpr const char* c_clickTrace =
    "Ui::TileTouch(Compose::Widget&, Dependencies*, const std::shared_ptr<int>&, std::shared_ptr<bool>, "
    "Core::Address)::<lambda(Compose::Position)>";
constexpr const char* c_dragBeginTrace =
    "void Ui::OnTileDragBegin(Dependencies*, const std::shared_ptr<int>&, std::shared_ptr<bool>, "
    "Core::Address)";
constexpr const char* c_dragEndTrace =
    "void Ui::OnTileDragEnd(Dependencies*, const std::shared_ptr<int>&, std::shared_ptr<bool>, "
    "Core::Address)";
constexpr int c_touchBeginLine = 112;
constexpr int c_touchEndLine = 118;
constexpr int c_clickLine = 133;
constexpr int c_dragBeginLine = 31;
constexpr int c_dragEndLine = 43;

// LVGL clicks a touched object again after the release that the touch handler has reported.
constexpr uint32_t c_clickAfterTouchMs = 250;

bool onDavuvuva(Dependencies* dependencies) {
    return dependencies->getUiController()->getSelectedPage() == Page::Davuvuva;
}

void OnTileDragBegin(Dependencies* dependencies, const std::shared_ptr<int>& touchCounter,
                     std::shared_ptr<bool> dragged, Core::Address address) {
    Tools::Log::warning(c_dragBeginTrace, c_dragBeginLine);
    *dragged = false;
    // A finger landing during any drag only counts: the selection must not change under a drag.
    if (!Compose::DragDropContext::get().isDragging() && !onDavuvuva(dependencies)) {
        // The counter is read before this finger is added, so a finger never counts itself: the
        // first one passes false and raises 0 to 1, a second one on another tile passes true and
        // raises 1 to 2.
        dependencies->getUiController()->onTileTouched(address, *touchCounter > 0);
    }
    ++*touchCounter;
}

void OnTileDragEnd(Dependencies* dependencies, const std::shared_ptr<int>& touchCounter,
                   std::shared_ptr<bool> dragged, Core::Address address) {
    Tools::Log::warning(c_dragEndTrace, c_dragEndLine);
    // The begin step cleared `dragged`, so a true value here means that a drag started during this
    // same touch. The page is read anew, so the page shown at the lift decides, not the one at the
    // press.
    if (!*dragged && !Compose::DragDropContext::get().isDragging() && onDavuvuva(dependencies)) {
        dependencies->getUiController()->onTileTouched(address, *touchCounter > 0);
    }
    // The floor at zero keeps an unmatched lift from driving the counter negative, which would
    // make a later held finger look like none.
    if (*touchCounter > 0) {
        --*touchCounter;
    }
}

}  // namespace

void TileTouch(Compose::Widget& widget, Dependencies* dependencies, const std::shared_ptr<int>& touchCounter,
               std::shared_ptr<bool> dragged, Core::Address address) {
    // Held by pointer because the handlers capture by copy and must still see one value. Zero
    // means that no lift is waiting for its click.
    auto lastTouchEnd = std::make_shared<uint32_t>(0);
    widget.touch << [=](Compose::Touch* touch) {
        touch->begin << [=](Compose::Position) {
            Tools::Log::warning(c_touchTrace, c_touchBeginLine);
            OnTileDragBegin(dependencies, touchCounter, dragged, address);
        };
        touch->end << [=](Compose::Position) {
            Tools::Log::warning(c_touchTrace, c_touchEndLine);
            *lastTouchEnd = lv_tick_get();
            OnTileDragEnd(dependencies, touchCounter, dragged, address);
        };
    };
    widget.click << [=](Compose::Position) {
        // A lift at tick 1000 followed by a click at 1010 gives 10 ms, so the click is swallowed.
        // Resetting the tick lets one lift swallow one click only.
        if (*lastTouchEnd != 0 && lv_tick_elaps(*lastTouchEnd) < c_clickAfterTouchMs) {
            *lastTouchEnd = 0;
            return true;
        }
        // A pointer that the touch handler does not serve: the whole touch in one step.
        Tools::Log::warning(c_clickTrace, c_clickLine);
        // The begin step must come first, as it clears a stale `dragged` and raises the counter
        // that the end step lowers again.
        OnTileDragBegin(dependencies, touchCounter, dragged, address);
        OnTileDragEnd(dependencies, touchCounter, dragged, address);
        return true;
    };
}

}  // namespace Ui
