// What a playing tile's waveform thumbnail shows: a long sample sweeps (the played part drawn up
// to the playback position), a short one flashes (full on a trigger and while it plays, then
// fading out). The tile view calls flashOrSweep on every tick of its timer. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>

namespace Ui {

// The flash timing of one thumbnail, kept between ticks.
struct SampleFlash {
    static constexpr std::chrono::milliseconds kHold{200};
    static constexpr std::chrono::milliseconds kFade{250};

    // Until when the flash stays full.
    std::chrono::steady_clock::time_point deadline{};
    // False until the first trigger or the first call while playing; never false again.
    bool active = false;

    // The flash level 0 ... 1 at `now`, after taking in a trigger or continued playing.
    float level(bool triggered, bool playing, std::chrono::steady_clock::time_point now);
};

// The tile's playback situation for one tick.
struct WaveformState {
    // The duration between the trim points, not below 0.
    std::int64_t playedLengthMs = 0;
    std::int64_t playbackPosition = 0;
    std::int64_t loadedFrames = 0;
    // The sanitised trim end.
    std::int64_t endFrame = 0;
    std::int64_t width = 0;
    // Triggered since the last look.
    bool triggered = false;
};

struct WaveformPlayback {
    // The pixel column up to which the thumbnail is drawn in the "played" colour.
    std::int64_t position = 0;
    float level = 0.0f;

    bool operator==(const WaveformPlayback&) const = default;
};

WaveformPlayback flashOrSweep(SampleFlash& flash, const WaveformState& state,
                              std::chrono::steady_clock::time_point now);

}  // namespace Ui
