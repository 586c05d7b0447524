/*
 * Runs a callback once after a delay, as a GLib timeout source on the given main context, or on
 * the default one if that is null. Arming replaces a pending source; when it is due, fire() drops
 * the source and runs a copy of the callback. The source holds a bare pointer to the object, so
 * the object must not move while armed.
 */
#include "usb/Expiration.h"

#include "tools/Log.h"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <limits>

namespace Usb {

namespace {
gboolean onUsbTimeout(gpointer data) {
    static_cast<Expiration*>(data)->fire();
    return G_SOURCE_REMOVE;
}
}  // namespace

Expiration::Expiration(Glib::RefPtr<Glib::MainContext> context, Callback callback,
                       std::chrono::nanoseconds duration, int priority)
    : m_callback(std::move(callback)), m_context(std::move(context)) {
    if (duration.count() > 0) {
        refresh(duration, priority);
    }
}

Expiration::~Expiration() {
    cancel();
}

void Expiration::refresh(std::chrono::nanoseconds duration, int priority) {
    cancel();
    // Truncates: 1,999,999 ns gives 1 ms. A negative duration gives 0, which fires as soon as the
    // loop gets to it.
    const auto millis =
        std::clamp<std::int64_t>(duration.count() / 1'000'000, 0, std::numeric_limits<guint>::max());
    GSource* source = g_timeout_source_new(static_cast<guint>(millis));
    g_source_set_priority(source, priority);
    g_source_set_callback(source, &onUsbTimeout, this, nullptr);
    g_source_attach(source, m_context ? m_context->gobj() : nullptr);
    m_source = source;
}

void Expiration::cancel() {
    if (GSource* source = std::exchange(m_source, nullptr)) {
        g_source_destroy(source);
        g_source_unref(source);
    }
}

void Expiration::setCallback(Callback callback) {
    m_callback = std::move(callback);
    if (!m_callback) {
        cancel();
    }
}

void Expiration::fire() {
    cancel();
    if (!m_callback) {
        return;
    }
    Callback callback = m_callback;  // the callback may replace the stored one while it runs
    // Exceptions must stop here, as the caller is GLib's C code.
    try {
        callback();
    } catch (const std::exception& e) {
        Tools::Log::error("USB timer callback failed:", e.what());
    } catch (...) {
        Tools::Log::error("USB timer callback failed.");
    }
}

}  // namespace Usb
