// The tuned colour table in the debug folder, read over the shipped one as the device reads it at
// start. Whatever it loads must save and load again to the same colours.
#include "FuzzCheck.h"
#include "ScratchDir.h"
#include "ui/controller/ColorTable.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
const std::filesystem::path kShipped = TAVREL_FUZZ_SHIPPED_COLORS;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // In memory: the table writes its file whole on every save.
    const auto overrideFile = scratchDir() / kShipped.filename();
    {
        std::ofstream out(overrideFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const Ui::ColorTable table(kShipped, scratchDir());
    table.save();
    const Ui::ColorTable reloaded(kShipped, scratchDir());
    for (std::size_t i = 0; i < Ui::c_numColors; ++i) {
        const auto color = static_cast<Ui::Color>(i);
        FUZZ_CHECK(reloaded.peek(color) == table.peek(color));
    }
    return 0;
}
