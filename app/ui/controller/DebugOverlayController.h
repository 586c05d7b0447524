#pragma once

#include <filesystem>
#include <utility>

namespace Ui {
// Reference images shown over the screen, from the debug directory. Main thread only.
class DebugOverlayController {
public:
    explicit DebugOverlayController(std::filesystem::path debugDir) : m_debugDir(std::move(debugDir)) {}

private:
    std::filesystem::path m_debugDir;
};
}  // namespace Ui
