#include "ui/controller/manual/ImageFile.h"

#include "tools/Log.h"

#include <compose/draw/SVGDocument.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>

namespace Ui {
namespace {

constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The signature, the IHDR chunk's length and type, then its width and height.
constexpr std::size_t kPngHeaderBytes = 24;

// Sizes of 2^31 and above come out negative and are refused with the other sizes below 1.
int bigEndianInt(const unsigned char* bytes) {
    const std::uint32_t value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    return static_cast<int>(static_cast<std::int32_t>(value));
}

std::optional<ImageFile> measurePng(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::array<unsigned char, kPngHeaderBytes> header{};
    in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size()));
    if (std::size_t(in.gcount()) < header.size() ||
        !std::equal(kPngSignature.begin(), kPngSignature.end(), header.begin())) {
        return std::nullopt;
    }
    const int width = bigEndianInt(&header[16]);
    const int height = bigEndianInt(&header[20]);
    if (width < 1 || height < 1) {
        return std::nullopt;
    }
    return ImageFile{width, height, path};
}

// Rounded up; a size that is no number or does not fit an int counts as none.
std::optional<int> wholePixels(double size) {
    const double up = std::ceil(size);
    if (!(up >= 1.0) || up > double(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return static_cast<int>(up);
}

std::optional<ImageFile> measureSvg(const std::filesystem::path& path) {
    // Parsed only to learn its size; the document is dropped again at once.
    const auto document = Compose::SVGDocument::loadFromFile(path);
    if (!document) {
        return std::nullopt;
    }
    const auto width = wholePixels(document->width());
    const auto height = wholePixels(document->height());
    if (!width || !height) {
        return std::nullopt;
    }
    return ImageFile{*width, *height, path};
}

}  // namespace

std::optional<ImageFile> loadImageFile(const std::filesystem::path& path) {
    std::optional<ImageFile> image;
    try {
        image = path.extension() == ".png" ? measurePng(path) : measureSvg(path);
    } catch (const std::exception&) {
        // A file that cannot be read is a file without a size, like any other failure here.
        image.reset();
    }
    if (!image) {
        Tools::Log::warning("could not load image", path.string());
    }
    return image;
}

}  // namespace Ui
