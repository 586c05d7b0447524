// The settings file as the device reads it: one JSON value from the text's start, parsed as the
// file's reader parses it, into the settings when it is an object. Whatever was read must store
// and read back to the same settings.
#include "FuzzCheck.h"
#include "core/DataModel.h"
#include "core/Json.h"
#include "tools/DocumentFile.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Core::DataModel model(1);
    try {
        const nlohmann::json document = Tools::parseJsonDocument(
            std::string_view(reinterpret_cast<const char*>(data), size), Tools::TrailingText::Ignored);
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
