// Small picture and Markdown files for the manual's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ManualTest {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline void appendBigEndian(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes += static_cast<char>((value >> shift) & 0xFF);
    }
}

// The PNG signature and an IHDR chunk header with the size; the rest of a PNG is never read.
inline std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    appendBigEndian(bytes, 13);
    bytes += "IHDR";
    appendBigEndian(bytes, width);
    appendBigEndian(bytes, height);
    bytes += std::string("\x08\x06\x00\x00\x00", 5);
    return bytes;
}

inline std::string svgOfSize(const std::string& width, const std::string& height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
           "\"><rect width=\"1\" height=\"1\"/></svg>\n";
}

}  // namespace ManualTest
