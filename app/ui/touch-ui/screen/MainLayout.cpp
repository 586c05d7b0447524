/*
 * Assembles the whole screen: a fixed frame holding a left column with the page and navigation, a
 * right column with tiles and shortcuts, and positioned images on top. The page, navigation and
 * shortcuts areas each ask the debug overlay controller for a reference image and show it instead
 * of the live widgets if there is one. The builders nest, so a reactive value re-runs the builder
 * that reads it along with what that builder creates; where a value is read decides how much is
 * rebuilt.
 */
#include "ui/touch-ui/screen/MainLayout.h"

#include "Dependencies.h"
#include "ui/controller/Controller.h"
#include "ui/controller/DebugOverlayController.h"
#include "ui/touch-ui/Resources.h"
#include "ui/touch-ui/screen/GlobalToolbox.h"
#include "ui/touch-ui/screen/Navigation.h"
#include "ui/touch-ui/screen/PagesArea.h"
#include "ui/touch-ui/screen/Tilebar.h"
#include "ui/touch-ui/settings/SettingsOverlay.h"
#include "ui/touch-ui/tiles/Tiles.h"

#include <compose/widgets/SVGRenderer.h>
#include <fmt/format.h>

namespace Ui {

namespace {

void NotScrollable(Compose::Widget& widget) {
    // LVGL makes plain objects scrollable by default; without this, content larger than the widget
    // could be dragged about.
    widget << [](Compose::Widget& self) { lv_obj_remove_flag(self.get(), LV_OBJ_FLAG_SCROLLABLE); };
}

// A reference image in place of a view, at its own size.
void ReferenceImage(Compose::Widget& parent, const ImageFile& image) {
    Compose::SVGRenderer renderer(parent);
    // The image is copied into the builder, since the callers' references point to values that end
    // with their own scope.
    renderer << [image](Compose::SVGRenderer& self) { showImage(self, image, image.width, image.height); };
}

DebugOverlayController& referenceImages(Dependencies* dependencies) {
    return dependencies->getUiController()->getDebugOverlayController();
}

}  // namespace

Compose::Style themedStyle(const Compose::Style& rootStyle, int width, int height) {
    // Works on a copy, so the shared root style keeps just its own classes.
    Compose::Style style = rootStyle;
    // One class at a time: each sees the classes nested in the ones before.
    Compose::Detail::applyStyleClasses(style, "theme-dark");
    Compose::Detail::applyStyleClasses(style, "screen-resolution-all");
    // For 1280 by 800 this applies "screen-resolution-1280x800", so a sheet can add rules for one
    // exact size after the general ones.
    Compose::Detail::applyStyleClasses(style, fmt::format("screen-resolution-{}x{}", width, height));
    return style;
}

void attachMainLayout(Compose::Widget& rootRow, const Reactive::Var<Compose::Style>& rootStyle,
                      Dependencies* dependencies, int width, int height) {
    rootRow << [&rootStyle, dependencies, width, height](Compose::Widget& root) {
        NotScrollable(root);
        // Reading the root style here ties the whole tree to it: a style reload builds everything
        // below again. The style is captured by reference and must outlive the root row.
        Compose::Style themed = themedStyle(rootStyle.get(), width, height);
        Compose::Fixed frame(root, Compose::Width{width}, Compose::Height{height});
        frame << [themed = std::move(themed), dependencies, width, height](Compose::Fixed& self) {
            NotScrollable(self);
            Compose::Row layout(self, Compose::FlexFlow::HORIZONTAL, Compose::Width{width},
                                Compose::Height{height},
                                Compose::BackgroundColor{Compose::Color{0, 0, 0, 1.0f}});
            // Last, so that whatever the theme sets replaces the size and colour given above.
            layout.setStyle(themed);
            layout << [dependencies](Compose::Row& row) {
                LeftColumn(row, dependencies);
                RightColumn(row, dependencies);
            };
            // Added after the layout, so the images are drawn over both columns.
            PositionOverlays(self, dependencies);
        };
    };
}

void LeftColumn(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "left-column");
    column << [dependencies](Compose::Column& self) {
        Toolboxes(self, dependencies);
        NavigationArea(self, dependencies);
    };
}

void RightColumn(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "right-column");
    column << [dependencies](Compose::Column& self) {
        Tiles(self, dependencies);
        Shortcuts(self, dependencies);
    };
}

void Toolboxes(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "toolboxes");
    column << [dependencies](Compose::Column& self) {
        Controller& controller = *dependencies->getUiController();
        // A reference image wins over the page, and the global toolbox is the last resort for a
        // selected page that hasPage does not know.
        if (auto image = referenceImages(dependencies).getPageImage(controller.getSelectedPage())) {
            ReferenceImage(self, *image);
        } else if (hasPage(controller.getSelectedPage())) {
            PagesArea(self, dependencies);
        } else {
            GlobalToolbox(self, dependencies);
        }
        Reactive::Var<bool>& settingsOpen = controller.getSettingsOpen();
        // Read in the same builder as the page choice, so opening or closing the settings also
        // rebuilds the page. The overlay comes after the page as a sibling and gets the variable
        // itself, not just its present value.
        if (settingsOpen.get()) {
            SettingsOverlay(self, dependencies, &settingsOpen);
        }
    };
}

void NavigationArea(Compose::Widget& parent, Dependencies* dependencies) {
    // Looked up outside any builder of its own, so the read belongs to the left column's builder
    // that called this. Shortcuts does its lookup inside its row's builder instead.
    auto image = referenceImages(dependencies).getNavigationImage();
    if (!image) {
        Navigation(parent, dependencies);
        return;
    }
    // Only the image needs this wrapper; Navigation is given the parent directly.
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "navigation");
    column << [image = *image](Compose::Column& self) { ReferenceImage(self, image); };
}

void Shortcuts(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row row(parent, Compose::FlexFlow::HORIZONTAL, "shortcuts");
    // The row exists in both cases, so its place in the right column does not depend on which
    // content it holds.
    row << [dependencies](Compose::Row& self) {
        if (auto image = referenceImages(dependencies).getShortcutsImage()) {
            ReferenceImage(self, *image);
        } else {
            Tilebar(self, dependencies);
        }
    };
}

void PositionOverlays(Compose::Widget& parent, Dependencies* dependencies) {
    // An empty list adds no widgets. The images become direct children of the frame, so their
    // positions are relative to it, and where two overlap the later one is on top.
    for (const auto& positioned : referenceImages(dependencies).getPositionedImages()) {
        Compose::SVGRenderer renderer(parent);
        // Copied, because the loop's reference does not last as long as the builder.
        renderer << [positioned](Compose::SVGRenderer& self) {
            self.setModifier(Compose::Position{positioned.x, positioned.y});
            showImage(self, positioned.image, positioned.image.width, positioned.image.height);
        };
    }
}

}  // namespace Ui
