// Until the tile views arrive, the grid shows each tile as an empty cell with its sample name, so
// the layout has its final shape.
#include "ui/touch-ui/tiles/Tiles.h"

#include "Dependencies.h"
#include "ui/controller/Controller.h"

#include <compose/widgets/Label.h>

namespace Ui {

void Tiles(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column grid(parent, Compose::FlexFlow::VERTICAL, "tiles");
    grid << [dependencies](Compose::Column& self) {
        for (unsigned r = 0; r < 6; ++r) {
            Compose::Row row(self, Compose::FlexFlow::HORIZONTAL, "tile-row");
            row << [dependencies, r](Compose::Row& cells) {
                for (unsigned c = 0; c < 6; ++c) {
                    Compose::Column tile(cells, Compose::FlexFlow::VERTICAL, "tile");
                    tile << [dependencies, index = 6 * r + c](Compose::Column& cell) {
                        Compose::Label(cell, "sample-name",
                                       Compose::Text{dependencies->getUiController()->getSampleName(
                                           Core::Address(index))});
                    };
                }
            };
        }
    };
}

}  // namespace Ui
