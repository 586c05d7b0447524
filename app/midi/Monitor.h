#pragma once

#include "tools/Throttler.h"

#include <giomm/filemonitor.h>

#include <functional>
#include <set>
#include <string>

namespace Midi {

// Keeps the set of raw MIDI input ports and reports each one that comes up and each one that goes
// away. The device directory is watched; a change there queues a rescan, at most one per 250 ms.
// Main thread only.
class Monitor {
public:
    struct Entry {
        std::string name;  // the card's name
        std::string id;    // the card's id
        int subdevice = 0;
        int device = 0;
        std::string card;  // the card's id again: the card part of the port name

        friend bool operator==(const Entry&, const Entry&) = default;
        friend bool operator<(const Entry& a, const Entry& b);
    };
    using Callback = std::function<void(const Entry&)>;

    Monitor(Callback onFound, Callback onLost);
    ~Monitor();

    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Watches the device directory and reports every port present now before it returns.
    void start();
    void rescan();
    void watchSoundDevices();

private:
    using Entries = std::set<Entry>;

    void recurseCards(Entries& entries, int card) const;
    void recurseCard(Entries& entries, int card) const;

    Callback m_onFound;
    Callback m_onLost;
    Entries m_known;
    Glib::RefPtr<Gio::FileMonitor> m_directoryMonitor;
    Tools::Throttler m_throttle;
};

// The ALSA name of an entry's port: "hw:<card>,<device>,<subdevice>", at most 127 characters.
std::string portName(const Monitor::Entry& entry);

}  // namespace Midi
