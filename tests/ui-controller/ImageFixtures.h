// Picture files for the image-size and reference-image tests: only what a size reader looks at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace ImageFixtures {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A PNG signature and an IHDR chunk head with the given size fields, then `tail`.
inline std::string pngHeader(std::uint32_t width, std::uint32_t height,
                             const std::string& tail = "rest of file") {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t field : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(char((field >> shift) & 0xFF));
        }
    }
    return bytes + tail;
}

// An SVG document whose root element carries `attributes` (its size, its view box).
inline std::string svg(const std::string& attributes) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes +
           "><rect width=\"1\" height=\"1\"/></svg>";
}

}  // namespace ImageFixtures
