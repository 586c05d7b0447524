#pragma once

#include "ui/controller/manual/Manual.h"

#include <filesystem>
#include <utility>

namespace Ui {
// The built-in manual and its navigation history. Main thread only.
class ManualController {
public:
    explicit ManualController(std::filesystem::path startDocument)
        : m_startDocument(std::move(startDocument)) {}

    // Opens the link's document; a link that does not resolve does nothing.
    void followLink(const Manual::LinkTarget&) {}

private:
    std::filesystem::path m_startDocument;
};
}  // namespace Ui
