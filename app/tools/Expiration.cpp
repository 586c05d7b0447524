/*
 * Runs a stored callback from a GLib main loop after a delay, once or again at a set period.
 * refresh() attaches a timeout source that carries a pointer to the object; when it fires,
 * onTimeout() enters doCallback(), which disarms, calls the callback and, given a period, arms
 * anew. m_source is non-null exactly while a source is armed, and cancel() is the one place that
 * gives a source up.
 */
#include "tools/Expiration.h"

#include "tools/Log.h"

#include <glib.h>

#include <exception>
#include <limits>

namespace Tools {

namespace {
gboolean onTimeout(gpointer data) {
    static_cast<Expiration*>(data)->doCallback();
    // doCallback() has already destroyed this source; one armed during the call is separate and
    // unaffected by this result.
    return G_SOURCE_REMOVE;
}

guint toMilliseconds(std::chrono::nanoseconds duration) {
    auto count = duration.count();
    if (count <= 0) {
        return 0;
    }
    // Rounds down: 1'999'999 ns gives 1 ms, 999'999 ns gives 0, which is due at once.
    auto millis = count / 1'000'000;
    constexpr auto kMax = static_cast<decltype(millis)>(std::numeric_limits<guint>::max());
    return static_cast<guint>(millis > kMax ? kMax : millis);
}
}  // namespace

Expiration::Expiration(Callback callback, std::chrono::nanoseconds duration, int priority)
    : m_callback(std::move(callback)) {
    if (duration.count() > 0) {
        refresh(duration, priority);
    }
}

Expiration::Expiration(GMainContext* context, Callback callback, std::chrono::nanoseconds duration,
                       int priority)
    : m_callback(std::move(callback)), m_context(context) {
    if (duration.count() > 0) {
        refresh(duration, priority);
    }
}

Expiration::Expiration(AutoRepeat, Callback callback, std::chrono::nanoseconds period)
    : Expiration(std::move(callback), std::chrono::nanoseconds{1}, 0) {
    // The first shot is already armed, its 1 ns truncated to 0 ms; the period counts from the
    // re-arming in doCallback().
    m_repeatPeriod = period;
}

Expiration::~Expiration() {
    cancel();
}

void Expiration::refresh(std::chrono::nanoseconds duration, int priority) {
    cancel();
    GSource* source = g_timeout_source_new(toMilliseconds(duration));
    g_source_set_priority(source, priority);
    g_source_set_callback(source, &onTimeout, this, nullptr);
    g_source_attach(source, m_context);
    // The reference from g_timeout_source_new() is kept here until cancel() drops it.
    m_source = source;
}

void Expiration::cancel() {
    if (m_source) {
        GSource* source = m_source;
        m_source = nullptr;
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

void Expiration::doCallback() {
    // Disarming comes first, so that a one-shot callback can call refresh() and keep the new
    // countdown.
    cancel();
    if (m_callback) {
        // A copy, because the callback may replace or clear the stored one while it runs.
        Callback callback = m_callback;
        try {
            callback();
        } catch (const std::exception& e) {
            // GLib cannot pass an exception on; a repeating timer keeps its rhythm all the same.
            Log::error("Timer callback failed:", e.what());
        } catch (...) {
            Log::error("Timer callback failed:", "unknown exception");
        }
    }
    if (m_repeatPeriod) {
        refresh(*m_repeatPeriod, 0);
    }
}

}  // namespace Tools
