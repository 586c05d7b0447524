// The widget-kit tests' screen: the shipped sheets at 1280 x 800, the installed resources, pixel
// readers of the frame and of canvases, canvases at fixed places and style sheets from text.
#pragma once

#include "support/TempDir.h"
#include "support/ui/UiFixture.h"

#include <compose/style/StyleSheetLoader.h>
#include <compose/widgets/CustomDrawingElement.h>
#include <ui/touch-ui/Resources.h>

#include <fstream>
#include <string>

namespace TestSupport {

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

class KitTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Ui::setResourceSearchPath(installedResourceFolders());
    }
    void TearDown() override {
        lv_obj_clean(layoutRow);
        UiTest::TearDown();
    }

    // A frame pixel, opaque.
    Rgba pixel(int x, int y) const {
        const uint8_t* p = LvTest::framebuffer(disp) + (size_t(y) * W + size_t(x)) * 4;
        return {p[2], p[1], p[0], 255};
    }
    // A canvas pixel, straight alpha.
    static Rgba canvasPixel(const BaseWidget& canvas, int x, int y) {
        const lv_color32_t c = lv_canvas_get_px(canvas.get(), x, y);
        return {c.red, c.green, c.blue, c.alpha};
    }

    // The test's layout-free page over the whole screen, in the themed style; made on first use.
    Compose::Fixed page() {
        if (!pageObject) {
            Compose::Fixed fixed(layout());
            fixed.setModifier(Compose::Width{W});
            fixed.setModifier(Compose::Height{H});
            pageObject = fixed.get();
        }
        return Compose::Fixed(pageObject);
    }
    // A fixed box of this size at (x, y) on the parent.
    static Compose::Fixed box(const Compose::Widget& parent, int x, int y, int w, int h) {
        Compose::Fixed fixed(parent);
        fixed.setModifier(Compose::Position{x, y});
        fixed.setModifier(Compose::Width{w});
        fixed.setModifier(Compose::Height{h});
        return fixed;
    }
    // A row or column of this size at (x, y).
    template <typename Flex>
    static Flex flexAt(const Compose::Widget& parent, int x, int y, int w, int h) {
        Compose::Fixed holder = box(parent, x, y, w, h);
        Flex flex(holder);
        flex.setModifier(Compose::Width{w});
        flex.setModifier(Compose::Height{h});
        return flex;
    }
    // A canvas of this size at (x, y), painted by draw.
    static Compose::CustomDrawingElement canvasAt(const Compose::Widget& parent, int x, int y, int w, int h,
                                                  Compose::CustomDrawingElement::tDrawCB draw) {
        Compose::Fixed holder = box(parent, x, y, w, h);
        Compose::CustomDrawingElement element(holder);
        element.setModifier(Compose::Width{w});
        element.setModifier(Compose::Height{h});
        element.setDrawCall(std::move(draw));
        return element;
    }

    // Sheets from YAML text; their top-level classes make the returned scope.
    Compose::Style styleOf(const std::string& yaml) {
        const auto file = sheetsDir.path() / ("sheet" + std::to_string(ownSheets.size()) + ".yaml");
        std::ofstream(file) << yaml;
        Compose::Style style;
        for (auto& sheet : Compose::loadStyleSheetsFromFiles({file})) {
            style.lookupScope.push_back(sheet.get());
            ownSheets.push_back(std::move(sheet));
        }
        return style;
    }

    lv_obj_t* pageObject = nullptr;
    TempDir sheetsDir;
    Compose::StyleSheets ownSheets;
};

}  // namespace TestSupport
