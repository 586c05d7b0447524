/*
 * Runs audio through ALSA on a thread of its own: each period is read from capture, converted,
 * passed to the engine's doAudio, converted back and written to playback. The constructor tries
 * devices and sample formats by starting that thread, and takes a thread still alive after one
 * second as success. Failures inside the thread are exceptions that end it. The thread and the
 * main loop share only atomics: the stop flag, the load history and the latency. A timer on the
 * main loop turns the history into the published load.
 */
#include "audio/Alsa.h"

#include "Dependencies.h"
#include "audio/SampleTraits.h"
#include "dsp/api/DisplayInterface.h"
#include "dsp/api/RealtimeInterface.h"
#include "reactive/Deferrer.h"
#include "tools/Log.h"

#include <glib.h>
#include <glibmm/main.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace Audio {
namespace {

// Closes the stream on every way out, an exception included, so that a failed try with one format
// leaves the device free to be opened with the next.
struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};

// The exception carries only ALSA's text; which call failed stands in the log line alone.
[[noreturn]] void throwAlsaError(const char* call, int result) {
    const char* text = snd_strerror(result);
    Tools::Log::warning("Alsa Error:", call, "throws error:", text);
    throw std::runtime_error(text);
}

void checkAlsa(int result, const char* call) {
    if (result != 0)
        throwAlsaError(call, result);
}

// Opens one direction with exactly the wanted settings: the trailing 0 for rate, periods and
// period size accepts no near value. A device that differs in one of them throws here, and the
// caller goes on to the next format or device.
template <typename SampleTrait>
PcmHandle openPcm(const std::string& device, int numPeriods, int framesPerPeriod,
                  snd_pcm_stream_t direction) {
    Tools::Log::info("=> Try to open device", device, "with 4 channels for format",
                     snd_pcm_format_name(SampleTrait::FORMAT), "...");
    constexpr bool blocking = true;
    snd_pcm_t* raw = nullptr;
    checkAlsa(snd_pcm_open(&raw, device.c_str(), direction, blocking ? 0 : SND_PCM_NONBLOCK),
              "snd_pcm_open(&pcm, device.c_str(), direction, blocking ? 0 : SND_PCM_NONBLOCK)");
    // Owned only after the open succeeded; from here on a throw in a later check closes the
    // stream.
    PcmHandle pcm(raw);

    snd_pcm_hw_params_t* hwparamsRaw = nullptr;
    checkAlsa(snd_pcm_hw_params_malloc(&hwparamsRaw), "snd_pcm_hw_params_malloc(&hwparams)");
    std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> hwparams(hwparamsRaw);
    snd_pcm_hw_params_any(pcm.get(), hwparams.get());
    checkAlsa(snd_pcm_hw_params_set_access(pcm.get(), hwparams.get(), SND_PCM_ACCESS_RW_INTERLEAVED),
              "snd_pcm_hw_params_set_access(pcm, hwparams, SND_PCM_ACCESS_RW_INTERLEAVED)");
    checkAlsa(snd_pcm_hw_params_set_format(pcm.get(), hwparams.get(), SampleTrait::FORMAT),
              "snd_pcm_hw_params_set_format(pcm, hwparams, SampleTrait::FORMAT)");
    checkAlsa(snd_pcm_hw_params_set_channels(pcm.get(), hwparams.get(), Alsa::c_numChannels),
              "snd_pcm_hw_params_set_channels(pcm, hwparams, c_numChannels)");
    checkAlsa(snd_pcm_hw_params_set_rate(pcm.get(), hwparams.get(), Alsa::SAMPLERATE, 0),
              "snd_pcm_hw_params_set_rate(pcm, hwparams, SAMPLERATE, 0)");
    // A negative count becomes 0 before the cast, since -1 as unsigned would ask for 4294967295
    // periods. The period size below is guarded the same way.
    checkAlsa(snd_pcm_hw_params_set_periods(pcm.get(), hwparams.get(), unsigned(std::max(numPeriods, 0)), 0),
              "snd_pcm_hw_params_set_periods(pcm, hwparams, numPeriods, 0)");
    checkAlsa(snd_pcm_hw_params_set_period_size(pcm.get(), hwparams.get(),
                                                snd_pcm_uframes_t(std::max(framesPerPeriod, 0)), 0),
              "snd_pcm_hw_params_set_period_size(pcm, hwparams, framesPerPeriod, 0)");
    checkAlsa(snd_pcm_hw_params(pcm.get(), hwparams.get()), "snd_pcm_hw_params(pcm, hwparams)");
    return pcm;
}

// Unlike checkAlsa, a failure here is only logged and the thread goes on to its period loop.
void prepare(snd_pcm_t* pcm, const char* call) {
    if (int result = snd_pcm_prepare(pcm); result != 0)
        Tools::Log::warning("Alsa Error:", call, "throws error:", snd_strerror(result));
}

// Pins the calling thread to CPU 1 and gives it the highest SCHED_FIFO priority. Without the
// rights for it, the thread keeps its former scheduling and audio still runs, so this has to be
// called on the audio thread itself.
void raiseThreadPriority() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(1, &cpus);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0)
        std::cerr << "could not set thread affinity" << std::endl;
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
        std::cerr << "set thread prio failed. Consider 'sudo setcap 'cap_sys_nice=eip' <application>'"
                  << std::endl;
}

// Waits until the stream can transfer a period, at most the given time; false when it could not
// within that time. A stream that is not running (prepared after a recovery) needs no wait: the
// transfer itself starts it.
bool waitForDevice(snd_pcm_t* pcm, int timeoutMs) {
    if (snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING)
        return true;
    // Only 0 means a timeout. A negative result counts as ready, so that the read or write that
    // follows returns the error and recover can deal with it.
    return snd_pcm_wait(pcm, timeoutMs) != 0;
}

}  // namespace

Alsa::Alsa(Dependencies& dependencies, const std::vector<std::string>& devices, int numPeriods,
           int framesPerPeriod)
    : m_realtimeApi(dependencies.getDspRealtimeApi()) {
    // With no devices there is no thread, no reporter and no load reader; m_display stays null and
    // the future invalid, which the destructor checks for.
    if (devices.empty())
        return;
    bool running = false;
    for (const std::string& device : devices) {
        if (tryOpenAndRun(std::string(device), numPeriods, framesPerPeriod)) {
            running = true;
            break;
        }
    }
    if (!running)
        throw std::runtime_error("Could not open and run any of the given alsa out devices.");
    m_display = dependencies.getDspDisplayApi();
    m_display->m_audioLoad.modify(
        [this](std::function<float()>& reader) { reader = [this] { return m_load.get(); }; });
}

// The reader and the timer go first because both use this object. The wait must come after m_stop
// is set, as periodLoop returns normally only when it sees the flag.
Alsa::~Alsa() {
    if (m_display)
        m_display->m_audioLoad.modify([](std::function<float()>& reader) { reader = nullptr; });
    m_performanceReporter.disconnect();
    m_stop = true;
    if (m_audioThread.valid())
        m_audioThread.wait();
}

std::chrono::nanoseconds Alsa::getLatency() const {
    return std::chrono::nanoseconds(m_latency.load(std::memory_order_relaxed));
}

void Alsa::startPerformanceReporter() {
    m_performanceReporter = Glib::signal_timeout().connect(sigc::mem_fun(*this, &Alsa::reportLoad), 1000);
}

// Entries not yet written count as 0, so the figure climbs until 128 periods have been played. A
// mean entry of 0.25 is published as 25 percent. Returning true keeps the timer running.
bool Alsa::reportLoad() {
    Reactive::Deferrer scope;
    double sum = 0.0;
    for (const auto& entry : m_loadHistory)
        sum += entry.load(std::memory_order_relaxed);
    m_load.set(float(sum * (1.0 / double(c_loadHistoryLength)) * 100.0));
    return true;
}

bool Alsa::tryOpenAndRun(const std::string& device, int numPeriods, int framesPerPeriod) {
    // The widest format comes first and the first that runs ends the search; each try opens the
    // device anew.
    return tryOpenAndRunForSampleTrait<S32>(device, numPeriods, framesPerPeriod) ||
           tryOpenAndRunForSampleTrait<S24>(device, numPeriods, framesPerPeriod) ||
           tryOpenAndRunForSampleTrait<S16>(device, numPeriods, framesPerPeriod);
}

template <typename SampleTrait>
bool Alsa::tryOpenAndRunForSampleTrait(const std::string& device, int numPeriods, int framesPerPeriod) {
    // The future replaced here belongs to a try that has already ended, so the assignment doesn't
    // wait for a running thread.
    m_audioThread = std::async(std::launch::async, &Alsa::audioThread<SampleTrait>, this, device, numPeriods,
                               framesPerPeriod);
    // With m_stop still false the thread can only end by throwing, so a future that is ready
    // within the second means failure. Its exception is never fetched; the warning logged before
    // the throw tells the cause. A working device makes the caller wait the full second.
    if (m_audioThread.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        startPerformanceReporter();
        return true;
    }
    Tools::Log::info("=> failed.");
    return false;
}

// Opens capture, then playback, with the same settings. If playback fails, unwinding closes
// capture too. periodLoop comes back only once m_stop is set, or throws past this loop.
template <typename SampleTrait>
void Alsa::audioThread(std::string device, int numPeriods, int framesPerPeriod) {
    while (!m_stop) {
        PcmHandle capture = openPcm<SampleTrait>(device, numPeriods, framesPerPeriod, SND_PCM_STREAM_CAPTURE);
        Tools::Log::info("=> success.");
        PcmHandle playback =
            openPcm<SampleTrait>(device, numPeriods, framesPerPeriod, SND_PCM_STREAM_PLAYBACK);
        Tools::Log::info("=> success.");
        raiseThreadPriority();
        prepare(capture.get(), "snd_pcm_prepare(capture)");
        prepare(playback.get(), "snd_pcm_prepare(playback)");
        periodLoop<SampleTrait>(capture.get(), playback.get(), numPeriods, framesPerPeriod);
        playback.reset();
        capture.reset();
    }
}

template <typename SampleTrait>
void Alsa::periodLoop(snd_pcm_t* capture, snd_pcm_t* playback, int numPeriods, int framesPerPeriod) {
    const std::size_t frames = std::size_t(std::max(framesPerPeriod, 1));
    // The engine gets the size of the whole device buffer beside the frame count: 2 periods of 256
    // frames give 512.
    const unsigned long bufferFrames =
        (unsigned long)(std::max(numPeriods, 0)) * (unsigned long)(std::max(framesPerPeriod, 0));
    std::vector<Dsp::InFrame> in(frames);
    // Serves both directions: the input is converted out of it before the output overwrites it.
    // After a failed write it still holds the output, so the period can be written again.
    std::vector<typename SampleTrait::Frame> raw(frames);
    std::vector<Dsp::OutFrame> out(frames);
    // Playback (re)starts with one period of silence ahead of the first period. The two streams
    // are not linked, so without it playback would start with no margin at all and run dry
    // whenever a later period is ready a little later than the first one was.
    const std::vector<typename SampleTrait::Frame> silence(frames);
    auto writePeriod = [&](std::size_t count) {
        if (snd_pcm_state(playback) != SND_PCM_STATE_RUNNING)
            snd_pcm_writei(playback, silence.data(), frames);
        return snd_pcm_writei(playback, raw.data(), count);
    };
    // Shared by both streams and set back to 0 whenever capture delivers frames.
    int failedRecoveries = 0;

    snd_pcm_start(capture);
    while (!m_stop) {
        if (!waitForDevice(capture, c_deviceWaitMs))
            continue;
        const snd_pcm_sframes_t n = snd_pcm_readi(capture, raw.data(), frames);
        if (n < 0) {
            recover(capture, int(n), "capture", failedRecoveries);
            continue;
        }
        if (n == 0)
            continue;
        failedRecoveries = 0;
        const auto count = std::size_t(n);
        toInFrames<SampleTrait>(raw.data(), in.data(), count);

        const gint64 t0 = g_get_monotonic_time();
        {
            // MIDI that the engine sends from here is dropped.
            const Dsp::Api::Realtime::Interface::MidiOut midiOut = [](const std::array<unsigned char, 3>&) {};
            m_realtimeApi->doAudio(in.data(), out.data(), (unsigned long)count, bufferFrames, midiOut);
        }
        fromOutFrames<SampleTrait>(out.data(), raw.data(), count);
        const gint64 t1 = g_get_monotonic_time();
        const std::uint32_t index = m_loadIndex.load(std::memory_order_relaxed);
        // Time spent as a share of the time the frames last: 256 frames last 5333 µs, so 1333 µs
        // of work stores about 0.25. The index may overflow freely, as 2^32 is a multiple of 128
        // and the ring goes on without a jump.
        m_loadHistory[index % c_loadHistoryLength].store(
            double(t1 - t0) * 48000.0 / (double(count) * 1000000.0), std::memory_order_relaxed);
        m_loadIndex.store(index + 1, std::memory_order_relaxed);

        // A playback stream that stays full for the whole wait has stalled: the period is lost.
        if (waitForDevice(playback, c_deviceWaitMs)) {
            const snd_pcm_sframes_t w = writePeriod(count);
            // A recovered stream is no longer running, so the second writePeriod puts silence
            // ahead of the period again. Its result is not looked at.
            if (w < 0 && recover(playback, int(w), "playback", failedRecoveries))
                writePeriod(count);
        }

        // Frames still queued become the latency: 512 frames times 20833 ns are about 10.7 ms. A
        // failed query counts as none.
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(playback, &delay) != 0)
            delay = 0;
        // After an underrun the delay can be negative; no sound is then on its way.
        m_latency.store(std::int64_t(std::max<snd_pcm_sframes_t>(delay, 0)) * c_nanosecondsPerFrame,
                        std::memory_order_relaxed);
    }
}

bool Alsa::recover(snd_pcm_t* pcm, int error, const char* direction, int& failedRecoveries) {
    const int result = snd_pcm_recover(pcm, error, 0);
    if (result == 0)
        return true;
    // Recovery fails when the device is gone: back off instead of spinning a core at the highest
    // priority, and end the thread once it keeps failing.
    ++failedRecoveries;
    if (failedRecoveries >= c_maxFailedRecoveries) {
        const std::string call = std::string("snd_pcm_recover(") + direction + ")";
        throwAlsaError(call.c_str(), result);
    }
    // The pause doubles from 2 ms to 64 ms at the sixth failure, then stays at 100 ms because 128
    // is capped. Nineteen pauses add up to about 1.4 s before the twentieth failure throws. The
    // cap also keeps the destructor's wait short.
    const auto pause =
        std::chrono::milliseconds(std::min(1 << std::min(failedRecoveries, 7), c_deviceWaitMs));
    std::this_thread::sleep_for(pause);
    return false;
}

}  // namespace Audio
