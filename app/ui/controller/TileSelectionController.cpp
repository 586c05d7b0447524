/*
 * Sets the selection of the whole grid from a yes or no question asked about each tile. The public
 * selections differ just in the predicate they hand to selectTilesMatching, which writes the flags
 * to the core.
 */
#include "ui/controller/TileSelectionController.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "reactive/Deferrer.h"

namespace Ui {
bool TileSelectionController::hasSource(Core::Address tile) const {
    const auto source = std::get<Core::SampleSource>(
        m_dependencies.getCoreApi()->getParameter(tile, Core::TileParameterId::Sample));
    return !std::holds_alternative<std::monostate>(source);
}

// The predicate runs twice for each tile, once per pass, so it must give the same answer both
// times and must not depend on which tiles are selected. If nothing matches, the second pass
// clears every tile.
void TileSelectionController::selectTilesMatching(const std::function<bool(Core::Address)>& predicate) {
    Reactive::Deferrer scope;
    auto& core = *m_dependencies.getCoreApi();
    for (int i = 0; i < m_dependencies.numTiles; ++i) {
        const Core::Address tile(static_cast<std::uint32_t>(i));
        if (predicate(tile))
            core.setParameter(tile, Core::TileParameterId::Selected, 1UL);
    }
    for (int i = 0; i < m_dependencies.numTiles; ++i) {
        const Core::Address tile(static_cast<std::uint32_t>(i));
        if (!predicate(tile))
            core.setParameter(tile, Core::TileParameterId::Selected, 0UL);
    }
}

void TileSelectionController::selectAllTilesWithSample() {
    selectTilesMatching([this](Core::Address tile) { return hasSource(tile); });
}

void TileSelectionController::selectTilesWithColor(Core::Color color) {
    selectTilesMatching([this, color](Core::Address tile) {
        // The source is tested first, so an empty tile is left out even when its colour matches.
        return hasSource(tile) && std::get<Core::Color>(m_dependencies.getCoreApi()->getParameter(
                                      tile, Core::TileParameterId::Color)) == color;
    });
}
}  // namespace Ui
