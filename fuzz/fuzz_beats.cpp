// The beat-library file as the library reads it: the whole file as one JSON document, parsed as
// the file's reader parses it, into the list of beats. A list that loads must store, in the text
// the library's saver writes, and load again to the same beats.
#include "FuzzCheck.h"
#include "core/BeatLibrary.h"
#include "tools/DocumentFile.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Core::BeatLibrary::Beat> beats;
    try {
        const auto document =
            Tools::parseJsonDocument(std::string_view(reinterpret_cast<const char*>(data), size));
        Core::beatsFromJson(document, beats);
    } catch (const std::exception&) {
        return 0;
    }
    std::vector<std::unique_ptr<Core::StoredBeat>> stored;
    std::vector<const Core::StoredBeat*> list;
    for (const auto& beat : beats) {
        stored.push_back(std::make_unique<Core::StoredBeat>(beat));
        list.push_back(stored.back().get());
    }
    std::vector<Core::BeatLibrary::Beat> reloaded;
    try {
        Core::beatsFromJson(Tools::parseJsonDocument(Core::beatListText(list)), reloaded);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stored beats do not load: %s\n", e.what());
        std::abort();
    }
    FUZZ_CHECK(reloaded.size() == beats.size());
    for (std::size_t i = 0; i < beats.size(); ++i)
        FUZZ_CHECK(reloaded[i].sameContent(beats[i]));
    return 0;
}
