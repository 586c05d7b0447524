/*
 * Paints one tile's thumbnail straight from the tile's current core parameters. The background
 * goes down first, then the type of the sample source picks the painter: peaks for a file, an icon
 * for a live input. The peak painter asks the core for one byte per pixel column, scales it by the
 * tile's gain and draws it as a vertical line mirrored about the middle, coloured by the playback
 * position and level.
 */
#include "ui/touch-ui/tiles/WaveformThumb.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "core/Envelope.h"
#include "samples/Interface.h"
#include "samples/SampleFile.h"
#include "tools/Decibel.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/widgets/Icons.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <variant>

namespace Ui {

namespace {

// Opacity zero, so a style without a background colour leaves what lies beneath visible.
constexpr Compose::Color c_defaultBackground{0, 0, 0, 0.0f};
constexpr Compose::Color c_defaultPlayed{128, 128, 128, 1.0f};
constexpr Compose::Color c_defaultOverlay{255, 255, 255, 1.0f};

template <typename Property>
Compose::Color colorOf(const Compose::Style& style, Compose::Color fallback) {
    const auto& property = style.get<Property>();
    return property ? property->color : fallback;
}

// The thumbnails of the grid and of the beats page must show the same shade for the same level,
// so the channel recipe is fixed: one fused multiply-add, rounded half away from zero, low byte.
uint8_t mixChannel(uint8_t played, uint8_t tile, float level) {
    // Level 0 gives the played shade and level 1 the tile's. With played 128, tile 255 and level
    // 0.5 the sum is 191.5, which rounds to 192. A level above 1 can wrap instead of saturating:
    // level 2 gives 382, whose low byte is 126.
    const float mixed = std::fma(level, float(tile) - float(played), float(played));
    return uint8_t(int(std::round(mixed)) & 0xFF);
}

// Opacity is blended by the same level but stays a float, with no rounding or wrapping.
Compose::Color mix(Compose::Color played, Compose::Color tile, float level) {
    return {mixChannel(played.red, tile.red, level), mixChannel(played.green, tile.green, level),
            mixChannel(played.blue, tile.blue, level),
            played.opacity + level * (tile.opacity - played.opacity)};
}

void drawPeaks(Dependencies* dependencies, Core::Address address, const Compose::Style& style,
               Compose::DrawContext& context, const std::filesystem::path& path, int width, int height,
               WaveformPlayback playback) {
    Core::Api::Interface& core = *dependencies->getCoreApi();
    const float gain =
        Tools::dBToFactor(std::get<float>(core.getParameter(address, Core::TileParameterId::Gain)));
    const bool reverse = std::get<bool>(core.getParameter(address, Core::TileParameterId::Reverse));
    const Compose::Color played = colorOf<Compose::PrimaryColor>(style.inherit("played"), c_defaultPlayed);
    const bool muted = std::get<bool>(core.getParameter(address, Core::TileParameterId::Mute));
    // A muted tile is drawn in white whatever its colour, so its colour is not even read.
    const Core::Color colorIndex =
        muted ? Core::Color(0)
              : std::get<Core::Color>(core.getParameter(address, Core::TileParameterId::Color));
    Compose::Color tile = displayColor(dependencies->getUiController()->getColorTable(), colorIndex);
    tile.opacity = 1.0f;
    const Compose::Color unplayed = mix(played, tile, playback.level);

    Samples::SampleFile& file = dependencies->getSampleLibrary()->get(path);
    // Leaves before the cast to unsigned long below, where a negative width would become a huge
    // column count.
    if (width <= 0) {
        return;
    }
    const auto displayData = file.getDisplayData();
    const auto envelope = Core::getSanitized(*dependencies, address);
    const std::vector<uint8_t> peaks =
        Core::renderEnvelopedWaveform(*displayData, (unsigned long)(width), envelope, reverse);

    // Half the height, so that a full peak reaches both edges; below 4 pixels it is fixed at 1.
    const int amplitude = height >= 4 ? height / 2 : 1;
    const int centre = height / 2;
    // Bounded by the peaks as well as the width, so a shorter result leaves the remaining columns
    // as background.
    for (int i = 0; i < width && size_t(i) < peaks.size(); ++i) {
        // Gain can lift a peak past full scale, and the clamp keeps the line inside the picture.
        // At height 40, byte 64 with gain 1 gives 0.251 and q = 5, a line from 15 to 25; byte 128
        // with gain 2 gives 1.004, clamped to 1, a line from 0 to 40.
        const float v = std::clamp(float(peaks[size_t(i)]) * gain / 255.0f, -1.0f, 1.0f);
        const int q = int(std::round(v * float(amplitude)));
        // With position 30, columns 0 to 29 take the played colour and column 30 onwards the level
        // mix.
        const Compose::Color color = uint64_t(i) < uint64_t(playback.position) ? played : unplayed;
        context.drawLine(Compose::DrawContext::StrokeStyle{1, color}, Compose::Point{i, centre - q},
                         Compose::Point{i, centre + q});
    }
}

void drawLiveInput(Compose::DrawContext& context, LiveSourceIcon icon, const Compose::Style& style, int width,
                   int height) {
    drawLiveSourceIcon(context, icon, width, height,
                       colorOf<Compose::PrimaryColor>(style.inherit("overlay"), c_defaultOverlay));
}

}  // namespace

void drawWaveformThumb(Dependencies* dependencies, Core::Address address, Compose::Style style,
                       Compose::DrawContext& context, int width, int height, WaveformPlayback playback) {
    context.fillRect(colorOf<Compose::BackgroundColor>(style, c_defaultBackground),
                     Compose::Rect{0, 0, width, height});
    // Kept as a local value because `path` below points into it and must stay valid while the
    // peaks are drawn.
    const auto source = std::get<Core::SampleSource>(
        dependencies->getCoreApi()->getParameter(address, Core::TileParameterId::Sample));
    if (const auto* path = std::get_if<std::filesystem::path>(&source)) {
        drawPeaks(dependencies, address, style, context, *path, width, height, playback);
    } else if (std::holds_alternative<Core::GuitarLiveInput>(source)) {
        drawLiveInput(context, LiveSourceIcon::Guitar, style, width, height);
    } else if (std::holds_alternative<Core::MicrophoneLiveInput>(source)) {
        drawLiveInput(context, LiveSourceIcon::Microphone, style, width, height);
    } else if (std::holds_alternative<Core::LineInLiveInput>(source)) {
        drawLiveInput(context, LiveSourceIcon::LineIn, style, width, height);
    }
}

}  // namespace Ui
