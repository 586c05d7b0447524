/*
 * Two routes lead from an SVG resource to the screen. The icon widgets share one helper, whose
 * element keeps a draw call that looks up its file and its tint at each draw. The drawing function
 * works at once on the caller's context and fetches the document itself, because it needs the
 * SVG's own size to keep the proportions.
 */
#include "ui/touch-ui/widgets/Icons.h"

#include "ui/touch-ui/Resources.h"

#include <compose/draw/SVGDocument.h>
#include <compose/widgets/CustomDrawingElement.h>

#include <algorithm>
#include <string>

namespace Ui {

namespace {

void Icon(Compose::Widget& parent, std::string resource) {
    Compose::CustomDrawingElement element(parent, "icon");
    element << [resource = std::move(resource)](Compose::CustomDrawingElement& self) {
        const Compose::Widget plain(self.get());
        plain.attachComputation([object = self.get()] {
            lv_obj_set_style_bg_color(object, lv_color_make(0, 0, 0), 0);
            lv_obj_set_style_bg_opa(object, LV_OPA_TRANSP, 0);
        });
        // The draw call runs after this builder has returned, so it holds its own copy of the
        // resource name. It reads the style through the object, which gives the tint in force at
        // that draw.
        self.setDrawCall([object = self.get(), resource](Compose::DrawContext& context, int w, int h) {
            const auto* style = Compose::Widget(object).getData<Compose::Style>("Style");
            const auto& primary = style ? style->get<Compose::PrimaryColor>() : std::nullopt;
            const Compose::Color tint = primary ? primary->color : Compose::Color{0, 0, 0, 1.0f};
            // Found anew at every draw; a missing file ends the draw and leaves the icon empty.
            context.drawSVG(Compose::SVGPath{findResource(resource)}, Compose::Rect{0, 0, w, h}, tint);
        });
    };
}

const char* liveSourceResource(LiveSourceIcon icon) {
    switch (icon) {
        case LiveSourceIcon::Guitar:
            return "icons/guitar.svg";
        case LiveSourceIcon::Microphone:
            return "icons/microphone.svg";
        case LiveSourceIcon::LineIn:
            return "icons/line-in.svg";
    }
    // Reached by a value outside the enumerators, such as a cast 0; null tells the caller to draw
    // nothing.
    return nullptr;
}

}  // namespace

void TrashIcon(Compose::Widget& parent) {
    Icon(parent, "icons/trash.svg");
}

void SettingsIcon(Compose::Widget& parent) {
    Icon(parent, "icons/settings.svg");
}

void drawLiveSourceIcon(Compose::DrawContext& context, LiveSourceIcon icon, int width, int height,
                        Compose::Color color) {
    const char* resource = liveSourceResource(icon);
    if (!resource) {
        return;
    }
    const Compose::SVGDocument* document =
        Compose::SVGDocumentCache::documentFor(Compose::SVGPath{findResource(resource)});
    // Written as negated comparisons so that a NaN size is turned away too; a size of 0 would
    // divide by zero in the scale.
    if (!document || !(document->width() > 0.0) || !(document->height() > 0.0)) {
        return;
    }
    const float documentWidth = float(document->width());
    const float documentHeight = float(document->height());
    // The smaller ratio fits both ways: a 24 x 12 document in 48 x 48 gets min(2, 4) = 2, is drawn
    // 48 x 24 and starts at 0, 12.
    const float scale = std::min(float(width) / documentWidth, float(height) / documentHeight);
    const int drawnWidth = int(documentWidth * scale);
    const int drawnHeight = int(documentHeight * scale);
    Compose::renderDocumentToContext(context, *document,
                                     Compose::Point{(width - drawnWidth) / 2, (height - drawnHeight) / 2},
                                     drawnWidth, drawnHeight, color);
}

}  // namespace Ui
