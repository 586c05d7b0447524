#pragma once

#include "dsp/api/DisplayInterface.h"
#include "dsp/api/RealtimeInterface.h"
#include "support/allocation/AllocationCounter.h"
#include "support/graph/TestDependencies.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace AudioTests {

// The engine's realtime side for the back end's tests: line in monitored to the main outputs,
// microphone and guitar to the headphones. It can spend a fixed time per period, and it remembers
// the audio thread's CPU clock so a test can read how much CPU the thread used.
class MonitoringRealtime : public Dsp::Api::Realtime::Interface {
public:
    void doAudio(const Dsp::InFrame* in, Dsp::OutFrame* out, unsigned long frames, unsigned long bufferFrames,
                 const MidiOut&) override {
        if (m_periods.load() == 0) {
            clockid_t clock;
            if (pthread_getcpuclockid(pthread_self(), &clock) == 0)
                m_threadClock.store(clock);
            m_hasThreadClock.store(true);
        }
        for (unsigned long i = 0; i < frames; ++i)
            out[i] = Dsp::OutFrame{in[i].lineLeft, in[i].lineRight, in[i].microphone, in[i].guitar};
        countAllocations();
        m_lastFrames.store(frames);
        m_bufferFrames.store(bufferFrames);
        m_frames.fetch_add(frames);
        if (m_busy.count() > 0) {
            const auto until = std::chrono::steady_clock::now() + m_busy;
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        m_periods.fetch_add(1);
    }
    void doMidi(const std::array<unsigned char, 3>&) override {}
    void midiSyncPulse(unsigned long) override {}
    void disableSmoothing() override {}

    void setBusyTime(std::chrono::microseconds busy) { m_busy = busy; }

    // Counts the audio thread's heap allocations from the start of period `from` to the start of
    // period `to`: everything the back end's period loop does in between.
    void countAllocationsBetween(std::uint64_t from, std::uint64_t to) {
        m_countFrom = from;
        m_countTo = to;
    }
    // The count, once period `to` has started; negative before.
    long allocations() const { return m_allocations.load(); }
    std::uint64_t periods() const { return m_periods.load(); }
    std::uint64_t frames() const { return m_frames.load(); }
    unsigned long lastFrames() const { return m_lastFrames.load(); }
    unsigned long bufferFrames() const { return m_bufferFrames.load(); }

    // CPU seconds the audio thread has used so far; negative before the first period. Only while
    // the thread runs.
    double threadCpuSeconds() const {
        if (!m_hasThreadClock.load())
            return -1.0;
        timespec ts{};
        if (clock_gettime(m_threadClock.load(), &ts) != 0)
            return -1.0;
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }

private:
    void countAllocations() {
        const std::uint64_t period = m_periods.load();
        if (period == m_countFrom && m_countTo > m_countFrom)
            m_counter = std::make_unique<TestSupport::AllocationCounter>();
        if (period == m_countTo && m_counter) {
            m_allocations.store(long(m_counter->count()));
            m_counter.reset();
        }
    }

    std::uint64_t m_countFrom = 0;
    std::uint64_t m_countTo = 0;
    std::unique_ptr<TestSupport::AllocationCounter> m_counter;
    std::atomic<long> m_allocations{-1};
    std::chrono::microseconds m_busy{0};
    std::atomic<std::uint64_t> m_periods{0};
    std::atomic<std::uint64_t> m_frames{0};
    std::atomic<unsigned long> m_lastFrames{0};
    std::atomic<unsigned long> m_bufferFrames{0};
    std::atomic<bool> m_hasThreadClock{false};
    std::atomic<clockid_t> m_threadClock{};
};

// The display side: only its load reader matters to the back end.
class NullDisplay : public Dsp::Api::Display::Interface {
public:
    Dsp::SequencerPosition getSequencerPosition() const override { return {}; }
    Samples::StereoFrame getLevel(Core::Address) override { return {}; }
    std::int64_t getPosition(Core::Address) override { return 0; }
    bool wasTriggered(Core::Address) override { return false; }
    std::uint64_t getPrelistenPosition() const override { return 0; }
    bool isPrelistenPlaying() const override { return false; }
    std::chrono::system_clock::time_point getPrelistenStartedAt() const override { return {}; }
    Samples::StereoFrame getMainLevel() override { return {}; }
    Samples::StereoFrame getHeadphoneLevel() override { return {}; }
    Samples::StereoFrame getLineInLevel() override { return {}; }
    float getGuitarLevel() override { return 0; }
    float getMicrophoneLevel() override { return 0; }
    Samples::StereoFrame getRecordingSourceLevel() override { return {}; }
    Samples::StereoFrame getDistortionInputLevel(Core::Address) override { return {}; }
    Samples::StereoFrame getDistortionOutputLevel(Core::Address) override { return {}; }
    Samples::StereoFrame getReverbInputLevel() override { return {}; }
    Samples::StereoFrame getReverbOutputLevel() override { return {}; }
    Samples::StereoFrame getDelayInputLevel() override { return {}; }
    Samples::StereoFrame getDelayOutputLevel() override { return {}; }
};

// The test graph with the two engine interfaces the back end takes.
class AudioGraph : public TestSupport::TestDependencies {
public:
    Dsp::Api::Realtime::Interface* getDspRealtimeApi() override { return &realtime; }
    Dsp::Api::Display::Interface* getDspDisplayApi() override { return &display; }

    MonitoringRealtime realtime;
    NullDisplay display;
};

// Points alsa-lib at the repository's configuration and the built plugin, and clears the card's
// own variables, for the lifetime of the object.
class VirtualCardEnvironment {
public:
    VirtualCardEnvironment() {
        setenv("ALSA_CONFIG_PATH", TAVREL_ASOUND_CONF, 1);
        setenv("ALSA_PLUGIN_DIR", TAVREL_ALSA_PLUGIN_DIR, 1);
        for (const char* name : c_cardVariables)
            unsetenv(name);
    }
    ~VirtualCardEnvironment() {
        for (const char* name : c_cardVariables)
            unsetenv(name);
    }
    void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

private:
    static constexpr const char* c_cardVariables[] = {
        "TAVREL_VIRTUAL_CARD_CAPTURE", "TAVREL_VIRTUAL_CARD_PLAYBACK", "TAVREL_VIRTUAL_CARD_FORMATS",
        "TAVREL_VIRTUAL_CARD_FAULT"};
};

}  // namespace AudioTests
