// A modal yes-or-no question that runs its action only on "Yes".
#pragma once

#include <functional>
#include <string>

namespace Compose {

// Opens the dialog and returns at once. Each dialog keeps its own action; "Yes" runs it at most
// once (an exception from it is logged) and closes the dialog, "No" and the close button close it.
void confirm(const std::string& title, const std::string& text, std::function<void()> action);

}  // namespace Compose
