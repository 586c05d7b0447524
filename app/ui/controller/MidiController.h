#pragma once

#include "core/Types.h"
#include "midi/Monitor.h"
#include "reactive/Var.h"

#include <memory>
#include <vector>

class Dependencies;

namespace Ui {
// What the settings screen uses for MIDI: the live list of ports a clock can be exchanged with
// (never the MIDI board's), the clock-sync device and mode, and transport start and stop. It opens
// no port itself: the clock sync follows the settings it writes. Main thread only.
class MidiController {
public:
    struct Entry : Midi::Monitor::Entry {
        bool selected = false;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit MidiController(Dependencies& dependencies);
    ~MidiController();

    MidiController(const MidiController&) = delete;
    MidiController& operator=(const MidiController&) = delete;

    void onDeviceFound(const Midi::Monitor::Entry& entry);
    void onDeviceLost(const Midi::Monitor::Entry& entry);

    // In found order; tracked on the list and on the selected device.
    std::vector<Entry> getMidiDevices();
    void selectDevice(const Entry& entry);
    void deselectDevice();

    Core::ClockSync getClockSync() const;
    void setClockSync(Core::ClockSync mode);

    // Runs the transport from now, also when it already runs.
    void start();
    void stop();

private:
    Dependencies& m_dependencies;
    Reactive::Var<std::vector<Entry>> m_devices;
    std::unique_ptr<Midi::Monitor> m_monitor;
};
}  // namespace Ui
