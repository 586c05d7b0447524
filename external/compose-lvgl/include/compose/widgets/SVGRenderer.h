// A widget that shows one SVG document of its own, from a file or from text, optionally tinted
// with its primary colour. It does not use the document cache.
#pragma once

#include "compose/draw/SVGDocument.h"
#include "compose/widgets/CustomDrawingElement.h"

#include <reactive/Reactive.h>

#include <memory>
#include <optional>

namespace Compose {

// The per-object data of an SVG renderer ("SVGData"), kept across a widget's clear.
struct SVGData {
    Reactive::Var<std::unique_ptr<SVGDocument>> document;
    Reactive::Var<std::optional<PrimaryColor>> tint;

    SVGData();
    // Reads the document and the tint, so that a change of either repaints.
    void renderToDrawContext(DrawContext& context, int width, int height) const;
};

class SVGRenderer : public CustomDrawingElement {
public:
    explicit SVGRenderer(lv_obj_t* object) : CustomDrawingElement(object) {}
    template <typename P, typename... Args>
    requires ParentWidget<P, SVGRenderer>
    explicit SVGRenderer(P&& parent, Args&&... args) : CustomDrawingElement(lv_canvas_create(parent.get())) {
        applyDefaultStyle(get());
        applyModifiers(static_cast<const BaseWidget&>(parent), std::forward<Args>(args)...);
    }
    SVGRenderer(const SVGRenderer&) = default;
    ~SVGRenderer() override = default;

    using CustomDrawingElement::setModifier;
    // A file that cannot be opened changes nothing.
    void setModifier(const SVGPath& path) const;
    // Text that does not parse changes nothing; otherwise the new document replaces the old one.
    void setModifier(const SVGFileContent& content) const;
    // The tint; the same colour again does not repaint.
    void setModifier(PrimaryColor color) const override;
};

}  // namespace Compose
