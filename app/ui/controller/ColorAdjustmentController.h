#pragma once

#include "reactive/Var.h"

namespace Ui {
class ColorTable;

// The colour-tuning mode over the colour table, active while the settings are open. Main thread only.
class ColorAdjustmentController {
public:
    ColorAdjustmentController(ColorTable& table, const Reactive::Var<bool>& settingsOpen)
        : m_table(table), m_settingsOpen(settingsOpen) {}

private:
    [[maybe_unused]] ColorTable& m_table;
    [[maybe_unused]] const Reactive::Var<bool>& m_settingsOpen;
};
}  // namespace Ui
