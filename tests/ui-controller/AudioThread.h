#pragma once

#include "dsp/api/RealtimeInterface.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ControllerTest {
// Runs the engine's audio side on a thread of its own, as the audio back end's thread would:
// periods of 480 frames (10 ms), about as fast as the real thread asks for them. Stops on `stop`
// or destruction.
class AudioThread {
public:
    explicit AudioThread(Dsp::Api::Realtime::Interface& realtime)
        : m_thread([this, &realtime] {
              std::vector<Dsp::InFrame> in(480);
              std::vector<Dsp::OutFrame> out(480);
              while (!m_stop.load()) {
                  realtime.doAudio(in.data(), out.data(), in.size(), in.size() * 2, {});
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}

    ~AudioThread() { stop(); }

    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
}  // namespace ControllerTest
