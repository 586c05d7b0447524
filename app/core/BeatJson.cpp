/*
 * Turns stored beats into JSON values and back, level by level: a list holds beats, a beat its
 * globals and tiles, a tile its parameters and steps. At the lowest level two templates walk the
 * parameter ids at compile time, one comparing each value with its default, the other looking up
 * each key. Reading writes over an existing beat and leaves parameters without an entry untouched,
 * so a beat has to be at its defaults beforehand, as beatsFromJson ensures. Malformed input
 * surfaces as an exception.
 */
#include "core/BeatLibrary.h"
#include "core/Json.h"

#include <cmath>
#include <string>
#include <type_traits>

// The beat-library file keeps only what differs from the default beat, so that a library of many
// mostly empty beats stays small; a reader fills everything left out with those defaults.
namespace Core {
using nlohmann::json;

namespace {
// The last second before 2100: later stamps are taken for garbage, not for a creation time.
constexpr long long LastCreationSecond = 4102444799LL;

template <typename T>
bool differs(const T& value, const T& defaultValue) {
    if constexpr (std::is_same_v<T, float>)
        // A NaN or infinity has no JSON number; leaving it out reads the default back.
        return std::isfinite(value) && value != defaultValue;
    else
        return !(value == defaultValue);
}

// Parameters whose key is null are skipped at compile time, so their values never reach the file.
// An empty object tells the caller that nothing differs.
template <typename Id, typename Values>
json sparseToJson(const Values& values) {
    json object = json::object();
    forEachParameterId<Id>([&](auto c) {
        constexpr auto P = c.value;
        if constexpr (ParameterInfo<P>::key != nullptr) {
            const auto& value = libraryValueOf<P>(values).value;
            if (differs(value, LibraryValue<P>{}.value))
                object[ParameterInfo<P>::key] = Json::valueToJson(value);
        }
    });
    return object;
}

// The loop runs over the known parameters rather than the members of the object, so unknown keys
// are ignored.
template <typename Id, typename Values>
void sparseFromJson(const json& object, Values& values) {
    forEachParameterId<Id>([&](auto c) {
        constexpr auto P = c.value;
        if constexpr (ParameterInfo<P>::key != nullptr)
            if (auto it = object.find(ParameterInfo<P>::key); it != object.end())
                libraryValueOf<P>(values).value =
                    Json::valueFromJson<ParameterType<P>>(*it, Json::Rules::Beat, LibraryValue<P>{}.value);
    });
}

json tileToJson(const BeatLibrary::Tile& tile) {
    json document = json::object();
    json parameters = sparseToJson<TileParameterId>(tile.tileParameters);
    json steps = json::object();
    for (size_t s = 0; s < NumSteps; ++s) {
        json step = sparseToJson<StepParameterId>(tile.stepParameters[s]);
        if (!step.empty())
            steps[std::to_string(s)] = std::move(step);
    }
    if (!parameters.empty())
        document["tileParameters"] = std::move(parameters);
    if (!steps.empty())
        document["stepParameters"] = std::move(steps);
    if (tile.selectedSteps.any())
        document["selectedSteps"] = Json::selectedStepsToString(tile.selectedSteps);
    return document;
}

void tileFromJson(const json& document, BeatLibrary::Tile& tile) {
    if (document.is_object()) {
        if (auto it = document.find("tileParameters"); it != document.end() && it->is_object())
            sparseFromJson<TileParameterId>(*it, tile.tileParameters);
        if (auto it = document.find("stepParameters"); it != document.end() && it->is_object())
            for (size_t s = 0; s < NumSteps; ++s)
                if (auto step = it->find(std::to_string(s)); step != it->end() && step->is_object()) {
                    // Works on a copy because StepRecords hands out only const references,
                    // possibly to the default record that all unheld steps share. Going through
                    // set also keeps the form unique: a step stored as {} reads as the default and
                    // ends up not held.
                    StepRecords::Record record = tile.stepParameters[s];
                    sparseFromJson<StepParameterId>(*step, record);
                    tile.stepParameters.set(s, record);
                }
    } else {
        Json::throwTypeError("object", document);
    }
    // The selection is assigned even without a member, unlike the parameters above.
    std::string text;
    if (auto it = document.find("selectedSteps"); it != document.end()) {
        if (!it->is_string())
            Json::throwTypeError("string", *it);
        text = it->get<std::string>();
    }
    tile.selectedSteps = Json::selectedStepsFromString(text);
}

std::chrono::system_clock::time_point creationTimeFromJson(const json& beat) {
    auto it = beat.find("created-at");
    if (it == beat.end())
        return {};
    if (!it->is_number())
        Json::throwTypeError("number", *it);
    long long seconds = 0;
    // Must come before the integer test, which is true for unsigned numbers as well. The
    // comparison is made unsigned because 18446744073709551615 would turn into -1 in a long long.
    if (it->is_number_unsigned()) {
        const auto n = it->get<unsigned long long>();
        seconds = n <= static_cast<unsigned long long>(LastCreationSecond) ? static_cast<long long>(n) : 0;
    } else if (it->is_number_integer()) {
        seconds = it->get<long long>();
    } else {
        // The range is tested before the cast, as converting a double that does not fit is
        // undefined. 1.9 gives 1, while 0.9 truncates to 0 and so counts as no time.
        const double d = std::trunc(it->get<double>());
        seconds = d >= 1.0 && d <= static_cast<double>(LastCreationSecond) ? static_cast<long long>(d) : 0;
    }
    // Catches the zeros set above and signed values out of range, such as -5; all of them read as
    // the epoch.
    if (seconds < 1 || seconds > LastCreationSecond)
        return {};
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(seconds)));
}
}  // namespace

json beatToJson(const BeatLibrary::Beat& beat) {
    json document = json::object();
    document["name"] = Json::validUtf8(beat.name);
    document["created-at"] =
        std::chrono::duration_cast<std::chrono::nanoseconds>(beat.createdAt.time_since_epoch()).count() /
        1000000000LL;
    json globals = sparseToJson<GlobalParameterId>(beat.globalParameters);
    // The member is written even when empty, as null, because beatFromJson fetches it with at(),
    // which throws on a missing key. The same holds for the tiles.
    document["globalParameters"] = globals.empty() ? json() : std::move(globals);
    json tiles = json::object();
    for (size_t t = 0; t < beat.tiles.size(); ++t) {
        json tile = tileToJson(beat.tiles[t]);
        if (!tile.empty())
            tiles[std::to_string(t)] = std::move(tile);
    }
    document["tiles"] = tiles.empty() ? json() : std::move(tiles);
    return document;
}

void beatFromJson(const json& document, BeatLibrary::Beat& beat) {
    const json& name = document.at("name");
    if (!name.is_string())
        Json::throwTypeError("string", name);
    beat.name = name.get<std::string>();
    beat.createdAt = creationTimeFromJson(document);
    const json& globals = document.at("globalParameters");
    if (globals.is_object())
        sparseFromJson<GlobalParameterId>(globals, beat.globalParameters);
    const json& tiles = document.at("tiles");
    if (tiles.is_object())
        for (size_t t = 0; t < beat.tiles.size(); ++t)
            if (auto it = tiles.find(std::to_string(t)); it != tiles.end())
                tileFromJson(*it, beat.tiles[t]);
}

json beatsToJson(const std::vector<BeatLibrary::Beat>& beats) {
    // Starts as null and becomes an array at the first push_back.
    json document;
    for (const auto& beat : beats)
        document.push_back(beatToJson(beat));
    return document;
}

void beatsFromJson(const json& document, std::vector<BeatLibrary::Beat>& beats) {
    beats.clear();
    // Filled in place: a beat is far too large for a thread's stack.
    auto readOne = [&](const json& element) {
        beats.emplace_back();
        try {
            beatFromJson(element, beats.back());
        } catch (...) {
            // Drops the half-read beat, so the list keeps only complete ones.
            beats.pop_back();
            throw;
        }
    };
    if (document.is_null())
        return;
    // An object counts as the list of its member values, with the keys ignored. A scalar such as 5
    // goes to readOne, where at() throws.
    if (document.is_array() || document.is_object())
        for (const auto& element : document)
            readOne(element);
    else
        readOne(document);
}
}  // namespace Core
