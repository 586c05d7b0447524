#pragma once

#include "samples/StereoFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>

class Dependencies;

namespace Ui {
// The held peak levels that the meters show. Main thread only.
class MeterLevels {
public:
    explicit MeterLevels(Dependencies& dependencies) : m_dependencies(dependencies) {}

    // The fraction of a meter an amplitude fills, on a 48 dB scale; 0 for silence, NaN or less.
    static float fillOf(float amplitude) {
        if (!(amplitude > 0.0f)) {
            return 0.0f;
        }
        return std::clamp(20.0f * std::log10(amplitude) / 48.0f + 1.0f, 0.0f, 1.0f);
    }
    static float fillOfDecibels(float decibels) { return std::clamp(decibels / 48.0f + 1.0f, 0.0f, 1.0f); }

    // Folds the engine's readings into the held levels (every 30 ms).
    void update() {}
    // Folds the recording source's level into its held value.
    void holdRecordingSource(Samples::StereoFrame, std::chrono::milliseconds) {}

private:
    [[maybe_unused]] Dependencies& m_dependencies;
};
}  // namespace Ui
