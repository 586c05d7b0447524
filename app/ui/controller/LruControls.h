#pragma once

#include "reactive/Var.h"
#include "ui/controller/ControlTable.h"

#include <cstdint>
#include <unordered_map>
#include <variant>

namespace Ui {
// Which controls were used recently, as a countdown per control that the UI timer ages every 40 ms;
// the on-screen knobs emphasise a knob that was just used. Reading registers the reader; a change
// notifies. Main thread only.
class LruControls {
public:
    using Control = std::variant<SoftButton, Knob>;

    static constexpr std::uint16_t c_fresh = 15;

    void markUsed(Control control);
    // Counts every running countdown down by one; notifies only when one changed.
    void tick();
    // Forgets every control; always notifies.
    void clear();
    // The countdown over 15, 0 for a control not used recently.
    float value(Control control) const;

private:
    std::unordered_map<Control, std::uint16_t> m_countdowns;
    Reactive::Var<std::uint64_t> m_changes{0};
};
}  // namespace Ui
