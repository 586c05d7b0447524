#pragma once

#include "tools/Log.h"

#include <glibmm/main.h>

#include <functional>
#include <memory>

namespace Tools {

// From another thread to the main loop: `task` runs there once, at default priority, only while
// the owner of `token` still lives (the owner drops its token on the main thread). What it throws
// is said after `where`.
template <typename Token, typename Task>
void postToMainLoop(const std::shared_ptr<Token>& token, const char* where, Task task) {
    std::weak_ptr<Token> weak = token;
    Glib::signal_idle().connect_once(
        [weak, where, task = std::move(task)]() mutable {
            if (const auto owner = weak.lock())
                Log::guarded(where, [&] { task(*owner); });
        },
        Glib::PRIORITY_DEFAULT);
}

}  // namespace Tools
