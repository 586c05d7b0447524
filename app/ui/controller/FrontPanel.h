#pragma once

namespace Ui {
// Whether the instrument has the two front-panel pots: false with a legacy serial board or on the
// MIDI-driven prototype, decided once per process.
bool hasFrontPanelPotis();
}  // namespace Ui
