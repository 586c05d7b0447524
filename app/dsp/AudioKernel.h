#pragma once

#include "core/Address.h"
#include "core/Types.h"
#include "dsp/RecordBuffer.h"
#include "dsp/SortedMap.h"
#include "samples/StereoFrame.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace Dsp {

class PrelistenPipeline;

// Indices of the global smoothed targets, entries 0 to 15 of AudioKernel::smoothed.
enum class SmoothedGlobal : std::size_t {
    mainVolume = 0,       // dB
    prelistenVolume = 1,  // dB
    prelistenMix = 2,     // dB
    reverbRoomSize = 3,
    reverbColor = 4,
    reverbPreDelay = 5,
    reverbChorus = 6,
    reverbReturn = 7,  // dB
    reverbOn = 8,      // 1 or 0
    delayFeedback = 9,
    delayCrossFeedback = 10,
    delayTimeLeft = 11,   // frames
    delayTimeRight = 12,  // frames
    delayHiCut = 13,      // Hz
    delayReturn = 14,     // dB
    delayOn = 15,         // 1 or 0
};

// Indices within one tile's block of smoothed targets. The block of tile t starts at
// kNumSmoothedGlobals + kNumSmoothedPerTile × t.
enum class SmoothedPerTile : std::size_t {
    balance = 0,     // −1 left … +1 right
    volume = 1,      // dB
    gain = 2,        // dB
    reverbSend = 3,  // dB
    reverbSendPreMute = 4,
    reverbSendPostMute = 5,
    delaySend = 6,  // dB
    delaySendPreMute = 7,
    delaySendPostMute = 8,
    unmuted = 9,
    lowpassA1 = 10,
    lowpassA2 = 11,
    lowpassB0 = 12,
    lowpassB1 = 13,
    lowpassB2 = 14,
    peakA1 = 15,
    peakA2 = 16,
    peakB0 = 17,
    peakB1 = 18,
    peakB2 = 19,
    highpassA1 = 20,
    highpassA2 = 21,
    highpassB0 = 22,
    highpassB1 = 23,
    highpassB2 = 24,
    drive = 25,  // dB
    shaperFold = 26,
    shaperAsym = 27,
    attenuate = 28,  // dB
    filterOn = 29,
    distortionOn = 30,
};

inline constexpr std::size_t kNumSmoothedGlobals = 16;
inline constexpr std::size_t kNumSmoothedPerTile = 31;
inline constexpr std::size_t kNumSmoothed = 1136;
// 36 tiles fill entries up to 1131; the last four entries are never written and stay 0.
inline constexpr std::size_t kMaxKernelTiles = (kNumSmoothed - kNumSmoothedGlobals) / kNumSmoothedPerTile;

constexpr std::size_t index(SmoothedGlobal entry) {
    return static_cast<std::size_t>(entry);
}

constexpr std::size_t index(SmoothedPerTile entry) {
    return static_cast<std::size_t>(entry);
}

// Index of a tile's first smoothed entry.
constexpr std::size_t tileSmoothedOffset(std::size_t tile) {
    return kNumSmoothedGlobals + kNumSmoothedPerTile * tile;
}

constexpr std::size_t tileSmoothedIndex(std::size_t tile, SmoothedPerTile entry) {
    return tileSmoothedOffset(tile) + index(entry);
}

// Everything the audio thread plays, self-contained and immutable once handed out (the audio thread
// clears `firstTap` of its current kernel after using it). Copies share only the decoded sample frames,
// the prelisten pipeline and the record buffer; everything else is copied, so later changes to the
// compiler's kernel never reach a kernel the audio thread holds.
struct AudioKernel {
    enum class LiveInput : std::int32_t {
        Guitar = 0,
        Microphone = 1,
        LineIn = 2,
    };

    // One playback start.
    struct Trigger {
        std::int64_t start = 0;  // frame of the sample where playback begins
        float gainLeft = 1.0f;
        float gainRight = 1.0f;
        float rate = 1.0f;  // 1 = the sample's own speed
        float reverbSend = 0.0f;
        float delaySend = 0.0f;

        bool operator==(const Trigger&) const = default;
    };

    // level(p) = slope × p + offset (dB) for the first segment, in array order, with from ≤ p.
    struct EnvelopeSegment {
        std::int64_t from = 0;
        float slope = 0.0f;   // dB per frame
        float offset = 0.0f;  // dB

        bool operator==(const EnvelopeSegment&) const = default;
    };

    // Keyed by frame within the tile's loop, 0 ≤ key < loopLength.
    using Triggers = SortedMap<long, Trigger>;
    using Frames = std::vector<Samples::StereoFrame>;
    using Source = std::variant<std::monostate, LiveInput, std::shared_ptr<Frames>>;
    using Envelope = std::array<EnvelopeSegment, 5>;

    struct Tile {
        Source source;
        Triggers triggers;
        Trigger manualTrigger;
        std::int64_t loopLength = 1;
        std::uint8_t patternLength = 64;
        bool reverse = false;
        bool prelisten = false;
        bool selected = false;
        float bitReduction = 1.0f;
        float bitReductionOffset = 0.0f;
        float downsample = 1.0f;
        Envelope envelope{};

        bool operator==(const Tile&) const = default;
    };

    using Prelisten = std::variant<std::shared_ptr<PrelistenPipeline>, Core::Address, std::monostate>;

    AudioKernel() = default;
    explicit AudioKernel(std::size_t numTiles) : tiles(numTiles) {}

    std::chrono::system_clock::time_point prelistenRequestedAt{};
    Prelisten prelisten;  // an empty pipeline pointer until the compiler has run
    std::optional<std::chrono::system_clock::time_point> firstTap;
    bool running = true;
    std::int64_t loopLength = 0;
    bool clockSyncClient = false;
    Core::RecordingSource recordingSource{};
    bool monitoring = false;
    Recorder::RecordingState recordingTarget;
    std::array<float, kNumSmoothed> smoothed{};
    std::vector<Tile> tiles;
    std::set<long> clockOutPositions;

    bool operator==(const AudioKernel&) const = default;

    // The block of 31 smoothed targets of a tile.
    float* tileSmoothed(std::size_t tile) { return smoothed.data() + tileSmoothedOffset(tile); }
    const float* tileSmoothed(std::size_t tile) const { return smoothed.data() + tileSmoothedOffset(tile); }

    float& operator[](SmoothedGlobal entry) { return smoothed[index(entry)]; }
    float operator[](SmoothedGlobal entry) const { return smoothed[index(entry)]; }
};

// The envelope level in dB at a play position; −60 dB before the first matching segment and while
// nothing plays (the largest position).
inline float envelopeLevel(const AudioKernel::Envelope& envelope, std::int64_t position) noexcept {
    if (position == std::numeric_limits<std::int64_t>::max()) {
        return -60.0f;
    }
    for (const auto& segment : envelope) {
        if (segment.from <= position) {
            return segment.slope * static_cast<float>(position) + segment.offset;
        }
    }
    return -60.0f;
}

}  // namespace Dsp
