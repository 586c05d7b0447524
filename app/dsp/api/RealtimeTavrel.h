#pragma once

#include "dsp/api/RealtimeInterface.h"

#include <atomic>
#include <cstdint>

class Dependencies;

namespace Tools {
class ScreenRecorder;
}

namespace Dsp {
class Processor;
}

namespace Dsp::Api::Realtime {
// Runs the processor frame by frame for the audio back end, hands MIDI clock pulses from the MIDI
// input thread to the next frame through one atomic slot, and feeds a running screencast.
class Tavrel : public Interface {
public:
    // Main thread. Takes the screen recorder from the object graph here, once, because the graph
    // may only be asked on the main thread (and must not build anything on the audio thread); none
    // means no screencast is ever fed.
    Tavrel(Dependencies& dependencies, Processor& processor);

    void doAudio(const InFrame* in, OutFrame* out, unsigned long frames, unsigned long bufferFrames,
                 const MidiOut& midiOut) override;
    void doMidi(const std::array<unsigned char, 3>& message) override;
    void midiSyncPulse(unsigned long pulse) override;
    void disableSmoothing() override;

    // The screencast copy goes through a stack buffer of this many frames at a time, so a long
    // period never puts an unbounded buffer on the audio thread's stack.
    static constexpr unsigned long kScreencastChunkFrames = 512;

private:
    static constexpr std::uint64_t kNoPulse = ~std::uint64_t{0};

    void feedScreencast(const OutFrame* out, unsigned long frames);

    Dependencies& m_dependencies;
    Processor& m_processor;
    Tools::ScreenRecorder* m_screenRecorder;
    std::atomic<std::uint64_t> m_pendingPulse{kNoPulse};
};
}  // namespace Dsp::Api::Realtime
