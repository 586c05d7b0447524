/*
 * Loads an SVG document from a path or from its text and draws it through a canvas draw call. A
 * path is read into a string and handed to the content overload, which parses it and stores the
 * document in the widget's SVGData entry. The draw call looks that entry up at each draw, so
 * document and tint can be set in either order.
 */
#include "compose/widgets/SVGRenderer.h"

#include <fstream>
#include <sstream>

namespace Compose {

SVGData::SVGData() : document(std::unique_ptr<SVGDocument>()), tint(std::optional<PrimaryColor>()) {}

// Draws nothing until a document is stored. An unset tint is passed on as no colour at all rather
// than as a default one.
void SVGData::renderToDrawContext(DrawContext& context, int width, int height) const {
    const auto& current = document.get();
    if (!current) {
        return;
    }
    const auto& color = tint.get();
    renderDocumentToContext(context, *current, Point{0, 0}, width, height,
                            color ? std::optional<Color>(color->color) : std::nullopt);
}

void SVGRenderer::setModifier(const SVGPath& path) const {
    std::ifstream file(path.path, std::ios::binary);
    // A file that cannot be opened leaves the current document and draw call as they are.
    if (!file) {
        return;
    }
    std::ostringstream content;
    content << file.rdbuf();
    if (!file.good() && !file.eof()) {
        return;
    }
    setModifier(SVGFileContent{content.str()});
}

void SVGRenderer::setModifier(const SVGFileContent& content) const {
    auto document = SVGDocument::loadFromData(content.content);
    // Parsing comes before any change, so content that fails to parse keeps the previous picture.
    if (!document) {
        return;
    }
    SVGData& data = ensureDataForKeyExistsOwning<SVGData>("SVGData");
    data.document.modify([&](std::unique_ptr<SVGDocument>& stored) { stored = std::move(document); });
    // The draw call reads the document, so new content repaints through the installed one.
    if (getData<CanvasData>("CanvasData")) {
        return;
    }
    lv_obj_t* object = get();
    setDrawCall([object](DrawContext& context, int width, int height) {
        BaseWidget(object).ensureDataForKeyExistsOwning<SVGData>("SVGData").renderToDrawContext(
            context, width, height);
    });
}

void SVGRenderer::setModifier(PrimaryColor color) const {
    SVGData& data = ensureDataForKeyExistsOwning<SVGData>("SVGData");
    data.tint.set(std::optional<PrimaryColor>(color));
}

}  // namespace Compose
