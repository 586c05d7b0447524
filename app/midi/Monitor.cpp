/*
 * Walks the sound cards for raw MIDI input ports, compares the result with the previous walk and
 * calls back for the differences. A change in the watched directory only queues a rescan through
 * the throttler; which file changed plays no part. Cards, controls and the directory all come from
 * `platform()`, so an installed platform replaces the walk and the watch together.
 */
#include "midi/Monitor.h"

#include "midi/Platform.h"
#include "tools/Log.h"

#include <giomm/file.h>
#include <giomm/init.h>

#include <tuple>

namespace Midi {

// Orders by the same five fields that the defaulted == compares, so the set lookups and the
// whole-set comparison in `rescan` agree on what counts as one port.
bool operator<(const Monitor::Entry& a, const Monitor::Entry& b) {
    return std::tie(a.name, a.id, a.card, a.device, a.subdevice) <
           std::tie(b.name, b.id, b.card, b.device, b.subdevice);
}

std::string portName(const Monitor::Entry& entry) {
    char name[128];
    std::snprintf(name, sizeof name, "hw:%s,%d,%d", entry.card.c_str(), entry.device, entry.subdevice);
    return name;
}

Monitor::Monitor(Callback onFound, Callback onLost)
    : m_onFound(std::move(onFound)),
      m_onLost(std::move(onLost)),
      m_throttle(std::chrono::milliseconds(250)) {}

Monitor::~Monitor() {
    m_throttle.cancel();
    if (m_directoryMonitor)
        m_directoryMonitor->cancel();
}

void Monitor::start() {
    // Watching starts before the first scan: a card that arrives in between is then either in the
    // scan or raises an event. The other way round it could be missed.
    watchSoundDevices();
    rescan();
}

void Monitor::watchSoundDevices() {
    Gio::init();  // idempotent; the wrappers need it before the first object
    const auto directory = platform().deviceDirectory();
    Glib::RefPtr<Gio::FileMonitor> monitor;
    try {
        monitor = Gio::File::create_for_path(directory.string())->monitor_directory();
    } catch (const Glib::Error&) {
        // Reported below like a directory that gives no monitor.
    }
    // The old watch ends even when no new one could be made, so a repeated call does not leave two
    // watches queuing rescans.
    if (m_directoryMonitor)
        m_directoryMonitor->cancel();
    m_directoryMonitor = monitor;
    if (!monitor) {
        Tools::Log::warning("Cannot watch", directory.string(),
                            "- midi devices plugged in later will not be picked up");
        return;
    }
    monitor->signal_changed().connect(
        [this](const Glib::RefPtr<Gio::File>&, const Glib::RefPtr<Gio::File>&, Gio::FileMonitorEvent event) {
            // Attribute changes count too: a device node may appear before its permissions let
            // this process open it.
            if (event == Gio::FILE_MONITOR_EVENT_DELETED || event == Gio::FILE_MONITOR_EVENT_CREATED ||
                event == Gio::FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED)
                m_throttle.doTask([this] { rescan(); });
        });
}

void Monitor::recurseCards(Entries& entries, int card) const {
    Platform& alsa = platform();
    while ((card = alsa.nextCard(card)) >= 0)
        recurseCard(entries, card);
}

void Monitor::recurseCard(Entries& entries, int card) const {
    auto control = platform().openControl(card);
    // A card that cannot be opened adds nothing, so ports it had in the last scan are then
    // reported lost.
    if (!control)
        return;
    int device = -1;
    while ((device = control->nextRawMidiDevice(device)) >= 0) {
        // Input ports only: a port that can only send is never listed.
        const int subdevices = control->inputSubdeviceCount(device);
        for (int subdevice = 0; subdevice < subdevices; ++subdevice) {
            const auto info = control->cardInfo();
            entries.insert(Entry{info.name, info.id, subdevice, device, info.id});
        }
    }
}

// With {A, B} known and {B, C} found, A is reported lost, then C found, and B stays silent.
void Monitor::rescan() {
    Entries found;
    recurseCards(found, -1);
    if (found == m_known)
        return;
    // During the callbacks the known set still holds the previous scan; all losses come first.
    for (const auto& entry : m_known) {
        if (!found.count(entry)) {
            Tools::Log::info("Lost midi device", entry.name);
            if (m_onLost)
                m_onLost(entry);
        }
    }
    for (const auto& entry : found) {
        if (!m_known.count(entry)) {
            Tools::Log::info("Found midi device", entry.name);
            if (m_onFound)
                m_onFound(entry);
        }
    }
    m_known = std::move(found);
}

}  // namespace Midi
