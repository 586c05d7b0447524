/*
 * Makes a tile a source and target for dragged tiles and a target for recordings. A tile drag
 * carries a JSON list of tile indices with the grabbed tile first; hovering passes it to the move
 * controller for the drop preview, and releasing passes it on for the move itself. A second finger
 * on the tiles, seen through the shared touch counter, turns the move into one that keeps its
 * sources. A dropped recording is a path that becomes the tile's sample.
 */
#include "ui/touch-ui/tiles/TileDragDrop.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "tools/Log.h"
#include "ui/controller/Controller.h"
#include "ui/controller/TileMoveController.h"
#include "ui/touch-ui/tiles/Tile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace Ui {

namespace {

using Keep = TileMoveController::KeepSources;
using Content = Compose::DragDrop::DragDropForContent;

// A drag image shows at most five tiles, each shifted by 10 right and down from the one before: 0,
// 10, 20, 30 and 40. The move itself still covers the whole list.
constexpr size_t c_proxyTiles = 5;
constexpr int32_t c_proxyOffset = 10;

// An address without a tile becomes null, and an empty list leaves the payload null instead of an
// array. tilesOf turns down both, so such a drag has no effect when dropped.
nlohmann::json tilesPayload(const std::vector<Core::Address>& tiles) {
    nlohmann::json payload;
    for (const Core::Address& tile : tiles) {
        payload.push_back(tile.hasTile() ? nlohmann::json(tile.index()) : nlohmann::json(nullptr));
    }
    return payload;
}

// The dragged tiles of a payload, grabbed tile first. A payload comes from outside the tile's own
// code: only a non-empty list of tile indices of the grid counts, so the move controller never
// sees a missing grabbed tile or an address beyond the grid.
std::optional<std::vector<Core::Address>> tilesOf(Dependencies* dependencies, const nlohmann::json& payload) {
    if (!payload.is_array() || payload.empty()) {
        return std::nullopt;
    }
    std::vector<Core::Address> tiles;
    for (const auto& element : payload) {
        // The type is tested first because reading an integer from a string would throw. One bad
        // element rejects the whole payload, so a move is never carried out for part of the list.
        // With 32 tiles, 31 is accepted and 32 is not.
        if (!element.is_number_integer() || element.get<int64_t>() < 0 ||
            element.get<int64_t>() >= dependencies->numTiles) {
            return std::nullopt;
        }
        tiles.emplace_back(uint32_t(element.get<int64_t>()));
    }
    return tiles;
}

void TileDragProxyWidget(Compose::Widget& parent, Dependencies* dependencies, Compose::Style style,
                         const std::shared_ptr<bool>& dragged, Core::Address address) {
    // The lift that ends this drag must not count as a tap.
    *dragged = true;
    const std::vector<Core::Address> tiles = dependencies->getUiController()->getTilesForDrag(address);
    // The style came in by value, so adding the class here leaves the tile's own style as it was.
    Compose::Detail::applyStyleClasses(style, "drag-proxy");
    Compose::Fixed proxy(parent);
    proxy.setStyle(style);
    proxy << [dependencies, tiles](Compose::Fixed& self) {
        for (size_t k = 0; k < std::min(tiles.size(), c_proxyTiles); ++k) {
            const int32_t offset = c_proxyOffset * int32_t(k);
            Compose::Column frame(self, "drag-proxy-tile-frame", Compose::Position{offset, offset});
            frame << [dependencies, tile = tiles[k]](Compose::Column& column) {
                Tile(column, dependencies, {}, tile, true);
            };
        }
    };
}

void dropTiles(Dependencies* dependencies, const std::shared_ptr<int>& touchCounter, Core::Address address,
               const nlohmann::json& payload) {
    const auto tiles = tilesOf(dependencies, payload);
    // Dropping on the grabbed tile itself does nothing: a payload of [5, 6] is ignored on tile 5,
    // but on tile 6 it goes to the controller.
    if (!tiles || tiles->front() == address) {
        return;
    }
    // The releasing finger is no longer counted: any count left is another finger on a tile.
    dependencies->getUiController()->getTileMoveController().moveTiles(
        *tiles, tiles->front(), address, *touchCounter != 0 ? Keep::Yes : Keep::No);
}

void dragOverTile(Dependencies* dependencies, const std::shared_ptr<int>& touchCounter, Core::Address address,
                  const std::optional<nlohmann::json>& payload) {
    TileMoveController& moves = dependencies->getUiController()->getTileMoveController();
    const auto tiles = payload ? tilesOf(dependencies, *payload) : std::nullopt;
    // No payload means the drag has left this tile. An unusable one is handled the same way, so no
    // preview is asked for a drop that would be ignored.
    if (!tiles) {
        moves.dragLeft();
        return;
    }
    // The dragging finger is one of the counted ones.
    moves.dragOver(*tiles, tiles->front(), address, *touchCounter > 1 ? Keep::Yes : Keep::No);
}

// Replaces whatever source the tile had, a live input included. A payload that is not a string
// changes nothing.
void dropRecording(Dependencies* dependencies, Core::Address address, const nlohmann::json& payload) {
    if (!payload.is_string()) {
        return;
    }
    dependencies->getCoreApi()->setParameter(
        address, Core::TileParameterId::Sample,
        Core::SampleSource{std::filesystem::path(payload.get<std::string>())});
}

}  // namespace

// Needs a non-empty touch counter, since hovering and dropping dereference it. The handlers keep
// their own copies of the shared pointers, so the counter and the flag live as long as they do.
void TileDragDrop(Compose::Widget& widget, Dependencies* dependencies, Compose::Style style,
                  const std::shared_ptr<int>& touchCounter, std::shared_ptr<bool> dragged,
                  Core::Address address) {
    widget.dragDrop("tile", {}) << [=](Content* content) {
        *content->source << [dependencies, address]() -> std::optional<nlohmann::json> {
            // Asked for when the payload is needed, not when the tile is built, so it reflects the
            // tiles the controller would drag at that moment.
            return tilesPayload(dependencies->getUiController()->getTilesForDrag(address));
        };
        *content->target << [dependencies, touchCounter, address](const nlohmann::json& payload) {
            Tools::Log::guarded("Dropping tiles failed:",
                                [&] { dropTiles(dependencies, touchCounter, address, payload); });
        };
        content->build << [dependencies, style, dragged, address](Compose::Widget& image) {
            TileDragProxyWidget(image, dependencies, style, dragged, address);
        };
        content->dragOver <<
            [dependencies, touchCounter, address](const std::optional<nlohmann::json>& payload) {
                Tools::Log::guarded("Dragging tiles failed:",
                                    [&] { dragOverTile(dependencies, touchCounter, address, payload); });
            };
    };
    // A kind of its own with a target and no source: a tile accepts recordings but does not offer
    // any, and the two payload formats stay apart.
    widget.dragDrop("recording", {}) << [dependencies, address](Content* content) {
        *content->target << [dependencies, address](const nlohmann::json& payload) {
            Tools::Log::guarded("Dropping a recording failed:",
                                [&] { dropRecording(dependencies, address, payload); });
        };
    };
}

}  // namespace Ui
