#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace TestSupport {

// Checks the predicate every few milliseconds, without running a main loop, until it holds or the
// deadline passes; returns whether it held. For state that another thread or process changes.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds deadline);

// How often `part` occurs in `text`, without overlaps.
std::size_t countOf(const std::string& text, const std::string& part);

}  // namespace TestSupport
