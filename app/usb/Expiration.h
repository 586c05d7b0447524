#pragma once

#include <glibmm/main.h>

#include <chrono>
#include <functional>

typedef struct _GSource GSource;

namespace Usb {

// The USB layer's one-shot timer, bound to an explicit main context so that the whole layer runs
// on whatever context drives it. The armed source points back at the object, so it is neither
// copied nor moved; a callback may re-arm, cancel or replace its own timer but not destroy it.
class Expiration {
public:
    using Callback = std::function<void()>;

    Expiration(Glib::RefPtr<Glib::MainContext> context, Callback callback,
               std::chrono::nanoseconds duration = std::chrono::nanoseconds{0}, int priority = 0);
    ~Expiration();

    Expiration(const Expiration&) = delete;
    Expiration& operator=(const Expiration&) = delete;

    // GLib counts whole milliseconds: the duration is truncated.
    void refresh(std::chrono::nanoseconds duration, int priority = 0);
    void cancel();
    bool isPending() const { return m_source != nullptr; }
    void setCallback(Callback callback);

    // The timeout's handler; public only so that the GLib trampoline can reach it.
    void fire();

private:
    Callback m_callback;
    GSource* m_source = nullptr;
    Glib::RefPtr<Glib::MainContext> m_context;
};

}  // namespace Usb
