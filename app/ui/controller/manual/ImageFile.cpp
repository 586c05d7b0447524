#include "ui/controller/manual/ImageFile.h"

#include "tools/Log.h"

#include <compose/draw/SVGDocument.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace Ui {

namespace {

constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Signature, IHDR length and type, then its width and height.
constexpr std::size_t kPngHeaderSize = 24;

std::int32_t bigEndian32(const unsigned char* bytes) {
    const std::uint32_t value = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                                (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
    // Sizes of 2^31 and above come out negative and are refused with the other sizes below 1.
    return static_cast<std::int32_t>(value);
}

std::optional<ImageFile> pngSize(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::array<unsigned char, kPngHeaderSize> header{};
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    if (static_cast<std::size_t>(in.gcount()) < header.size()) {
        return std::nullopt;
    }
    if (!std::equal(kPngSignature.begin(), kPngSignature.end(), header.begin())) {
        return std::nullopt;
    }
    const int width = bigEndian32(&header[16]);
    const int height = bigEndian32(&header[20]);
    if (width < 1 || height < 1) {
        return std::nullopt;
    }
    return ImageFile{.width = width, .height = height, .path = path};
}

// Rounded up to whole pixels; sizes that are no number or do not fit an int are refused.
std::optional<int> wholePixels(double size) {
    const double up = std::ceil(size);
    if (!(up >= 1.0) || up > double(INT32_MAX)) {
        return std::nullopt;
    }
    return static_cast<int>(up);
}

std::optional<ImageFile> svgSize(const std::filesystem::path& path) {
    const auto document = Compose::SVGDocument::loadFromFile(path);
    if (!document) {
        return std::nullopt;
    }
    const auto width = wholePixels(document->width());
    const auto height = wholePixels(document->height());
    if (!width || !height) {
        return std::nullopt;
    }
    return ImageFile{.width = *width, .height = *height, .path = path};
}

}  // namespace

std::optional<ImageFile> loadImageFile(const std::filesystem::path& path) {
    auto image = path.extension() == ".png" ? pngSize(path) : svgSize(path);
    if (!image) {
        Tools::Log::warning("could not load image", path.string());
    }
    return image;
}

}  // namespace Ui
