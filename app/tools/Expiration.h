#pragma once

#include <chrono>
#include <functional>
#include <optional>

typedef struct _GSource GSource;
typedef struct _GMainContext GMainContext;

namespace Tools {

// A timeout on the default GLib main context with a replaceable callback, one-shot or repeating.
// Main thread only. The armed source points back at the object, so it is neither copied nor moved,
// and a callback must not destroy the Expiration that runs it.
class Expiration {
public:
    using Callback = std::function<void()>;
    struct AutoRepeat {};

    // Arms at once when the duration is positive; otherwise starts idle.
    explicit Expiration(Callback callback = {},
                        std::chrono::nanoseconds duration = std::chrono::nanoseconds{0}, int priority = 0);
    // One-shot on another main context; the caller keeps the context alive longer than the timer.
    Expiration(GMainContext* context, Callback callback, std::chrono::nanoseconds duration, int priority);
    // Fires at the next main-loop pass, then once every period until cancelled or destroyed.
    Expiration(AutoRepeat, Callback callback, std::chrono::nanoseconds period);
    ~Expiration();

    Expiration(const Expiration&) = delete;
    Expiration& operator=(const Expiration&) = delete;

    // Restarts the countdown; GLib timeouts count whole milliseconds, so the duration is truncated.
    void refresh(std::chrono::nanoseconds duration, int priority = 0);
    void cancel();
    bool isPending() const { return m_source != nullptr; }
    // An empty callback also disarms: there would be nothing left to fire for.
    void setCallback(Callback callback);

    // The timeout's handler; public only so that the GLib trampoline can reach it.
    void doCallback();

private:
    std::optional<std::chrono::nanoseconds> m_repeatPeriod;
    Callback m_callback;
    GSource* m_source = nullptr;
    GMainContext* m_context = nullptr;  // nullptr: the default context
};

}  // namespace Tools
