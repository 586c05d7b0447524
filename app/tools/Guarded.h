#pragma once

#include "tools/Log.h"

#include <exception>

namespace Tools {

// C callbacks (GLib, GIO, LVGL, libusb) cannot carry an exception: run `f`, and if it throws,
// write one Error line that begins with `where` and go on.
template <typename F>
void guarded(const char* where, F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        Log::error(where, e.what());
    } catch (...) {
        Log::error(where, "unknown exception");
    }
}

}  // namespace Tools
