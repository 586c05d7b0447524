#include "midi/Controller.h"

#include "Dependencies.h"
#include "dsp/api/RealtimeInterface.h"
#include "tools/Log.h"

namespace Midi {

Controller::Controller(const std::string& name, Dependencies& dependencies)
    : m_dependencies(dependencies), m_name(name) {
    m_monitor = std::make_unique<Monitor>([this](const Monitor::Entry& entry) { onDeviceFound(entry); },
                                          [this](const Monitor::Entry& entry) {
                                              // Only our own port's loss closes it: unplugging another
                                              // interface must not cut this controller off.
                                              if (isOurPort(entry))
                                                  m_port.reset();
                                          });
    m_monitor->start();
    Tools::Log::info("Midi Controller created for ", m_name);
}

Controller::~Controller() {
    Tools::Log::info("Midi Controller destroyed for ", m_name);
    m_monitor.reset();
    m_port.reset();
}

bool Controller::isOurPort(const Monitor::Entry& entry) const {
    return entry.id == m_name && entry.device == 0 && entry.subdevice == 0;
}

void Controller::onDeviceFound(const Monitor::Entry& entry) {
    if (!isOurPort(entry))
        return;
    Tools::Log::info("Midi Controller installing midi controller for: ", m_name);
    // The engine is reached here, on the main thread, so the input thread never creates it.
    Dsp::Api::Realtime::Interface* realtime = m_dependencies.getDspRealtimeApi();
    auto port = std::make_unique<Alsa>(entry, [realtime](const Alsa::Message& message) {
        if (realtime)
            realtime->doMidi(message);
    });
    m_port = std::move(port);
}

}  // namespace Midi
