#pragma once

#include <string>
#include <tuple>

class Dependencies;

namespace Ui {
// Zoom, scroll and envelope editing of the first selected tile's waveform. Main thread only.
class WaveformController {
public:
    using FramePos = long;

    enum class EnvelopeHandle {
        FadeInStart = 1,
        FadedIn,
        FadeOutStart,
        FadedOut,
        HitPoint,
    };

    // Fade-in start, faded-in, fade-out start, faded-out and hit point, in frames.
    using EnvelopePoints = std::tuple<FramePos, FramePos, FramePos, FramePos, FramePos>;

    explicit WaveformController(Dependencies& dependencies) : m_dependencies(dependencies) {}

    // How many sample frames one waveform pixel stands for.
    double getNumFramesPerPixel() const { return 1.0; }
    void resetZoomAndScroll() {}
    void move(int, bool) {}
    std::string getHandleTimeText(EnvelopeHandle) const { return {}; }

private:
    [[maybe_unused]] Dependencies& m_dependencies;
};
}  // namespace Ui
