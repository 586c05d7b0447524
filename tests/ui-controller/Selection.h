/*
 * Sets the Selected parameter of tiles 0 to 35 to 0, then gives the listed tiles descending
 * non-zero values.
 */
#pragma once

#include "core/Api.h"
#include "reactive/Reactive.h"

#include <cstdint>
#include <initializer_list>

namespace UiControllerTest {
// Exactly these tiles selected, the first one most recently.
inline void selectOnly(Core::Api::Interface& core, std::initializer_list<std::uint32_t> tiles) {
    Reactive::Deferrer scope;
    for (std::uint32_t tile = 0; tile < 36; ++tile)
        core.loadParameter(Core::Address(tile), Core::TileParameterId::Selected, Core::ParameterValue{0UL});
    // For {7, 2, 9} the tiles get 3, 2 and 1; an empty list leaves nothing selected.
    unsigned long order = tiles.size();
    for (std::uint32_t tile : tiles)
        core.loadParameter(Core::Address(tile), Core::TileParameterId::Selected,
                           Core::ParameterValue{order--});
}
}  // namespace UiControllerTest
