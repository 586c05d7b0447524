// The pixel size of a picture file, read without decoding its pixels: the manual lays its images
// out with it, and the reference-image overlay places its pictures by it.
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

// A file whose extension is exactly ".png" (".PNG" is not) is sized from its header alone; any other
// file is parsed as SVG and sized by its intrinsic size, else its view box, each rounded up to whole
// pixels. Empty, after the Warning line "could not load image <path>", when the size cannot be
// determined. Nothing is thrown. Main thread.
std::optional<ImageFile> loadImageFile(const std::filesystem::path& path);

}  // namespace Ui
