/*
 * Drives the processor one frame at a time on the audio thread and passes the finished period on
 * to a running screencast. A clock pulse from the MIDI input thread waits in an atomic slot until
 * the next frame takes it out, while MIDI messages go to the processor directly on the caller's
 * thread.
 */
#include "dsp/api/RealtimeTavrel.h"

#include "Dependencies.h"
#include "dsp/processor/Processor.h"
#include "tools/ScreenRecorder.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace Dsp::Api::Realtime {

Tavrel::Tavrel(Dependencies& dependencies, Processor& processor)
    : m_dependencies(dependencies),
      m_processor(processor),
      m_screenRecorder(dependencies.getScreenRecorder()) {}

void Tavrel::doAudio(const InFrame* in, OutFrame* out, unsigned long frames, unsigned long bufferFrames,
                     const MidiOut&) {
    // Capped before the cast, because a larger unsigned value would turn negative.
    const auto buffer = static_cast<std::int64_t>(
        std::min<unsigned long>(bufferFrames, std::numeric_limits<std::int64_t>::max()));
    for (unsigned long i = 0; i < frames; ++i) {
        // Taken per frame rather than per period, so a pulse arriving mid-period reaches the very
        // next frame. The exchange puts the empty mark back, which keeps a pulse from being
        // delivered twice.
        const std::uint64_t pulse = m_pendingPulse.exchange(kNoPulse, std::memory_order_acq_rel);
        out[i] = m_processor.doAudio(in[i], buffer,
                                     pulse == kNoPulse ? std::nullopt : std::optional<std::uint64_t>(pulse));
    }
    // Runs after the loop because it copies the finished output.
    if (m_screenRecorder != nullptr && m_screenRecorder->isRecordingAudio()) {
        feedScreencast(out, frames);
    }
}

void Tavrel::feedScreencast(const OutFrame* out, unsigned long frames) {
    float stereo[kScreencastChunkFrames * 2];
    unsigned long done = 0;
    // The body runs at least once, also for zero frames. A period of 1200 frames goes out as 512,
    // 512 and 176.
    do {
        const unsigned long n = std::min(frames - done, kScreencastChunkFrames);
        for (unsigned long i = 0; i < n; ++i) {
            stereo[2 * i] = out[done + i].mainLeft;
            stereo[2 * i + 1] = out[done + i].mainRight;
        }
        // An empty period is still reported, so the screencast's audio clock sees every period.
        m_screenRecorder->pushAudio(stereo, n);
        done += n;
    } while (done < frames);
}

void Tavrel::doMidi(const std::array<unsigned char, 3>& message) {
    m_processor.doMidi(message);
}

void Tavrel::midiSyncPulse(unsigned long pulse) {
    m_pendingPulse.store(pulse, std::memory_order_release);
}

void Tavrel::disableSmoothing() {
    Processor::Increments increments;
    // With an infinite increment no finite distance to a target takes more than one step.
    increments.fill(std::numeric_limits<float>::infinity());
    m_processor.setSmoothingIncrements(increments);
}

}  // namespace Dsp::Api::Realtime
