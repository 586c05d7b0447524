/*
 * Keeps a countdown per control in a plain map that notifies nobody, so a write to it also bumps
 * the change counter, which value() reads to register its caller.
 */
#include "ui/controller/LruControls.h"

namespace Ui {
void LruControls::markUsed(Control control) {
    m_countdowns[control] = c_fresh;
    m_changes.modify([](auto& n) { ++n; });
}

void LruControls::tick() {
    bool changed = false;
    for (auto& [control, countdown] : m_countdowns) {
        if (countdown > 0) {
            --countdown;
            changed = true;
        }
    }
    if (changed)
        m_changes.modify([](auto& n) { ++n; });
}

void LruControls::clear() {
    m_countdowns.clear();
    m_changes.modify([](auto& n) { ++n; });
}

float LruControls::value(Control control) const {
    // Read before the lookup, so that a reader of an absent control is registered too.
    m_changes.get();
    const auto it = m_countdowns.find(control);
    // Three ticks after markUsed() the countdown is 12, which gives 12 / 15 = 0.8.
    return it == m_countdowns.end() ? 0.f : static_cast<float>(it->second) / static_cast<float>(c_fresh);
}
}  // namespace Ui
