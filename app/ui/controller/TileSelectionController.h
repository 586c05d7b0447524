#pragma once

#include "core/Address.h"
#include "core/Types.h"

#include <functional>

class Dependencies;

namespace Ui {
// Selects groups of tiles at once for the tile bar: every tile with a sample source, or those of
// one colour. Matching tiles are selected in index order before the others are cleared, so the
// highest-numbered match becomes the primary tile and the selection is never empty on the way.
// Main thread only.
class TileSelectionController {
public:
    explicit TileSelectionController(Dependencies& dependencies) : m_dependencies(dependencies) {}

    // A sample file (even an empty path) or a live input.
    bool hasSource(Core::Address tile) const;
    void selectTilesMatching(const std::function<bool(Core::Address)>& predicate);
    void selectAllTilesWithSample();
    void selectTilesWithColor(Core::Color color);

private:
    Dependencies& m_dependencies;
};
}  // namespace Ui
