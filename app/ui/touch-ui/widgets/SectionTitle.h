// The heading of a group of controls: its text between two horizontal lines. The sheets give the
// look through "section-title" and the classes nested in it ("line", "label").
#pragma once

#include <compose/widgets/Widget.h>

#include <string>

namespace Ui {

void SectionTitle(Compose::Widget& parent, std::string text);

}  // namespace Ui
