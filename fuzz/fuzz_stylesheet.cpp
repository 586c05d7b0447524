// One style-sheet file, YAML or JSON, through the loader the screens use.
#include "compose/style/StyleSheetLoader.h"

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
std::filesystem::path sheetPath() {
    return std::filesystem::temp_directory_path() /
           ("tavrel-fuzz-sheet-" + std::to_string(getpid()) + ".yaml");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path = [] {
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove(sheetPath(), error);
        });
        return sheetPath();
    }();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)Compose::loadStyleSheetsFromFiles({path});
    return 0;
}
