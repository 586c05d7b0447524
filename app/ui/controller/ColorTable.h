#pragma once

#include <filesystem>
#include <utility>

namespace Ui {
// The screen and LED colour of every palette colour, tunable on the device. Main thread only.
class ColorTable {
public:
    ColorTable(std::filesystem::path shippedTable, std::filesystem::path debugDir)
        : m_shippedTable(std::move(shippedTable)), m_debugDir(std::move(debugDir)) {}

private:
    std::filesystem::path m_shippedTable;
    std::filesystem::path m_debugDir;
};
}  // namespace Ui
