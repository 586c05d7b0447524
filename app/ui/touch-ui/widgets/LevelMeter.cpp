/*
 * Paints a stereo level as bars filled in proportion to it. The colours are taken from the style
 * while the row is built and travel by value into the draw call, whereas the level is read inside
 * each draw, through a pointer to the caller's variable. The draw divides the area into one or two
 * bars, and each bar into a track with coloured spans on top.
 */
#include "ui/touch-ui/widgets/LevelMeter.h"

#include "ui/controller/MeterLevels.h"

#include <compose/widgets/CustomDrawingElement.h>

#include <algorithm>
#include <cmath>

namespace Ui {

namespace {

// Fractions of the bar at which the warn and clip colours begin, for -12 dB and -3 dB; drawBar
// multiplies them by the bar length.
const float c_warnStart = MeterLevels::fillOfDecibels(-12.0f);
const float c_clipStart = MeterLevels::fillOfDecibels(-3.0f);

int rounded(float value) {
    return int(std::lround(value));
}

// Here offset and thickness lie across the bar and length along it, so one calculation serves both
// orientations. The span helper alone knows how they map to x and y, and it drops empty spans.
void drawBar(Compose::DrawContext& context, const Detail::LevelMeterColors& colors, bool vertical, int offset,
             int thickness, int length, float level, bool zoned) {
    const float fill = MeterLevels::fillOf(level);
    auto span = [&](Compose::Color color, int from, int to) {
        if (to <= from) {
            return;
        }
        // Vertical bars count from the bottom while y grows downward, so the span is flipped: 0 to
        // 30 of a length of 100 becomes y 70, height 30.
        context.fillRect(color, vertical ? Compose::Rect{offset, length - to, thickness, to - from}
                                         : Compose::Rect{from, offset, to - from, thickness});
    };
    // The track covers the whole length and must come first, as the fill is painted over it.
    span(colors.track, 0, length);
    const int n = rounded(float(length) * fill);
    if (n < 1) {
        return;
    }
    if (!zoned) {
        span(colors.normal, 0, n);
        return;
    }
    // The zones split the filled part without overlapping. If the borders of a 100-pixel bar round
    // to 60 and 85, n = 90 gives normal 0 to 60, warn 60 to 85 and clip 85 to 90, while n = 40
    // gives normal alone.
    const int a = rounded(float(length) * c_warnStart);
    const int b = rounded(float(length) * c_clipStart);
    span(colors.normal, 0, std::min(n, a));
    if (n > a) {
        span(colors.warn, a, std::min(n, b));
    }
    if (n > b) {
        span(colors.clip, b, n);
    }
}

}  // namespace

namespace Detail {

void drawLevelMeter(Compose::DrawContext& context, int width, int height, const LevelMeterColors& colors,
                    Samples::StereoFrame level, LevelMeterOrientation orientation, LevelMeterZones zones,
                    LevelMeterChannels channels) {
    context.fillRect(colors.background, Compose::Rect{0, 0, width, height});
    const bool vertical = orientation != LevelMeterOrientation::Horizontal;
    const bool zoned = zones == LevelMeterZones::Zoned;
    const int across = vertical ? width : height;
    const int length = vertical ? height : width;
    if (channels == LevelMeterChannels::Louder) {
        drawBar(context, colors, vertical, 0, across, length,
                level.left < level.right ? level.right : level.left, zoned);
        return;
    }
    // Two bars share what a 4-pixel gap leaves: 21 pixels across give (21 - 4) / 2 = 8 each, at 0
    // and 12, with one pixel unused at the far edge. Below 6 pixels there is no room for bars and
    // just the background stays.
    const int thickness = (across - 4) / 2;
    if (thickness <= 0) {
        return;
    }
    drawBar(context, colors, vertical, 0, thickness, length, level.left, zoned);
    drawBar(context, colors, vertical, thickness + 4, thickness, length, level.right, zoned);
}

}  // namespace Detail

void LevelMeter(Compose::Widget& parent, const Reactive::Var<Samples::StereoFrame>& level,
                LevelMeterOrientation orientation, LevelMeterZones zones, LevelMeterChannels channels) {
    Compose::Row row(parent, "level-meter");
    // The address is captured, not a copy, so that each draw reads the caller's own variable.
    const Reactive::Var<Samples::StereoFrame>* source = &level;
    row << [source, orientation, zones, channels](Compose::Row& self) {
        Detail::LevelMeterColors colors;
        if (const auto* style = self.getData<Compose::Style>("Style")) {
            if (const auto& background = style->get<Compose::BackgroundColor>()) {
                colors.background = background->color;
            }
            // The style's border colour serves as the track colour.
            if (const auto& track = style->get<Compose::BorderColor>()) {
                colors.track = track->color;
            }
            if (const auto& normal = style->get<Compose::PrimaryColor>()) {
                colors.normal = normal->color;
            }
            // The inherited styles are held: their colours are read out of them.
            const Compose::Style warnStyle = style->inherit("warn");
            if (const auto& warn = warnStyle.get<Compose::PrimaryColor>()) {
                colors.warn = warn->color;
            }
            const Compose::Style clipStyle = style->inherit("clip");
            if (const auto& clip = clipStyle.get<Compose::PrimaryColor>()) {
                colors.clip = clip->color;
            }
        }
        Compose::CustomDrawingElement canvas(self, "level-meter-canvas");
        canvas.setModifier(Compose::SizePercentage{100, 100});
        canvas << [colors, source, orientation, zones, channels](Compose::CustomDrawingElement& element) {
            element.setDrawCall([colors, source, orientation, zones, channels](Compose::DrawContext& context,
                                                                               int w, int h) {
                Detail::drawLevelMeter(context, w, h, colors, source->get(), orientation, zones, channels);
            });
        };
    };
}

}  // namespace Ui
