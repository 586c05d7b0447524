#pragma once

#include <compose/widgets/Widget.h>

#include <string>
#include <string_view>

class Dependencies;

namespace Ui {

// Page titles in capitals: ASCII a to z become A to Z, every other byte stays.
std::string upperCased(std::string_view title);

// The tabs of the selected page's toolbox, the selected one "active"; only shows.
void TabBar(Compose::Widget& parent, Dependencies* dependencies);

}  // namespace Ui
