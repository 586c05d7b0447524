#pragma once

#include <chrono>
#include <functional>

namespace TestSupport {

// Whether the predicate holds once the default main context has run for `span` of its own time,
// counted from the moment nothing of default priority is ready any more. What sources of default
// priority have made due within the span has run by then, however late a loaded machine turns the
// loop: "it happens within 3 ms" without a clock of the test's own.
bool holdsAfterLoopSpan(const std::function<bool()>& predicate, std::chrono::milliseconds span);

}  // namespace TestSupport
