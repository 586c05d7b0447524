/*
 * Plans, previews and carries out drops of tile groups on the grid. The offset from the grabbed
 * tile to the target is applied to each dragged tile, and the drop goes ahead only if all the
 * resulting places are on the grid and can take content. The preview and the real drop both go
 * through findDropTargets, so what is shown as free follows the same rules as what is moved. A
 * drop loads the contents first, then empties the sources left behind if it is a move, and selects
 * the landing places last.
 */
#include "ui/controller/TileMoveController.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "reactive/Deferrer.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace Ui {
namespace {
constexpr int c_columns = 6;

bool contains(const std::vector<Core::Address>& tiles, Core::Address tile) {
    return std::find(tiles.begin(), tiles.end(), tile) != tiles.end();
}
}  // namespace

bool TileMoveController::onGrid(Core::Address tile) const {
    return tile.hasTile() && tile.index() < static_cast<std::uint32_t>(m_dependencies.numTiles);
}

bool TileMoveController::isEmpty(Core::Address tile) const {
    const auto source = std::get<Core::SampleSource>(
        m_dependencies.getCoreApi()->getParameter(tile, Core::TileParameterId::Sample));
    // Any source other than the empty alternative counts as content, so such a tile blocks a drop
    // from outside the dragged group.
    return std::holds_alternative<std::monostate>(source);
}

std::optional<Core::Address> TileMoveController::shiftInGrid(Core::Address tile, int rows,
                                                             int columns) const {
    if (!onGrid(tile))
        return std::nullopt;
    const long t = tile.index();
    const long n = t + static_cast<long>(c_columns) * rows + columns;
    // The column is checked apart from the index because a sideways step can give a valid index in
    // the wrong row. Tile 6 shifted by one column to the left gives index 5, but its column is -1,
    // so it is refused.
    const long column = t % c_columns + columns;
    if (n < 0 || column < 0 || column >= c_columns || n >= m_dependencies.numTiles)
        return std::nullopt;
    return Core::Address(static_cast<std::uint32_t>(n));
}

TileMoveController::PlannedDrop TileMoveController::planDrop(const std::vector<Core::Address>& dragged,
                                                             Core::Address grabbed,
                                                             Core::Address target) const {
    PlannedDrop places(dragged.size());
    if (!onGrid(grabbed) || !onGrid(target))
        return places;
    // Rows and columns are compared separately, as signed numbers, so the offset can point up or
    // left. Grabbing tile 7 and aiming at 15 gives 1 row and 2 columns; tile 8, dragged along,
    // lands on 16.
    const int rows =
        static_cast<int>(target.index() / c_columns) - static_cast<int>(grabbed.index() / c_columns);
    const int columns =
        static_cast<int>(target.index() % c_columns) - static_cast<int>(grabbed.index() % c_columns);
    for (std::size_t i = 0; i < dragged.size(); ++i)
        places[i] = shiftInGrid(dragged[i], rows, columns);
    return places;
}

bool TileMoveController::canReceiveDrop(Core::Address place, const std::vector<Core::Address>& dragged,
                                        KeepSources keep) const {
    // A place held by the group itself is free in a move, which lets a group shift onto part of
    // its own area. In a copy that content has to stay, so the same place is refused.
    if (contains(dragged, place))
        return keep == KeepSources::No;  // moving, its own content leaves
    return isEmpty(place);
}

std::optional<std::vector<Core::Address>> TileMoveController::findDropTargets(
    const std::vector<Core::Address>& dragged, Core::Address grabbed, Core::Address target,
    KeepSources keep) const {
    // A payload naming a tile beyond the grid, or grabbed by a tile it does not carry, is refused
    // whole.
    if (!std::all_of(dragged.begin(), dragged.end(), [this](Core::Address a) { return onGrid(a); }) ||
        !contains(dragged, grabbed))
        return std::nullopt;
    std::vector<Core::Address> targets;
    targets.reserve(dragged.size());
    for (const std::optional<Core::Address>& place : planDrop(dragged, grabbed, target)) {
        // One bad place refuses the whole drop, so a group is never split.
        if (!place || !canReceiveDrop(*place, dragged, keep))
            return std::nullopt;
        targets.push_back(*place);
    }
    if (targets.empty())
        return std::nullopt;
    return targets;
}

void TileMoveController::dragOver(const std::vector<Core::Address>& dragged, Core::Address grabbed,
                                  Core::Address target, KeepSources keep) {
    // The value compares whole, so the same drag over the same tile wakes the previews only when
    // the keep flag changed.
    m_drag.set(Drag{.draggedTiles = dragged, .grabbed = grabbed, .target = target, .keepSources = keep});
}

void TileMoveController::dragLeft() {
    m_drag.set(std::nullopt);
}

TileMoveController::DropPreview TileMoveController::getDropPreview(Core::Address tile) const {
    const std::optional<Drag>& drag = m_drag.get();
    if (!drag)
        return DropPreview::None;
    const PlannedDrop places = planDrop(drag->draggedTiles, drag->grabbed, drag->target);
    // Empty places never equal a real tile, so those that fall off the grid mark nothing. The
    // tiles where the group would land are marked even if the drop is impossible.
    if (std::find(places.begin(), places.end(), std::optional<Core::Address>(tile)) == places.end())
        return DropPreview::None;
    // The answer is for the whole group: a single occupied place turns all the landing places to
    // Blocked.
    return findDropTargets(drag->draggedTiles, drag->grabbed, drag->target, drag->keepSources)
               ? DropPreview::Free
               : DropPreview::Blocked;
}

void TileMoveController::moveTiles(const std::vector<Core::Address>& dragged, Core::Address grabbed,
                                   Core::Address target, KeepSources keep) {
    Reactive::Deferrer scope;
    if (!contains(dragged, grabbed))
        return;
    // All checks end here, before the first write to the core.
    const auto targets = findDropTargets(dragged, grabbed, target, keep);
    if (!targets)
        return;
    // Loading must come before emptying, since the contents are saved from the sources inside this
    // call.
    loadContentInto(dragged, *targets);
    if (keep == KeepSources::No)
        emptyTilesLeftBehind(dragged, *targets);
    selectTilesSolely(*targets);
}

void TileMoveController::loadContentInto(const std::vector<Core::Address>& sources,
                                         const std::vector<Core::Address>& targets) {
    Reactive::Deferrer scope;
    auto& core = *m_dependencies.getCoreApi();
    std::vector<nlohmann::json> contents;
    contents.reserve(sources.size());
    // With sources 0 and 1 going to 1 and 2, loading tile 1 before it was saved would put the
    // content of tile 0 into tile 2 as well.
    for (const Core::Address source : sources)
        contents.push_back(core.save(source));
    for (std::size_t i = 0; i < contents.size() && i < targets.size(); ++i)
        core.load(targets[i], contents[i]);
}

void TileMoveController::emptyTilesLeftBehind(const std::vector<Core::Address>& sources,
                                              const std::vector<Core::Address>& targets) {
    Reactive::Deferrer scope;
    auto& core = *m_dependencies.getCoreApi();
    for (const Core::Address source : sources)
        if (!contains(targets, source))
            core.init(source);
}

void TileMoveController::selectTilesSolely(const std::vector<Core::Address>& tiles) {
    Reactive::Deferrer scope;
    auto& core = *m_dependencies.getCoreApi();
    // The new tiles are selected before the others are cleared, so a non-empty list never leaves
    // the grid without a selection in between.
    for (const Core::Address tile : tiles)
        core.setParameter(tile, Core::TileParameterId::Selected, 1UL);
    for (int i = 0; i < m_dependencies.numTiles; ++i) {
        const Core::Address tile(static_cast<std::uint32_t>(i));
        if (!contains(tiles, tile))
            core.setParameter(tile, Core::TileParameterId::Selected, 0UL);
    }
}
}  // namespace Ui
