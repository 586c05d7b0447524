/*
 * Turns momentary level readings into held values that rise at once and fall by a factor. update()
 * goes through the global levels and then the tiles and pulls each reading from the display
 * interface, while holdRecordingSource() gets its reading and the elapsed time from the caller.
 * Both end in hold(), which writes the level that the accessors hand out. The fill functions are
 * separate from that state and map a loudness to a meter's length.
 */
#include "ui/controller/MeterLevels.h"

#include "Dependencies.h"
#include "dsp/api/DisplayInterface.h"

#include <algorithm>
#include <cmath>

namespace Ui {
namespace {
float holdChannel(float old, float reading, float factor) {
    float held = old * factor;
    if (held < reading)
        held = reading;
    // Ends the geometric fall, which would otherwise go on changing the value: without signal, 1.0
    // reaches 0 after about 40 updates (48 dB / 1.2 dB). A reading below the floor gives 0 as
    // well.
    if (held < MeterLevels::c_floor)
        held = 0.f;
    return held;
}

void hold(MeterLevels::Level& level, Samples::StereoFrame reading, float factor) {
    const Samples::StereoFrame old = level.get();
    level.set(Samples::StereoFrame{holdChannel(old.left, reading.left, factor),
                                   holdChannel(old.right, reading.right, factor)});
}
}  // namespace

MeterLevels::MeterLevels(Dependencies& dependencies)
    : m_dependencies(dependencies), m_tiles(static_cast<std::size_t>(dependencies.numTiles)) {}

void MeterLevels::update() {
    updateGlobal();
    for (int i = 0; i < m_dependencies.numTiles; ++i)
        updateTile(Core::Address(static_cast<std::uint32_t>(i)));
}

void MeterLevels::updateGlobal() {
    auto& display = *m_dependencies.getDspDisplayApi();
    hold(m_main, display.getMainLevel(), c_decay);
    hold(m_headphones, display.getHeadphoneLevel(), c_decay);
    hold(m_reverbInput, display.getReverbInputLevel(), c_decay);
    hold(m_reverbOutput, display.getReverbOutputLevel(), c_decay);
    hold(m_delayInput, display.getDelayInputLevel(), c_decay);
    hold(m_delayOutput, display.getDelayOutputLevel(), c_decay);
}

void MeterLevels::updateTile(Core::Address address) {
    auto& display = *m_dependencies.getDspDisplayApi();
    TileLevels& levels = m_tiles[address.index()];
    hold(levels.output, display.getLevel(address), c_decay);
    hold(levels.distortionInput, display.getDistortionInputLevel(address), c_decay);
    hold(levels.distortionOutput, display.getDistortionOutputLevel(address), c_decay);
}

void MeterLevels::holdRecordingSource(Samples::StereoFrame level, std::chrono::milliseconds sincePrevious) {
    // The factor follows the elapsed time, so uneven calls still fall at one rate: 250 ms gives
    // 0.1^0.5 = 0.316, which is 10 dB.
    const float factor = std::pow(0.1f, static_cast<float>(sincePrevious.count()) / 500.f);
    hold(m_recordingSource, level, factor);
}

float MeterLevels::fillOf(float amplitude) {
    // Written as a negation so that NaN gives 0 too; zero and negative values never reach log10.
    if (!(amplitude > 0.f))
        return 0.f;
    // An amplitude of 0.0631 is -24 dB, and -24 / 48 + 1 fills half the meter; above 1.0 it stays
    // full.
    return std::clamp(20.f * std::log10(amplitude) / 48.f + 1.f, 0.f, 1.f);
}

float MeterLevels::fillOfDecibels(float decibels) {
    return std::clamp(decibels / 48.f + 1.f, 0.f, 1.f);
}
}  // namespace Ui
