// SVG documents: parsed once by librsvg, rasterised with cairo at any size. A PNG shown through
// the SVG path (a document that is only one image element naming a ".png") is decoded by cairo
// instead, since librsvg loads no file referenced from text without a base file.
#pragma once

#include "compose/draw/DrawContext.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _RsvgHandle;  // librsvg's handle

namespace Compose {

// The SVG file of a widget or drawing.
struct SVGPath {
    std::filesystem::path path;
};

// SVG text.
struct SVGFileContent {
    std::string content;
};

class SVGDocument {
public:
    // Null when the file cannot be read or does not parse.
    static std::unique_ptr<SVGDocument> loadFromFile(const std::filesystem::path& path);
    // Null when the text does not parse.
    static std::unique_ptr<SVGDocument> loadFromData(const std::string& text);
    ~SVGDocument();
    SVGDocument(const SVGDocument&) = delete;
    SVGDocument& operator=(const SVGDocument&) = delete;

    // The document's own size in pixels, else its view box; 0 x 0 when it has neither.
    double width() const { return m_width; }
    double height() const { return m_height; }

    // Premultiplied ARGB pixels, bytes blue, green, red, alpha, rows `stride` bytes apart.
    struct Raster {
        int width = 0;
        int height = 0;
        int stride = 0;
        std::vector<uint8_t> pixels;
    };
    // The document stretched to exactly width x height on transparent; empty when there is nothing
    // to draw (no size, a size below 1 x 1, or too large for cairo).
    Raster render(int width, int height) const;

private:
    struct Source;
    // Takes the handle; null for none.
    static std::unique_ptr<SVGDocument> fromHandle(_RsvgHandle* handle);
    explicit SVGDocument(std::unique_ptr<Source> source, double width, double height);

    std::unique_ptr<Source> m_source;
    double m_width;
    double m_height;
};

// The process-wide documents by file and by text. Entries are never replaced; a failed load is
// tried again on the next request.
class SVGDocumentCache {
public:
    // Keyed by the path's generic form, so "a//b.svg" and "a/b.svg" share an entry.
    static const SVGDocument* documentFor(const SVGPath& path);
    static const SVGDocument* documentFor(const SVGFileContent& content);
};

// Rasterises the document at width x height and puts it on the context at the point. Without a
// tint the document's own colours are drawn; with one, its alpha shape in the tint colour.
void renderDocumentToContext(DrawContext& context, const SVGDocument& document, Point topLeft, int width,
                             int height, std::optional<Color> tint);

}  // namespace Compose
