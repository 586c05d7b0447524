#pragma once

#include "ui/controller/ControlTable.h"
#include "ui/controller/manual/ImageFile.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace Ui {
// Reference images shown over the screen, from the debug directory. Main thread only.
//
// Until the developer tools watch that folder the model is empty: no page, navigation, shortcuts
// or positioned image, and nothing ever changes.
class DebugOverlayController {
public:
    struct PositionedImage {
        int x = 0;
        int y = 0;
        ImageFile image;
    };

    explicit DebugOverlayController(std::filesystem::path debugDir) : m_debugDir(std::move(debugDir)) {}

    std::optional<ImageFile> getPageImage(Page) const { return std::nullopt; }
    std::optional<ImageFile> getNavigationImage() const { return std::nullopt; }
    std::optional<ImageFile> getShortcutsImage() const { return std::nullopt; }
    std::vector<PositionedImage> getPositionedImages() const { return {}; }

private:
    std::filesystem::path m_debugDir;
};
}  // namespace Ui
