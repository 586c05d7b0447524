#pragma once

#include "core/Address.h"
#include "dsp/processor/Frames.h"
#include "reactive/Var.h"
#include "samples/StereoFrame.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace Dsp::Api::Display {
// What the user interface asks the engine: positions, trigger flags, prelisten state and peak
// levels. Main thread only (the UI controller's 5 ms timer, the meters, the tile views). No query
// takes a lock. A query that resets zeroes the cell it read, so each read returns the peak since
// the previous read of that cell.
//
// Per-tile queries throw std::bad_optional_access for an address without a tile and
// std::out_of_range for a tile index beyond the tile count; neither resets anything.
class Interface {
public:
    virtual ~Interface() = default;

    virtual SequencerPosition getSequencerPosition() const = 0;
    // With a tile its output peak pair, without one the main peak pair (the cell of getMainLevel).
    // Resets.
    virtual Samples::StereoFrame getLevel(Core::Address address) = 0;
    // The play position in frames within the tile's sample.
    virtual std::int64_t getPosition(Core::Address address) = 0;
    // The tile started playing since the previous call. Resets.
    virtual bool wasTriggered(Core::Address address) = 0;
    virtual std::uint64_t getPrelistenPosition() const = 0;
    virtual bool isPrelistenPlaying() const = 0;
    // The request stamp of the prelisten the audio thread is playing.
    virtual std::chrono::system_clock::time_point getPrelistenStartedAt() const = 0;
    // The level queries below all reset.
    virtual Samples::StereoFrame getMainLevel() = 0;
    virtual Samples::StereoFrame getHeadphoneLevel() = 0;
    virtual Samples::StereoFrame getLineInLevel() = 0;
    virtual float getGuitarLevel() = 0;
    virtual float getMicrophoneLevel() = 0;
    virtual Samples::StereoFrame getRecordingSourceLevel() = 0;
    virtual Samples::StereoFrame getDistortionInputLevel(Core::Address address) = 0;
    virtual Samples::StereoFrame getDistortionOutputLevel(Core::Address address) = 0;
    virtual Samples::StereoFrame getReverbInputLevel() = 0;
    virtual Samples::StereoFrame getReverbOutputLevel() = 0;
    virtual Samples::StereoFrame getDelayInputLevel() = 0;
    virtual Samples::StereoFrame getDelayOutputLevel() = 0;

    // The audio back end's mean load in percent, through a reactive read. Empty until the back end's
    // device runs; the back end fills it (std::function has no equality, so through `modify`). The
    // engine itself never calls it. Main thread.
    Reactive::Var<std::function<float()>> m_audioLoad;
};
}  // namespace Dsp::Api::Display
