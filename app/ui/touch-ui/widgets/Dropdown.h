// The choice control: a field with the value's text and a caret; a tap opens the choices in a list
// over the dimmed screen, a tap on a choice runs its action and closes the list, a tap anywhere
// else closes it. The caller's composition shows the new value by building it again.
#pragma once

#include <compose/style/Style.h>
#include <compose/widgets/Widget.h>

#include <functional>
#include <string>
#include <vector>

namespace Ui {

struct DropdownItem {
    std::string text;
    std::function<void()> action;
};

// The open flag lives under "WITH_STATE_open_bool" of the parent, so dropdowns built in one parent
// open and close together, and a recomposition of the parent closes them.
void Dropdown(Compose::Widget& parent, Compose::Style style, const std::string& value,
              std::vector<DropdownItem> items);

}  // namespace Ui
