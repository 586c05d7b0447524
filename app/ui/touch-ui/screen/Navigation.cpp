/*
 * Mirrors the board's navigation buttons as a three-by-three grid with one blank cell, and gives
 * the style sheets a class name for the place of a soft button. Navigation builds the column, each
 * grid row builds its three cells, and a cell turns its row and column into a soft button number.
 * Colours, page titles and the selection are read from the UI controller while the widgets are
 * built; nothing here handles input.
 */
#include "ui/touch-ui/screen/Navigation.h"

#include "Dependencies.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/screen/TabBar.h"
#include "ui/touch-ui/widgets/Indicator.h"

#include <compose/widgets/Label.h>

#include <array>

namespace Ui {

namespace {

// Soft buttons 64 to 87 in order: the navigation cluster, the knob buttons (79 is no button), the
// context buttons.
constexpr std::array<const char*, 24> c_positionClasses = {
    "Left_NorthWest",   "Left_North",       "Left_West",        "Left_Center",
    "Left_East",        "Left_SouthWest",   "Left_South",       "Left_SouthEast",
    "Center_LeftMost",  "Center_NorthWest", "Center_SouthWest", "Center_Center",
    "Center_SouthEast", "Center_NorthEast", "Center_RightMost", "none",
    "Right_North",      "Right_NorthEast",  "Right_West",       "Right_Center",
    "Right_East",       "Right_SouthWest",  "Right_South",      "Right_SouthEast"};

// The indicator takes the first part of the button's colour pair and the selection read above; the
// titles follow in a row of their own.
void PageGroup(Compose::Widget& parent, SoftButton button, Dependencies* dependencies) {
    // Read here, in the row's computation, so the row rebuilds when the page changes.
    const bool isSelected = dependencies->getUiController()->isSelectedGroup(button);
    Compose::Row group(parent, Compose::FlexFlow::HORIZONTAL, "page-group", softButtonPositionClass(button));
    group << [dependencies, button, isSelected](Compose::Row& self) {
        Indicator(self, dependencies->getUiController()->getColor(button).first, isSelected);
        Compose::Row labels(self, Compose::FlexFlow::HORIZONTAL, "page-labels");
        labels << [dependencies, button](Compose::Row& row) {
            const auto titles = dependencies->getUiController()->getPagesButtonTexts(button);
            for (std::size_t i = 0; i < titles.size(); ++i) {
                // A separator goes before each title but the first, so three titles get two and a
                // single title gets none.
                if (i != 0) {
                    Compose::Row separator(row, Compose::FlexFlow::HORIZONTAL, "page-separator",
                                           "background-color-white");
                    separator << [](Compose::Row&) {};
                }
                Compose::Label label(row, "page-label");
                // The label's computation owns a copy of the title, because the list of titles is
                // local to the enclosing computation and ends with it.
                label << [title = std::string(titles[i])](Compose::Label& self) {
                    self.setModifier(Compose::Text{upperCased(title)});
                };
            }
        };
    };
}

// The cell in row r, column c: the board has no button at the top right.
void Buttons(Compose::Widget& parent, int row, int column, Dependencies* dependencies) {
    // The blank cell carries the same class as a real one, so the style rules for "page-group"
    // apply to it and it keeps its place in the row.
    if (row == 0 && column == 2) {
        Compose::Row placeholder(parent, Compose::FlexFlow::HORIZONTAL, "page-group");
        placeholder << [](Compose::Row&) {};
        return;
    }
    // Cells count row by row, less one after the gap in the first row. With 64 as the first
    // button, row 0 gives 64 and 65, row 1 gives 66 to 68 (3 - 1 = 2 for its first cell) and row 2
    // gives 69 to 71.
    const unsigned number = c_firstSoftButton + unsigned(3 * row + column) - (row >= 1 ? 1u : 0u);
    PageGroup(parent, SoftButton{number}, dependencies);
}

void ButtonRow(Compose::Widget& parent, int row, Dependencies* dependencies) {
    Compose::Row cells(parent, Compose::FlexFlow::HORIZONTAL, "row");
    cells << [row, dependencies](Compose::Row& self) {
        for (int column = 0; column < 3; ++column) {
            Buttons(self, row, column, dependencies);
        }
    };
}

void Buttons(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column grid(parent, Compose::FlexFlow::VERTICAL, "buttons");
    grid << [dependencies](Compose::Column& self) {
        for (int row = 0; row < 3; ++row) {
            ButtonRow(self, row, dependencies);
        }
    };
}

}  // namespace

std::string softButtonPositionClass(SoftButton button) {
    const unsigned number = unsigned(button);
    // Checked before the subtraction, which is unsigned: 63 would wrap to a huge index. Button 79
    // passes this test and gets its "none" from the table, at index 15.
    if (number < c_firstSoftButton || number > c_lastSoftButton) {
        return "none";
    }
    return c_positionClasses[number - c_firstSoftButton];
}

void Navigation(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, Compose::FlexFlow::VERTICAL, "navigation");
    column << [dependencies](Compose::Column& self) { Buttons(self, dependencies); };
}

}  // namespace Ui
