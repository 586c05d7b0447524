#pragma once

#include "dsp/api/RealtimeInterface.h"
#include "midi/Alsa.h"
#include "support/MainLoop.h"
#include "support/ThreadState.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace MidiTest {
using namespace std::chrono_literals;
using Message = Midi::Alsa::Message;

// What a port's callback received, from its input thread.
class Received {
public:
    Midi::Alsa::Callback callback() {
        return [this](const Message& message) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
        };
    }
    std::vector<Message> messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds deadline = 5000ms) const {
        return TestSupport::runMainLoopUntil([&] { return messages().size() >= count; }, deadline);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
};

// The threads of this process named "MidiIn"; with `sleeping`, only those asleep in the kernel
// (as in a wait for input).
inline int midiInThreads(bool sleeping = false) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != "MidiIn")
            continue;
        if (sleeping && !TestSupport::threadIsAsleep(pid_t(std::stol(task->d_name))))
            continue;
        ++count;
    }
    closedir(tasks);
    return count;
}

// The audio engine's realtime MIDI entry as the engine treats it: note-ons 36 to 71 on any
// channel are tile triggers (tile, velocity / 127), everything else is ignored; clock pulses are
// kept. Called from input threads.
class RecordingRealtime : public Dsp::Api::Realtime::Interface {
public:
    void doAudio(const Dsp::InFrame*, Dsp::OutFrame*, unsigned long, unsigned long, const MidiOut&) override {}
    void doMidi(const std::array<unsigned char, 3>& message) override {
        std::lock_guard lock(m_mutex);
        if ((message[0] & 0xF0) == 0x90 && message[1] >= 36 && message[1] <= 71)
            m_triggers.emplace_back(message[1] - 36, static_cast<float>(message[2]) / 127.0f);
    }
    void midiSyncPulse(unsigned long pulse) override {
        std::lock_guard lock(m_mutex);
        m_pulses.push_back(pulse);
    }
    void disableSmoothing() override {}

    std::vector<std::pair<int, float>> triggers() const {
        std::lock_guard lock(m_mutex);
        return m_triggers;
    }
    std::vector<unsigned long> pulses() const {
        std::lock_guard lock(m_mutex);
        return m_pulses;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, float>> m_triggers;
    std::vector<unsigned long> m_pulses;
};
}  // namespace MidiTest
