#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <optional>

namespace Core {
// Which tile an operation concerns. Without a tile it means the whole state or the global level.
// Tile operations read the index through `tile.value()`, so an address without a tile fails
// with std::bad_optional_access before anything changes.
struct Address {
    std::optional<uint32_t> tile;

    constexpr Address() = default;
    constexpr explicit Address(uint32_t tileIndex) : tile(tileIndex) {}

    constexpr bool hasTile() const { return tile.has_value(); }

    // Throws std::bad_optional_access for an address without a tile.
    constexpr uint32_t index() const { return tile.value(); }

    // Ordered maps keyed by address put the global level after every tile.
    constexpr uint32_t sortKey() const { return tile.value_or(std::numeric_limits<uint32_t>::max()); }

    constexpr bool operator==(const Address& other) const = default;
    constexpr std::strong_ordering operator<=>(const Address& other) const {
        if (auto c = sortKey() <=> other.sortKey(); c != 0)
            return c;
        // Keeps the ordering consistent with equality for the one index that shares the key.
        return tile.has_value() <=> other.tile.has_value();
    }
};
}  // namespace Core
