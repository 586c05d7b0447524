// The state document as the device reads it at start: one JSON value from the file's start into a
// full-size model. A document that loads must store and load again to the same model; a file that
// does not load is kept aside whole, so the next store cannot destroy what the musician had.
#include "FuzzCheck.h"
#include "ScratchDir.h"
#include "core/DataModel.h"
#include "core/Json.h"
#include "core/StateFile.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {
constexpr unsigned long kTiles = 36;

void checkKeptAside(const std::uint8_t* data, std::size_t size) {
    const auto file = scratchDir() / "state.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto aside = Core::keepUnreadableFileAside(file);
    if (size == 0) {
        // An empty file holds nothing to keep.
        FUZZ_CHECK(aside.empty());
        std::filesystem::remove(file);
        return;
    }
    FUZZ_CHECK(!aside.empty() && !std::filesystem::exists(file));
    std::ifstream in(aside, std::ios::binary);
    const std::string kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    FUZZ_CHECK(kept == std::string(reinterpret_cast<const char*>(data), size));
    std::filesystem::remove(aside);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Core::DataModel model(kTiles);
    try {
        nlohmann::json document;
        in >> document;
        Core::Json::stateFromJson(document, model);
    } catch (const std::exception&) {
        checkKeptAside(data, size);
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
