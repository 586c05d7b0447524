/*
 * Converts the model, its snapshots and the device settings to JSON and back. Live parameters are
 * stored under their keys, while the tile values of a snapshot are stored by position in id order.
 * The state functions assemble the document from the tile, globals and snapshot functions, and
 * readers write straight into the model they are given. Wrong types and numbers out of range are
 * raised as the JSON library's type error, and absent or surplus entries are handled section by
 * section. compactText produces the final text.
 */
#include "core/Json.h"

#include "tools/Log.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Core::Json {
using nlohmann::json;

// Uses the library's own exception type and its id 302, so a caller handles these checks and a
// failed get in one catch.
void throwTypeError(const char* expected, const json& found) {
    throw json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + found.type_name(), nullptr);
}

namespace {
// Length of the valid UTF-8 sequence at `i`, 0 when the bytes there are not one.
size_t validSequenceAt(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    size_t length = 0;
    // Bounds for the second byte, narrowed below for four lead bytes. After E0 and F0 the higher
    // minimum excludes overlong forms, after ED the lower maximum excludes surrogates, and after
    // F4 it excludes code points above U+10FFFF. Leads C0 and C1 could only begin overlong forms
    // and are refused outright.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    // A sequence cut off by the end of the text is invalid; this also keeps the reads below within
    // bounds.
    if (i + length > text.size())
        return 0;
    const unsigned char second = byte(i + 1);
    if (second < lo || second > hi)
        return 0;
    // Bytes after the second have no special ranges; they only need the continuation pattern
    // 10xxxxxx.
    for (size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}
}  // namespace

std::string validUtf8(const std::string& text) {
    std::string result;
    bool replaced = false;
    for (size_t i = 0; i < text.size();) {
        const size_t length = validSequenceAt(text, i);
        if (length == 0) {
            // Nothing is copied until the first bad byte; then the valid text before it is taken
            // over in one go. For the bytes 61 FF 62 the result becomes "a", then the replacement
            // character, then "b".
            if (!replaced)
                result.assign(text, 0, i);
            replaced = true;
            result += "\xEF\xBF\xBD";
            // Advances by one byte only, so a valid sequence right after a bad byte is still
            // found. A cut-off E2 82 therefore yields two replacement characters.
            ++i;
            continue;
        }
        if (replaced)
            result.append(text, i, length);
        i += length;
    }
    if (!replaced)
        return text;
    Tools::Log::warning("Text is not valid UTF-8, stored with replacement characters:", result);
    return result;
}

json sampleToJson(const SampleSource& source) {
    // The case numbers are positions in the SampleSource variant, so reordering its alternatives
    // means changing them here. No source falls to the default and becomes null.
    switch (source.index()) {
        case 1:
            return json{{"path", validUtf8(std::get<std::filesystem::path>(source).string())}};
        case 2:
            return json{{"guitar-input", 1}};
        case 3:
            return json{{"microphone-input", 1}};
        case 4:
            return json{{"line-input", 1}};
        default:
            return nullptr;
    }
}

SampleSource sampleFromJson(const json& value) {
    if (value.is_object()) {
        // A path takes precedence over the live input keys. For those only the presence of the key
        // counts, not the value under it.
        if (auto it = value.find("path"); it != value.end()) {
            if (!it->is_string())
                throwTypeError("string", *it);
            return std::filesystem::path(it->get<std::string>());
        }
        if (value.contains("guitar-input"))
            return GuitarLiveInput{};
        if (value.contains("microphone-input"))
            return MicrophoneLiveInput{};
        if (value.contains("line-input"))
            return LineInLiveInput{};
        return std::monostate{};
    }
    // A bare string is accepted as a path too, although sampleToJson writes an object.
    if (value.is_string())
        return std::filesystem::path(value.get<std::string>());
    // Null, numbers, booleans and arrays read as no source and raise nothing.
    return std::monostate{};
}

json colorToJson(Color color) {
    return toString(color);
}

std::string selectedStepsToString(const std::bitset<64>& steps) {
    // The highest bit comes first: step 63 is the first of 64 characters and step 0 the last.
    return steps.to_string();
}

std::bitset<64> selectedStepsFromString(const std::string& text) {
    // Text beyond 64 characters is ignored, including any invalid characters there.
    const size_t n = std::min<size_t>(text.size(), 64);
    std::bitset<64> steps;
    for (size_t j = 0; j < n; ++j) {
        const char c = text[j];
        // The last character read is step 0, so a short text fills the low steps: "100" has n = 3
        // and sets step 2.
        if (c == '1')
            steps.set(n - 1 - j);
        else if (c != '0')
            throw std::invalid_argument("bitset::_M_copy_from_ptr");
    }
    return steps;
}

namespace Detail {
long long integerIn(const json& value, long long lo, long long hi) {
    // Must precede the integer test, which is also true for unsigned numbers; a value above the
    // signed maximum would otherwise be converted to long long before its range is checked.
    if (value.is_number_unsigned()) {
        const auto n = value.get<unsigned long long>();
        // A negative hi is caught before its cast, which would turn it into a huge limit.
        if (hi < 0 || n > static_cast<unsigned long long>(hi))
            throwTypeError("number in range", value);
        return static_cast<long long>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<long long>();
        if (n < lo || n > hi)
            throwTypeError("number in range", value);
        return n;
    }
    // Fractions are cut towards zero before the range check, so 7.9 reads as 7 and, with hi = 7,
    // is accepted. A value that is no number makes get raise a type error.
    const double d = std::trunc(value.get<double>());
    // Comparisons in double: hi may not be representable, so stay below 2^63 explicitly.
    if (!(d >= static_cast<double>(lo)) || !(d <= static_cast<double>(hi)) || d >= 9223372036854775808.0)
        throwTypeError("number in range", value);
    return static_cast<long long>(d);
}

unsigned long long unsignedIn(const json& value, unsigned long long hi) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<unsigned long long>();
        if (n > hi)
            throwTypeError("number in range", value);
        return n;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<long long>();
        if (n < 0)
            throwTypeError("non-negative number", value);
        return static_cast<unsigned long long>(n);
    }
    const double d = std::trunc(value.get<double>());
    // The cast of hi can round up to 2^64, hence the separate bound. The negated first test also
    // refuses NaN. A value of -0.5 was cut to -0.0 above, passes and becomes 0.
    if (!(d >= 0.0) || d >= 18446744073709551616.0 || d > static_cast<double>(hi))
        throwTypeError("number in range", value);
    return static_cast<unsigned long long>(d);
}
}  // namespace Detail

namespace {
// Works for any of the parameter enumerations. The key test is made at compile time, so a
// parameter without a key needs no descriptor and is left out of the document.
template <typename Id, typename Values>
void keyedToJson(json& object, const Values& values) {
    forEachParameterId<Id>([&](auto c) {
        if constexpr (ParameterInfo<c.value>::key != nullptr)
            nlohmann::toJson<ParameterDescriptor<c.value>>(object, values);
    });
}

// Counterpart of keyedToJson with the same key test: a parameter without a key is not touched by
// loading.
template <typename Id, typename Values>
void keyedFromJson(const json& object, Values& values) {
    forEachParameterId<Id>([&](auto c) {
        if constexpr (ParameterInfo<c.value>::key != nullptr)
            nlohmann::fromJson<ParameterDescriptor<c.value>>(object, values);
    });
}

// Globals that a snapshot keeps: reverb and delay, 6 to 19.
constexpr bool inSnapshotGlobals(GlobalParameterId id) {
    // Must pick the same globals as the test used by buildSnapshot and loadSnapshot; a global
    // known only there would be lost when a snapshot is stored.
    return static_cast<int>(id) >= static_cast<int>(GlobalParameterId::ReverbRoomSize) &&
           static_cast<int>(id) <= static_cast<int>(GlobalParameterId::DelayOnOff);
}
}  // namespace

json tileToJson(const DataModel::Tile& tile) {
    json result = json::object();
    json parameters = json::object();
    keyedToJson<TileParameterId>(parameters, tile.parameters);
    json steps = json::array();
    // A step carries no number of its own; its position in the array is its index.
    for (const auto& step : tile.stepParameters) {
        json object = json::object();
        keyedToJson<StepParameterId>(object, step);
        steps.push_back(std::move(object));
    }
    result["parameters"] = std::move(parameters);
    result["step-parameters"] = std::move(steps);
    result["selected-steps"] = selectedStepsToString(tile.selectedSteps.get());
    return result;
}

void tileFromJson(const json& value, DataModel::Tile& tile) {
    // The at calls make both keys mandatory: a missing one raises the library's out_of_range
    // error, whereas the selected steps may be absent.
    keyedFromJson<TileParameterId>(value.at("parameters"), tile.parameters);
    const json& steps = value.at("step-parameters");
    if (!steps.is_array())
        throwTypeError("array", steps);
    // A null value that outlives the loop, so the reference below can bind to it or to an array
    // element without a copy.
    static const json missing;
    for (size_t s = 0; s < NumSteps; ++s) {
        // A shorter array than the writer makes: the missing steps read like null entries.
        const json& element = s < steps.size() ? steps[s] : missing;
        keyedFromJson<StepParameterId>(element, tile.stepParameters[s]);
    }
    // Without the key this stays without characters, and the tile ends with no step selected
    // rather than keeping its old selection.
    std::string text;
    if (auto it = value.find("selected-steps"); it != value.end()) {
        if (!it->is_string())
            throwTypeError("string", *it);
        text = it->get<std::string>();
    }
    tile.selectedSteps.set(selectedStepsFromString(text));
}

json globalsToJson(const DataModel::Globals& globals) {
    json object = json::object();
    keyedToJson<GlobalParameterId>(object, globals);
    return object;
}

void globalsFromJson(const json& value, DataModel::Globals& globals) {
    keyedFromJson<GlobalParameterId>(value, globals);
}

// Values are stored without keys, so the order of TileParameterId is part of the format: an id
// inserted in the middle would shift the later values of stored snapshots.
json snapshotTileToJson(const DataModel::Snapshot::TileValues& values) {
    json array = json::array();
    forEachParameterId<TileParameterId>([&](auto c) {
        array.push_back(parameterToJson<c.value>(std::get<static_cast<size_t>(c.value)>(values)));
    });
    return array;
}

void snapshotTileFromJson(const json& value, DataModel::Snapshot::TileValues& values) {
    // Null and an empty array both stand for a tile without stored values; every parameter then
    // gets its missing value.
    const bool empty = value.is_null() || (value.is_array() && value.empty());
    if (!empty && !value.is_array())
        throwTypeError("array", value);
    forEachParameterId<TileParameterId>([&](auto c) {
        constexpr auto Id = c.value;
        auto& target = std::get<static_cast<size_t>(Id)>(values);
        const size_t i = static_cast<size_t>(Id);
        // An array shorter than the enumeration is accepted: with 10 entries, ids 0 to 9 are read
        // and the rest get their missing values. Surplus entries are ignored.
        if (!empty && i < value.size())
            target = valueFromJson<ParameterType<Id>>(value[i], Rules::Snapshot, missingValue<Id>());
        else
            target = missingValue<Id>();
    });
}

json snapshotToJson(const DataModel::Snapshot& snapshot) {
    json object = json::object();
    // Written as null, not as an empty array; snapshotFromJson reads either as a snapshot without
    // tiles.
    if (snapshot.tiles.empty())
        object["tiles"] = nullptr;
    else {
        json tiles = json::array();
        for (const auto& tile : snapshot.tiles)
            tiles.push_back(json{{"parameters", snapshotTileToJson(tile)}});
        object["tiles"] = std::move(tiles);
    }
    // The key is left out when no globals are held, and its absence makes the reader leave them
    // unset.
    if (snapshot.globals) {
        json globals = json::object();
        forEachParameterId<GlobalParameterId>([&](auto c) {
            if constexpr (inSnapshotGlobals(c.value))
                globals[ParameterInfo<c.value>::key] =
                    parameterToJson<c.value>(std::get<static_cast<size_t>(c.value)>(*snapshot.globals));
        });
        object["globals"] = std::move(globals);
    }
    return object;
}

DataModel::Snapshot snapshotFromJson(const json& value, size_t maxTiles) {
    const json& tiles = value.at("tiles");
    // An empty object is no empty list: only null stands for a snapshot without tiles.
    if (!tiles.is_null() && !tiles.is_array())
        throwTypeError("array", tiles);
    // Capped before anything is allocated, so the file cannot make the snapshot larger than
    // maxTiles: 20 entries with a maximum of 16 give 16.
    const size_t count = std::min(tiles.is_null() ? size_t{0} : tiles.size(), maxTiles);
    DataModel::Snapshot snapshot(count);
    for (size_t i = 0; i < count; ++i) {
        const json& entry = tiles[i];
        snapshotTileFromJson(entry.at("parameters"), snapshot.tiles[i]);
    }
    // The key alone makes the snapshot hold globals. Members that are absent or null stay
    // value-initialised, and a value that is not an object leaves the whole record so.
    if (auto it = value.find("globals"); it != value.end()) {
        DataModel::Snapshot::GlobalValues globals{};
        forEachParameterId<GlobalParameterId>([&](auto c) {
            if constexpr (inSnapshotGlobals(c.value)) {
                constexpr auto Id = c.value;
                if (it->is_object())
                    if (auto member = it->find(ParameterInfo<Id>::key);
                        member != it->end() && !member->is_null())
                        std::get<static_cast<size_t>(Id)>(globals) =
                            valueFromJson<ParameterType<Id>>(*member, Rules::Snapshot, missingValue<Id>());
            }
        });
        snapshot.globals = std::move(globals);
    }
    return snapshot;
}

json snapshotsToJson(const std::array<Reactive::Var<std::optional<DataModel::Snapshot>>, 3>& slots) {
    json array = json::array();
    for (const auto& slot : slots) {
        const auto& content = slot.get();
        // An empty slot still writes a null, so that array positions remain slot numbers.
        array.push_back(content ? snapshotToJson(*content) : json());
    }
    return array;
}

void snapshotsFromJson(const json& value,
                       std::array<Reactive::Var<std::optional<DataModel::Snapshot>>, 3>& slots,
                       size_t maxTiles) {
    if (!value.is_array())
        throwTypeError("array", value);
    for (size_t i = 0; i < slots.size(); ++i) {
        // A shorter array than the writer makes: the missing slots read like null entries.
        std::optional<DataModel::Snapshot> content;
        if (i < value.size() && !value[i].is_null())
            content = snapshotFromJson(value[i], maxTiles);
        // Reached only after the entry has been read in full, so a malformed one raises with this
        // slot and the later ones untouched; earlier slots are already replaced.
        slots[i].modify([&](auto& stored) { stored = std::move(content); });
    }
}

json muteSnapshotsToJson(const std::array<Reactive::Var<std::optional<std::vector<bool>>>, 3>& slots) {
    json array = json::array();
    for (const auto& slot : slots) {
        const auto& content = slot.get();
        // A filled slot stays filled, also without a flag: [] reads back as that, null as empty.
        if (!content) {
            array.push_back(nullptr);
            continue;
        }
        json flags = json::array();
        for (bool flag : *content)
            flags.push_back(flag);
        array.push_back(std::move(flags));
    }
    return array;
}

void muteSnapshotsFromJson(const json& value,
                           std::array<Reactive::Var<std::optional<std::vector<bool>>>, 3>& slots,
                           size_t maxTiles) {
    if (!value.is_array())
        throwTypeError("array", value);
    for (size_t i = 0; i < slots.size(); ++i) {
        if (i >= value.size() || value[i].is_null()) {
            slots[i].set(std::nullopt);
            continue;
        }
        const json& entry = value[i];
        if (!entry.is_array())
            throwTypeError("array", entry);
        std::vector<bool> flags;
        // Fewer flags than maxTiles are kept as they are and not padded; loadMuteSnapshot restores
        // only the tiles that have one.
        const size_t count = std::min(entry.size(), maxTiles);
        flags.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            const json& element = entry[k];
            // Only true and false are accepted; the numbers 0 and 1 raise.
            if (!element.is_boolean())
                throwTypeError("boolean", element);
            flags.push_back(element.get<bool>());
        }
        slots[i].set(std::optional<std::vector<bool>>(std::move(flags)));
    }
}

// Device settings are not part of this document; settingsToJson writes them separately.
json stateToJson(const DataModel& model) {
    json document = json::object();
    document["globals"] = globalsToJson(model.globals);
    json tiles = json::array();
    for (const auto& tile : model.tiles)
        tiles.push_back(tileToJson(tile));
    document["tiles"] = std::move(tiles);
    document["snapshots"] = snapshotsToJson(model.snapshots);
    document["mute-snapshots"] = muteSnapshotsToJson(model.muteSnapshots);
    return document;
}

void stateFromJson(const json& value, DataModel& model) {
    // Sections are applied in order, directly to the model, so an error in a later section leaves
    // the earlier ones loaded. All four keys must be present.
    globalsFromJson(value.at("globals"), model.globals);
    const json& tiles = value.at("tiles");
    // Null and an empty object both mean that no tiles were stored; the model's tiles then keep
    // their values.
    if (!tiles.is_null() && !(tiles.is_object() && tiles.empty())) {
        if (!tiles.is_array())
            throwTypeError("array", tiles);
        // The model's tile count is fixed, so surplus entries are ignored and tiles without an
        // entry keep their values.
        for (size_t i = 0; i < model.tiles.size() && i < tiles.size(); ++i)
            tileFromJson(tiles[i], model.tiles[i]);
    }
    snapshotsFromJson(value.at("snapshots"), model.snapshots, model.tiles.size());
    muteSnapshotsFromJson(value.at("mute-snapshots"), model.muteSnapshots, model.tiles.size());
}

json settingsToJson(const DataModel::Settings& settings) {
    json object = json::object();
    keyedToJson<SettingParameterId>(object, settings);
    return object;
}

void settingsFromJson(const json& value, DataModel::Settings& settings) {
    keyedFromJson<SettingParameterId>(value, settings);
}

std::string compactText(const json& document) {
    try {
        // An indent of -1 puts everything on one line, and non-ASCII characters are written
        // unescaped. The strict handler raises on invalid UTF-8, which leads to the replacing dump
        // below.
        return document.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::type_error& e) {
        // Texts are made valid when they enter a document; this keeps any other stray byte from
        // making every later save fail.
        Tools::Log::warning("Document holds invalid UTF-8, replaced:", e.what());
        return document.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}
}  // namespace Core::Json
