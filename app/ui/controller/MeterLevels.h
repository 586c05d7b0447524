#pragma once

#include "samples/StereoFrame.h"

#include <chrono>

class Dependencies;

namespace Ui {
// The held peak levels that the meters show. Main thread only.
class MeterLevels {
public:
    explicit MeterLevels(Dependencies& dependencies) : m_dependencies(dependencies) {}

    // Folds the engine's readings into the held levels (every 30 ms).
    void update() {}
    // Folds the recording source's level into its held value.
    void holdRecordingSource(Samples::StereoFrame, std::chrono::milliseconds) {}

private:
    [[maybe_unused]] Dependencies& m_dependencies;
};
}  // namespace Ui
