/*
 * Draws the manual at the place the navigation points to: ManualPage puts a back row on top while
 * there is history, and Content builds the document's blocks below it, choosing a BlockView
 * overload by block type. Text is broken into lines here, one label per line, against the inner
 * width and font of the enclosing column, so a column must exist with its class before its text is
 * wrapped. Clicks on links and on the back row go to the controllers and touch no widget here.
 */
#include "Dependencies.h"
#include "ui/controller/Controller.h"
#include "ui/controller/manual/ManualController.h"
#include "ui/touch-ui/ManualText.h"
#include "ui/touch-ui/Resources.h"
#include "ui/touch-ui/settings/SettingsPages.h"

#include <compose/style/FreeTypeFont.h>
#include <compose/widgets/Label.h>
#include <compose/widgets/SVGRenderer.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace Ui {

namespace {

using LinkCallback = std::function<void(const Manual::Link&)>;

constexpr const char* kBackGlyph = "\xEF\x81\x93";  // U+F053

ManualController& manual(Dependencies* dependencies) {
    return dependencies->getUiController()->getManualController();
}

const Compose::Style& styleOf(const Compose::Widget& widget) {
    return widget.ensureDataForKeyExistsOwning<Compose::Style>("Style");
}

// A width that sets no limit (INT_MAX) still has to be a coordinate LVGL can lay out.
int32_t coordinate(int width) {
    return std::min<int32_t>(width, LV_COORD_MAX);
}

// Levels above 3 share the class of level 3: "heading-" with level 5 gives heading-3. There is no
// lower bound, so level 0 gives heading-0.
std::string levelClass(const char* prefix, int level) {
    return prefix + std::to_string(std::min(level, 3));
}

// Measures with the parent's font, or a default-constructed one when the style names none. A
// different font on the "line" labels would make the drawn lines differ in width from the measured
// ones. Wrapping gets the raw width; the label gets the capped one.
void WrappedText(Compose::Widget& parent, const std::string& text, int width) {
    const auto& font = styleOf(parent).get<Compose::Font>();
    for (const Glib::ustring& line : wrapLines(text, font ? *font : Compose::Font{}, width)) {
        Compose::Label(parent, "line", Compose::Text{line.raw()}, Compose::Width{coordinate(width)},
                       Compose::TextAlign::LEFT);
    }
}

void TextBlock(Compose::Widget& parent, const char* className, const std::string& text) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, className);
    column << [text](Compose::Column& self) { WrappedText(self, text, innerWidth(styleOf(self))); };
}

void LinkedTextBlock(Compose::Widget& parent, const char* className, const std::string& text,
                     const std::optional<Manual::Link>& link, const LinkCallback& callback) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, className, link ? "link" : "plain");
    column << [text, link, callback](Compose::Column& self) {
        WrappedText(self, text, innerWidth(styleOf(self)));
        if (link) {
            // The handler keeps its own copy of the link, so a later click does not depend on the
            // document or the builder's optional.
            self.click << [callback, target = *link](Compose::Position) {
                callback(target);
                return true;
            };
        }
    };
}

void TableCell(Compose::Widget& parent, const std::string& text, int width) {
    Compose::Column cell(parent, Compose::FlexFlow::VERTICAL, "cell");
    cell << [text, width](Compose::Column& self) {
        self.setModifier(Compose::Width{coordinate(width)});
        WrappedText(self, text, cellWrapWidth(styleOf(self), width));
    };
}

void BlockView(Compose::Widget& parent, const Manual::Heading& heading, const LinkCallback&) {
    // The temporary class name dies with this call, so TextBlock may use the pointer while it runs
    // but must not capture it in its builder.
    TextBlock(parent, levelClass("heading-", heading.level).c_str(), heading.text);
}

void BlockView(Compose::Widget& parent, const Manual::Paragraph& paragraph, const LinkCallback& callback) {
    LinkedTextBlock(parent, "paragraph", paragraph.text, paragraph.link, callback);
}

void BlockView(Compose::Widget& parent, const Manual::ListItem& item, const LinkCallback& callback) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "list-item", levelClass("depth-", item.depth));
    row << [item, callback](Compose::Row& self) {
        // The click handler sits on the text column, so a press on the marker does not follow the
        // item's link.
        Compose::Label(self, "marker", Compose::Text{item.marker});
        LinkedTextBlock(self, "text", item.text, item.link, callback);
    };
}

void BlockView(Compose::Widget& parent, const Manual::CodeBlock& code, const LinkCallback&) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "code");
    const int width = coordinate(innerWidth(styleOf(column)));
    column << [text = code.text, width](Compose::Column& self) {
        // Code keeps its own line breaks and is not wrapped. The bytes are made valid first
        // because splitting yields Glib::ustring, which expects UTF-8.
        for (const Glib::ustring& line : splitLines(Compose::validUtf8(text))) {
            Compose::Label(self, "line", Compose::Text{line.raw()}, Compose::Width{width},
                           Compose::TextAlign::LEFT);
        }
    };
}

void BlockView(Compose::Widget& parent, const Manual::Image& image, const LinkCallback&) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "image");
    const auto [width, height] = imageDisplaySize(innerWidth(styleOf(column)), image.image);
    column << [file = image.image, width, height](Compose::Column& self) {
        Compose::SVGRenderer renderer(self);
        renderer <<
            [file, width, height](Compose::SVGRenderer& picture) { showImage(picture, file, width, height); };
    };
}

void BlockView(Compose::Widget& parent, const Manual::TableRow& tableRow, const LinkCallback&) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "table-row", tableRow.header ? "header" : "body");
    const int inner = coordinate(innerWidth(styleOf(row)));
    // Equal shares, rounded down: 100 pixels over 3 cells gives 33 each and leaves 1 unused. A row
    // without cells takes 0 to avoid dividing by zero. The share is worked out per row, so rows
    // with different cell counts do not line up.
    const int cellWidth = tableRow.cells.empty() ? 0 : inner / static_cast<int>(tableRow.cells.size());
    row << [cells = tableRow.cells, cellWidth](Compose::Row& self) {
        for (const std::string& text : cells) {
            TableCell(self, text, cellWidth);
        }
    };
}

void BlockView(Compose::Widget& parent, const Manual::Rule&, const LinkCallback&) {
    Compose::Column rule(parent, Compose::FlexFlow::VERTICAL, "rule");
    rule << [](Compose::Column&) {};
}

void BackLink(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "back");
    row << [dependencies](Compose::Row& self) {
        Compose::Label(self, "icon", Compose::Text{kBackGlyph});
        Compose::Label(self, "caption", Compose::Text{"BACK"});
        self.click << [dependencies](Compose::Position) {
            manual(dependencies).goBack();
            return true;
        };
    };
}

void Content(Compose::Widget& parent, Dependencies* dependencies, const Manual::Position& position) {
    Compose::Column content(parent, Compose::FlexFlow::VERTICAL, "content");
    content << [dependencies, position](Compose::Column& self) {
        lv_obj_set_flex_grow(self.get(), 1);
        // LVGL passes over objects without this flag when it looks for the one under the finger;
        // with it the column takes presses that land between its blocks.
        lv_obj_add_flag(self.get(), LV_OBJ_FLAG_CLICKABLE);
        const LinkCallback callback = [dependencies](const Manual::Link& link) {
            dependencies->getUiController()->followManualLink(link);
        };
        const Manual::Document& document = manual(dependencies).getDocument(position.document);
        // Blocks before the position are not built, so they cannot be scrolled to. A position past
        // the end, such as block 12 of 10, is cut to 10 and leaves the content empty.
        for (std::size_t i = std::min(position.block, document.blocks.size()); i < document.blocks.size();
             ++i) {
            // A block type without a matching BlockView stops the build. Overloads that ignore the
            // callback still take it so that this one call fits them all.
            std::visit([&](const auto& block) { BlockView(self, block, callback); }, document.blocks[i]);
        }
    };
}

}  // namespace

ImageDisplaySize imageDisplaySize(int innerWidth, const ImageFile& image) {
    // The smaller width wins, so a picture is not enlarged: 600 x 400 in a 300 pixel column gives
    // 300, then 300 * 400 / 600 = 200. The max with 1 below keeps a picture of width 0 from
    // dividing by zero.
    const int width = std::clamp<int>(std::min(innerWidth, image.width), 0, LV_COORD_MAX);
    // 64 bits: a wide picture's width times its height overflows an int long before the quotient.
    const int64_t scaled = static_cast<int64_t>(width) * image.height / std::max(image.width, 1);
    return {width, static_cast<int>(std::clamp<int64_t>(scaled, 0, LV_COORD_MAX))};
}

void ManualPage(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column page(parent, Compose::FlexFlow::VERTICAL, "manual-page");
    page << [dependencies](Compose::Column& self) {
        const Manual::Navigation& navigation = manual(dependencies).getNavigation();
        if (navigation.canGoBack()) {
            BackLink(self, dependencies);
        }
        const Manual::Position position = navigation.getPosition();
        Content(self, dependencies, position);
    };
}

}  // namespace Ui
