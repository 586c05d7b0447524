// The two pictures of the recorder page, drawn from plain values so that they can be checked
// pixel by pixel.
#pragma once

#include <compose/draw/DrawContext.h>
#include <compose/style/Style.h>

#include <functional>
#include <optional>
#include <vector>

namespace Ui::Detail {

// Squares of pitch min(w, h) / 6 for the 36 tiles, row by row: filled for a selected tile,
// outlined otherwise, over the background.
void drawSelectionThumbnail(Compose::DrawContext& context, int w, int h, Compose::Color foreground,
                            Compose::Color background, const std::function<bool(unsigned)>& selected);

// The recording's peaks over the whole width (column x shows entry x * n / w), the centre line,
// and the play line at (w - 1) * position while the recorded sample plays. Colours from the style
// ("center-line" and "play-position" nested), with fixed ones where it sets none.
void drawRecordedWaveform(Compose::DrawContext& context, int w, int h, const Compose::Style& style,
                          const std::vector<float>& entries, std::optional<float> playPosition);

}  // namespace Ui::Detail
