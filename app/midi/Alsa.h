#pragma once

#include "midi/Monitor.h"
#include "midi/Platform.h"

#include <giomm/cancellable.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace Midi {

// One raw MIDI port, open both ways. Its "MidiIn" thread turns the incoming bytes into complete
// messages of at most three bytes (status first, unused bytes zero) and hands each to the callback
// on that thread. A port that cannot be opened says so on standard error and stays inert. Created
// and destroyed on the main thread; `send` from one thread at a time.
class Alsa {
public:
    using Message = std::array<std::uint8_t, 3>;
    using Callback = std::function<void(const Message&)>;

    Alsa(const Monitor::Entry& entry, Callback callback);
    ~Alsa();

    Alsa(const Alsa&) = delete;
    Alsa& operator=(const Alsa&) = delete;

    // True only when all three bytes were written; never blocks.
    bool send(const Message& message);
    bool send(const std::uint8_t& byte);

    bool isOpen() const { return m_port != nullptr; }

private:
    void processInput(const std::stop_token& token);

    std::unique_ptr<Platform::Port> m_port;
    Callback m_callback;
    Glib::RefPtr<Gio::Cancellable> m_wakeUp;
    std::jthread m_inputThread;
};

}  // namespace Midi
