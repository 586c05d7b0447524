// The tree below the screen's root row: the layout frame of exactly the layout size, the themed
// layout row with the left column (page area or global toolbox, settings overlay, navigation) and
// the right column (tile grid, shortcuts), and developer reference images over it.
#pragma once

#include <compose/style/Style.h>
#include <compose/widgets/Widget.h>
#include <reactive/Var.h>

#include <string>

class Dependencies;

namespace Ui {

// The root style with "theme-dark", "screen-resolution-all" and "screen-resolution-<W>x<H>" applied
// in this order: the layout row's style, which every widget of the screen inherits.
Compose::Style themedStyle(const Compose::Style& rootStyle, int width, int height);

// The root row's computation: re-reads the root style, so a style reload rebuilds the whole tree.
void attachMainLayout(Compose::Widget& rootRow, const Reactive::Var<Compose::Style>& rootStyle,
                      Dependencies* dependencies, int width, int height);

void LeftColumn(Compose::Widget& parent, Dependencies* dependencies);
void RightColumn(Compose::Widget& parent, Dependencies* dependencies);
void Toolboxes(Compose::Widget& parent, Dependencies* dependencies);
void NavigationArea(Compose::Widget& parent, Dependencies* dependencies);
void Shortcuts(Compose::Widget& parent, Dependencies* dependencies);
// The parent must have no layout: the images are placed by position.
void PositionOverlays(Compose::Widget& parent, Dependencies* dependencies);

}  // namespace Ui
