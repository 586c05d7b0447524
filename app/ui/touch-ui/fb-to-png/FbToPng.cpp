// Turns the screen file that tavrel draws into off the device (--framebuffer <file>) into a PNG:
//   fb-to-png <screen file> <width> <height> <picture.png>
// The file holds width x height pixels of four bytes each: blue, green, red and an unused byte.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: fb-to-png <screen file> <width> <height> <picture.png>\n");
        return 1;
    }
    int width = 0;
    int height = 0;
    try {
        width = std::stoi(argv[2]);
        height = std::stoi(argv[3]);
    } catch (...) {
    }
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "fb-to-png: the width and height must be 1 to 16384\n");
        return 1;
    }
    std::vector<std::uint8_t> frame(std::size_t(width) * std::size_t(height) * 4);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size()))) {
        std::fprintf(stderr, "fb-to-png: %s holds fewer than %d x %d pixels\n", argv[1], width, height);
        return 1;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(surface);
    std::uint8_t* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* from = &frame[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            std::uint32_t value = std::uint32_t(from[2]) << 16 | std::uint32_t(from[1]) << 8 | from[0];
            *reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * std::size_t(stride) +
                                              std::size_t(x) * 4) = value;
        }
    }
    cairo_surface_mark_dirty(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, argv[4]);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "fb-to-png: could not write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
