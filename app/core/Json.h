#pragma once

#include "core/DataModel.h"
#include "core/Parameters.h"
#include "core/Types.h"

#include <nlohmann/json.hpp>

#include <array>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// The JSON forms of every stored value, and the documents built from them: the tile document, the
// snapshot slots and the whole state document. Every reader is strict about JSON types (a refused
// type raises the library's type_error 302) but lenient about content: numbers are stored raw,
// unclamped, and only range-checked where an out-of-range value would be undefined behaviour.
namespace Core::Json {
// Which table of reading rules applies. Keyed: members of the state and settings documents,
// where null means the zero value. Positional: snapshot tiles and stored beats, where null is
// refused except for the optional positions and the sample.
enum class Rules {
    Keyed,
    Snapshot,
    Beat,
};

[[noreturn]] void throwTypeError(const char* expected, const nlohmann::json& found);

// Valid UTF-8 for any text; invalid bytes become U+FFFD and a Warning line names the text.
std::string validUtf8(const std::string& text);

nlohmann::json sampleToJson(const SampleSource& source);
SampleSource sampleFromJson(const nlohmann::json& json);

nlohmann::json colorToJson(Color color);

// "selected-steps": step 0 is the last character.
std::string selectedStepsToString(const std::bitset<64>& steps);
// At most the first 64 characters; std::invalid_argument for a character other than '0'/'1'.
std::bitset<64> selectedStepsFromString(const std::string& text);

namespace Detail {
template <typename T>
inline constexpr long long enumCount = -1;
template <>
inline constexpr long long enumCount<ClockSync> = 3;
template <>
inline constexpr long long enumCount<NoteLength> = 22;
template <>
inline constexpr long long enumCount<DelayNoteLength> = 21;
template <>
inline constexpr long long enumCount<TempoRatios> = 19;
template <>
inline constexpr long long enumCount<RecordingSource> = 6;
template <>
inline constexpr long long enumCount<TransportState> = 2;
template <>
inline constexpr long long enumCount<LfoWaveform> = 6;

// A JSON number as an integer of [lo, hi], a fraction cut off towards zero; a number outside
// the range fails like a value of the wrong type.
long long integerIn(const nlohmann::json& json, long long lo, long long hi);
// Same for the unsigned range.
unsigned long long unsignedIn(const nlohmann::json& json, unsigned long long hi);
}  // namespace Detail

// The JSON form of one value.
template <typename T>
nlohmann::json valueToJson(const T& value) {
    if constexpr (std::is_same_v<T, float>)
        return static_cast<double>(value);
    else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int> ||
                       std::is_same_v<T, unsigned long> || std::is_same_v<T, long>)
        return value;
    else if constexpr (std::is_same_v<T, Color>)
        return colorToJson(value);
    else if constexpr (std::is_enum_v<T>)
        return static_cast<std::underlying_type_t<T>>(value);
    else if constexpr (std::is_same_v<T, std::optional<long>>)
        return value ? nlohmann::json(*value) : nlohmann::json();
    else if constexpr (std::is_same_v<T, SampleSource>)
        return sampleToJson(value);
    else if constexpr (std::is_same_v<T, MidiClockPort>) {
        if (!value)
            return nullptr;
        return nlohmann::json::array(
            {validUtf8(std::get<0>(*value)), std::get<1>(*value), std::get<2>(*value)});
    } else
        static_assert(sizeof(T) == 0, "no JSON form");
}

// The value written in place of a stored float that has no JSON number (NaN, infinity): the
// parameter's reset value, or its initial value for a parameter that a reset keeps.
template <auto Id>
ParameterType<Id> resetOrInitial() {
    if constexpr (ParameterInfo<Id>::keepsOnReset)
        return ParameterInfo<Id>::initial();
    else
        return ParameterInfo<Id>::reset();
}

// The JSON form of parameter `Id`'s value. A float without a JSON number is written as the
// parameter's reset value, so that every written document reads back.
template <auto Id>
nlohmann::json parameterToJson(const ParameterType<Id>& value) {
    if constexpr (std::is_same_v<ParameterType<Id>, float>)
        if (!std::isfinite(value))
            return valueToJson(resetOrInitial<Id>());
    return valueToJson(value);
}

// One present value by the rules of its type. `fallback` is what an enumeration number outside
// its enumerators reads as (the parameter's initial value).
template <typename T>
T valueFromJson(const nlohmann::json& json, Rules rules, const T& fallback) {
    const bool strict = rules != Rules::Keyed;
    if constexpr (std::is_same_v<T, SampleSource>) {
        return sampleFromJson(json);
    } else if constexpr (std::is_same_v<T, std::optional<long>>) {
        if (json.is_null())
            return std::nullopt;
        if (!json.is_number())
            throwTypeError("number", json);
        return static_cast<long>(
            Detail::integerIn(json, std::numeric_limits<long>::min(), std::numeric_limits<long>::max()));
    } else {
        if (json.is_null()) {
            if (strict)
                throwTypeError(std::is_same_v<T, bool>    ? "boolean"
                               : std::is_same_v<T, Color> ? "string"
                                                          : "number",
                               json);
            if constexpr (std::is_same_v<T, MidiClockPort>)
                return std::nullopt;
            else
                return T{};
        }
        if constexpr (std::is_same_v<T, bool>) {
            if (!json.is_boolean())
                throwTypeError("boolean", json);
            return json.template get<bool>();
        } else if constexpr (std::is_same_v<T, float>) {
            if (json.is_boolean())
                return json.template get<bool>() ? 1.f : 0.f;
            if (!json.is_number())
                throwTypeError("number", json);
            // A number beyond float range would be stored as infinity, which no file can hold.
            if (json.is_number_float()) {
                const double number = json.template get<double>();
                if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max())
                    throwTypeError("number in range", json);
            }
            return json.template get<float>();
        } else if constexpr (std::is_same_v<T, Color>) {
            if (!json.is_string())
                throwTypeError("string", json);
            return colorFromString(json.template get_ref<const std::string&>());
        } else if constexpr (std::is_same_v<T, MidiClockPort>) {
            if (!json.is_array())
                throwTypeError("array", json);
            const auto& name = json.at(0);
            if (!name.is_string())
                throwTypeError("string", name);
            auto number = [&](size_t i) {
                const auto& element = json.at(i);
                if (element.is_boolean())
                    return element.template get<bool>() ? 1 : 0;
                if (!element.is_number())
                    throwTypeError("number", element);
                return static_cast<int>(Detail::integerIn(element, std::numeric_limits<int>::min(),
                                                          std::numeric_limits<int>::max()));
            };
            const int device = number(1);
            const int subdevice = number(2);
            return std::make_tuple(name.template get<std::string>(), device, subdevice);
        } else {
            // The integral types and the enumerations. Which of them take true and false depends on
            // the type and, for the selection order, on the table.
            constexpr bool isEnum = std::is_enum_v<T>;
            constexpr bool numbersOnly = std::is_same_v<T, DelayNoteLength> ||
                                         std::is_same_v<T, TempoRatios> || std::is_same_v<T, RecordingSource>;
            const bool boolAllowed =
                !numbersOnly && !(std::is_same_v<T, unsigned long> && rules == Rules::Snapshot);
            if (json.is_boolean()) {
                if (!boolAllowed)
                    throwTypeError("number", json);
                return static_cast<T>(json.template get<bool>() ? 1 : 0);
            }
            if (!json.is_number())
                throwTypeError("number", json);
            if constexpr (std::is_same_v<T, unsigned long>) {
                return static_cast<unsigned long>(
                    Detail::unsignedIn(json, std::numeric_limits<unsigned long>::max()));
            } else if constexpr (isEnum) {
                const long long n =
                    Detail::integerIn(json, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
                if (n < 0 || n >= Detail::enumCount<T>)
                    return fallback;
                return static_cast<T>(n);
            } else {
                return static_cast<T>(
                    Detail::integerIn(json, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
            }
        }
    }
}

// The value stored when a keyed member is missing.
template <auto Id>
ParameterType<Id> missingValue() {
    return ParameterInfo<Id>::initial();
}

// Documents.
nlohmann::json tileToJson(const DataModel::Tile& tile);
void tileFromJson(const nlohmann::json& json, DataModel::Tile& tile);

nlohmann::json globalsToJson(const DataModel::Globals& globals);
void globalsFromJson(const nlohmann::json& json, DataModel::Globals& globals);

nlohmann::json snapshotTileToJson(const DataModel::Snapshot::TileValues& values);
void snapshotTileFromJson(const nlohmann::json& json, DataModel::Snapshot::TileValues& values);
nlohmann::json snapshotToJson(const DataModel::Snapshot& snapshot);
// Keeps at most `maxTiles` tile records: a restore uses no more than the model's tiles.
DataModel::Snapshot snapshotFromJson(const nlohmann::json& json, size_t maxTiles);

nlohmann::json snapshotsToJson(const std::array<Reactive::Var<std::optional<DataModel::Snapshot>>, 3>& slots);
void snapshotsFromJson(const nlohmann::json& json,
                       std::array<Reactive::Var<std::optional<DataModel::Snapshot>>, 3>& slots,
                       size_t maxTiles);
nlohmann::json muteSnapshotsToJson(
    const std::array<Reactive::Var<std::optional<std::vector<bool>>>, 3>& slots);
// Keeps at most `maxTiles` flags per slot.
void muteSnapshotsFromJson(const nlohmann::json& json,
                           std::array<Reactive::Var<std::optional<std::vector<bool>>>, 3>& slots,
                           size_t maxTiles);

// The state document: "globals", "tiles", "snapshots", "mute-snapshots".
nlohmann::json stateToJson(const DataModel& model);
void stateFromJson(const nlohmann::json& json, DataModel& model);

// The settings document: the ten settings under their keys. Reads register dependencies.
nlohmann::json settingsToJson(const DataModel::Settings& settings);
// Settings in id order; what was read before a failure stays.
void settingsFromJson(const nlohmann::json& json, DataModel::Settings& settings);

// The compact text of a state document.
std::string compactText(const nlohmann::json& document);
}  // namespace Core::Json

namespace Core {
using Json::stateFromJson;
using Json::stateToJson;
using Json::tileFromJson;
using Json::tileToJson;
inline nlohmann::json dataModelToJson(const DataModel& model) {
    return Json::stateToJson(model);
}
inline void dataModelFromJson(const nlohmann::json& json, DataModel& model) {
    Json::stateFromJson(json, model);
}
}  // namespace Core

// The per-parameter conversions of the keyed documents, one instance per id.
namespace nlohmann {
// Reads the descriptor's member of `object` into its element of `values`: missing (or `object`
// not an object) stores the initial value, null the zero value, anything else by the keyed rules.
template <typename Descriptor, typename Tuple>
void fromJson(const json& object, Tuple& values) {
    constexpr auto Id = Descriptor::id;
    auto& var = std::get<static_cast<size_t>(Id)>(values).value;
    if (!object.is_object()) {
        var.set(Core::Json::missingValue<Id>());
        return;
    }
    auto it = object.find(Descriptor::name);
    if (it == object.end()) {
        var.set(Core::Json::missingValue<Id>());
        return;
    }
    var.set(Core::Json::valueFromJson<typename Descriptor::Type>(*it, Core::Json::Rules::Keyed,
                                                                 Core::Json::missingValue<Id>()));
}

// Writes the descriptor's element of `values` under its key, reading it reactively.
template <typename Descriptor, typename Tuple>
void toJson(json& object, const Tuple& values) {
    constexpr auto Id = Descriptor::id;
    object[Descriptor::name] =
        Core::Json::parameterToJson<Id>(std::get<static_cast<size_t>(Id)>(values).value.get());
}
}  // namespace nlohmann
