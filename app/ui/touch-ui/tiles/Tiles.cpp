#include "ui/touch-ui/tiles/Tiles.h"

#include "Dependencies.h"
#include "core/BeatLibrary.h"
#include "tools/Log.h"
#include "ui/controller/BeatsController.h"
#include "ui/controller/Controller.h"
#include "ui/controller/StepController.h"
#include "ui/touch-ui/tiles/DynamicsOverlay.h"
#include "ui/touch-ui/tiles/Tile.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>

namespace Ui {

namespace {

void TileRow(Compose::Widget& parent, Dependencies* dependencies, std::shared_ptr<int> touchCounter,
             int row) {
    Compose::Row tiles(parent, "row");
    tiles << [dependencies, touchCounter, row](Compose::Row& self) {
        for (int column = 0; column < 6; ++column) {
            Tile(self, dependencies, touchCounter, Core::Address(uint32_t(6 * row + column)), false);
        }
    };
}

// A beat dropped from the library: the payload comes from a drag, so only the position of a beat
// that is still in the list loads anything.
void loadDroppedBeat(Dependencies* dependencies, const nlohmann::json& payload) {
    if (!payload.is_number_integer() || payload.get<int64_t>() < 0) {
        return;
    }
    const auto index = payload.get<uint64_t>();
    if (index >= dependencies->getBeatLibrary()->size()) {
        return;
    }
    dependencies->getUiController()->getBeatsController().loadBeat(index);
}

void TileGrid(Compose::Widget& parent, Dependencies* dependencies) {
    // One counter per build: a finger held on a tile of an older build is not counted any more.
    auto touchCounter = std::make_shared<int>(0);
    for (int row = 0; row < 6; ++row) {
        TileRow(parent, dependencies, touchCounter, row);
    }
    parent.dragDrop("lib/beat", {}) << [dependencies](Compose::DragDrop::DragDropForContent* content) {
        *content->target << [dependencies](const nlohmann::json& payload) {
            Tools::Log::guarded("Dropping a beat on the tiles failed:",
                                [&] { loadDroppedBeat(dependencies, payload); });
        };
    };
}

}  // namespace

void Tiles(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column grid(parent, "tiles");
    grid << [dependencies](Compose::Column& self) {
        if (dependencies->getUiController()->getStepController().isOverlayVisible()) {
            DynamicsOverlay(self, dependencies);
            return;
        }
        TileGrid(self, dependencies);
    };
}

}  // namespace Ui
