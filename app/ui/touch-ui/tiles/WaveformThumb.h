#pragma once

#include "core/Address.h"
#include "ui/touch-ui/widgets/SampleFlash.h"

#include <compose/draw/DrawContext.h>
#include <compose/style/Style.h>

class Dependencies;

namespace Ui {

// Paints the small picture of one tile's sound over (0, 0, width, height): a file's enveloped
// waveform, a live input's icon, or only the background. Every value it reads is a reactive read,
// so a custom-drawn element that calls it repaints when any of them changes.
void drawWaveformThumb(Dependencies* dependencies, Core::Address address, Compose::Style style,
                       Compose::DrawContext& context, int width, int height, WaveformPlayback playback);

}  // namespace Ui
