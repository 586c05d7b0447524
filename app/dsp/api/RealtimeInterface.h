#pragma once

#include "dsp/processor/Frames.h"

#include <array>
#include <functional>

namespace Dsp::Api::Realtime {
// What the audio back end and the MIDI code call from their own threads. Nothing here locks or
// allocates (except inside the screencast's audio hand-over while one records).
class Interface {
public:
    using MidiOut = std::function<void(const std::array<unsigned char, 3>&)>;

    virtual ~Interface() = default;

    // Audio thread: one period. `bufferFrames` is the back end's buffer length (periods times frames
    // per period), handed to the processor unchanged; `midiOut` is the back end's MIDI output, which
    // the engine never calls.
    virtual void doAudio(const InFrame* in, OutFrame* out, unsigned long frames, unsigned long bufferFrames,
                         const MidiOut& midiOut) = 0;

    // MIDI input thread: a three-byte message; note-ons trigger tiles.
    virtual void doMidi(const std::array<unsigned char, 3>& message) = 0;

    // MIDI input thread: the number of the clock tick just received. A later call before the next
    // frame replaces the earlier pulse.
    virtual void midiSyncPulse(unsigned long pulse) = 0;

    // Every smoothed parameter reaches its target at the next frame. Before the audio thread starts,
    // or from it.
    virtual void disableSmoothing() = 0;
};
}  // namespace Dsp::Api::Realtime
