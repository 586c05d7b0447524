#pragma once

#include <chrono>

namespace Audio {
// The audio back end as the rest of the program holds it. The object graph owns the back end
// through this interface and deletes it through the virtual destructor.
class AudioInOut {
public:
    AudioInOut() = default;
    virtual ~AudioInOut() = default;

    AudioInOut(const AudioInOut&) = delete;
    AudioInOut& operator=(const AudioInOut&) = delete;

    // How long a frame written now takes to reach the output: the playback delay measured after the
    // last period write. Written by the audio thread and read without a lock, so a value one period
    // old is possible and good enough. Raises nothing.
    virtual std::chrono::nanoseconds getLatency() const = 0;

    // Starts publishing the mean audio load once a second on the main loop. Main thread.
    virtual void startPerformanceReporter() = 0;
};
}  // namespace Audio
