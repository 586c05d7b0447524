#pragma once

#include "dsp/RecordBuffer.h"
#include "reactive/Var.h"
#include "samples/StereoFrame.h"

#include <sigc++/connection.h>

#include <memory>
#include <vector>

namespace Recorder {

// The live-recording state of the device: off, armed for the next loop start or running, with the
// buffer the audio thread writes into, and whether the selected live input is monitored. Main thread
// only. The kernel compiler reads the state reactively and copies it into every kernel; the audio
// thread works on that copy.
//
// Every buffer stays in the recorder's list until nobody else holds it, so the last reference is
// always dropped here on the main thread, never by the audio thread or by deleting a kernel.
class Recorder {
public:
    static constexpr unsigned long maxNumFrames() { return 2880000; }  // 60 s at 48 kHz

    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void startOnTheOne(unsigned long numFrames);
    void startNow(unsigned long numFrames, bool snapToGrid);
    void stop();

    // A zeroed buffer of min(numFrames, maxNumFrames()) frames, kept in the list.
    std::shared_ptr<RecordBuffer> makeBuffer(unsigned long numFrames);

    void monitorWhileWatching(bool monitor);

    // Reactive reads.
    bool isMonitoring() const;
    RecordingState getTargetDspState() const;

    // Polled by the user interface; they record no dependency.
    bool isArmed() const;
    bool isDone() const;
    unsigned char getRecordedStep() const;
    std::vector<Samples::StereoFrame> getRecording() const;

    void dropBuffersNobodyElseHolds();

    std::size_t numKeptBuffers() const { return m_buffers.size(); }

private:
    RecordBuffer* currentBuffer() const;

    Reactive::Var<RecordingState> m_state{RecordingState{Nothing{}}};
    Reactive::Var<bool> m_monitoring{false};
    std::vector<std::shared_ptr<RecordBuffer>> m_buffers;
    sigc::connection m_sweepTimer;
};

}  // namespace Recorder
