#pragma once

#include "tools/Expiration.h"

#include <glibmm/main.h>

#include <chrono>
#include <functional>

namespace Usb {

// The USB layer's one-shot timer, bound to an explicit main context so that the whole layer runs
// on whatever context drives it. Otherwise the contract of Tools::Expiration: truncated to whole
// milliseconds, disconnects before it calls a copy of the callback, which may re-arm, cancel or
// replace its own timer but not destroy it.
class Expiration {
public:
    using Callback = std::function<void()>;

    Expiration(Glib::RefPtr<Glib::MainContext> context, Callback callback,
               std::chrono::nanoseconds duration = std::chrono::nanoseconds{0}, int priority = 0)
        : m_context(std::move(context)),
          m_timer(m_context ? m_context->gobj() : nullptr, std::move(callback), duration, priority) {}

    void refresh(std::chrono::nanoseconds duration, int priority = 0) { m_timer.refresh(duration, priority); }
    void cancel() { m_timer.cancel(); }
    bool isPending() const { return m_timer.isPending(); }
    void setCallback(Callback callback) { m_timer.setCallback(std::move(callback)); }

private:
    Glib::RefPtr<Glib::MainContext> m_context;  // outlives the timer's source
    Tools::Expiration m_timer;
};

}  // namespace Usb
