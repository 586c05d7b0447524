// The settings file as the device reads it: one JSON object into the settings. Whatever was read
// must store and read back to the same settings.
#include "FuzzCheck.h"
#include "core/DataModel.h"
#include "core/Json.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Core::DataModel model(1);
    try {
        nlohmann::json document;
        in >> document;
        if (!document.is_object())
            return 0;
        Core::Json::settingsFromJson(document, model.settings);
    } catch (const std::exception&) {
        // What was read before a failure stays and is stored later: it must be storable too.
    }
    const nlohmann::json stored = Core::Json::settingsToJson(model.settings);
    Core::DataModel reloaded(1);
    try {
        Core::Json::settingsFromJson(nlohmann::json::parse(Core::Json::compactText(stored)),
                                     reloaded.settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stored settings do not load: %s\n", e.what());
        std::abort();
    }
    FUZZ_CHECK(Core::Json::settingsToJson(reloaded.settings) == stored);
    return 0;
}
