/*
 * Loads SVG documents through librsvg, rasterizes them with cairo at a requested pixel size and
 * draws the result into a DrawContext. An SVG text that merely wraps one PNG file is loaded as
 * that PNG instead, and both kinds share SVGDocument, which holds the source and its natural size.
 * Load failures appear as null and render failures as an empty raster, without an exception or
 * message from this code. SVGDocumentCache keeps loaded documents until the program ends, so its
 * pointers can be held, while rasters are made anew for each draw.
 */
#include "compose/draw/SVGDocument.h"

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <unordered_map>

namespace Compose {

namespace {

// Pixels are limited so that an absurd request fails cleanly instead of exhausting memory.
constexpr int kMaxSide = 8192;

// One pass from left to right that never rescans its output, so "&amp;lt;" becomes "&lt;" and not
// "<". Other entities, numeric references and a lone "&" are copied as they are.
std::string xmlUnescaped(const std::string& text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, character] : kEntities) {
                const size_t length = std::strlen(entity);
                if (text.compare(i, length, entity) == 0) {
                    out += character;
                    i += length;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

// Finds a double-quoted, unsigned length without a unit or in px: "24px" gives 24, while "50%" and
// "2em" give nullopt. The name must follow white space or the start, so that "stroke-width" does
// not count as "width". It goes into the pattern unescaped and must hold no regex characters.
std::optional<double> attribute(const std::string& attributes, const char* name) {
    const std::regex pattern(std::string("(?:^|\\s)") + name + "\\s*=\\s*\"([0-9]+(?:\\.[0-9]+)?)(?:px)?\"");
    std::smatch match;
    if (std::regex_search(attributes, match, pattern)) {
        return std::stod(match[1].str());
    }
    return std::nullopt;
}

// The PNG file of text that is nothing but one image element naming a ".png", with the
// wrapper's own width and height when it gives them.
struct PngWrapper {
    std::string file;
    // Empty when the wrapper gives no plain pixel size; the PNG's own size is used then.
    std::optional<double> width;
    std::optional<double> height;
};

// The pattern has to match the entire text. An XML declaration, a comment or a second element
// means nullopt, and the text goes to librsvg as ordinary SVG. Both patterns are static because
// compiling a regex is costly.
std::optional<PngWrapper> pngWrapper(const std::string& text) {
    static const std::regex whole(R"re(^\s*<svg\b([^>]*)>\s*<image\b([^>]*?)/>\s*</svg>\s*$)re");
    static const std::regex href(R"re((?:^|\s)(?:xlink:)?href\s*=\s*"([^"]*\.png)")re");
    std::smatch document;
    if (!std::regex_match(text, document, whole)) {
        return std::nullopt;
    }
    const std::string svgAttributes = document[1].str(), imageAttributes = document[2].str();
    std::smatch reference;
    if (!std::regex_search(imageAttributes, reference, href)) {
        return std::nullopt;
    }
    return PngWrapper{xmlUnescaped(reference[1].str()), attribute(svgAttributes, "width"),
                      attribute(svgAttributes, "height")};
}

// librsvg's size of the document in pixels, else its view box.
std::pair<double, double> intrinsicSize(RsvgHandle* handle) {
    double width = 0, height = 0;
    // Fails for documents sized in percent, for example, which have no pixel size of their own.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 && height > 0) {
        return {width, height};
    }
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
    if (hasViewBox && viewBox.width > 0 && viewBox.height > 0) {
        return {viewBox.width, viewBox.height};
    }
    // A zero size still makes a document, but render() then returns an empty raster.
    return {0, 0};
}

}  // namespace

// Owns one reference to whichever source the document was loaded from: fromHandle sets handle, the
// PNG branch of loadFromData sets png. render() takes png if it is set and otherwise uses handle.
struct SVGDocument::Source {
    RsvgHandle* handle = nullptr;
    cairo_surface_t* png = nullptr;

    ~Source() {
        if (handle) {
            g_object_unref(handle);
        }
        if (png) {
            cairo_surface_destroy(png);
        }
    }
};

SVGDocument::SVGDocument(std::unique_ptr<Source> source, double width, double height)
    : m_source(std::move(source)), m_width(width), m_height(height) {}

// Defined here, where Source is a complete type, as the unique_ptr needs that to delete it.
SVGDocument::~SVGDocument() = default;

// Takes over the caller's reference to the handle. Null, the result of a failed load, is passed on
// as null.
std::unique_ptr<SVGDocument> SVGDocument::fromHandle(RsvgHandle* handle) {
    if (!handle) {
        return nullptr;
    }
    auto source = std::make_unique<Source>();
    source->handle = handle;
    const auto [width, height] = intrinsicSize(handle);
    return std::unique_ptr<SVGDocument>(new SVGDocument(std::move(source), width, height));
}

std::unique_ptr<SVGDocument> SVGDocument::loadFromFile(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_gfile_sync(file, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    // The file object is needed only during loading. The error text is discarded, as the null
    // handle already tells of the failure.
    g_object_unref(file);
    g_clear_error(&error);
    return fromHandle(handle);
}

std::unique_ptr<SVGDocument> SVGDocument::loadFromData(const std::string& text) {
    if (auto wrapper = pngWrapper(text)) {
        cairo_surface_t* png = cairo_image_surface_create_from_png(wrapper->file.c_str());
        // cairo returns a surface even when the file cannot be read, so failure shows only in the
        // status, and that surface has to be destroyed as well.
        if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(png);
            return nullptr;
        }
        auto source = std::make_unique<Source>();
        source->png = png;
        const double width = wrapper->width.value_or(cairo_image_surface_get_width(png));
        const double height = wrapper->height.value_or(cairo_image_surface_get_height(png));
        return std::unique_ptr<SVGDocument>(new SVGDocument(std::move(source), width, height));
    }
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), gsize(text.size()), &error);
    g_clear_error(&error);
    return fromHandle(handle);
}

// Stretches the document to exactly width by height pixels. Any failure returns a Raster without
// pixels, which callers can test for.
SVGDocument::Raster SVGDocument::render(int width, int height) const {
    Raster raster;
    // Written as !(size > 0) so that a NaN size is refused too. This also keeps the divisions
    // below away from zero.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || !(m_width > 0) ||
        !(m_height > 0)) {
        return raster;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return raster;
    }
    cairo_t* cr = cairo_create(surface);
    // The axes scale separately: a 24 by 24 document rendered at 48 by 96 is scaled by 2 and 4.
    cairo_scale(cr, double(width) / m_width, double(height) / m_height);
    bool drawn = true;
    if (m_source->png) {
        // Maps PNG pixels to document units on top of the first scale. A PNG 100 pixels wide,
        // declared as 50 and rendered at 200, gets 4 times 0.5, which is 2.
        cairo_scale(cr, m_width / cairo_image_surface_get_width(m_source->png),
                    m_height / cairo_image_surface_get_height(m_source->png));
        cairo_set_source_surface(cr, m_source->png, 0, 0);
        // Filter and extend belong to the pattern that cairo_set_source_surface just created, so
        // they have to be set after it.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Edge pixels are repeated outwards: scaled up, the picture's border must not fade out.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
    } else {
        const RsvgRectangle viewport{0, 0, m_width, m_height};
        GError* error = nullptr;
        drawn = rsvg_handle_render_document(m_source->handle, cr, &viewport, &error);
        g_clear_error(&error);
    }
    // A cairo context keeps its first error, so one check after drawing covers all the calls
    // before it.
    drawn = drawn && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Pending drawing must reach the memory before the pixels are read directly.
    cairo_surface_flush(surface);
    if (drawn) {
        raster.width = width;
        raster.height = height;
        raster.stride = cairo_image_surface_get_stride(surface);
        const uint8_t* data = cairo_image_surface_get_data(surface);
        // Rows are stride bytes apart, which may be more than 4 times the width. The pixels are
        // copied, so the surface can be destroyed right after.
        raster.pixels.assign(data, data + size_t(raster.stride) * size_t(height));
    }
    cairo_surface_destroy(surface);
    return raster;
}

// The returned pointer stays valid while the map grows, because each document lives in its own
// allocation. A file changed on disk after loading is not read again.
const SVGDocument* SVGDocumentCache::documentFor(const SVGPath& path) {
    static std::unordered_map<std::string, std::unique_ptr<SVGDocument>> documents;
    const std::string key = path.path.generic_string();
    auto it = documents.find(key);
    if (it != documents.end()) {
        return it->second.get();
    }
    auto document = SVGDocument::loadFromFile(path.path);
    if (!document) {
        // Failures are not stored, so the next request tries to load the file again.
        return nullptr;
    }
    return documents.emplace(key, std::move(document)).first->second.get();
}

// The whole SVG text is the key, in a map separate from the one for paths.
const SVGDocument* SVGDocumentCache::documentFor(const SVGFileContent& content) {
    static std::unordered_map<std::string, std::unique_ptr<SVGDocument>> documents;
    auto it = documents.find(content.content);
    if (it != documents.end()) {
        return it->second.get();
    }
    auto document = SVGDocument::loadFromData(content.content);
    if (!document) {
        return nullptr;
    }
    return documents.emplace(content.content, std::move(document)).first->second.get();
}

void renderDocumentToContext(DrawContext& context, const SVGDocument& document, Point topLeft, int width,
                             int height, std::optional<Color> tint) {
    SVGDocument::Raster raster = document.render(width, height);
    if (raster.pixels.empty()) {
        return;
    }
    if (!tint) {
        // cairo premultiplies; the canvas and putBitmap hold straight alpha. A tint uses only alpha.
        for (int y = 0; y < raster.height; ++y) {
            uint8_t* pixel = raster.pixels.data() + size_t(y) * size_t(raster.stride);
            for (int x = 0; x < raster.width; ++x, pixel += 4) {
                // On a little-endian machine cairo's ARGB32 lies in memory as blue, green, red,
                // alpha, so alpha is the fourth byte.
                const int alpha = pixel[3];
                // Alpha 0 would divide by zero, and at 255 both forms are equal.
                if (alpha != 0 && alpha != 255) {
                    for (int channel = 0; channel < 3; ++channel) {
                        // Adding half of alpha rounds to nearest: a channel of 64 at alpha 128
                        // becomes (16320 + 64) / 128 = 128.
                        pixel[channel] = uint8_t(std::min(255, (pixel[channel] * 255 + alpha / 2) / alpha));
                    }
                }
            }
        }
    }
    // The bitmap points into raster, whose pixels are freed when this function returns.
    context.putBitmap(DrawContext::Bitmap{raster.width, raster.height, raster.stride, raster.pixels.data()},
                      topLeft, tint);
}

}  // namespace Compose
