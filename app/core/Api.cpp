/*
 * Fills the parameter state with initial values and answers which tiles are selected. The two init
 * paths write through loadParameter, walking the parameter ids at compile time, while settings,
 * toggles and the fallback selection go through setParameter. A tile counts as selected when its
 * Selected value is non-zero, and that number also ranks it, so the selection queries and the
 * per-tile toggle all rest on this one parameter.
 */
#include "core/Api.h"

#include "Dependencies.h"
#include "core/Parameters.h"

#include <algorithm>

namespace Core::Api {
// Only the reference is kept, so the dependencies must outlive this object.
Interface::Interface(Dependencies& dependencies) : m_dependencies(dependencies) {}

Interface::~Interface() = default;

Dependencies& Interface::getDeps() const {
    return m_dependencies;
}

// With a tile, resets that tile and its steps; without one, resets the global level and every
// tile. Settings are left to initSettings().
void Interface::init(Address address) {
    if (address.hasTile()) {
        loadParameter(address, TileParameterId::Sample, ParameterValue{SampleSource{std::monostate{}}});
        forEachParameterId<TileParameterId>([&](auto id) {
            // Selected is skipped so that resetting one tile leaves the selection as it was.
            if constexpr (id.value != TileParameterId::Selected && id.value != TileParameterId::Sample)
                loadParameter(address, id.value, ParameterValue{ParameterInfo<id.value>::initial()});
        });
        forEachParameterId<StepParameterId>([&](auto id) {
            const ParameterValue initial{ParameterInfo<id.value>::initial()};
            for (unsigned step = 0; step < NumSteps; ++step)
                loadParameter(address, static_cast<unsigned char>(step), id.value, initial);
        });
        setSelectedSteps(address, {});
        return;
    }

    // Clamped before the cast: a count of -1 would otherwise become 4294967295 and the loops would
    // run over tiles that don't exist.
    const auto numTiles = static_cast<uint32_t>(std::max(m_dependencies.numTiles, 0));

    forEachParameterId<GlobalParameterId>(
        [&](auto id) { loadParameter(id.value, ParameterValue{ParameterInfo<id.value>::initial()}); });

    forEachParameterId<TileParameterId>([&](auto id) {
        const ParameterValue initial{ParameterInfo<id.value>::initial()};
        for (uint32_t tile = 0; tile < numTiles; ++tile)
            loadParameter(Address(tile), id.value, initial);
    });

    forEachParameterId<StepParameterId>([&](auto id) {
        const ParameterValue initial{ParameterInfo<id.value>::initial()};
        for (uint32_t tile = 0; tile < numTiles; ++tile)
            for (unsigned step = 0; step < NumSteps; ++step)
                loadParameter(Address(tile), static_cast<unsigned char>(step), id.value, initial);
    });

    for (uint32_t tile = 0; tile < numTiles; ++tile)
        setSelectedSteps(Address(tile), {});

    // Must come last, since the tile loop above has just overwritten every Selected value.
    ensureAnyTileSelected();
}

void Interface::initSettings() {
    forEachParameterId<SettingParameterId>(
        [&](auto id) { setParameter(id.value, ParameterValue{ParameterInfo<id.value>::initial()}); });
}

bool Interface::isAnyTileSelected() const {
    const auto numTiles = static_cast<uint32_t>(std::max(m_dependencies.numTiles, 0));
    for (uint32_t tile = 0; tile < numTiles; ++tile)
        if (std::get<unsigned long>(getParameter(Address(tile), TileParameterId::Selected)) != 0)
            return true;
    return false;
}

void Interface::ensureAnyTileSelected() {
    if (!isAnyTileSelected())
        setParameter(Address(0), TileParameterId::Selected, ParameterValue{1UL});
}

// Highest Selected value first: values 0, 3, 1 for tiles 0 to 2 give tiles 1, 2. Equal values stay
// in tile order because the sort is stable. The result is never empty, as tile 0 stands in when
// nothing is selected.
std::vector<Address> Interface::getSelectedTiles() const {
    const auto numTiles = static_cast<uint32_t>(std::max(m_dependencies.numTiles, 0));
    std::vector<Address> selected;
    for (uint32_t tile = 0; tile < numTiles; ++tile)
        if (std::get<unsigned long>(getParameter(Address(tile), TileParameterId::Selected)) != 0)
            selected.emplace_back(tile);

    if (selected.empty())
        return {Address(0)};

    auto order = [this](Address a) {
        return std::get<unsigned long>(getParameter(a, TileParameterId::Selected));
    };
    std::stable_sort(selected.begin(), selected.end(),
                     [&](Address a, Address b) { return order(a) > order(b); });
    return selected;
}

void Interface::toggleSelectedTilesParameter(GlobalParameterId id) {
    const bool value = std::get<bool>(getParameter(id));
    setParameter(id, ParameterValue{!value});
}

// Each tile flips its own value, so a mixed selection stays mixed: on, off becomes off, on. The
// parameter must hold a bool, or std::get throws.
void Interface::toggleSelectedTilesParameter(TileParameterId id) {
    for (auto address : getSelectedTiles()) {
        const bool value = std::get<bool>(getParameter(address, id));
        setParameter(address, id, ParameterValue{!value});
    }
}
}  // namespace Core::Api
