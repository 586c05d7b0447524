#pragma once

#include <filesystem>

namespace Ui {
// An image file with its size in pixels, as the developer tools and the manual find it.
struct ImageFile {
    int width = 0;
    int height = 0;
    std::filesystem::path path;

    bool operator==(const ImageFile&) const = default;
};
}  // namespace Ui
