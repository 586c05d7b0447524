#include "ui/touch-ui/widgets/SampleFlash.h"

#include <algorithm>

namespace Ui {

namespace {

// From this played length on a sample sweeps instead of flashing.
constexpr std::int64_t kSweepFromMs = 500;

}  // namespace

float SampleFlash::level(bool triggered, bool playing, std::chrono::steady_clock::time_point now) {
    if (triggered) {
        deadline = now + kHold;
        active = true;
    } else if (playing) {
        deadline = active ? std::max(deadline, now) : now + kHold;
        active = true;
    } else if (!active) {
        return 0.0f;
    }
    if (now < deadline) {
        return 1.0f;
    }
    // Whole milliseconds only: a fraction of one does not start the fade.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - deadline).count();
    const float level = 1.0f - float(elapsed) / float(kFade.count());
    return level > 0.0f ? level : 0.0f;
}

WaveformPlayback flashOrSweep(SampleFlash& flash, const WaveformState& state,
                              std::chrono::steady_clock::time_point now) {
    if (state.playedLengthMs >= kSweepFromMs) {
        const std::int64_t position =
            state.width * state.playbackPosition / std::max<std::int64_t>(state.loadedFrames, 1);
        // While the sample is still decoding the position runs ahead of the loaded frames.
        return {std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(state.width, 0)), 1.0f};
    }
    const bool playing = state.loadedFrames >= 1 && state.playbackPosition < state.endFrame;
    return {0, flash.level(state.triggered, playing, now)};
}

}  // namespace Ui
