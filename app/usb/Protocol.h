#pragma once

#include "usb/Messages.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace Usb {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::size_t kTagSize = 2;
// Outbound transfers never carry more than this; a longer single message still goes out alone.
inline constexpr std::size_t kMaxOutTransfer = 64;
inline constexpr std::size_t kMaxInTransfer = 1024;

namespace detail {
template <typename Variant, std::size_t... I>
constexpr auto messageSizes(std::index_sequence<I...>) {
    return std::array<std::size_t, sizeof...(I)>{
        (kTagSize + sizeof(std::variant_alternative_t<I, Variant>))...};
}

template <typename Variant, std::size_t I>
Variant decodeOne(const std::uint8_t* payload) {
    std::variant_alternative_t<I, Variant> message;
    std::memcpy(&message, payload, sizeof message);
    return Variant{std::in_place_index<I>, message};
}

template <typename Variant, std::size_t... I>
constexpr auto decoders(std::index_sequence<I...>) {
    return std::array<Variant (*)(const std::uint8_t*), sizeof...(I)>{&decodeOne<Variant, I>...};
}
}  // namespace detail

// Size on the wire, tag included, of each alternative of a message variant.
template <typename Variant>
inline constexpr auto kMessageSizes =
    detail::messageSizes<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});

// Calls the handler once per message of one received transfer, in order. Every transfer parses
// afresh from its first byte; an unknown tag or a message cut short ends the transfer silently,
// after the messages before it were delivered.
template <typename Variant, typename Handler>
void decodeTransfer(Bytes bytes, Handler&& handler) {
    static constexpr auto sizes = kMessageSizes<Variant>;
    static constexpr auto decode =
        detail::decoders<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});
    // The board protocol counts in 16 bits; transfers are never longer than 1024 bytes anyway.
    const std::size_t n = static_cast<std::uint16_t>(bytes.size());
    const std::uint8_t* data = bytes.data();
    std::size_t p = 0;
    while (p + kTagSize <= n) {
        const std::size_t tag = data[p] | (std::size_t{data[p + 1]} << 8);
        if (tag >= sizes.size() || p + sizes[tag] > n) {
            return;
        }
        handler(decode[tag](data + p + kTagSize));
        p += sizes[tag];
    }
}

// One outbound message as its tag and packed payload.
struct EncodedMessage {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t size = 0;

    Bytes view() const { return {bytes.data(), size}; }
};

template <typename Variant>
EncodedMessage encodeMessage(const Variant& message) {
    EncodedMessage encoded;
    const auto tag = static_cast<std::uint16_t>(message.index());
    encoded.bytes[0] = static_cast<std::uint8_t>(tag & 0xFF);
    encoded.bytes[1] = static_cast<std::uint8_t>(tag >> 8);
    std::visit(
        [&](const auto& alternative) {
            static_assert(sizeof alternative + kTagSize <= sizeof encoded.bytes);
            std::memcpy(encoded.bytes.data() + kTagSize, &alternative, sizeof alternative);
            encoded.size = kTagSize + sizeof alternative;
        },
        message);
    return encoded;
}

// Builds the next OUT transfer from the head of the queue: whole messages only, at most 64 bytes,
// an oversized message alone. Returns how many queued messages the frame carries.
std::size_t packFrame(const std::deque<std::vector<std::uint8_t>>& queue, std::vector<std::uint8_t>& frame);

}  // namespace Usb
