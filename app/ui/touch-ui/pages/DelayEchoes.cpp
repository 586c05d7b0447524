/*
 * Turns echo taps into bars stacked outwards from a horizontal centre line. The line is drawn
 * first, then up to two bars per tap, one for each channel gain, in colours blended from the
 * background. Nothing is kept between calls, so a redraw depends on the arguments alone.
 */
#include "ui/touch-ui/pages/DelayEchoes.h"

#include <cmath>
#include <cstdint>

namespace Ui {

namespace {

// From 51 to 20 by 0.3 gives 41.7, cut to 41. An amount above 1 wraps instead of stopping at 255:
// 51 to 255 by 1.5 is 357, which leaves 101.
uint8_t mixChannel(uint8_t from, uint8_t to, float amount) {
    const float value = std::fma(float(to) - float(from), amount, float(from));
    if (!(value > 0.0f)) {
        return 0;  // negative, zero or NaN
    }
    // Past 2^32 the low bits are lost to the float anyway; the bound keeps the conversion defined.
    return uint8_t(uint64_t(std::fmin(value, 1.8e19f)) & 0xFFu);
}

}  // namespace

Compose::Color mixColors(Compose::Color from, Compose::Color to, float amount) {
    return Compose::Color{mixChannel(from.red, to.red, amount), mixChannel(from.green, to.green, amount),
                          mixChannel(from.blue, to.blue, amount), 1.0f};
}

void drawDelayTaps(Compose::DrawContext& context, int width, int height, const DelayDisplayColors& colors,
                   const std::vector<DelayTap>& taps) {
    constexpr int m = c_delayGraphMargin;
    const int centre = height / 2;
    context.drawLine({1, mixColors(colors.background, colors.firstLine, 0.3f)}, Compose::Point{m, centre},
                     Compose::Point{width - m, centre});
    // At height 128 the centre is 64, so a gain of 1 makes a bar of 50 pixels that just reaches
    // the margin.
    const float scale = float(centre - m);
    for (const DelayTap& tap : taps) {
        const int x = m + int(tap.position);
        // The floor keeps the darkest echoes distinguishable from the background.
        const float amount = tap.tone < 0.14f ? 0.14f : tap.tone;
        struct Bar {
            float level;
            Compose::Color color;
        };
        const Bar first{tap.firstChannelGain, colors.firstLine},
            second{tap.secondChannelGain, colors.secondLine};
        // The echo's own line lies next to the centre line, the crossed-over share beyond it.
        const Bar bars[2] = {tap.firstLine ? first : second, tap.firstLine ? second : first};
        int offset = 0;
        for (const Bar& bar : bars) {
            const int barHeight = int(scale * bar.level);
            if (barHeight <= 0) {
                continue;
            }
            // y grows downwards: with centre 64 and heights 20 then 5, the tops are 44 and 39
            // above the line, 64 and 84 below it.
            const int top = tap.firstLine ? centre - offset - barHeight : centre + offset;
            context.fillRect(mixColors(colors.background, bar.color, amount),
                             Compose::Rect{x, top, 3, barHeight});
            offset += barHeight;
        }
    }
}

}  // namespace Ui
