#pragma once

#include "core/Address.h"
#include "reactive/Var.h"
#include "samples/StereoFrame.h"

#include <chrono>
#include <vector>

class Dependencies;

namespace Ui {
// The steady, falling levels that the meters show, made from the engine's peak readings: each
// value holds its peak and falls by 1.2 dB per update (every 30 ms, 40 dB per second), dropping
// to 0 below -48 dB. A value notifies only when it changed, so idle meters cause no redraws once
// they reached 0. Main thread only.
class MeterLevels {
public:
    using Level = Reactive::Var<Samples::StereoFrame>;

    struct TileLevels {
        Level output;
        Level distortionInput;
        Level distortionOutput;
    };

    static constexpr float c_floor = 0.003981071f;  // -48 dB
    static constexpr float c_decay = 0.8709636f;    // -1.2 dB

    explicit MeterLevels(Dependencies& dependencies);

    // Folds the engine's readings into the held levels: the global ones, then every tile.
    void update();
    void updateGlobal();
    void updateTile(Core::Address tile);
    // Folds the recording source's level in, falling 20 dB per 500 ms of `sincePrevious`.
    void holdRecordingSource(Samples::StereoFrame level, std::chrono::milliseconds sincePrevious);

    const Level& main() const { return m_main; }
    const Level& headphones() const { return m_headphones; }
    const Level& reverbInput() const { return m_reverbInput; }
    const Level& reverbOutput() const { return m_reverbOutput; }
    const Level& delayInput() const { return m_delayInput; }
    const Level& delayOutput() const { return m_delayOutput; }
    const Level& recordingSource() const { return m_recordingSource; }
    // The address must name an existing tile.
    const Level& tile(Core::Address address) const { return m_tiles[address.index()].output; }
    const Level& distortionInput(Core::Address address) const {
        return m_tiles[address.index()].distortionInput;
    }
    const Level& distortionOutput(Core::Address address) const {
        return m_tiles[address.index()].distortionOutput;
    }

    // The fill of a meter on a 48 dB scale, 0 to 1, for a linear amplitude or a level in dB.
    static float fillOf(float amplitude);
    static float fillOfDecibels(float decibels);

private:
    Dependencies& m_dependencies;
    Level m_main{Samples::StereoFrame{}};
    Level m_headphones{Samples::StereoFrame{}};
    Level m_reverbInput{Samples::StereoFrame{}};
    Level m_reverbOutput{Samples::StereoFrame{}};
    Level m_delayInput{Samples::StereoFrame{}};
    Level m_delayOutput{Samples::StereoFrame{}};
    Level m_recordingSource{Samples::StereoFrame{}};
    std::vector<TileLevels> m_tiles;
};
}  // namespace Ui
