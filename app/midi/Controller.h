#pragma once

#include "midi/Alsa.h"
#include "midi/Monitor.h"

#include <memory>
#include <string>

class Dependencies;

namespace Midi {

// One external MIDI controller, named by its card id: its port (device 0, subdevice 0) is opened
// while the card is present, and every message goes straight to the audio engine, where note-ons
// trigger tiles. Main thread, except the forwarding, which runs on the port's input thread.
class Controller {
public:
    Controller(const std::string& name, Dependencies& dependencies);
    ~Controller();

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    void onDeviceFound(const Monitor::Entry& entry);

    bool isConnected() const { return m_port != nullptr; }

private:
    bool isOurPort(const Monitor::Entry& entry) const;

    Dependencies& m_dependencies;
    std::string m_name;
    std::unique_ptr<Alsa> m_port;
    std::unique_ptr<Monitor> m_monitor;
};

}  // namespace Midi
