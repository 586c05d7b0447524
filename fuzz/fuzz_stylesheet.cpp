// One style-sheet file through the loader the screens use, read both ways the loader reads a file:
// as YAML (".yaml") and as JSON (any other name, "colors.json" among them).
#include "ScratchDir.h"
#include "compose/style/StyleSheetLoader.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace {
void loadAs(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)Compose::loadStyleSheetsFromFiles({path});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    loadAs(scratchDir() / "sheet.yaml", data, size);
    loadAs(scratchDir() / "sheet.json", data, size);
    return 0;
}
