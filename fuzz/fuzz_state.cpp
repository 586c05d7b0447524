// The state file as the device reads it at start: the file's reader gives one JSON value from the
// file's start, the state document's reader takes it into the model. A document that loads must
// store and load again to the same model, snapshot slots included. The model has one tile, not the
// device's 36: every tile, step and snapshot tile is read by the same code, and the count only
// decides where an array is cut, which one tile shows as well as 36 would.
#include "FuzzCheck.h"
#include "ScratchDir.h"
#include "core/DataModel.h"
#include "core/Json.h"
#include "core/StateFile.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {
constexpr unsigned long kTiles = 1;

// Floats by their bits: a -0 or a NaN read from the file is stored as such and must come back.
template <typename T>
bool same(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>)
        return std::memcmp(&a, &b, sizeof a) == 0;
    else
        return a == b;
}

template <typename Values>
bool sameValues(const Values& a, const Values& b) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (same(std::get<I>(a).value.get(), std::get<I>(b).value.get()) && ...);
    }(std::make_index_sequence<std::tuple_size_v<Values>>{});
}

// Whether the load left the model as it was made; compared value by value, without a document.
bool untouched(const Core::DataModel& model, const Core::DataModel& fresh) {
    if (!sameValues(model.globals, fresh.globals))
        return false;
    for (std::size_t t = 0; t < model.tiles.size(); ++t) {
        const auto& tile = model.tiles[t];
        const auto& freshTile = fresh.tiles[t];
        if (!sameValues(tile.parameters, freshTile.parameters) ||
            tile.selectedSteps.get() != freshTile.selectedSteps.get())
            return false;
        for (std::size_t s = 0; s < tile.stepParameters.size(); ++s)
            if (!sameValues(tile.stepParameters[s], freshTile.stepParameters[s]))
                return false;
    }
    for (std::size_t slot = 0; slot < model.snapshots.size(); ++slot)
        if (model.snapshots[slot].get().has_value() || model.muteSnapshots[slot].get().has_value())
            return false;
    return true;
}

// The model stores, in the text the state file holds, and loads again to the same model.
void checkRoundTrip(const Core::DataModel& model) {
    const nlohmann::json stored = Core::Json::stateToJson(model);
    Core::DataModel reloaded(kTiles);
    try {
        Core::Json::stateFromJson(nlohmann::json::parse(Core::Json::compactText(stored)), reloaded);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stored state does not load: %s\n", e.what());
        std::abort();
    }
    FUZZ_CHECK(Core::Json::stateToJson(reloaded) == stored);
    // The slots compared as values too: two different slots may store alike.
    for (std::size_t slot = 0; slot < model.snapshots.size(); ++slot) {
        FUZZ_CHECK(reloaded.snapshots[slot].get() == model.snapshots[slot].get());
        FUZZ_CHECK(reloaded.muteSnapshots[slot].get() == model.muteSnapshots[slot].get());
    }
}

const Core::DataModel& freshModel() {
    static const Core::DataModel fresh(kTiles);
    return fresh;
}
}  // namespace

// A model as it is made stores and loads again: checked once, so that an input that leaves the
// model untouched (most of them: not JSON, not an object, no globals) costs only its reading.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    checkRoundTrip(freshModel());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = scratchDir() / "state.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::optional<nlohmann::json> document;
    try {
        document = Core::readStateDocument(file);
    } catch (const std::exception&) {
        return 0;
    }
    FUZZ_CHECK(document.has_value());
    Core::DataModel model(kTiles);
    try {
        Core::Json::stateFromJson(*document, model);
    } catch (const std::exception&) {
        // What was read before the failure stays in the model, and the exit save stores it.
    }
    if (!untouched(model, freshModel()))
        checkRoundTrip(model);
    return 0;
}
