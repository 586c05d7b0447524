// The beat-library file as the library reads it: the whole file as one JSON document into the list
// of beats. A list that loads must store and load again to the same beats.
#include "FuzzCheck.h"
#include "core/BeatLibrary.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Core::BeatLibrary::Beat> beats;
    try {
        const auto document = nlohmann::json::parse(data, data + size);
        Core::beatsFromJson(document, beats);
    } catch (const std::exception&) {
        return 0;
    }
    const nlohmann::json stored = Core::beatsToJson(beats);
    std::vector<Core::BeatLibrary::Beat> reloaded;
    try {
        Core::beatsFromJson(nlohmann::json::parse(stored.dump()), reloaded);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stored beats do not load: %s\n", e.what());
        std::abort();
    }
    FUZZ_CHECK(reloaded.size() == beats.size());
    for (std::size_t i = 0; i < beats.size(); ++i)
        FUZZ_CHECK(reloaded[i].sameContent(beats[i]));
    return 0;
}
