#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <variant>

// The control board's messages as they stand on the wire: a little-endian 16-bit tag (the index of
// the alternative in its direction's variant) followed at once by the packed structure. There is no
// length field, so the size of a message follows from its tag alone.
namespace Usb {

static_assert(std::endian::native == std::endian::little,
              "the packed message structures are copied to and from the wire as they lie in memory");

// Board to device.
struct __attribute__((packed)) ButtonEvent {
    std::uint8_t id;       // steps 0..63, soft buttons 64..87
    std::uint8_t pressed;  // 0 released, anything else pressed
};

struct __attribute__((packed)) EncoderEvent {
    std::uint8_t id;  // knob 0..6
    std::int16_t delta;
};

struct __attribute__((packed)) PiezoHit {
    std::uint8_t id;
    std::uint16_t velocity;
};

struct __attribute__((packed)) PotiValue {
    std::uint8_t id;
    std::uint16_t value;  // full scale 4053
};

struct __attribute__((packed)) PedalValue {
    std::uint8_t id;
    std::uint16_t tip;
    std::uint16_t ring;
};

struct __attribute__((packed)) PedalSwitch {
    std::uint8_t id;
    std::uint8_t pressed;
};

struct __attribute__((packed)) Temperature {
    std::uint8_t sensor;
    float celsius;
};

struct __attribute__((packed)) PowerReadout {
    std::uint8_t rail;
    float busVoltage;
    float current;
};

// Device to board.
struct __attribute__((packed)) SetLed {
    std::uint8_t index;  // 0..107
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t blue;
};

struct __attribute__((packed)) SetFanSpeed {
    std::uint8_t percent;
};

struct __attribute__((packed)) KeepAlive {
    std::uint8_t filler = 0;  // carries nothing
};

using InMessage = std::variant<ButtonEvent, EncoderEvent, PiezoHit, PotiValue, PedalValue, PedalSwitch,
                               Temperature, PowerReadout>;
using OutMessage = std::variant<SetLed, SetFanSpeed, KeepAlive>;

// Byte-wise equality: the structures are packed, so their bytes are exactly their fields (a float
// compares by its bits). Packed fields cannot bind to the references a defaulted comparison takes.
template <typename T>
concept Message = std::is_trivially_copyable_v<T> && std::alignment_of_v<T>
== 1 && (std::is_same_v<T, ButtonEvent> || std::is_same_v<T, EncoderEvent> || std::is_same_v<T, PiezoHit> ||
         std::is_same_v<T, PotiValue> || std::is_same_v<T, PedalValue> || std::is_same_v<T, PedalSwitch> ||
         std::is_same_v<T, Temperature> || std::is_same_v<T, PowerReadout> || std::is_same_v<T, SetLed> ||
         std::is_same_v<T, SetFanSpeed> || std::is_same_v<T, KeepAlive>);

template <Message T>
bool operator==(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
}  // namespace Usb
