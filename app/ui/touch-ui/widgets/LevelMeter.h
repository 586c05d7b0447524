// One or two level bars on a canvas, redrawn whenever the level changes; optionally coloured in
// normal, warn and clip zones.
#pragma once

#include "samples/StereoFrame.h"

#include <compose/draw/DrawContext.h>
#include <compose/widgets/Widget.h>
#include <reactive/Reactive.h>

#include <cstdint>

namespace Ui {

// Horizontal bars fill from the left edge, vertical ones from the bottom edge.
enum class LevelMeterOrientation : std::uint32_t { Horizontal = 0, Vertical = 1 };
enum class LevelMeterZones : std::uint32_t { Plain = 0, Zoned = 1 };
// One bar for the louder channel, or one bar per channel, left first.
enum class LevelMeterChannels : std::uint32_t { PerChannel = 0, Louder = 1 };

// The level must outlive the meter.
void LevelMeter(Compose::Widget& parent, const Reactive::Var<Samples::StereoFrame>& level,
                LevelMeterOrientation orientation, LevelMeterZones zones, LevelMeterChannels channels);

namespace Detail {
struct LevelMeterColors {
    Compose::Color background{0, 0, 0, 1.0f};
    Compose::Color track{51, 51, 51, 1.0f};
    Compose::Color normal{0, 255, 0, 1.0f};
    Compose::Color warn{255, 245, 20, 1.0f};
    Compose::Color clip{255, 70, 0, 1.0f};
};
void drawLevelMeter(Compose::DrawContext& context, int width, int height, const LevelMeterColors& colors,
                    Samples::StereoFrame level, LevelMeterOrientation orientation, LevelMeterZones zones,
                    LevelMeterChannels channels);
}  // namespace Detail

}  // namespace Ui
