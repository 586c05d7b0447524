// The envelope page's waveform editor: the edited tile's sample at the waveform controller's zoom
// and scroll, its envelope as dimmed regions and slopes, the hit point, a time ruler on top and a
// musical-grid ruler at the bottom, and disc handles for the five envelope points. One finger on
// a handle drags it, one finger elsewhere scrolls, two fingers zoom so that the two frames first
// touched stay under them. All state is the controller's; main thread only.
#pragma once

#include <compose/widgets/Widget.h>

#include <cstdint>
#include <memory>

class Dependencies;

namespace Ui {

// The canvas as last drawn; the display's touch handling reads it.
struct WaveformGeometry {
    int32_t width = 0;
    int32_t height = 0;
    // The y of the hit-point handle's centre.
    int32_t hitPointHandleY = 0;
};

// The container the envelope page places: a "waveform-displays" row with one display.
void WaveformDisplays(Compose::Widget& parent, Dependencies* dependencies);
// A "waveform-display" column holding the canvas, with the touch handling.
void WaveformDisplay(Compose::Widget& parent, Dependencies* dependencies);
// The "waveform" canvas.
void Waveform(Compose::Widget& parent, Dependencies* dependencies,
              const std::shared_ptr<WaveformGeometry>& geometry);

}  // namespace Ui
