#pragma once

#include "audio/AudioInOut.h"
#include "reactive/Var.h"

#include <alsa/asoundlib.h>
#include <sigc++/connection.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

class Dependencies;

namespace Dsp::Api::Realtime {
class Interface;
}
namespace Dsp::Api::Display {
class Interface;
}

namespace Audio {

// The ALSA back end: one device opened for capture and playback at once, four interleaved
// channels at 48 kHz, and the realtime audio thread that hands every period to the engine.
//
// The constructor tries the devices in order, each with S32_LE, S24_3LE and S16_LE, and keeps the
// first that runs; an empty list runs no audio. It throws std::runtime_error when a non-empty list
// has no usable device. The destructor stops the thread; it returns within a bounded time even
// when the device stalls, since the thread never blocks on it for more than a fraction of a second.
class Alsa : public AudioInOut {
public:
    static constexpr int c_numChannels = 4;
    static constexpr unsigned SAMPLERATE = 48000;
    static constexpr std::size_t c_loadHistoryLength = 128;
    static constexpr std::int64_t c_nanosecondsPerFrame = 20833;
    // How long the thread waits on the device before it looks at the stop flag again.
    static constexpr int c_deviceWaitMs = 100;
    // Failed recoveries in a row after which the device is taken to be gone.
    static constexpr int c_maxFailedRecoveries = 20;

    Alsa(Dependencies& dependencies, const std::vector<std::string>& devices, int numPeriods,
         int framesPerPeriod);
    ~Alsa() override;

    std::chrono::nanoseconds getLatency() const override;
    void startPerformanceReporter() override;

    // The mean load of the last 128 periods in percent, as the reporter publishes it. Main thread.
    float getLoad() const { return m_load.get(); }

private:
    bool tryOpenAndRun(const std::string& device, int numPeriods, int framesPerPeriod);

    template <typename SampleTrait>
    bool tryOpenAndRunForSampleTrait(const std::string& device, int numPeriods, int framesPerPeriod);

    template <typename SampleTrait>
    void audioThread(std::string device, int numPeriods, int framesPerPeriod);

    template <typename SampleTrait>
    void periodLoop(snd_pcm_t* capture, snd_pcm_t* playback, int numPeriods, int framesPerPeriod);

    // After a failed read or write: recovers the stream, backing off while recovery fails, and
    // throws once the device looks gone. True when the stream was recovered.
    bool recover(snd_pcm_t* pcm, int error, const char* direction, int& failedRecoveries);

    bool reportLoad();

    Dsp::Api::Realtime::Interface* m_realtimeApi;
    std::atomic<bool> m_stop{false};
    std::future<void> m_audioThread;
    // Written by the audio thread and read by the reporter without a lock, each entry whole.
    std::array<std::atomic<double>, c_loadHistoryLength> m_loadHistory{};
    std::atomic<std::uint32_t> m_loadIndex{0};
    sigc::connection m_performanceReporter;
    Reactive::Var<float> m_load{0.0f};
    std::atomic<std::int64_t> m_latency{0};
    // Where the load reader was installed; the destructor empties it again, so that nothing calls
    // into a deleted back end.
    Dsp::Api::Display::Interface* m_display = nullptr;
};

}  // namespace Audio
