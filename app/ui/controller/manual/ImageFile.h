// The pixel size of a picture file, read without decoding its pixels: the manual lays its images
// out with it, and the reference-image overlay sizes its pictures.
#pragma once

#include <filesystem>
#include <optional>

namespace Ui {

struct ImageFile {
    int width = 0;               // at least 1 in every value `loadImageFile` returns
    int height = 0;              // likewise
    std::filesystem::path path;  // as it was passed in: neither normalised nor made absolute

    bool operator==(const ImageFile&) const = default;
};

// A ".png" (exactly so: ".PNG" is not) is sized from its header; every other file is parsed as SVG
// and sized by its intrinsic size, rounded up. Empty, after one Warning line, when the size cannot
// be determined. Main thread.
std::optional<ImageFile> loadImageFile(const std::filesystem::path& path);

}  // namespace Ui
