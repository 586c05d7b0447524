// Tile touches from the grid, the tiles a drag carries and the delay page's echo taps.
#include "ui/controller/Controller.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "ui/controller/ParameterReads.h"

#include <algorithm>
#include <chrono>

namespace Ui {
namespace {
using T = Core::TileParameterId;
using G = Core::GlobalParameterId;

// The selected-tiles list holds the tile count minus one at most after a multi-touch, so that a
// touch never selects the whole grid.
constexpr std::size_t c_spareTiles = 1;
}  // namespace

void Controller::onTileTouched(Core::Address tile, bool multi) {
    Reactive::Deferrer scope;
    if (handleTileTouchInDavuvuva(tile))
        return;
    auto& core = *m_dependencies.getCoreApi();
    const bool selected = std::get<unsigned long>(core.getParameter(tile, T::Selected)) != 0;
    if (multi) {
        if (selected) {
            const Core::Address first = getFirstSelectedTile();
            // The most recent tile leaves the selection; another one becomes the most recent.
            core.setParameter(tile, T::Selected, first.index() == tile.index() ? 0UL : 1UL);
        } else if (getSelectedTiles().size() + c_spareTiles <
                   static_cast<std::size_t>(m_dependencies.numTiles)) {
            core.setParameter(tile, T::Selected, 1UL);
        }
    } else if (!selected) {
        // Selecting first, then clearing the others: the core never refuses the last deselection.
        core.setParameter(tile, T::Selected, 1UL);
        for (int i = 0; i < m_dependencies.numTiles; ++i)
            if (static_cast<std::uint32_t>(i) != tile.index())
                core.setParameter(Core::Address(static_cast<std::uint32_t>(i)), T::Selected, 0UL);
    }
    core.setParameter(G::PrelistenRequest, Core::PrelistenRequest{std::chrono::system_clock::now(), tile});
}

bool Controller::handleTileTouchInDavuvuva(Core::Address tile) {
    if (getSelectedPage() != Page::Davuvuva && !m_davuvuvaHeld)
        return false;
    auto& core = *m_dependencies.getCoreApi();
    core.setParameter(tile, T::Mute, !std::get<bool>(core.getParameter(tile, T::Mute)));
    if (m_davuvuvaHeld)
        m_davuvuvaTouched = true;
    return true;
}

std::vector<Core::Address> Controller::getTilesForDrag(Core::Address tile) const {
    if (getSelectedPage() == Page::Davuvuva)
        return {tile};
    std::vector<Core::Address> tiles = getSelectedTiles();
    std::stable_partition(tiles.begin(), tiles.end(), [&](const Core::Address& a) { return a == tile; });
    return tiles;
}

std::vector<DelayTap> Controller::getDelayImpulseResponse(int width) const {
    const auto& core = *m_dependencies.getCoreApi();
    const auto noteLength = read<G::DelayNoteLength>(core);
    const float multiplier = readDelayTimeMultiplier(core);
    const float feedback = readDelayFeedback(core);
    const float crossFeedback = readDelayCrossFeedback(core);
    const float stereo = readDelayStereo(core);
    const float hiCut = readDelayHiCut(core);
    return computeDelayImpulseResponse(static_cast<int>(noteLength), multiplier, feedback, crossFeedback,
                                       stereo, hiCut, width);
}
}  // namespace Ui
