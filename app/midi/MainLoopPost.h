#pragma once

#include "tools/Log.h"

#include <glibmm/main.h>

#include <functional>
#include <memory>

namespace Midi {

// From a MIDI thread to the main loop: `task` runs there once, at default priority, only while the
// owner of `token` still lives (the owner drops its token on the main thread).
template <typename Token, typename Task>
void postToMainLoop(const std::shared_ptr<Token>& token, Task task) {
    std::weak_ptr<Token> weak = token;
    Glib::signal_idle().connect_once(
        [weak, task = std::move(task)]() mutable {
            if (const auto owner = weak.lock())
                Tools::Log::guarded("Midi:", [&] { task(*owner); });
        },
        Glib::PRIORITY_DEFAULT);
}

}  // namespace Midi
