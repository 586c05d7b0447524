// The state document as the device reads it at start: one JSON value from the file's start into a
// full-size model. A document that loads must store and load again to the same model.
#include "FuzzCheck.h"
#include "core/DataModel.h"
#include "core/Json.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

namespace {
constexpr unsigned long kTiles = 36;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Core::DataModel model(kTiles);
    try {
        nlohmann::json document;
        in >> document;
        Core::Json::stateFromJson(document, model);
    } catch (const std::exception&) {
        return 0;
    }
    const nlohmann::json stored = Core::Json::stateToJson(model);
    const std::string text = Core::Json::compactText(stored);
    Core::DataModel reloaded(kTiles);
    try {
        Core::Json::stateFromJson(nlohmann::json::parse(text), reloaded);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stored state does not load: %s\n", e.what());
        std::abort();
    }
    FUZZ_CHECK(Core::Json::stateToJson(reloaded) == stored);
    return 0;
}
