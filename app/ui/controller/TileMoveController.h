#pragma once

#include "core/Address.h"
#include "reactive/Var.h"

#include <optional>
#include <vector>

class Dependencies;

namespace Ui {
// Drag and drop of tiles on the 6 x 6 grid (index = row x 6 + column). It keeps the drag in
// progress as a reactive value, plans where every dragged tile would land (the group keeps its
// shape and the grabbed tile lands on the target), tells each tile what it would show, and on a
// drop moves or copies the tiles' whole contents through the core and selects them.
//
// Drag payloads come from outside: an address beyond the grid makes a drop impossible instead of
// reaching the core. Main thread only.
class TileMoveController {
public:
    // No: move (the places left behind are emptied); Yes: copy.
    enum class KeepSources {
        No = 0,
        Yes = 1,
    };

    struct Drag {
        std::vector<Core::Address> draggedTiles;
        Core::Address grabbed;
        Core::Address target;
        KeepSources keepSources = KeepSources::No;

        bool operator==(const Drag&) const = default;
    };

    // One place per dragged tile, in the same order; empty where the tile would leave the grid.
    using PlannedDrop = std::vector<std::optional<Core::Address>>;

    enum class DropPreview {
        None = 0,
        Free = 1,
        Blocked = 2,
    };

    explicit TileMoveController(Dependencies& dependencies) : m_dependencies(dependencies) {}

    // The tile `rows` and `columns` away; empty outside the grid (a shift never wraps to another row).
    std::optional<Core::Address> shiftInGrid(Core::Address tile, int rows, int columns) const;
    PlannedDrop planDrop(const std::vector<Core::Address>& dragged, Core::Address grabbed,
                         Core::Address target) const;
    bool canReceiveDrop(Core::Address place, const std::vector<Core::Address>& dragged,
                        KeepSources keep) const;
    // The landing places of all dragged tiles in order, or nothing when the drop cannot happen.
    std::optional<std::vector<Core::Address>> findDropTargets(const std::vector<Core::Address>& dragged,
                                                              Core::Address grabbed, Core::Address target,
                                                              KeepSources keep) const;

    // Records the drag; the same drag over the same tile notifies only when the keep flag changed.
    void dragOver(const std::vector<Core::Address>& dragged, Core::Address grabbed, Core::Address target,
                  KeepSources keep);
    void dragLeft();
    const std::optional<Drag>& getDrag() const { return m_drag.get(); }
    // What the tile shows during the drag; a reactive read of the drag.
    DropPreview getDropPreview(Core::Address tile) const;

    // Carries out the drop; a drop that cannot happen changes nothing.
    void moveTiles(const std::vector<Core::Address>& dragged, Core::Address grabbed, Core::Address target,
                   KeepSources keep);
    // Saves every source first, then loads them in order, so a group overlapping its own landing
    // places arrives intact.
    void loadContentInto(const std::vector<Core::Address>& sources,
                         const std::vector<Core::Address>& targets);
    void emptyTilesLeftBehind(const std::vector<Core::Address>& sources,
                              const std::vector<Core::Address>& targets);
    // Exactly these tiles selected, the last one most recently.
    void selectTilesSolely(const std::vector<Core::Address>& tiles);

private:
    bool onGrid(Core::Address tile) const;
    bool isEmpty(Core::Address tile) const;

    Dependencies& m_dependencies;
    Reactive::Var<std::optional<Drag>> m_drag{std::optional<Drag>{}};
};
}  // namespace Ui
