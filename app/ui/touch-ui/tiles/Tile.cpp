/*
 * Builds one grid tile as nested widgets and keeps its look in step with the core's parameters.
 * Tile makes the outer cell and its selection class; TileContainer fills it with the ring of step
 * cells around the content, then adds touch handling, drag and drop and the preview layer unless
 * the tile is a drag image. Colours and classes are set in attached computations that run again
 * when a parameter they read changes, so a toggled step or a new tile colour restyles existing
 * cells instead of rebuilding the tile.
 */
#include "ui/touch-ui/tiles/Tile.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/Controller.h"
#include "ui/controller/TileMoveController.h"
#include "ui/touch-ui/tiles/TileContent.h"
#include "ui/touch-ui/tiles/TileDragDrop.h"
#include "ui/touch-ui/tiles/TileTouch.h"

#include <compose/widgets/Widget.h>

#include <variant>

namespace Ui {

namespace {

using TileParameter = Core::TileParameterId;

// This and the two drop colours below are fallbacks, used when the class looked up by
// classBackground has no background of its own.
constexpr Compose::Color c_unsetStep{102, 102, 102, 1.0f};
constexpr Compose::Color c_dropFree{90, 255, 80, 0.6f};
constexpr Compose::Color c_dropBlocked{255, 59, 48, 0.55f};
constexpr Compose::Color c_noDrop{0, 0, 0, 0.0f};

// Writes local style properties, which in LVGL take precedence over styles added to the object.
// Opacity goes with the colour because an LVGL background is transparent by default.
void setBackground(lv_obj_t* object, Compose::Color color) {
    lv_obj_set_style_bg_color(object, color.lvColor(), 0);
    lv_obj_set_style_bg_opa(object, color.lvOpacity(), 0);
}

// The background a class sets in the object's style, or the built-in colour.
Compose::Color classBackground(lv_obj_t* object, const char* className, Compose::Color fallback) {
    const auto* style = Compose::Widget(object).getData<Compose::Style>("Style");
    if (!style) {
        return fallback;
    }
    // The class is looked up by name, whether or not it is the one applied to the object at the
    // moment, so callers do not depend on applyStyleClass having run first.
    const Compose::Style looked = style->inherit(className);
    const auto& background = looked.get<Compose::BackgroundColor>();
    return background ? background->color : fallback;
}

void Step(Compose::Widget& parent, Dependencies* dependencies, Core::Address address, unsigned char step) {
    Compose::Row cell(parent, "step");
    cell << [dependencies, address, step](Compose::Row& self) {
        lv_obj_t* object = self.get();
        self.attachComputation([dependencies, address, step, object] {
            Compose::Row(object).applyStyleClass(isStepSet(dependencies, address, step) ? "step-set"
                                                                                        : "step-unset");
        });
        // The colour is separate from the class because a set step takes the tile's own colour,
        // which no class can know. An unset step returns before the tile colour is read, so a
        // colour change does not concern it.
        self.attachComputation([dependencies, address, step, object] {
            if (!isStepSet(dependencies, address, step)) {
                setBackground(object, classBackground(object, "step-unset", c_unsetStep));
                return;
            }
            const auto color = std::get<Core::Color>(
                dependencies->getCoreApi()->getParameter(address, TileParameter::Color));
            Compose::Color shown = displayColor(dependencies->getUiController()->getColorTable(), color);
            shown.opacity = 1.0f;
            setBackground(object, shown);
        });
    };
}

// The cells of one side of the ring, in the order the side lays them out.
template <typename Container>
void Steps(Compose::Widget& parent, const char* className, Dependencies* dependencies, Core::Address address,
           int first, int last) {
    Container side(parent, className);
    side << [dependencies, address, first, last](Container& self) {
        // The sides run clockwise round the ring, but a layout goes left to right or top to
        // bottom, so the bottom and left sides count down. Both ends are included: 63 to 49 gives
        // 15 cells, 0 to 16 gives 17. The loop ends on equality because one comparison would not
        // fit both directions.
        const int direction = first <= last ? 1 : -1;
        for (int step = first;; step += direction) {
            Step(self, dependencies, address, (unsigned char)step);
            if (step == last) {
                break;
            }
        }
    };
}

void TileContent(Compose::Widget& parent, Dependencies* dependencies, Core::Address address,
                 bool isDragImage) {
    Compose::Fixed content(parent, "content");
    // A mute change rebuilds the content with the overlay on top of it.
    content << [dependencies, address, isDragImage](Compose::Fixed& self) {
        Compose::Column column(self, "content");
        column << [dependencies, address, isDragImage](Compose::Column& inner) {
            SampleNameLabel(inner, dependencies, address);
            WaveformAndLevel(inner, dependencies, address, isDragImage);
            BottomInfoRow(inner, dependencies, address);
        };
        if (std::get<bool>(dependencies->getCoreApi()->getParameter(address, TileParameter::Mute))) {
            Compose::Column overlay(self, "content", "mute-overlay");
            overlay << [](Compose::Column&) {};
        }
    };
}

// The side columns have 15 cells each and the rows above and below 17, since the corner steps 0,
// 16, 32 and 48 belong to the rows: 17 + 15 + 17 + 15 = 64.
void MidStripe(Compose::Widget& parent, Dependencies* dependencies, Core::Address address, bool isDragImage) {
    Compose::Row stripe(parent, "mid-stripe");
    stripe << [dependencies, address, isDragImage](Compose::Row& self) {
        Steps<Compose::Column>(self, "left-steps", dependencies, address, 63, 49);
        TileContent(self, dependencies, address, isDragImage);
        Steps<Compose::Column>(self, "right-steps", dependencies, address, 17, 31);
    };
}

void DropPreview(Compose::Widget& parent, Dependencies* dependencies, Core::Address address) {
    Compose::Column preview(parent, "drop-preview");
    preview << [dependencies, address](Compose::Column& self) {
        lv_obj_t* object = self.get();
        // LVGL objects start out scrollable; this layer is a plain sheet of colour with nothing to
        // scroll.
        self.attachComputation([object] { lv_obj_remove_flag(object, LV_OBJ_FLAG_SCROLLABLE); });
        self.attachComputation([dependencies, address, object] {
            switch (dependencies->getUiController()->getTileMoveController().getDropPreview(address)) {
                case TileMoveController::DropPreview::Free:
                    setBackground(object, classBackground(object, "drop-free", c_dropFree));
                    break;
                case TileMoveController::DropPreview::Blocked:
                    setBackground(object, classBackground(object, "drop-blocked", c_dropBlocked));
                    break;
                // The colour of an earlier preview is a local style and would stay on the object,
                // so it has to be overwritten with a transparent one.
                default:
                    setBackground(object, c_noDrop);
                    break;
            }
        });
    };
}

void TileContainer(Compose::Widget& parent, Dependencies* dependencies, const Compose::Style& style,
                   const std::shared_ptr<int>& touchCounter, Core::Address address, bool isDragImage) {
    // One flag per built tile, shared by the touch and the drag code: building the drag image sets
    // it, so that the lift ending a drag is not taken for a tap.
    auto dragged = std::make_shared<bool>(false);
    Compose::Fixed tile(parent, "tile");
    tile << [dependencies, style, touchCounter, address, isDragImage, dragged](Compose::Fixed& self) {
        Compose::Column body(self, "tile-body");
        body << [dependencies, address, isDragImage](Compose::Column& column) {
            Steps<Compose::Row>(column, "top-stripe", dependencies, address, 0, 16);
            MidStripe(column, dependencies, address, isDragImage);
            Steps<Compose::Row>(column, "bottom-stripe", dependencies, address, 48, 32);
        };
        // A drag image comes with an empty touch counter, which the drop handlers dereference, so
        // it must leave before they are attached.
        if (isDragImage) {
            return;
        }
        TileTouch(self, dependencies, touchCounter, dragged, address);
        TileDragDrop(self, dependencies, Compose::Style::childStyle(style), touchCounter, dragged, address);
        DropPreview(self, dependencies, address);
    };
}

}  // namespace

bool isStepSet(Dependencies* dependencies, Core::Address address, unsigned char step) {
    Core::Api::Interface& core = *dependencies->getCoreApi();
    // With a length of 16, steps 0 to 15 go on to read their own IsSet value, while step 16 and
    // above are unset whatever the core holds for them.
    const int length = std::get<int>(core.getParameter(address, TileParameter::PatternLength));
    if (int(step) >= length) {
        return false;
    }
    return std::get<bool>(core.getParameter(address, step, Core::StepParameterId::IsSet));
}

void Tile(Compose::Widget& parent, Dependencies* dependencies, std::shared_ptr<int> touchCounter,
          Core::Address address, bool isDragImage) {
    // A copy of the parent's style, captured by value so that the builders below can use it
    // whenever they run.
    const Compose::Style style = parent.ensureDataForKeyExistsOwning<Compose::Style>("Style");
    Compose::Row cell(parent, "tile-cell");
    cell << [dependencies, style, touchCounter, address, isDragImage](Compose::Row& self) {
        lv_obj_t* object = self.get();
        self.attachComputation([dependencies, address, object] {
            // Selected is a number rather than a flag: 0 means not selected, and any other value
            // gives the same selected look here.
            const auto order = std::get<unsigned long>(
                dependencies->getCoreApi()->getParameter(address, TileParameter::Selected));
            Compose::Row(object).applyStyleClass(order != 0 ? "selected-tile" : "unselected-tile");
        });
        TileContainer(self, dependencies, style, touchCounter, address, isDragImage);
    };
}

}  // namespace Ui
