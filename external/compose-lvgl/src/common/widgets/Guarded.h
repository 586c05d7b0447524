// No exception may leave an LVGL or GLib callback: the callbacks of the framework run the view's
// code through this and log what escapes as one Error line.
#pragma once

#include <tools/Log.h>

#include <exception>

namespace Compose::Detail {

template <typename F>
void guarded(const char* what, F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        Tools::Log::error(what, "failed:", e.what());
    } catch (...) {
        Tools::Log::error(what, "failed");
    }
}

}  // namespace Compose::Detail
